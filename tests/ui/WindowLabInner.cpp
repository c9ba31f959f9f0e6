/*
 * Drives the real main window from within the test process: it clicks buttons, types into dialogs
 * and compares what the list, the CSV report and the stored scan show. RunWindowLabInner picks one
 * of two scenarios by its arguments, and both start their scans through StartScanFromTheWindow. A
 * step that opens a dialog or menu first arms a timer that will answer it, because the answer must
 * come from the event loop while the opening call may still be running. Mismatches are counted in
 * one shared counter, which decides the exit status once a scenario has run through.
 */
#include "tests/ui/WindowLabInner.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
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
#include "store/ChangesSincePrevious.h"
#include "store/ScanStore.h"
#include "store/Settings.h"
#include "tests/support/RunProgram.h"
#include "tests/ui/MessageBoxWatcher.h"
#include "ui/app/DesktopSession.h"
#include "ui/dialogs/ScanInputDialog.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/storedscans/StoredScan.h"
#include "ui/widgets/IpAddressEdit.h"
#include "ui/widgets/ResultListView.h"
#include "ui/widgets/ShadeButton.h"

namespace ordalis::test {

namespace {

// Shared by the whole process and never reset. A scenario that runs to its end returns 0 only when
// this is still 0.
int failures = 0;

// Only reports and counts; the caller goes on unless it returns by itself, so one run can list
// several mismatches.
void Fail(const std::string& what) {
    std::printf("MISMATCH: %s\n", what.c_str());
    ++failures;
}

// The message is built before the call even when the condition holds, so whatever it reads, such
// as an indexed row, must be valid in that case too.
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
        // Key clicks add to what a field already holds, so the address of an earlier scan has to
        // go first.
        field->clear();
        QTest::keyClicks(field, QString::fromStdString(octet));
    }
    // Lets events queued by the typing be handled before the caller touches the next control.
    QApplication::processEvents();
}

// Start Scan in the main window, Network and the range in the input dialog, Start Scan there;
// true once the scan runs.
bool StartScanFromTheWindow(ui::MainWindow& window, const std::string& first,
                            const std::string& last) {
    ui::ScanInputDialog& input = window.InputDialog();
    bool clicked = false;
    // Queued before the click below, so that it runs in the event loop while the dialog is open.
    // The check of clicked right after that click relies on the dialog having been answered by
    // then. The captures are references to this function's locals and parameters.
    QTimer::singleShot(0, &input, [&] {
        if (!QTest::qWaitForWindowExposed(&input)) {
            Fail("the input dialog did not show");
            // Closes the dialog so that the click that opened it can return; clicked stays false
            // and the caller gets false.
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
    // Prints the range as the dialog holds it, not as it was passed in, so a typing error shows up
    // in the output.
    std::printf("scanning %s to %s\n", NumberToAddress(input.StartAddress()).c_str(),
                NumberToAddress(input.EndAddress()).c_str());
    // Two separate conditions: the dialog was answered to the end, and the window accepted the
    // input and is now scanning.
    if (!clicked || !window.Scanning()) {
        Fail("the scan of " + first + "-" + last + " did not start");
        return false;
    }
    return true;
}

// The same, and then waits for the scan to end.
bool ScanRangeFromTheWindow(ui::MainWindow& window, const std::string& first,
                            const std::string& last) {
    if (!StartScanFromTheWindow(window, first, last)) {
        return false;
    }
    // The wait keeps the event loop running, which the window needs to take in results and notice
    // the end. The limit is 180000 ms, three minutes.
    if (!QTest::qWaitFor([&] { return !window.Scanning(); }, 180000)) {
        Fail("the scan of " + first + "-" + last + " did not end");
        return false;
    }
    return true;
}

// Answers the next file dialog of that name with the path, typed into its name field.
void AnswerFileDialog(const char* name, const std::string& path) {
    // On the heap because this function returns before the dialog exists; the timer has to live on
    // until the dialog appears. It must be armed before the click that opens the dialog.
    auto* timer = new QTimer;
    // The path is copied into the lambda, but the name is kept as a bare pointer, so callers must
    // pass a string that outlives the wait, such as the dialog name constants.
    QObject::connect(timer, &QTimer::timeout, timer, [timer, name, path] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QFileDialog*>(widget);
            // A dialog that is hidden or has another name is passed over, and the next tick, 20 ms
            // later, looks again.
            if (dialog == nullptr || !dialog->isVisible() ||
                dialog->objectName() != QLatin1String(name)) {
                continue;
            }
            dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
                ->setText(QString::fromStdString(path));
            // QFileDialog declares accept() protected while QDialog has it public. The call is
            // virtual, so the file dialog's own version still runs.
            static_cast<QDialog*>(dialog)->accept();
            // Deleted later, not at once, because this code is running inside the timer's own
            // signal.
            timer->deleteLater();
            return;
        }
    });
    timer->start(20);
}

// The list's rows: address, name, MAC, manufacturer.
std::vector<std::vector<std::string>> ListRows(ui::ResultListView& list) {
    std::vector<std::vector<std::string>> rows;
    for (int row = 0; row < list.RowCount(); ++row) {
        std::vector<std::string> cells;
        for (int column = 0; column < 4; ++column) {
            cells.push_back(list.CellText(row, column).toStdString());
        }
        rows.push_back(cells);
    }
    return rows;
}

// The rows of a CSV report in address order, quotes taken off the simple cells the lab has.
std::vector<std::vector<std::string>> CsvRows(const std::string& path) {
    std::vector<std::vector<std::string>> rows;
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);  // the header
    while (std::getline(in, line)) {
        std::vector<std::string> cells;
        std::string cell;
        bool quoted = false;
        for (const char c : line) {
            // Quotes only switch the state and are dropped, so a comma between them stays in the
            // cell: a,"b, c",d gives the three cells a / b, c / d. A doubled quote inside a cell
            // would vanish.
            if (c == '"') {
                quoted = !quoted;
            } else if (c == ',' && !quoted) {
                cells.push_back(cell);
                cell.clear();
            } else {
                cell += c;
            }
        }
        // The last cell has no comma after it. Adding it here also keeps an empty one: "a,b,"
        // gives three cells, the third empty.
        cells.push_back(cell);
        rows.push_back(cells);
    }
    return rows;
}

// The row menu's Rescan on the row of the address, through the Menu key and Return.
bool RescanFromTheRowMenu(ui::MainWindow& window, const std::string& address) {
    ui::ResultListView& list = window.ResultList();
    int target = -1;
    for (int row = 0; row < list.RowCount(); ++row) {
        if (list.CellText(row, 0).toStdString() == address) {
            target = row;
        }
    }
    if (target < 0) {
        Fail("no row for " + address);
        return false;
    }
    list.setFocus();
    // Makes the row both the current one and the only selected one, so the keyboard request below,
    // which carries no useful position, can only mean this row.
    list.setCurrentIndex(list.model()->index(target, 0));
    list.selectionModel()->select(list.model()->index(target, 0),
                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    bool chosen = false;
    QTimer poll;
    // Works whether the menu blocks inside sendEvent or returns at once: in the first case the
    // menu's own event loop fires the timer, in the second the wait after sendEvent does.
    QObject::connect(&poll, &QTimer::timeout, &window, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (menu == nullptr || !menu->isVisible()) {
            return;
        }
        // Stopped before the key press, so that a tick during the action cannot press Return a
        // second time.
        poll.stop();
        QAction* rescan = nullptr;
        for (QAction* action : menu->actions()) {
            if (action->objectName() == QLatin1String("rescanAction")) {
                rescan = action;
            }
        }
        // Here chosen stays false, so after the 5 second wait the caller's failure to start is
        // reported as well.
        if (rescan == nullptr) {
            Fail("the row menu has no Rescan");
            menu->close();
            return;
        }
        menu->setActiveAction(rescan);
        QTest::keyClick(menu, Qt::Key_Return);
        chosen = true;
    });
    poll.start(20);
    // The Menu key's request, as the keyboard gives it to the list that has the focus.
    QContextMenuEvent request(QContextMenuEvent::Keyboard, QPoint(0, 0), QPoint(0, 0));
    QApplication::sendEvent(&list, &request);
    if (!QTest::qWaitFor([&] { return chosen; }, 5000) || !window.Scanning()) {
        Fail("the rescan of " + address + " did not start");
        return false;
    }
    if (!QTest::qWaitFor([&] { return !window.Scanning(); }, 60000)) {
        Fail("the rescan of " + address + " did not end");
        return false;
    }
    return true;
}

// For the mismatch messages only: each cell is followed by a bar and each row by a line break, so
// an empty cell shows as two bars in a row.
std::string RowsText(const std::vector<std::vector<std::string>>& rows) {
    std::string text;
    for (const auto& row : rows) {
        for (const auto& cell : row) {
            text += cell + "|";
        }
        text += "\n";
    }
    return text;
}

// A host gone since the scan, rescanned from its row: the row, the stored scan, Export and
// Open DB all say the same.
void RescanAGoneHostThenExportAndReopen(ui::MainWindow& window, ui::DesktopSession& session,
                                        const std::string& gone, const std::string& goneNamespace,
                                        const std::string& folder) {
    if (RunProgram({"ip", "-n", goneNamespace, "link", "set", "eth0", "down"}).exitCode != 0) {
        Fail("could not take " + gone + " down");
        return;
    }
    if (!RescanFromTheRowMenu(window, gone)) {
        return;
    }
    ui::ResultListView& list = window.ResultList();
    const std::vector<std::vector<std::string>> shown = ListRows(list);
    // Stays false when the host's row has disappeared, so a lost row fails the check just like a
    // wrong one. Column 2 is the MAC and column 4 the status.
    bool marked = false;
    for (int row = 0; row < list.RowCount(); ++row) {
        if (list.CellText(row, 0).toStdString() == gone) {
            marked = list.CellText(row, 2).isEmpty() &&
                     list.CellText(row, 4) == QStringLiteral("Could not find MAC Address");
        }
    }
    Check(marked, "the gone host's row does not say it is gone");

    const std::string report = folder + "/rescanned.csv";
    // Armed before the click, since the click opens the dialog that this answers.
    AnswerFileDialog(ui::kExportDialogName, report);
    window.findChild<ui::ShadeButton*>(QStringLiteral("exportButton"))->click();
    Check(CsvRows(report) == shown,
          "the exported report differs from the list after the rescan:\n" +
              RowsText(CsvRows(report)) + "list:\n" + RowsText(shown));
    // Without this, an empty list and an empty report would count as equal.
    Check(!shown.empty(), "no rows after the rescan");

    // Read after the rescan. Loading this database again shows whether the rescan's result reached
    // the stored scan and not just the list on screen.
    const std::string stored = session.Store().CurrentScanDatabasePath();
    AnswerFileDialog(ui::kOpenDbDialogName, stored);
    window.findChild<ui::ShadeButton*>(QStringLiteral("openDbButton"))->click();
    Check(ListRows(list) == shown, "Open DB of the scan differs from the list after the rescan:\n" +
                                       RowsText(ListRows(list)));
}

// Looks only at boxes from index from onward. A caller notes the number of boxes before a step and
// passes it here, so that earlier boxes do not count.
bool SawBoxContaining(const MessageBoxWatcher& boxes, std::size_t from, const QString& part) {
    for (std::size_t i = from; i < boxes.SeenBoxes().size(); ++i) {
        if (boxes.SeenBoxes()[i].text.contains(part)) {
            return true;
        }
    }
    return false;
}

// A complete scan, one stopped part way with a click on Stop Scan, and a complete one again,
// all of FIRST-LAST: the last is compared with the first, never with the stopped one, so it
// shows no device as new or gone; the stopped one is compared with nothing.
int RunStoppedScanThenFull(const std::string& first, const std::string& last,
                           std::size_t expectedRows) {
    ui::DesktopSession session;
    if (!session.Start()) {
        Fail("settings");
        return 1;
    }
    session.Settings().ThreadCount = 200;
    MessageBoxWatcher boxes;
    {
        // The inner block destroys the window before the boxes are printed and before the session
        // whose services it uses.
        ui::MainWindow window(session.Services());
        window.resize(1100, 720);
        window.show();
        Check(QTest::qWaitForWindowExposed(&window), "the main window was not exposed");
        ui::ResultListView& list = window.ResultList();

        // Stays empty when the first scan fails; the later path comparisons then report that as
        // well.
        std::string complete;
        if (ScanRangeFromTheWindow(window, first, last)) {
            complete = session.Store().CurrentScanDatabasePath();
            Check(list.RowCount() == static_cast<int>(expectedRows),
                  "first scan: rows " + std::to_string(list.RowCount()) + ", expected " +
                      std::to_string(expectedRows));
            Check(!window.Changes().found, "the first scan was compared with something");
        }

        std::string stopped;
        // The first scan has already shown its own boxes, and one of them may hold the very word
        // that must be absent after the stop.
        const std::size_t boxesBeforeStop = boxes.SeenBoxes().size();
        if (StartScanFromTheWindow(window, first, last)) {
            // Part way: once the list shows a device, long before the last one.
            const bool found =
                QTest::qWaitFor([&] { return list.RowCount() > 0 || !window.Scanning(); }, 60000);
            Check(found && window.Scanning(), "the scan to stop ended before it could be stopped");
            auto* stop = window.findChild<ui::ShadeButton*>(QStringLiteral("stopScanButton"));
            QTest::mouseClick(stop, Qt::LeftButton);
            // The click only asks for the stop. Rows, boxes and the stored path are read once the
            // scan has really ended.
            Check(QTest::qWaitFor([&] { return !window.Scanning(); }, 60000),
                  "the stopped scan did not end");
            stopped = session.Store().CurrentScanDatabasePath();
            std::printf("stopped with %d of %zu rows\n", list.RowCount(), expectedRows);
            // Strictly fewer: with 30 devices expected, 29 rows pass and 30 fail, because a stop
            // after the last device would prove nothing about partial scans.
            Check(list.RowCount() < static_cast<int>(expectedRows),
                  "the stop came after every device was found");
            Check(SawBoxContaining(boxes, boxesBeforeStop, QStringLiteral("Scan was stopped")),
                  "the summary does not say the scan was stopped");
            Check(!SawBoxContaining(boxes, boxesBeforeStop, QStringLiteral("successfully")),
                  "the stopped scan was called a success");
            Check(!window.Changes().found, "the stopped scan was compared with an earlier one");
            // A stopped scan is still stored, under a path of its own. That makes it a candidate
            // for the comparison, which the last scan must pass over.
            Check(!stopped.empty() && stopped != complete, "the stopped scan was not stored");
        }

        if (ScanRangeFromTheWindow(window, first, last)) {
            const ChangesSincePrevious& changes = window.Changes();
            Check(list.RowCount() == static_cast<int>(expectedRows),
                  "last scan: rows " + std::to_string(list.RowCount()));
            Check(changes.found, "the last scan was not compared with the complete one");
            // Compares paths, because the counts below could be 0 even against the wrong scan. The
            // message says so when the stopped scan was the one chosen.
            Check(changes.previousPath == complete,
                  "the last scan was compared with " + changes.previousPath + ", not with " +
                      complete + (changes.previousPath == stopped ? " (the stopped scan)" : ""));
            Check(changes.error.empty(), "comparison error: " + changes.error);
            Check(changes.newCount == 0 && changes.goneCount == 0,
                  "false changes: " + std::to_string(changes.newCount) + " new, " +
                      std::to_string(changes.goneCount) + " gone");
        }
    }
    for (const auto& box : boxes.SeenBoxes()) {
        std::printf("message box: %s\n", box.text.toStdString().c_str());
    }
    std::printf("window lab scan: %d mismatches\n", failures);
    return failures == 0 ? 0 : 1;
}

}  // namespace

// Returns 2 for wrong arguments, 1 for a failed start or mismatches and 0 otherwise. The count of
// arguments includes the program and the switch that led here: 6 for the stopped scan scenario, 10
// for the other.
int RunWindowLabInner(int argc, char** argv) {
    if (argc == 6 && std::string(argv[2]) == "--stopped-then-full") {
        QApplication application(argc, argv);
        return RunStoppedScanThenFull(argv[3], argv[4],
                                      static_cast<std::size_t>(std::stoul(argv[5])));
    }
    if (argc != 10) {
        std::printf(
            "usage: --window-lab-inner FIRST LAST EMPTY_FIRST EMPTY_LAST EXPECTED GONE "
            "GONE_NAMESPACE FOLDER\n");
        return 2;
    }
    const std::string gone = argv[7], goneNamespace = argv[8], folder = argv[9];
    const std::string first = argv[2], last = argv[3], emptyFirst = argv[4], emptyLast = argv[5];
    std::vector<std::vector<std::string>> expected;
    std::ifstream in(argv[6]);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> cells;
        std::istringstream fields(line);
        for (std::string cell; std::getline(fields, cell, '\t');) {
            cells.push_back(cell);
        }
        // Reading up to each tab yields no cell after a trailing tab, so a host without a vendor
        // gives three cells. The resize adds the empty fourth, which the comparison below indexes.
        cells.resize(4);
        expected.push_back(cells);
    }

    QApplication application(argc, argv);
    ui::DesktopSession session;
    if (!session.Start()) {
        Fail("settings");
        return 1;
    }
    // As many workers as the window allows: the list takes every host's changes in batches.
    session.Settings().ThreadCount = 200;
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
            // Goes only as far as both sides have rows: with 10 shown and 12 expected, 10 are
            // compared and the count check above reports the difference.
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
                // Earlier matches are kept, so the summary may be any of the boxes seen so far.
                summary =
                    summary ||
                    box.text.contains(QStringLiteral("Total Found Hosts: %1").arg(expected.size()));
            }
            Check(summary, "no summary box with the number of hosts found");
            RescanAGoneHostThenExportAndReopen(window, session, gone, goneNamespace, folder);
        }

        // Runs in the same window, which still holds the rows of the earlier scan: they must be
        // gone and Export must be switched off again. It runs even when the first scan failed.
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
