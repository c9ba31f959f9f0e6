/*
 * Exercises the main window from outside: a fixture builds it over scripted probes and a temporary
 * folder, and each test clicks, types or calls a slot, then reads back widgets, message boxes and
 * written files. Dialogs hold up the click that opens them, so a timer or one of the two file
 * dialog helpers is armed beforehand and answers from inside the dialog's own event loop. A scan
 * normally runs from StartRangeScan to WaitIdle; closing the probe gate before the start holds it
 * in progress, and opening the gate lets it end. Scan results, the store's current scan path and
 * the comparison with the previous scan carry over from one step of a test to the next, so the
 * order of steps matters.
 */
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <QClipboard>
#include <QFileDialog>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "base/ScanRecords.h"
#include "mail/ReportMail.h"
#include "net/LocalHostInfo.h"
#include "scan/HostRecords.h"
#include "scan/ManufacturerList.h"
#include "scan/ScanState.h"
#include "store/ScanStore.h"
#include "store/Settings.h"
#include "store/StoredScanReader.h"
#include "tests/support/TempFolder.h"
#include "tests/ui/FakeHostProbes.h"
#include "tests/ui/MessageBoxWatcher.h"
#include "ui/app/Artwork.h"
#include "ui/dialogs/ChangesDialog.h"
#include "ui/dialogs/ScanInputDialog.h"
#include "ui/dialogs/SettingsDialog.h"
#include "ui/mainwindow/GuiThreadCalls.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/MainWindowLayout.h"
#include "ui/mainwindow/ScanChanges.h"
#include "ui/mainwindow/WindowRoutes.h"
#include "ui/storedscans/StoredScan.h"
#include "ui/widgets/HyperLink.h"
#include "ui/widgets/ResultListView.h"
#include "ui/widgets/ShadeButton.h"

namespace ordalis::ui {
namespace {

using test::FakeHostProbes;
using test::MessageBoxWatcher;

// The prefix that tells a completed scan's summary from a stopped one's: one test looks for it,
// another requires that no box begins with it.
constexpr char kSummaryStart[] = "MAC IP Scan is completed successfully.";

// Removes the ampersands that mark a button's keyboard shortcut, so that a text of "&Export"
// compares equal to "Export" and the tests do not depend on which letter is the shortcut.
QString Caption(const QAbstractButton* button) {
    QString text = button->text();
    return text.remove(QLatin1Char('&'));
}

// Types the path into the file dialog of the name once it shows and presses its OK; a dialog
// still open after the time-out is cancelled, so no test hangs on it.
class FileDialogAnswer : public QObject {
  public:
    // The timer starts here, so the object must exist before the click that opens the dialog: that
    // click does not return until the dialog is closed. Keep the object in a narrow scope, because
    // while it lives it cancels file dialogs of other names.
    FileDialogAnswer(const char* objectName, QString path)
        : name_(QString::fromLatin1(objectName)), path_(std::move(path)) {
        // Passing this as the context ties the connection to the object's life, so the handler
        // cannot run on a destroyed helper.
        connect(&timer_, &QTimer::timeout, this, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QFileDialog*>(widget);
                if (dialog == nullptr || !dialog->isVisible()) {
                    continue;
                }
                // A dialog of another name is cancelled on sight. The counter sits behind the ||
                // and so advances only for the awaited dialog: at 20 ms a poll, 500 polls give it
                // roughly ten seconds before it is cancelled too.
                if (dialog->objectName() != name_ || ++polls_ > 500) {
                    dialog->reject();
                    continue;
                }
                // Typed, as a user does: a selection made while the name field has the
                // focus is ignored by the dialog.
                dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(path_);
                // accept() is protected in QFileDialog but public in QDialog. The call through the
                // base class compiles and, being virtual, still runs the file dialog's own
                // handling of the typed name.
                static_cast<QDialog*>(dialog)->accept();
                // Records that the path was entered and OK pressed, not that a file was read or
                // written; the tests check that outcome separately.
                answered_ = true;
            }
        });
        // Event loops nested inside a modal dialog still deliver timer ticks, which is what lets
        // this run while the test itself is stuck in the click.
        timer_.start(20);
    }
    bool Answered() const { return answered_; }

  private:
    QString name_;
    QString path_;
    QTimer timer_;
    int polls_ = 0;
    bool answered_ = false;
};

// Looks at the file dialog of the name once it shows, until its folder's listing holds the
// awaited name (when one is given), then cancels it: the folder it opened in, its filters and the
// names it offers. A dialog still open after the time-out is cancelled, so no test hangs on it.
class FileDialogLook : public QObject {
  public:
    // Armed before the click, as FileDialogAnswer is. An empty awaited name means one look is
    // enough; a given name keeps the dialog open until the listing holds it or the polls run out.
    FileDialogLook(const char* objectName, QString awaited)
        : name_(QString::fromLatin1(objectName)), awaited_(std::move(awaited)) {
        connect(&timer_, &QTimer::timeout, this, [this] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QFileDialog*>(widget);
                if (dialog == nullptr || !dialog->isVisible()) {
                    continue;
                }
                if (dialog->objectName() != name_ || ++polls_ > 500) {
                    dialog->reject();
                    continue;
                }
                // The results are taken afresh at each poll, so what the test reads afterwards is
                // the state at the last poll before the dialog closed.
                seen = true;
                directory = dialog->directory().absolutePath();
                nameFilters = dialog->nameFilters();
                // The dialog fills its listing in the background, so a poll may see only part of
                // the folder. Clearing first keeps names from piling up twice over several polls.
                offered.clear();
                if (const auto* view = dialog->findChild<QListView*>(QStringLiteral("listView"))) {
                    const QAbstractItemModel* model = view->model();
                    // Rows are counted under the view's root index, which stands for the folder
                    // shown; the model itself also holds other levels of the file system.
                    for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
                        const QModelIndex index = model->index(row, 0, view->rootIndex());
                        // An entry can be listed and yet be disabled, in which case the user
                        // cannot pick it, so it does not count as offered.
                        if ((model->flags(index) & Qt::ItemIsEnabled) != 0) {
                            offered << index.data().toString();
                        }
                    }
                }
                if (awaited_.isEmpty() || offered.contains(awaited_)) {
                    dialog->reject();
                }
            }
        });
        timer_.start(20);
    }

    // The public fields are the findings, to be read once the click has returned. If seen is still
    // false the dialog never appeared and the other three are empty.
    bool seen = false;
    QString directory;
    QStringList nameFilters;
    QStringList offered;

  private:
    QString name_;
    QString awaited_;
    QTimer timer_;
    int polls_ = 0;
};

// Splits a text file at line feeds. A line feed at the very end adds no extra entry, so a header
// and three hosts give 4; a file that cannot be opened gives an empty vector, which the size
// checks then catch.
std::vector<std::string> FileLines(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// A main window over fake probes, on the real X server, with its own settings folder.
class MainWindowTest : public ::testing::Test {
  protected:
    // Settings and store are prepared before the window is built on them. A failed ASSERT here
    // makes GoogleTest skip the test body but still run TearDown, which therefore has to cope with
    // a window that was never made.
    void SetUp() override {
        // The two prefixes match the hosts at .3 (DC:A6:32) and .12 (00:11:32). The prefix of .7,
        // 0A:1B:2C, is left out on purpose of the data, so one row has an empty manufacturer.
        manufacturers_.LoadFromText(
            "DCA632=Raspberry Pi Trading Ltd\n001132=Synology Incorporated\n");
        SetDefaultSettings(settings_, localHost_.network, "scanner");
        // Stored scans go below the temporary folder, so each test starts without earlier scans to
        // compare with. The path ends in a slash, as does the one a later test puts in its place.
        settings_.DatabaseFolderPath = home_.Path().string() + "/scans/";
        settings_.FindHostName = 1;
        ASSERT_TRUE(LoadSettings(settings_, localHost_.network, routes_));
        store_.InitScanStore(settings_.IsDatabaseEnabled, settings_.DatabaseFolderPath);
        probes_.Add("10.9.0.3", {"DC:A6:32:10:20:30", "pi.lab"});
        probes_.Add("10.9.0.12", {"00:11:32:AB:CD:EF", "nas.lab"});
        probes_.Add("10.9.0.7", {"0A:1B:2C:3D:4E:5F", ""});
        window_ = std::make_unique<MainWindow>(
            DesktopServices{settings_, localHost_, store_, manufacturers_, probes_, state_,
                            records_, report_, calls_, routes_, &mails_});
        window_->resize(1000, 700);
        window_->show();
        // Clicks, focus and geometry mean little before the X server has exposed the window, so a
        // window that does not appear ends the test here.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }

    // The gate is opened first because a test may have left early through a failed ASSERT with
    // probes still held; the window is destroyed only once they can go on. Resetting a null
    // window_ does nothing.
    void TearDown() override {
        probes_.OpenGate();
        window_.reset();
    }

    // Looks through the window's descendants at any depth and matches the type as well as the
    // object name, so a renamed or retyped control fails here with its name in the message. The
    // null result is still returned after the failure is recorded.
    template <typename T>
    T* Find(const char* name) {
        T* widget = window_->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    // Opens the input dialog through Start Scan and accepts it as the settings fill it.
    void StartRangeScan(const char* start, const char* end) {
        // The test writes the range into the settings instead of typing it into the dialog.
        // Clearing the host name removes whatever an earlier scan in the same test may have left
        // there.
        settings_.ScanType = kScanTypeRange;
        settings_.StartHostAddress = AddressToNumber(start);
        settings_.EndHostAddress = AddressToNumber(end);
        settings_.strHostName.clear();
        // Queued before the click, so the next event loop to run, the dialog's own included,
        // accepts the dialog. Queued after the click it would come too late, since nothing would
        // be there to close the dialog.
        QTimer::singleShot(0, &window_->InputDialog(), [this] {
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_->InputDialog()));
            window_->InputDialog().accept();
        });
        Find<ShadeButton>("startScanButton")->click();
    }

    // Runs the whole check against the dialog's own OK check: Enter on the default button.
    void AcceptInputWithEnter() {
        QTimer::singleShot(0, &window_->InputDialog(), [this] {
            ASSERT_TRUE(QTest::qWaitForWindowExposed(&window_->InputDialog()));
            QTest::keyClick(&window_->InputDialog(), Qt::Key_Return);
        });
    }

    // Processes events for up to 30 seconds until no scan runs and returns false if one still
    // does. It is true at once when nothing is running, so it proves something only after a scan
    // has been started.
    bool WaitIdle() {
        return QTest::qWaitFor([this] { return !window_->Scanning(); }, 30000);
    }

    // Members are destroyed in reverse order: window_, declared last, goes first, while the things
    // it was built on still exist, and the temporary folder goes last. Keep that order when adding
    // members.
    test::TempHome home_;
    LocalHostInfo localHost_;
    ScanSettings settings_;
    ScanStore store_;
    ManufacturerList manufacturers_;
    FakeHostProbes probes_;
    ScanState state_;
    HostRecordTable records_;
    ScanReportRow report_;
    GuiThreadCalls calls_;
    // Built from calls_, which must therefore be declared above it.
    WindowRoutes routes_{calls_};
    ReportMails mails_;  // outlives the window, as the desktop session's does
    std::unique_ptr<MainWindow> window_;
};

// The controls, their captions and tooltips as a desktop user first meets them.
TEST_F(MainWindowTest, StartsIdleWithTitleControlsAndAccessibleNames) {
    EXPECT_EQ(window_->windowTitle(), "Brevant Ordalis");
    struct Expected {
        const char* name;
        const char* caption;
        const char* tip;
        bool visible;
        bool enabled;
    };
    // Stop and Export are opposites when idle: Stop is enabled but hidden, since Start occupies
    // its place, while Export is shown but disabled because there are no rows to write.
    const Expected buttons[] = {
        {"startScanButton", "Start Scan", "Start the scanning operation", true, true},
        {"stopScanButton", "Stop Scan", "Stop the scanning operation", false, true},
        {"settingsButton", "Settings", "Configure the Scan settings", true, true},
        {"exportButton", "Export", "Save the scanning result to the HTML, CSV, XML or JSON file",
         true, false},
        {"openDbButton", "Open DB", "Open previously stored database file", true, true},
    };
    for (const Expected& e : buttons) {
        auto* button = Find<ShadeButton>(e.name);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(Caption(button), e.caption) << e.name;
        EXPECT_EQ(button->toolTip(), e.tip) << e.name;
        EXPECT_EQ(button->isVisible(), e.visible) << e.name;
        EXPECT_EQ(button->isEnabled(), e.enabled) << e.name;
        EXPECT_FALSE(button->accessibleName().isEmpty()) << e.name;
    }
    auto& list = window_->ResultList();
    const char* titles[] = {"IP Address", "Host Name", "MAC Address", "Manufacturer", "Status"};
    // Four widths for five titles: the Status column has no fixed width but follows the window, as
    // the layout test below checks.
    const int widths[] = {160, 160, 180, 280};
    for (int column = 0; column < 5; ++column) {
        EXPECT_EQ(list.model()->headerData(column, Qt::Horizontal).toString(), titles[column]);
        if (column < 4) {
            EXPECT_EQ(list.header()->sectionSize(column), widths[column]) << column;
        }
    }
    // Two further columns exist behind the five titled ones. Hidden or of zero width are both
    // accepted, as the user sees neither.
    EXPECT_TRUE(list.header()->isSectionHidden(5) || list.header()->sectionSize(5) == 0);
    EXPECT_TRUE(list.header()->isSectionHidden(6) || list.header()->sectionSize(6) == 0);
    EXPECT_EQ(list.header()->height(), 28);
    EXPECT_EQ(list.TooltipText(), "Right click here for more options..");
    EXPECT_EQ(list.SortColumn(), 0);
    EXPECT_TRUE(list.SortAscending());
    EXPECT_FALSE(Find<QProgressBar>("progressBar")->isVisible());
    EXPECT_FALSE(Find<QLabel>("statusLabel")->isVisible());
    EXPECT_EQ(list.accessibleName(), "Scan results");
}

// Positions and sizes of every control at a few client sizes, and the Status column rule.
TEST_F(MainWindowTest, LayoutFollowsTheClientSize) {
    struct Case {
        int width, height, statusColumn;
    };
    // The other four columns take 160 + 160 + 180 + 280 = 780. Up to a width of 960 the Status
    // column stays at 180; above that it gets the rest less 5, so 961 gives 176 and 1200 gives
    // 415. The pair 960 and 961 pins the switch, where the column gets narrower by 4.
    const Case cases[] = {{960, 700, 180}, {961, 700, 176}, {1200, 800, 415}, {760, 580, 180}};
    // Button width and banner height are read from the window, so the positions below hold
    // whatever size the artwork and fonts give them.
    const int w = window_->SmallButtonWidth();
    const int h = window_->BannerHeight();
    for (const Case& c : cases) {
        window_->resize(c.width, c.height);
        // A resize goes through the window system and takes effect later, so the geometry is read
        // only once the new size has arrived.
        ASSERT_TRUE(QTest::qWaitFor([&] { return window_->size() == QSize(c.width, c.height); }));
        const MainWindowLayout expected = ComputeMainWindowLayout({c.width, c.height}, w, h, false);
        EXPECT_EQ(expected.statusColumnWidth, c.statusColumn) << c.width;
        EXPECT_EQ(window_->ResultList().header()->sectionSize(4), c.statusColumn) << c.width;
        // The right-hand buttons are placed from the right edge: Export ends 10 before it, and
        // Open DB and Settings follow to the left with gaps of 30. With a button width of 112 and
        // a window width of 1200, Export starts at 1078 and Open DB at 936.
        EXPECT_EQ(Find<QWidget>("exportButton")->pos(), QPoint(c.width - w - 10, c.height - 55));
        EXPECT_EQ(Find<QWidget>("openDbButton")->pos(),
                  QPoint(c.width - 2 * w - 40, c.height - 55));
        EXPECT_EQ(Find<QWidget>("settingsButton")->pos(),
                  QPoint(c.width - 3 * w - 70, c.height - 55));
        // Start and Stop share one position because only one of them is shown at a time.
        EXPECT_EQ(Find<QWidget>("startScanButton")->pos(), QPoint(15, c.height - 65));
        EXPECT_EQ(Find<QWidget>("stopScanButton")->pos(), QPoint(15, c.height - 65));
        EXPECT_EQ(Find<QWidget>("helpLink")->pos(), QPoint(c.width - 40, h - 25));
        EXPECT_EQ(Find<QWidget>("aboutLink")->pos(), QPoint(c.width - 90, h - 25));
        EXPECT_EQ(Find<QWidget>("statusLabel")->geometry(),
                  QRect(15, c.height - 132, c.width - 25, 20));
        EXPECT_EQ(Find<QWidget>("progressBar")->geometry(),
                  QRect(15, c.height - 110, c.width - 25, 33));
        const int f = kFilterRowHeight;
        EXPECT_EQ(Find<QWidget>("filterEdit")->geometry(),
                  QRect(0, h + 10, std::min(c.width, kFilterBoxWidth), kFilterBoxHeight))
            << c.width;
        // The list begins below the banner, a gap of 10 and the filter row, and ends 90 above the
        // bottom edge, which keeps it clear of the buttons that start at 65.
        EXPECT_EQ(window_->ResultList().geometry(),
                  QRect(0, h + 10 + f, c.width, c.height - h - 100 - f))
            << c.width;
    }
}

// Calls the layout function directly, without a window, so the numbers are fixed: with a banner of
// 90 the list starts at 130 and, idle, is 700 - 90 - 100 - 30 = 480 high.
TEST(MainWindowLayout, ListIsShorterWhileTheProgressBarShows) {
    const MainWindowLayout idle = ComputeMainWindowLayout({1000, 700}, 112, 90, false);
    const MainWindowLayout busy = ComputeMainWindowLayout({1000, 700}, 112, 90, true);
    EXPECT_EQ(idle.filterBox, QRect(0, 100, 420, 24));
    EXPECT_EQ(idle.list, QRect(0, 130, 1000, 480));
    // 65 less than idle: the list now ends at 130 + 415 = 545, above the status label, which the
    // window places at 700 - 132 = 568.
    EXPECT_EQ(busy.list, QRect(0, 130, 1000, 415));
    // The idle rectangle is reported in the busy layout as well, so the height to return to is
    // known while the progress bar shows.
    EXPECT_EQ(busy.idleList, idle.list);
    EXPECT_EQ(idle.upperBand, QPoint(0, 90));
    EXPECT_EQ(idle.lowerBand, QPoint(0, 500));
}

TEST_F(MainWindowTest, CannotBeMadeSmallerAndSameSizeIsNotLaidOutAgain) {
    window_->resize(500, 400);
    // A fixed wait, because the size asked for never arrives and there is no condition to wait
    // for. The checks allow anything from the minimum upwards.
    QTest::qWait(50);
    EXPECT_GE(window_->width(), 760);
    EXPECT_GE(window_->height(), 580);
    window_->resize(900, 650);
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_->size() == QSize(900, 650); }));
    // Taken once 900 by 650 has settled. From here the same size is requested twice, with a
    // minimize and a restore in between, and none of it may add a layout pass.
    const int count = window_->LayoutCount();
    window_->resize(900, 650);
    window_->showMinimized();
    QTest::qWait(50);
    window_->showNormal();
    window_->resize(900, 650);
    QTest::qWait(50);
    EXPECT_EQ(window_->LayoutCount(), count);
}

// Idle, scanning, stopping and back: which controls show, which work, the list's height.
TEST_F(MainWindowTest, StateTableFromIdleThroughScanningAndStoppingBackToIdle) {
    // Set up before the scan, so that the boxes raised during and after it are recorded for the
    // checks at the end.
    MessageBoxWatcher boxes;
    auto* start = Find<ShadeButton>("startScanButton");
    auto* stop = Find<ShadeButton>("stopScanButton");
    auto* settings = Find<ShadeButton>("settingsButton");
    auto* exportButton = Find<ShadeButton>("exportButton");
    auto* openDb = Find<ShadeButton>("openDbButton");
    auto* progress = Find<QProgressBar>("progressBar");
    auto* status = Find<QLabel>("statusLabel");
    ResultListView& list = window_->ResultList();
    // Read from the window rather than written as a number, so the heights expected below follow
    // from the size it really has.
    const int idleHeight = window_->IdleListRect().height();

    // Closed before the start. With an open gate a scan of twenty fake hosts could be over before
    // the first check looks at it.
    probes_.CloseGate();
    StartRangeScan("10.9.0.1", "10.9.0.20");
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_->Scanning(); }));
    struct State {
        const char* name;
        bool startShown, stopShown, stopEnabled, settingsEnabled, exportEnabled, openDbEnabled;
        bool progressShown, statusShown, sorting;
        int listHeight;
        const char* stopCaption;
    };
    // Compares one row of the state table with the live widgets. The row's name is added to each
    // failure, since the same checks run for four states.
    const auto check = [&](const State& s) {
        EXPECT_EQ(start->isVisible(), s.startShown) << s.name;
        EXPECT_EQ(stop->isVisible(), s.stopShown) << s.name;
        EXPECT_EQ(stop->isEnabled(), s.stopEnabled) << s.name;
        EXPECT_EQ(settings->isEnabled(), s.settingsEnabled) << s.name;
        EXPECT_EQ(exportButton->isEnabled(), s.exportEnabled) << s.name;
        EXPECT_EQ(openDb->isEnabled(), s.openDbEnabled) << s.name;
        EXPECT_EQ(progress->isVisible(), s.progressShown) << s.name;
        EXPECT_EQ(status->isVisible(), s.statusShown) << s.name;
        EXPECT_EQ(list.SortingEnabled(), s.sorting) << s.name;
        EXPECT_EQ(list.height(), s.listHeight) << s.name;
        EXPECT_EQ(Caption(stop), s.stopCaption) << s.name;
    };
    // While a scan runs, the list gives up 60 pixels to the progress bar and status line, sorting
    // is off, and Stop is the only one of the five buttons that works.
    check({"scanning", false, true, true, false, false, false, true, true, false, idleHeight - 60,
           "Stop Scan"});

    // A header click while scanning sorts nothing.
    const bool ascending = list.SortAscending();
    QHeaderView* header = list.header();
    // The click lands 20 pixels inside the second column's header, away from the border, where a
    // press would start resizing the column instead.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(1) + 20, header->height() / 2));
    EXPECT_EQ(list.SortAscending(), ascending);

    // The workers are under way: the stop ends a running scan, not one before its workers.
    ASSERT_TRUE(QTest::qWaitFor([&] { return probes_.Held() > 0; }));
    // The held probes cannot return, so the window stays in its stopping state for as long as the
    // gate is closed and the caption can be checked without a race.
    stop->click();
    check({"stopping", false, true, true, false, false, false, true, true, false, idleHeight - 60,
           "Stopping..."});
    // A second click must change nothing: the same values are expected as after the first.
    stop->click();
    check({"stopping twice", false, true, true, false, false, false, true, true, false,
           idleHeight - 60, "Stopping..."});
    EXPECT_TRUE(window_->Scanning());

    // Only now can the held probes return and the stopped scan come to its end.
    probes_.OpenGate();
    ASSERT_TRUE(WaitIdle());
    // How many hosts were found before the stop depends on timing, so Export is expected to follow
    // the row count instead of a fixed value.
    check({"idle again", true, false, true, true, list.RowCount() > 0, true, false, false, true,
           idleHeight, "Stop Scan"});

    // The summary says the scan was stopped, with the addresses it probed: never a success.
    int stoppedBoxes = 0;
    for (const auto& box : boxes.SeenBoxes()) {
        EXPECT_FALSE(box.text.startsWith(QLatin1String(kSummaryStart))) << box.text.toStdString();
        // The range .1 to .20 includes both ends, hence 20 addresses. The number in front of " of
        // 20" is left open because it depends on how far the workers got.
        if (box.text.startsWith(QLatin1String("MAC IP Scan was stopped before its end: ")) &&
            box.text.contains(QLatin1String(" of 20 addresses were probed. \n\nHere is the Scan "
                                            "Summary\n"))) {
            ++stoppedBoxes;
            EXPECT_EQ(box.icon, QMessageBox::Information);
        }
    }
    // The text after << is built only when the check fails; the lambda then lists the boxes that
    // did appear, which shows whether the wording or the count was off.
    EXPECT_EQ(stoppedBoxes, 1) << [&boxes] {
        std::string texts;
        for (const auto& box : boxes.SeenBoxes()) {
            texts += box.text.toStdString() + "\n--\n";
        }
        return texts;
    }();
}

// A scan that finds hosts ends sorted by address with Export on; one that finds none, off.
TEST_F(MainWindowTest, ScanFillsTheListSortedByAddressAndExportFollowsTheRows) {
    MessageBoxWatcher boxes;
    StartRangeScan("10.9.0.1", "10.9.0.20");
    ASSERT_TRUE(WaitIdle());
    bool sawSummary = false;
    for (const auto& box : boxes.SeenBoxes()) {
        if (box.text.startsWith(QLatin1String(kSummaryStart))) {
            sawSummary = true;
            EXPECT_EQ(box.caption, "Brevant Ordalis");
            EXPECT_EQ(box.icon, QMessageBox::Information);
            EXPECT_TRUE(box.text.contains(QLatin1String("Total Found Hosts: 3")));
        }
    }
    EXPECT_TRUE(sawSummary);
    ResultListView& list = window_->ResultList();
    ASSERT_EQ(list.RowCount(), 3);
    // Rows are given in the order expected on screen: .12 stands below .7, which a plain text sort
    // would reverse. The row of .7 shows both fallbacks, "Unknown" for the missing name and an
    // empty manufacturer.
    const char* expected[3][5] = {
        {"10.9.0.3", "pi.lab", "DC:A6:32:10:20:30", "Raspberry Pi Trading Ltd", "Finished"},
        {"10.9.0.7", "Unknown", "0A:1B:2C:3D:4E:5F", "", "Finished"},
        {"10.9.0.12", "nas.lab", "00:11:32:AB:CD:EF", "Synology Incorporated", "Finished"},
    };
    for (int row = 0; row < 3; ++row) {
        for (int column = 0; column < 5; ++column) {
            EXPECT_EQ(list.CellText(row, column).toStdString(), expected[row][column])
                << row << "," << column;
        }
    }
    EXPECT_TRUE(Find<ShadeButton>("exportButton")->isEnabled());

    // No fake host lies in 10.9.1.x, so this scan finds nothing and has to empty the list left by
    // the first one.
    StartRangeScan("10.9.1.1", "10.9.1.9");
    // Boxes are counted over the whole test, so a second one means that the second scan has
    // reported as well.
    ASSERT_TRUE(QTest::qWaitFor([&] { return boxes.SeenBoxes().size() >= 2; }, 30000));
    ASSERT_TRUE(WaitIdle());
    EXPECT_EQ(list.RowCount(), 0);
    EXPECT_FALSE(Find<ShadeButton>("exportButton")->isEnabled());
}

// Host names come from the network: a name with terminal control sequences or line breaks
// shows them as visible escapes in its cell.
TEST_F(MainWindowTest, ControlCharactersInAHostNameShowAsEscapes) {
    // Three control characters: escape and delete, each with its own hex code, and a line feed in
    // the middle of the name.
    probes_.Add("10.9.3.4", {"DC:A6:32:10:20:31", "evil\x1b[2Jname\nnext\x7f"});
    MessageBoxWatcher boxes;
    StartRangeScan("10.9.3.1", "10.9.3.9");
    ASSERT_TRUE(WaitIdle());
    ResultListView& list = window_->ResultList();
    ASSERT_EQ(list.RowCount(), 1);
    // Each control character becomes a backslash, an x and two hex digits: the line feed (10)
    // shows as \x0a and delete (127) as \x7f. The printable "[2J" after the escape character stays
    // as it is, since without that character it is plain text.
    EXPECT_EQ(list.CellText(0, 1).toStdString(), "evil\\x1b[2Jname\\x0anext\\x7f");
}

// Esc or the close box while scanning: the message, and the window stays; afterwards it closes.
TEST_F(MainWindowTest, CloseIsRefusedWhileScanning) {
    MessageBoxWatcher boxes;
    // The scan must still be running for both attempts to close, so its probes are held until the
    // refusals have been checked.
    probes_.CloseGate();
    StartRangeScan("10.9.0.1", "10.9.0.4");
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_->Scanning(); }));
    const QString refusal = QStringLiteral(
        "Scanning operation is in progress, please stop it before closing the application");
    QTest::keyClick(window_.get(), Qt::Key_Escape);
    EXPECT_TRUE(boxes.WaitFor(refusal));
    EXPECT_TRUE(window_->isVisible());
    window_->close();
    // Gives a wrongly accepted close time to take effect; checking straight away could pass too
    // early.
    QTest::qWait(50);
    EXPECT_TRUE(window_->isVisible());
    for (const auto& box : boxes.SeenBoxes()) {
        if (box.text == refusal) {
            EXPECT_EQ(box.icon, QMessageBox::Critical);
            EXPECT_EQ(box.caption, "Brevant Ordalis");
        }
    }
    probes_.OpenGate();
    ASSERT_TRUE(WaitIdle());
    // The same call that was refused above now succeeds, which shows that the running scan was the
    // only reason for the refusal.
    window_->close();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window_->isVisible(); }));
}

// Enter on the hidden Start Scan during a scan starts nothing: the one scan goes on.
TEST_F(MainWindowTest, SecondStartIsIgnoredWhileScanning) {
    MessageBoxWatcher boxes;
    probes_.CloseGate();
    StartRangeScan("10.9.0.1", "10.9.0.4");
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_->Scanning(); }));
    // Called directly because the button is hidden during a scan and cannot be clicked. No answer
    // is queued for the input dialog, which must stay closed.
    window_->OnStartScan();
    EXPECT_FALSE(window_->InputDialog().isVisible());
    probes_.OpenGate();
    ASSERT_TRUE(WaitIdle());
}

// A scan leaves through Export and comes back through Open DB, in address order.
TEST_F(MainWindowTest, AScanGoesOutThroughExportAndComesBackThroughOpenDb) {
    MessageBoxWatcher boxes;
    StartRangeScan("10.9.0.1", "10.9.0.20");
    ASSERT_TRUE(WaitIdle());
    // Kept now because the next scan changes the store's current path, and the test needs this
    // file again for Open DB.
    const std::string stored = store_.CurrentScanDatabasePath();
    ASSERT_FALSE(stored.empty());

    const std::filesystem::path report = home_.Path() / "report.csv";
    {
        // The block ends the helper's life right after the click. If it lived on, it would cancel
        // the Open DB dialog further down, whose name is not the one it awaits.
        FileDialogAnswer answer(kExportDialogName, QString::fromStdString(report.string()));
        Find<ShadeButton>("exportButton")->click();
        EXPECT_TRUE(answer.Answered());
    }
    const std::vector<std::string> lines = FileLines(report);
    ASSERT_EQ(lines.size(), 4U) << "a header and the three hosts";
    EXPECT_TRUE(lines[1].starts_with("10.9.0.3,pi.lab,")) << lines[1];
    EXPECT_TRUE(lines[3].starts_with("10.9.0.12,nas.lab,")) << lines[3];
    EXPECT_TRUE(boxes.Saw(QStringLiteral("Successfully saved the CSV scan report to file\n%1")
                              .arg(QString::fromStdString(report.string()))));

    // A scan that finds nothing empties the list; Open DB brings the first one back.
    StartRangeScan("10.9.1.1", "10.9.1.9");
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(window_->ResultList().RowCount(), 0);
    {
        FileDialogAnswer answer(kOpenDbDialogName, QString::fromStdString(stored));
        Find<ShadeButton>("openDbButton")->click();
        EXPECT_TRUE(answer.Answered());
    }
    // The box may come after the click has returned, so the test waits for it before reading the
    // rows.
    EXPECT_TRUE(QTest::qWaitFor([&] {
        for (const auto& box : boxes.SeenBoxes()) {
            if (box.text.startsWith(QLatin1String("Successfully loaded Scan Report"))) {
                return true;
            }
        }
        return false;
    }));
    ResultListView& list = window_->ResultList();
    ASSERT_EQ(list.RowCount(), 3);
    EXPECT_EQ(list.CellText(0, 0), QStringLiteral("10.9.0.3"));
    EXPECT_EQ(list.CellText(1, 0), QStringLiteral("10.9.0.7"));
    EXPECT_EQ(list.CellText(2, 0), QStringLiteral("10.9.0.12"));
    // Opening a file makes it the store's current scan, just as making a scan does; a later Export
    // relies on this.
    EXPECT_EQ(QString::fromStdString(store_.CurrentScanDatabasePath()),
              QString::fromStdString(stored));
    EXPECT_TRUE(Find<ShadeButton>("exportButton")->isEnabled());
    EXPECT_TRUE(Find<ShadeButton>("startScanButton")->isEnabled());
}

// Export starts in the folder of the scan shown: the scan just made, then a scan opened from
// elsewhere. Open DB offers the scan files of the database folder, never the settings file that
// shares it, and still lets the user ask for every file. Both are clicked as a user does.
TEST_F(MainWindowTest, ExportStartsBesideTheScanShownAndOpenDbOffersScanFilesOnly) {
    MessageBoxWatcher boxes;
    const std::filesystem::path settingsFile = settings_.settingsFilePath;
    ASSERT_TRUE(std::filesystem::exists(settingsFile)) << settingsFile;
    const std::filesystem::path homeFolder = settingsFile.parent_path();
    // Puts the scan files next to the settings file, so Open DB has something in its folder to
    // leave out. The store was set up for another folder in SetUp and has to be set up again for
    // this one.
    settings_.DatabaseFolderPath = homeFolder.string() + "/";
    store_.InitScanStore(1, settings_.DatabaseFolderPath);
    StartRangeScan("10.9.0.1", "10.9.0.20");
    ASSERT_TRUE(WaitIdle());
    const std::filesystem::path stored = store_.CurrentScanDatabasePath();
    ASSERT_EQ(stored.parent_path(), homeFolder);
    const QString storedName = QString::fromStdString(stored.filename().string());
    {
        // No name is awaited, so the dialog is cancelled at the first look: only its starting
        // folder matters here.
        FileDialogLook look(kExportDialogName, QString());
        QTest::mouseClick(Find<ShadeButton>("exportButton"), Qt::LeftButton);
        EXPECT_TRUE(look.seen);
        EXPECT_EQ(look.directory.toStdString(), homeFolder.string()) << "the scan just made";
    }
    {
        // Waits for the stored scan to be listed. Without that, the check below that the settings
        // file is missing could pass on a listing that was still empty.
        FileDialogLook look(kOpenDbDialogName, storedName);
        QTest::mouseClick(Find<ShadeButton>("openDbButton"), Qt::LeftButton);
        EXPECT_TRUE(look.seen);
        EXPECT_EQ(look.directory.toStdString(), homeFolder.string());
        EXPECT_EQ(look.nameFilters.join(QStringLiteral(";;")).toStdString(),
                  "Database Files (scan_db_*.db);;All Files (*)");
        EXPECT_TRUE(look.offered.contains(storedName)) << look.offered.join(u' ').toStdString();
        EXPECT_FALSE(
            look.offered.contains(QString::fromStdString(settingsFile.filename().string())))
            << look.offered.join(u' ').toStdString();
    }

    const std::filesystem::path elsewhere = home_.Path() / "elsewhere";
    std::filesystem::create_directories(elsewhere);
    // The name fits the scan_db_*.db filter, and the content is a real stored scan, so the copy
    // opens like any other.
    const std::filesystem::path copy = elsewhere / "scan_db_01_jan_2026_10_00_00.db";
    std::filesystem::copy_file(stored, copy);
    {
        FileDialogAnswer answer(kOpenDbDialogName, QString::fromStdString(copy.string()));
        QTest::mouseClick(Find<ShadeButton>("openDbButton"), Qt::LeftButton);
        EXPECT_TRUE(answer.Answered());
    }
    // The export check below means something only if the copy really became the current scan,
    // hence ASSERT.
    ASSERT_EQ(std::filesystem::path(store_.CurrentScanDatabasePath()), copy);
    {
        FileDialogLook look(kExportDialogName, QString());
        QTest::mouseClick(Find<ShadeButton>("exportButton"), Qt::LeftButton);
        EXPECT_TRUE(look.seen);
        EXPECT_EQ(look.directory.toStdString(), elsewhere.string()) << "the scan opened";
    }
}

// The About box, opened and closed with the mouse: its banner artwork runs from the left edge
// of the box to the right edge, where the artwork's right end is drawn.
TEST_F(MainWindowTest, TheAboutBannerRunsAcrossTheWholeBox) {
    // Set only at the end of the handler, so a box that never showed, or a handler that left
    // early, fails the last check.
    bool looked = false;
    QTimer::singleShot(0, window_.get(), [&] {
        QDialog* about = nullptr;
        // Polls for the box, because the zero timer may fire before it is on screen. Type, object
        // name and visibility must all match, so another modal dialog is not taken for it.
        const bool shown = QTest::qWaitFor([&] {
            about = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            return about != nullptr && about->objectName() == QLatin1String("aboutBox") &&
                   about->isVisible();
        });
        EXPECT_TRUE(shown);
        if (!shown) {
            // Whatever dialog is up has to be closed before leaving, or the click that opened it
            // would never return.
            if (about != nullptr) {
                about->reject();
            }
            return;
        }
        const QSize art = ArtworkSize(kArtAboutBanner);
        auto* banner = about->findChild<QWidget*>(QStringLiteral("aboutBanner"));
        EXPECT_EQ(banner->geometry(), QRect(0, 0, about->width(), art.height()));
        EXPECT_GT(about->width(), art.width()) << "the texts make the box wider than the art";
        const QImage shot = about->grab().toImage();
        // The grabbed image is in device pixels while positions are in logical ones. At a ratio of
        // 2, the point (10, 4) is read from pixel (20, 8).
        const qreal ratio = shot.devicePixelRatio();
        const QColor background = about->palette().color(QPalette::Window);
        const QColor ground(0xe8, 0xf2, 0xf5);
        int bare = 0;
        int farFromGround = 0;
        // The first and last rows of the artwork are skipped, so blending at its edges does not
        // count as a bare pixel.
        for (int y = 1; y < art.height() - 1; ++y) {
            for (int x = 0; x < about->width(); ++x) {
                const QColor pixel = shot.pixelColor(QPoint(x, y) * ratio);
                bare += pixel == background ? 1 : 0;
                // Adds up the differences of the three channels from the ground colour (232, 242,
                // 245). A pixel of (200, 220, 235) is 32 + 22 + 10 = 64 away and counts; one
                // slightly off through smoothing stays below the limit of 60.
                const int distance = std::abs(pixel.red() - ground.red()) +
                                     std::abs(pixel.green() - ground.green()) +
                                     std::abs(pixel.blue() - ground.blue());
                // Looks only at the rightmost 70 pixels. Artwork that stopped short and was filled
                // up with the plain ground colour would pass the bare-pixel check but fail this
                // one.
                farFromGround += x >= about->width() - 70 && distance > 60 ? 1 : 0;
            }
        }
        EXPECT_EQ(bare, 0) << "banner pixels left as the bare dialog";
        EXPECT_GT(farFromGround, 20) << "the artwork's right end at the right edge";
        looked = true;
        // Pressing OK ends the box's event loop, which lets the click on the About link return.
        QTest::mouseClick(about->findChild<QPushButton*>(QStringLiteral("aboutOk")),
                          Qt::LeftButton);
    });
    QTest::mouseClick(Find<HyperLink>("aboutLink"), Qt::LeftButton);
    EXPECT_TRUE(looked);
}

// A scan that is not stored is exported from what it found, never from an earlier scan's file.
TEST_F(MainWindowTest, ExportAfterAScanNotStoredWritesThatScan) {
    MessageBoxWatcher boxes;
    StartRangeScan("10.9.0.1", "10.9.0.20");
    ASSERT_TRUE(WaitIdle());
    const std::string earlier = store_.CurrentScanDatabasePath();
    ASSERT_FALSE(earlier.empty());

    // From here scans are no longer written to the database, so the file of the first scan is the
    // only one an export could wrongly pick up.
    store_.SetStoringFlag(0);
    // One host is swapped for another, so both scans have three rows and the count cannot tell
    // them apart; the host at .15 can.
    probes_.Remove("10.9.0.12");
    probes_.Add("10.9.0.15", {"DC:A6:32:00:00:15", "new.lab"});
    StartRangeScan("10.9.0.1", "10.9.0.20");
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(window_->ResultList().RowCount(), 3);
    EXPECT_TRUE(Find<ShadeButton>("exportButton")->isEnabled());

    // The two rounds differ only in the extension typed, .csv or .db; each has its own answer,
    // which goes away before the next dialog opens.
    for (const char* name : {"unstored.csv", "unstored.db"}) {
        const std::filesystem::path report = home_.Path() / name;
        FileDialogAnswer answer(kExportDialogName, QString::fromStdString(report.string()));
        Find<ShadeButton>("exportButton")->click();
        EXPECT_TRUE(answer.Answered());
        ASSERT_TRUE(std::filesystem::exists(report)) << name;
    }
    const std::vector<std::string> lines = FileLines(home_.Path() / "unstored.csv");
    ASSERT_EQ(lines.size(), 4U) << "a header and the three hosts of the scan shown";
    EXPECT_TRUE(lines[1].starts_with("10.9.0.3,pi.lab,DC:A6:32:10:20:30,")) << lines[1];
    EXPECT_TRUE(lines[2].starts_with("10.9.0.7,")) << lines[2];
    // This line would be the host at .12 if the earlier scan's file had been exported.
    EXPECT_TRUE(lines[3].starts_with("10.9.0.15,new.lab,DC:A6:32:00:00:15,")) << lines[3];

    // The SQLite copy is the scan file the scan would have had; Open DB shows the same rows.
    {
        FileDialogAnswer answer(kOpenDbDialogName,
                                QString::fromStdString((home_.Path() / "unstored.db").string()));
        Find<ShadeButton>("openDbButton")->click();
        EXPECT_TRUE(answer.Answered());
    }
    ResultListView& list = window_->ResultList();
    ASSERT_EQ(list.RowCount(), 3);
    EXPECT_EQ(list.CellText(2, 0), QStringLiteral("10.9.0.15"));
    EXPECT_EQ(list.CellText(2, 1), QStringLiteral("new.lab"));
    // The current scan is now the opened copy, no longer the stored file of the first scan.
    EXPECT_NE(store_.CurrentScanDatabasePath(), earlier);
}

// A report mail that fails on its own thread is reported with its reason; no password shows.
TEST_F(MainWindowTest, AFailedReportMailIsReported) {
    // A port on loopback that nothing listens on: the connection is refused.
    int port = 0;
    {
        const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        ASSERT_GE(probe, 0);
        // Zeroed, so the port is 0 and bind lets the system pick a free one. getsockname then
        // tells which port that was.
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t size = sizeof address;
        ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), size), 0);
        ASSERT_EQ(::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &size), 0);
        // The port is kept in network byte order: the bytes 0x1F 0x90 stand for 8080, which a
        // little-endian machine would misread without ntohs.
        port = ntohs(address.sin_port);
        ::close(probe);
    }
    settings_.IsEmailEnabled = 1;
    settings_.EmailServer = "127.0.0.1";
    settings_.EmailPort = port;
    settings_.EmailLogin = "scanner@example.test";
    settings_.EmailFrom = "scanner@example.test";
    settings_.EmailSendto = "admin@example.test";
    // A word that would not otherwise turn up in an error text, so finding it in the box could
    // only mean that the password was printed.
    settings_.EmailPassword = "secret-word";
    MessageBoxWatcher boxes;
    StartRangeScan("10.9.0.1", "10.9.0.20");
    ASSERT_TRUE(WaitIdle());
    // Returns a copy of the first matching box, or nothing yet. It is called again at each poll,
    // since the mail's failure may arrive after the scan has already ended.
    const auto failure = [&]() -> std::optional<MessageBoxWatcher::Seen> {
        for (const auto& box : boxes.SeenBoxes()) {
            if (box.text.startsWith(QLatin1String("Failed to send the scan report mail: "))) {
                return box;
            }
        }
        return std::nullopt;
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return failure().has_value(); }, 30000));
    EXPECT_EQ(failure()->icon, QMessageBox::Critical);
    EXPECT_TRUE(failure()->text.contains(QLatin1String("Test Email")))
        << failure()->text.toStdString();
    EXPECT_FALSE(failure()->text.contains(QLatin1String("secret-word")));
}

// Settings opens its dialog; during a scan Settings, Open DB and the row menu do nothing.
TEST_F(MainWindowTest, SettingsOpenDbAndTheRowMenuWaitForTheScanToEnd) {
    MessageBoxWatcher boxes;
    bool settingsShown = false;
    // Queued before the click, which stays inside the settings dialog until this handler rejects
    // it.
    QTimer::singleShot(0, window_.get(), [&] {
        auto* dialog = window_->findChild<SettingsDialog*>();
        // The dialog may not exist until the click creates it, so it is looked up again at each
        // poll and not just once.
        ASSERT_TRUE(QTest::qWaitFor([&] {
            dialog = window_->findChild<SettingsDialog*>();
            return dialog != nullptr && dialog->isVisible();
        }));
        settingsShown = true;
        dialog->reject();
    });
    Find<ShadeButton>("settingsButton")->click();
    EXPECT_TRUE(settingsShown);

    probes_.CloseGate();
    StartRangeScan("10.9.0.1", "10.9.0.4");
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_->Scanning(); }));
    // A selected row, so that only the scan can refuse the row menu.
    window_->ResultList().AppendRow(QStringLiteral("10.9.0.99"));
    EXPECT_FALSE(Find<ShadeButton>("settingsButton")->isEnabled());
    EXPECT_FALSE(Find<ShadeButton>("openDbButton")->isEnabled());
    bool anythingOpened = false;
    QTimer watch;
    // Watches for anything that opens and closes it again. Should one of the calls below open a
    // menu or dialog after all, the test then fails on the flag instead of hanging in that
    // window's loop.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (QApplication::activePopupWidget() != nullptr || QApplication::activeModalWidget()) {
            anythingOpened = true;
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                menu->close();
            }
            if (auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                modal->reject();
            }
        }
    });
    watch.start(10);
    window_->ResultList().selectionModel()->select(
        window_->ResultList().model()->index(0, 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The slots are called directly because disabled buttons would swallow a click; this shows
    // that each slot refuses by itself during a scan.
    window_->OnSettings();
    window_->OnOpenDb();
    window_->OnExport();
    window_->OnHostMenu(window_->ResultList().mapToGlobal(QPoint(20, 40)));
    // Leaves time for several ticks of the 10 ms watcher, so something that opens with a delay is
    // noticed too.
    QTest::qWait(100);
    EXPECT_FALSE(anythingOpened);
    watch.stop();
    probes_.OpenGate();
    ASSERT_TRUE(WaitIdle());
}

// The row of the address in the list, -1 when there is none.
int RowOf(const ResultListView& list, const char* address) {
    for (int row = 0; row < list.RowCount(); ++row) {
        if (list.CellText(row, 0) == QLatin1String(address)) {
            return row;
        }
    }
    return -1;
}

// The colour the row is given for the role; an invalid colour when it has none of its own.
QColor Painted(const ResultListView& list, int row, int role) {
    // Only the first column is asked. A row without a colour of its own yields an invalid QColor,
    // which compares equal to the QColor() the tests expect for unchanged devices.
    const QVariant brush = list.model()->index(row, 0).data(role);
    return brush.isValid() ? brush.value<QBrush>().color() : QColor();
}

// A second scan of the same range is compared with the first: new and moved rows get their
// colours, the status line counts the changes, and the view lists the gone device first. Open DB
// compares the file it opens with the scan before it; the first scan has none. The stored rows
// stay as they were found.
TEST_F(MainWindowTest, ASecondScanShowsWhatChangedSinceTheFirst) {
    MessageBoxWatcher boxes;
    StartRangeScan("10.9.0.1", "10.9.0.20");
    ASSERT_TRUE(WaitIdle());
    const std::string first = store_.CurrentScanDatabasePath();
    auto* status = Find<QLabel>("statusLabel");
    auto* link = Find<HyperLink>("changesLink");
    EXPECT_FALSE(window_->Changes().found) << "no scan of this range came before";
    EXPECT_FALSE(status->isVisible());
    EXPECT_FALSE(link->isVisible());

    // The first scan held the Pi at .3, a nameless host at .7 and the NAS at .12; the second finds
    // the Pi at .4, the same host at .7 and a new one at .15. The Pi keeps its MAC, so it counts
    // as one moved device rather than one gone and one new; with .12 gone that makes 1 new, 1
    // gone, 1 moved.
    probes_.Remove("10.9.0.12");                               // gone
    probes_.Remove("10.9.0.3");                                // the Pi moves to .4
    probes_.Add("10.9.0.4", {"DC:A6:32:10:20:30", "pi.lab"});  // moved
    probes_.Add("10.9.0.15", {"00:11:32:00:00:01", ""});       // new
    StartRangeScan("10.9.0.1", "10.9.0.20");
    ASSERT_TRUE(WaitIdle());
    const std::string second = store_.CurrentScanDatabasePath();
    ASSERT_NE(first, second);

    const ChangesSincePrevious& changes = window_->Changes();
    ASSERT_TRUE(changes.found);
    EXPECT_EQ(changes.previousPath, first);
    const QString date = QString::fromStdString(changes.previousDate);
    EXPECT_TRUE(status->isVisible());
    EXPECT_EQ(status->text(), QStringLiteral("Changes since %1: 1 new, 1 gone, 1 moved").arg(date));
    EXPECT_TRUE(link->isVisible());
    EXPECT_EQ(link->accessibleName(), QStringLiteral("Changes since ") + date);
    ResultListView& list = window_->ResultList();
    EXPECT_LE(list.geometry().bottom(), status->geometry().top()) << "the line does not cover rows";
    struct Expected {
        const char* address;
        QColor back;
    };
    // The unchanged host at .7 must carry no colour. The device gone from .12 has no row in this
    // list and is checked in the view below.
    const Expected rows[] = {
        {"10.9.0.4", MovedDeviceBackColour()},
        {"10.9.0.15", NewDeviceBackColour()},
        {"10.9.0.7", QColor()},
    };
    for (const Expected& row : rows) {
        const int at = RowOf(list, row.address);
        ASSERT_GE(at, 0) << row.address;
        EXPECT_EQ(Painted(list, at, Qt::BackgroundRole), row.back) << row.address;
    }
    EXPECT_EQ(Painted(list, RowOf(list, "10.9.0.15"), Qt::ForegroundRole), NewDeviceTextColour());

    // The view, opened from the keyboard.
    bool viewed = false;
    // Queued before the key press, because the view is modal and the press returns only after this
    // handler has closed it.
    QTimer::singleShot(0, window_.get(), [&] {
        ASSERT_TRUE(QTest::qWaitFor([&] {
            auto* view = qobject_cast<ChangesDialog*>(QApplication::activeModalWidget());
            return view != nullptr && view->isVisible();
        }));
        auto* view = qobject_cast<ChangesDialog*>(QApplication::activeModalWidget());
        EXPECT_EQ(view->windowTitle(), QStringLiteral("Changes since ") + date);
        QTreeWidget& changed = view->ChangeList();
        // One row for each change, gone first, then moved, then new; the unchanged host at .7 is
        // left out. A moved device carries its old address in the sixth column.
        ASSERT_EQ(changed.topLevelItemCount(), 3);
        EXPECT_EQ(changed.topLevelItem(0)->text(0), QStringLiteral("Gone"));
        EXPECT_EQ(changed.topLevelItem(0)->text(1), QStringLiteral("10.9.0.12"));
        EXPECT_EQ(changed.topLevelItem(0)->text(2), QStringLiteral("nas.lab"));
        EXPECT_EQ(changed.topLevelItem(1)->text(0), QStringLiteral("Moved"));
        EXPECT_EQ(changed.topLevelItem(1)->text(5), QStringLiteral("was 10.9.0.3"));
        EXPECT_EQ(changed.topLevelItem(2)->text(0), QStringLiteral("New"));
        // The face and height of the other dialogs; the list headed as the window's list.
        const auto text = [](const QFont& font) { return font.toString().toStdString(); };
        EXPECT_EQ(text(view->font()), text(window_->InputDialog().font()));
        EXPECT_EQ(text(changed.font()), text(view->font()));
        EXPECT_EQ(text(changed.header()->font()), text(window_->ResultList().header()->font()));
        viewed = true;
        view->reject();
    });
    link->setFocus(Qt::TabFocusReason);
    QTest::keyClick(link, Qt::Key_Space);
    EXPECT_TRUE(viewed);

    // The stored file holds the rows as found, without colours.
    StoredScanReader stored;
    // Read straight from the file, past the window. Three hosts means that the gone device was not
    // written into the second scan along with the three that were found.
    ASSERT_TRUE(stored.Read(second)) << stored.Error().Text();
    EXPECT_EQ(stored.Scan().hosts.size(), 3U);

    // A new scan clears the line; opening the first scan finds nothing before it, the second
    // finds the first again.
    struct Open {
        std::string path;
        bool changes;
    };
    // What counts as the previous scan depends on the file opened, not on what was shown before:
    // the first scan has no predecessor even though the second one exists. The second is opened
    // last because the checks after the loop need its rows.
    for (const Open& open : {Open{first, false}, Open{second, true}}) {
        FileDialogAnswer answer(kOpenDbDialogName, QString::fromStdString(open.path));
        Find<ShadeButton>("openDbButton")->click();
        EXPECT_TRUE(answer.Answered());
        EXPECT_EQ(window_->Changes().found, open.changes) << open.path;
        EXPECT_EQ(status->isVisible(), open.changes) << open.path;
        EXPECT_EQ(link->isVisible(), open.changes) << open.path;
    }
    EXPECT_EQ(Painted(list, RowOf(list, "10.9.0.15"), Qt::BackgroundRole), NewDeviceBackColour());
    EXPECT_EQ(window_->Changes().goneCount, 1);

    // The same devices again: the line says so and offers no view.
    StartRangeScan("10.9.0.1", "10.9.0.20");
    // This third scan is compared with the second, not the first, so the host at .15 is no longer
    // new and loses its colour.
    ASSERT_TRUE(WaitIdle());
    ASSERT_TRUE(window_->Changes().found);
    EXPECT_EQ(window_->Changes().previousPath, second);
    EXPECT_EQ(status->text(), QStringLiteral("No changes since ") +
                                  QString::fromStdString(window_->Changes().previousDate));
    EXPECT_TRUE(status->isVisible());
    EXPECT_FALSE(link->isVisible());
    EXPECT_FALSE(Painted(list, RowOf(list, "10.9.0.15"), Qt::BackgroundRole).isValid());

    // A stopped scan is not compared: what it never reached would show as gone.
    probes_.CloseGate();
    StartRangeScan("10.9.0.1", "10.9.0.20");
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_->Scanning(); }));
    Find<ShadeButton>("stopScanButton")->click();
    probes_.OpenGate();
    ASSERT_TRUE(WaitIdle());
    EXPECT_FALSE(window_->Changes().found);
    EXPECT_FALSE(status->isVisible());
    EXPECT_FALSE(link->isVisible());
    // With no line of changes to make room for, the list gets its full idle height back.
    EXPECT_EQ(list.height(), window_->IdleListRect().height());
}

// The rows of the list that show, by address, top to bottom.
std::vector<std::string> ShownAddresses(const ResultListView& list) {
    // Filtered rows are hidden in the view but stay in the model, so RowCount still includes them
    // and each row has to be asked whether it is hidden.
    std::vector<std::string> shown;
    for (int row = 0; row < list.RowCount(); ++row) {
        if (!list.isRowHidden(row, {})) {
            shown.push_back(list.CellText(row, 0).toStdString());
        }
    }
    return shown;
}

// The filter box, reached by Ctrl+F and typed into, shows only the rows holding its text, also
// rows arriving during a scan and after a sort; Export and the stored scan keep every row; Esc
// empties it.
TEST_F(MainWindowTest, TheFilterBoxShowsMatchingRowsAndExportKeepsThemAll) {
    MessageBoxWatcher boxes;
    QLineEdit* box = nullptr;
    for (QLineEdit* edit : window_->findChildren<QLineEdit*>()) {
        if (edit->accessibleName() == QLatin1String("Filter the list")) {
            box = edit;
        }
    }
    ASSERT_NE(box, nullptr) << "a box named for assistive tools";
    EXPECT_FALSE(box->placeholderText().isEmpty());
    ResultListView& list = window_->ResultList();
    EXPECT_TRUE(box->isVisible());
    EXPECT_LE(box->geometry().bottom(), list.geometry().top()) << "above the list, apart";

    window_->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    auto* start = Find<ShadeButton>("startScanButton");
    // The focus is put elsewhere first, so that only the shortcut can bring it to the box.
    start->setFocus();
    QTest::keyClick(start, Qt::Key_F, Qt::ControlModifier);
    ASSERT_EQ(QApplication::focusWidget(), box) << "Ctrl+F goes to the box";
    // Typed in capitals, while the list says "Synology Incorporated": the match ignores case.
    QTest::keyClicks(box, QStringLiteral("SYNOLOGY"));

    // Rows found while the text stands are filtered as they arrive.
    StartRangeScan("10.9.0.1", "10.9.0.20");
    ASSERT_TRUE(WaitIdle());
    ASSERT_EQ(list.RowCount(), 3) << "the list's rows are all there";
    window_->activateWindow();  // the summary box had the focus
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    EXPECT_EQ(ShownAddresses(list), std::vector<std::string>{"10.9.0.12"}) << "by manufacturer";

    const struct {
        const char* typed;
        std::vector<std::string> shown;
        const char* why;
    } cases[] = {
        {"pi.LAB", {"10.9.0.3"}, "a host name, other case"},
        {"0a:1b", {"10.9.0.7"}, "part of a MAC"},
        {"10.9.0.1", {"10.9.0.12"}, "part of an address"},
        {"Finished", {}, "the status is not searched"},
        {".lab", {"10.9.0.3", "10.9.0.12"}, "two rows"},
    };
    for (const auto& c : cases) {
        // Takes the focus away from the box, so each round shows anew that Ctrl+F works from the
        // list and selects the old text, which the typing then replaces.
        list.setFocus();
        QTest::keyClick(&list, Qt::Key_F, Qt::ControlModifier);
        ASSERT_EQ(QApplication::focusWidget(), box) << c.why;
        EXPECT_TRUE(box->hasSelectedText() || box->text().isEmpty()) << "typing replaces it";
        QTest::keyClicks(box, QString::fromLatin1(c.typed));
        EXPECT_EQ(box->text(), QString::fromLatin1(c.typed)) << c.why;
        EXPECT_EQ(ShownAddresses(list), c.shown) << c.why;
    }

    // A header click sorts; the filter holds.
    QHeaderView* header = list.header();
    // The list is already sorted by address ascending, so one click on that header turns it round.
    // The last case's ".lab" still stands in the box, hence two rows, .12 before .3.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(0) + 20, header->height() / 2));
    EXPECT_EQ(ShownAddresses(list), (std::vector<std::string>{"10.9.0.12", "10.9.0.3"}))
        << "descending by address";
    EXPECT_EQ(list.RowCount(), 3);

    // Shown rows copy; Export writes every row of the scan, shown or not.
    list.setFocus();
    // Select all reaches only the shown rows: the hidden one at .7 must be absent from the
    // clipboard. Fields are separated by tabs, and no line break follows the last row.
    QTest::keyClick(&list, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(&list, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(),
              "10.9.0.12\tnas.lab\t00:11:32:AB:CD:EF\tSynology Incorporated\tFinished\n"
              "10.9.0.3\tpi.lab\tDC:A6:32:10:20:30\tRaspberry Pi Trading Ltd\tFinished");
    const std::filesystem::path report = home_.Path() / "filtered.csv";
    {
        FileDialogAnswer answer(kExportDialogName, QString::fromStdString(report.string()));
        Find<ShadeButton>("exportButton")->click();
        EXPECT_TRUE(answer.Answered());
    }
    EXPECT_EQ(FileLines(report).size(), 4U) << "a header and all three hosts";
    StoredScanReader reader;
    ASSERT_TRUE(reader.ReadReport(store_.CurrentScanDatabasePath()));
    // Hidden rows have to count here, or a filter left in the box would make devices look gone in
    // the comparison.
    EXPECT_EQ(DevicesInList(list).size(), 3U) << "the comparison sees every row";

    // Esc in the box empties it and every row shows again; the window stays open.
    box->setFocus();
    // Esc on the window itself is a request to close it, so the box has to use the key up; the
    // last check sees that the window is still there.
    QTest::keyClick(box, Qt::Key_Escape);
    EXPECT_TRUE(box->text().isEmpty());
    EXPECT_EQ(ShownAddresses(list).size(), 3U);
    EXPECT_TRUE(window_->isVisible());
}

// Rows picked with Shift and Ctrl clicks copy through Ctrl+C and the row menu's Copy as
// tab-separated lines; the menu's single-field items still copy one field of the first row.
TEST_F(MainWindowTest, SelectedRowsCopyThroughCtrlCAndTheRowMenu) {
    MessageBoxWatcher boxes;
    StartRangeScan("10.9.0.1", "10.9.0.20");
    ASSERT_TRUE(WaitIdle());
    ResultListView& list = window_->ResultList();
    ASSERT_EQ(list.RowCount(), 3);
    // Gives the middle of a row's second cell in viewport coordinates, the ones the simulated
    // clicks need.
    const auto rowPoint = [&list](int row) {
        return list.visualRect(list.model()->index(row, 1)).center();
    };
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, rowPoint(0));
    // Ctrl adds the third row to the first and leaves the middle one out, so a copy that took the
    // whole stretch from first to last would be noticed.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::ControlModifier, rowPoint(2));
    const std::string both =
        "10.9.0.3\tpi.lab\tDC:A6:32:10:20:30\tRaspberry Pi Trading Ltd\tFinished\n"
        "10.9.0.12\tnas.lab\t00:11:32:AB:CD:EF\tSynology Incorporated\tFinished";
    // A known text goes in first, so a copy that did nothing cannot pass on what an earlier step
    // left in the clipboard.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::keyClick(&list, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), both);

    // The row menu, opened by a right click on a selected row, keeps the selection.
    const struct {
        const char* action;
        const char* subMenu;
        std::string copied;
    } items[] = {
        {"copySelectedRowsAction", nullptr, both},
        {"copyFullRowAction", nullptr,
         "10.9.0.3 | pi.lab | DC:A6:32:10:20:30 | Raspberry Pi Trading Ltd | Finished"},
        {"copyMacAction", "copyMoreMenuItem", "DC:A6:32:10:20:30"},
    };
    for (const auto& item : items) {
        QApplication::clipboard()->setText(QStringLiteral("before"));
        bool clicked = false;
        QTimer chooser;
        // Acts as the user's hand while the menu's loop runs. An item in a submenu takes two
        // ticks: the first clicks the submenu's entry in the main menu, the next finds the submenu
        // as the active popup and clicks the wanted action there.
        QObject::connect(&chooser, &QTimer::timeout, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (menu == nullptr || clicked) {
                return;
            }
            const char* wanted =
                item.subMenu != nullptr && menu->objectName() == QLatin1String("hostContextMenu")
                    ? item.subMenu
                    : item.action;
            for (QAction* action : menu->actions()) {
                if (action->objectName() == QLatin1String(wanted)) {
                    QTest::mouseClick(menu, Qt::LeftButton, {},
                                      menu->actionGeometry(action).center());
                    // Compares pointers, which is enough because wanted was set to one of the two.
                    // It stays false after the click on a submenu's entry, so the next tick goes
                    // on to the action itself.
                    clicked = wanted == item.action;
                    // Leaves at once, since the click may have closed the menu whose actions are
                    // being walked.
                    return;
                }
            }
        });
        chooser.start(20);
        // The menu runs its own loop inside this click until an item is chosen.
        QTest::mouseClick(window_->windowHandle(), Qt::RightButton, {},
                          list.viewport()->mapTo(window_.get(), rowPoint(2)));
        EXPECT_TRUE(QTest::qWaitFor([&] { return QApplication::activePopupWidget() == nullptr; }));
        chooser.stop();
        EXPECT_TRUE(clicked) << item.action;
        EXPECT_EQ(QApplication::clipboard()->text().toStdString(), item.copied) << item.action;
        // The selection reports an index for each selected column, so the set reduces them to row
        // numbers. The right click fell on row 2, yet the single-field items copied from row 0,
        // the first of the selection.
        std::set<int> rows;
        for (const QModelIndex& index : list.selectionModel()->selectedIndexes()) {
            rows.insert(index.row());
        }
        EXPECT_EQ(rows, (std::set<int>{0, 2})) << item.action << ": the selection stays";
    }
}

}  // namespace
}  // namespace ordalis::ui
