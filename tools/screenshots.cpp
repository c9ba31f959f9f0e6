// Renders the window into PNG files for the documentation: the idle main window, the scan
// input dialog, the settings dialog and, given a range (run inside the lab's scanner
// namespace), the window during the scan and when it is done, the row menu, and the stored
// scan opened again through Open DB.
// With --suffix (as "-2x", for a run under QT_SCALE_FACTOR) every picture is of the whole
// screen, so that it shows whether the window lies on it, and the names carry the suffix; the
// window keeps the size the program gives it.
// A settings dialog that scrolls on the screen is taken once more scrolled to its end
// (settings-end.png).
// Usage: ordalis_screenshots [--suffix SUFFIX] FOLDER [START END]
#include <QApplication>
#include <QCursor>
#include <QDir>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "net/Address.h"
#include "store/ScanComparison.h"
#include "store/ScanStore.h"
#include "store/Settings.h"
#include "store/StoredScanReader.h"
#include "ui/app/DesktopSession.h"
#include "ui/dialogs/AboutDialog.h"
#include "ui/dialogs/ChangesDialog.h"
#include "ui/dialogs/ScanInputDialog.h"
#include "ui/dialogs/SettingsDialog.h"
#include "ui/hostactions/HostActions.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/storedscans/StoredScan.h"
#include "ui/widgets/ResultListView.h"

namespace {

// The names' suffix; when set, the pictures are of the whole screen.
QString suffix;

QString PicturePath(const QString& folder, const char* name) {
    QString file = QLatin1String(name);
    file.insert(file.lastIndexOf(QLatin1Char('.')), suffix);
    return folder + QLatin1Char('/') + file;
}

bool Save(QWidget& widget, const QString& folder, const char* name) {
    const QString path = PicturePath(folder, name);
    QScreen* screen = widget.screen();
    const QPixmap shot = suffix.isEmpty() ? widget.grab() : screen->grabWindow(0);
    if (!shot.save(path)) {
        std::fprintf(stderr, "ordalis_screenshots: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

// What the screen shows over the widget, pop-ups and message boxes included; with a suffix,
// the whole screen.
bool SaveScreenArea(QWidget& widget, const QString& folder, const char* name) {
    const QString path = PicturePath(folder, name);
    const QRect area = suffix.isEmpty() ? widget.frameGeometry() : QRect(0, 0, -1, -1);
    const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(),
                                                                      area.width(), area.height());
    if (!shot.save(path)) {
        std::fprintf(stderr, "ordalis_screenshots: cannot write %s\n", qPrintable(path));
        return false;
    }
    std::printf("%s\n", qPrintable(path));
    return true;
}

template <typename Widget>
Widget* VisibleTopLevel(const char* objectName) {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* found = qobject_cast<Widget*>(widget);
        if (found != nullptr && found->isVisible() &&
            (objectName == nullptr || found->objectName() == QLatin1String(objectName))) {
            return found;
        }
    }
    return nullptr;
}

// Runs act on the top-level widget of the type (and object name, when given) once it shows.
// A widget that never shows is a failure, and every open dialog is then closed, so the modal
// loop that waits for it ends instead of hanging.
template <typename Widget>
void OnceShown(const char* objectName, int& failures, std::function<void(Widget&)> act,
               int triesLeft = 200) {
    QTimer::singleShot(100, [=, &failures] {
        if (Widget* widget = VisibleTopLevel<Widget>(objectName); widget != nullptr) {
            QTest::qWait(200);
            act(*widget);
            return;
        }
        if (triesLeft > 0) {
            OnceShown<Widget>(objectName, failures, act, triesLeft - 1);
            return;
        }
        std::fprintf(stderr, "ordalis_screenshots: %s never showed\n",
                     objectName != nullptr ? objectName : Widget::staticMetaObject.className());
        ++failures;
        for (QWidget* open : QApplication::topLevelWidgets()) {
            if (auto* dialog = qobject_cast<QDialog*>(open); dialog && dialog->isModal()) {
                dialog->reject();
            }
            if (auto* menu = qobject_cast<QMenu*>(open)) {
                menu->close();
            }
        }
    });
}

// An earlier scan of the same target beside the current one, a day before it, that differs
// from it: the first host as it is, the second at another address, the third missing, and a
// device that is gone since. The window's comparison then has something to show.
bool WriteEarlierScan(ordalis::ScanStore& store, const std::string& currentPath) {
    using namespace ordalis;
    StoredScanReader reader;
    if (!reader.Read(currentPath) || !reader.Scan().hasReport) {
        std::fprintf(stderr, "screenshots: %s\n", ComparisonReadError(reader.Error()).c_str());
        return false;
    }
    const StoredScan& current = reader.Scan();
    std::tm earlier{};
    earlier.tm_year = 2026 - 1900;
    earlier.tm_mon = 0;
    earlier.tm_mday = 5;
    earlier.tm_hour = 9;
    ScanStore writer;
    writer.InitScanStore(1, store.DatabaseFolder());
    if (writer.CreateScanDatabase(earlier) != 1) {
        return false;
    }
    const auto add = [&writer](const ScanDevice& device, const std::string& address) {
        HostResult host;
        host.addressNumber = AddressToNumber(address);
        host.addressText = address;
        host.hostName = device.hostName;
        host.macAddress = device.macAddress;
        host.manufacturer = device.manufacturer;
        return writer.InsertScanData(host) == 1;
    };
    bool written = true;
    const std::vector<ScanDevice>& devices = current.hosts;
    if (!devices.empty()) {
        written = written && add(devices[0], devices[0].address);
    }
    if (devices.size() > 1) {
        const AddressNumber moved = AddressToNumber(current.report.endAddress);
        written = written && add(devices[1], NumberToAddress(moved));
    }
    ScanDevice gone;
    gone.hostName = "old-laptop";
    gone.macAddress = "3C:22:FB:10:20:30";
    gone.manufacturer = "Apple, Inc.";
    written = written && add(gone, NumberToAddress(AddressToNumber(current.report.endAddress) - 1));
    ScanReportRow row = current.report;
    row.scanDate = "05 Jan 2026 09:00";
    row.totalFoundHosts = 3;
    written = written && writer.InsertScanReport(row) == 1;
    // A complete scan: the window never compares with a stopped or failed one.
    ScanOutcomeRecord outcome;
    outcome.probedAddresses = row.totalScannedHosts;
    outcome.targetAddresses = row.totalScannedHosts;
    outcome.recorded = true;
    written = written && writer.RecordScanOutcome(outcome) == 1;
    writer.CloseScanDatabase();
    return written;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 2 && std::strcmp(argv[1], "--suffix") == 0) {
        suffix = QString::fromLocal8Bit(argv[2]);
        argv[2] = argv[0];
        argc -= 2;
        argv += 2;
    }
    if (argc != 2 && argc != 4) {
        std::fprintf(stderr, "usage: ordalis_screenshots [--suffix SUFFIX] FOLDER [START END]\n");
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
    ui::DesktopSession session;
    if (!session.Start()) {
        return 2;
    }
    ScanSettings& settings = session.Settings();
    ScanStore& store = session.Store();
    int failures = 0;
    {
        ui::MainWindow window(session.Services());
        if (suffix.isEmpty()) {
            window.resize(1100, 720);
            window.show();
        } else {
            window.showMaximized();  // as the program shows it
        }
        if (!QTest::qWaitForWindowExposed(&window)) {
            return 2;
        }
        QTest::qWait(200);
        failures += Save(window, folder, "main-idle.png") ? 0 : 1;
        OnceShown<ui::AboutDialog>("aboutBox", failures, [&](ui::AboutDialog& about) {
            failures += Save(about, folder, "about.png") ? 0 : 1;
            about.accept();
        });
        window.OnAbout();

        if (argc == 4) {
            settings.ScanType = kScanTypeRange;
            settings.StartHostAddress = AddressToNumber(argv[2]);
            settings.EndHostAddress = AddressToNumber(argv[3]);
        } else {
            settings.ScanType = kScanTypeSingleHost;
            settings.strHostName = "192.168.1.20";
        }
        QTimer::singleShot(0, &window.InputDialog(), [&] {
            ui::ScanInputDialog& input = window.InputDialog();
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

            // The row menu of the second row, with its Network Tools open.
            ui::ResultListView& list = window.ResultList();
            const int row = list.RowCount() > 1 ? 1 : 0;
            list.selectionModel()->select(
                list.model()->index(row, 0),
                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            OnceShown<QMenu>("hostContextMenu", failures, [&](QMenu& menu) {
                auto* tools = menu.findChild<QMenu*>(QStringLiteral("networkToolsMenu"));
                menu.setActiveAction(tools->menuAction());
                tools->popup(menu.mapToGlobal(menu.actionGeometry(tools->menuAction()).topRight()));
                QTest::qWait(300);
                failures += SaveScreenArea(window, folder, "context-menu.png") ? 0 : 1;
                tools->close();
                menu.close();
            });
            const QRect cell = list.visualRect(list.model()->index(row, 1));
            window.OnHostMenu(list.viewport()->mapToGlobal(cell.center()));

            // The stored scan of this run, opened again through Open DB, with its summary; it
            // is compared with an earlier scan made up for the picture.
            const QString stored = QString::fromStdString(store.CurrentScanDatabasePath());
            failures += WriteEarlierScan(store, store.CurrentScanDatabasePath()) ? 0 : 1;
            OnceShown<QFileDialog>(ui::kOpenDbDialogName, failures, [&](QFileDialog& dialog) {
                // Typed, as a user would: the dialog ignores a selection made while its name
                // field has the focus.
                if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
                    name->setText(stored);
                }
                static_cast<QDialog&>(dialog).accept();
                OnceShown<QMessageBox>(nullptr, failures, [&](QMessageBox& box) {
                    QTest::qWait(300);
                    failures += SaveScreenArea(window, folder, "stored-scan.png") ? 0 : 1;
                    box.accept();
                });
            });
            window.OnOpenDb();
            window.ResultList().selectionModel()->clear();
            QTest::qWait(300);
            failures += Save(window, folder, "main-changes.png") ? 0 : 1;
            OnceShown<ui::ChangesDialog>(nullptr, failures, [&](ui::ChangesDialog& view) {
                QTest::qWait(300);
                failures += Save(view, folder, "changes-view.png") ? 0 : 1;
                view.reject();
            });
            window.OnChangesView();
        }

        // The settings dialog over the window.
        OnceShown<ui::SettingsDialog>(nullptr, failures, [&](ui::SettingsDialog& dialog) {
            failures += Save(dialog, folder, "settings.png") ? 0 : 1;
            if (auto* area = dialog.findChild<QScrollArea*>(QStringLiteral("screenFitArea"))) {
                area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
                QTest::qWait(200);
                failures += Save(dialog, folder, "settings-end.png") ? 0 : 1;
            }
            dialog.reject();
        });
        window.OnSettings();
    }
    QDir(QString::fromLocal8Bit(home)).removeRecursively();
    return failures == 0 ? 0 : 1;
}
