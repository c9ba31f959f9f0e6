#include "tests/ui/WindowLabInner.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "net/Address.h"
#include "store/ScanStore.h"
#include "store/Settings.h"
#include "tests/ui/MessageBoxWatcher.h"
#include "ui/app/DesktopSession.h"
#include "ui/dialogs/ScanInputDialog.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/widgets/IpAddressEdit.h"
#include "ui/widgets/ResultListView.h"
#include "ui/widgets/ShadeButton.h"

namespace ordalis::test {

namespace {

int failures = 0;

void Fail(const std::string& what) {
    std::printf("MISMATCH: %s\n", what.c_str());
    ++failures;
}

void Check(bool condition, const std::string& what) {
    if (!condition) {
        Fail(what);
    }
}

// Types a dotted address into the control, octet by octet, into each field itself: with no
// window manager the keyboard focus may reach the dialog late.
void TypeAddress(ui::IpAddressEdit* edit, const std::string& address) {
    std::istringstream octets(address);
    int index = 1;
    for (std::string octet; std::getline(octets, octet, '.') && index <= 4; ++index) {
        auto* field = edit->findChild<QLineEdit*>(QStringLiteral("octet%1").arg(index));
        field->clear();
        QTest::keyClicks(field, QString::fromStdString(octet));
    }
    QApplication::processEvents();
}

// Start Scan in the main window, Network and the range in the input dialog, Start Scan there.
bool ScanRangeFromTheWindow(ui::MainWindow& window, const std::string& first,
                            const std::string& last) {
    ui::ScanInputDialog& input = window.InputDialog();
    bool clicked = false;
    QTimer::singleShot(0, &input, [&] {
        if (!QTest::qWaitForWindowExposed(&input)) {
            Fail("the input dialog did not show");
            input.reject();
            return;
        }
        input.findChild<QRadioButton*>(QStringLiteral("networkRadio"))->click();
        TypeAddress(input.findChild<ui::IpAddressEdit*>(QStringLiteral("startAddress")), first);
        TypeAddress(input.findChild<ui::IpAddressEdit*>(QStringLiteral("endAddress")), last);
        input.findChild<ui::ShadeButton*>(QStringLiteral("startScanButton"))->click();
        clicked = true;
    });
    window.findChild<ui::ShadeButton*>(QStringLiteral("startScanButton"))->click();
    std::printf("scanning %s to %s\n", NumberToAddress(input.StartAddress()).c_str(),
                NumberToAddress(input.EndAddress()).c_str());
    if (!clicked || !window.Scanning()) {
        Fail("the scan of " + first + "-" + last + " did not start");
        return false;
    }
    if (!QTest::qWaitFor([&] { return !window.Scanning(); }, 180000)) {
        Fail("the scan of " + first + "-" + last + " did not end");
        return false;
    }
    return true;
}

}  // namespace

int RunWindowLabInner(int argc, char** argv) {
    if (argc != 7) {
        std::printf("usage: --window-lab-inner FIRST LAST EMPTY_FIRST EMPTY_LAST EXPECTED\n");
        return 2;
    }
    const std::string first = argv[2], last = argv[3], emptyFirst = argv[4], emptyLast = argv[5];
    std::vector<std::vector<std::string>> expected;
    std::ifstream in(argv[6]);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> cells;
        std::istringstream fields(line);
        for (std::string cell; std::getline(fields, cell, '\t');) {
            cells.push_back(cell);
        }
        cells.resize(4);
        expected.push_back(cells);
    }

    QApplication application(argc, argv);
    ui::DesktopSession session;
    if (!session.Start()) {
        Fail("settings");
        return 1;
    }
    MessageBoxWatcher boxes;
    {
        ui::MainWindow window(session.Services());
        window.resize(1100, 720);
        window.show();
        Check(QTest::qWaitForWindowExposed(&window), "the main window was not exposed");

        if (ScanRangeFromTheWindow(window, first, last)) {
            ui::ResultListView& list = window.ResultList();
            Check(list.RowCount() == static_cast<int>(expected.size()),
                  "rows " + std::to_string(list.RowCount()) + ", expected " +
                      std::to_string(expected.size()));
            for (int row = 0;
                 row < std::min<int>(list.RowCount(), static_cast<int>(expected.size())); ++row) {
                for (int column = 0; column < 4; ++column) {
                    const std::string got = list.CellText(row, column).toStdString();
                    Check(got == expected[static_cast<std::size_t>(row)]
                                         [static_cast<std::size_t>(column)],
                          "row " + std::to_string(row) + " column " + std::to_string(column) +
                              ": '" + got + "', expected '" +
                              expected[static_cast<std::size_t>(row)]
                                      [static_cast<std::size_t>(column)] +
                              "'");
                }
                Check(list.CellText(row, 4) == QStringLiteral("Finished"),
                      "row " + std::to_string(row) + " status");
            }
            Check(window.findChild<ui::ShadeButton*>(QStringLiteral("exportButton"))->isEnabled(),
                  "Export disabled after a scan with hosts");
            Check(
                !window.findChild<ui::ShadeButton*>(QStringLiteral("stopScanButton"))->isVisible(),
                "Stop Scan still shown");
            bool summary = false;
            for (const auto& box : boxes.SeenBoxes()) {
                summary =
                    summary ||
                    box.text.contains(QStringLiteral("Total Found Hosts: %1").arg(expected.size()));
            }
            Check(summary, "no summary box with the number of hosts found");
        }

        if (ScanRangeFromTheWindow(window, emptyFirst, emptyLast)) {
            Check(window.ResultList().RowCount() == 0, "rows found in the empty range");
            Check(!window.findChild<ui::ShadeButton*>(QStringLiteral("exportButton"))->isEnabled(),
                  "Export enabled after a scan that found nothing");
        }
    }
    for (const auto& box : boxes.SeenBoxes()) {
        std::printf("message box: %s\n", box.text.toStdString().c_str());
    }
    std::printf("window lab scan: %d mismatches\n", failures);
    return failures == 0 ? 0 : 1;
}

}  // namespace ordalis::test
