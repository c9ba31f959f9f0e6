// Renders the window into PNG files for the documentation: the idle main window, the scan
// input dialog and, given a range (run inside the lab's scanner namespace), the window during
// the scan and when it is done.
// Usage: ordalis_screenshots FOLDER [START END]
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QMessageBox>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>

#include "base/ScanRecords.h"
#include "net/Address.h"
#include "net/LocalHostInfo.h"
#include "scan/ManufacturerList.h"
#include "scan/ScanState.h"
#include "scan/SystemProbes.h"
#include "store/ScanStore.h"
#include "store/Settings.h"
#include "ui/CDlgInput.h"
#include "ui/CVelmoraDlg.h"
#include "ui/GuiThreadCalls.h"
#include "ui/WindowRoutes.h"
#include "ui/widgets/CEnhancedListCtrl.h"

namespace {

bool Save(QWidget& widget, const QString& folder, const char* name) {
    const QString path = folder + QLatin1Char('/') + QLatin1String(name);
    if (!widget.grab().save(path)) {
        std::fprintf(stderr, "ordalis_screenshots: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: ordalis_screenshots FOLDER [START END]\n");
        return 2;
    }
    char home[] = "/tmp/ordalis-shots.XXXXXX";
    if (mkdtemp(home) == nullptr) {
        return 2;
    }
    setenv("ORDALIS_HOME", home, 1);
    QApplication application(argc, argv);
    // The pointer rests in a corner, so no control is drawn hovered.
    QCursor::setPos(0, 0);
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(folder);

    using namespace ordalis;
    ui::GuiThreadCalls calls;
    ui::WindowRoutes routes(calls);
    LocalHostInfo localHost;
    GatherLocalHostInfo(localHost);
    ScanSettings settings;
    SetDefaultSettings(settings, localHost.network, localHost.LocalHostName);
    if (!LoadSettings(settings, localHost.network, routes)) {
        return 2;
    }
    ScanStore store;
    store.InitScanStore(settings.IsDatabaseEnabled, settings.DatabaseFolderPath);
    ManufacturerList manufacturers;
    manufacturers.LoadManufacturerList();
    SystemProbes probes;
    ScanState state;
    ScanReportRow report;
    int failures = 0;
    {
        ui::CVelmoraDlg window(ui::DesktopServices{settings, localHost, store, manufacturers,
                                                   probes, state, report, calls, routes});
        window.resize(1100, 720);
        window.show();
        if (!QTest::qWaitForWindowExposed(&window)) {
            return 2;
        }
        QTest::qWait(200);
        failures += Save(window, folder, "main-idle.png") ? 0 : 1;

        if (argc == 4) {
            settings.ScanType = kScanTypeRange;
            settings.StartHostAddress = AddressToNumber(argv[2]);
            settings.EndHostAddress = AddressToNumber(argv[3]);
        } else {
            settings.ScanType = kScanTypeSingleHost;
            settings.strHostName = "192.168.1.20";
        }
        QTimer::singleShot(0, &window.InputDialog(), [&] {
            ui::CDlgInput& input = window.InputDialog();
            if (!QTest::qWaitForWindowExposed(&input)) {
                ++failures;
            }
            QTest::qWait(200);
            failures += Save(input, folder, "input-dialog.png") ? 0 : 1;
            if (argc == 4) {
                input.accept();
            } else {
                input.reject();
            }
        });
        window.OnStartScan();

        if (argc == 4) {
            auto* progress = window.findChild<QProgressBar*>(QStringLiteral("progressBar"));
            (void)QTest::qWaitFor([&] { return progress->value() >= 35 || !window.Scanning(); },
                                  120000);
            failures += Save(window, folder, "main-scanning.png") ? 0 : 1;
            QTimer boxes;
            QObject::connect(&boxes, &QTimer::timeout, [] {
                for (QWidget* widget : QApplication::topLevelWidgets()) {
                    if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
                        box->accept();
                    }
                }
            });
            boxes.start(300);
            if (!QTest::qWaitFor([&] { return !window.Scanning(); }, 300000)) {
                ++failures;
            }
            boxes.stop();
            window.ResultList().selectionModel()->clear();
            QTest::qWait(300);
            failures += Save(window, folder, "main-done.png") ? 0 : 1;
        }
    }
    QDir(QString::fromLocal8Bit(home)).removeRecursively();
    return failures == 0 ? 0 : 1;
}
