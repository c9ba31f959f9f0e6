/*
 * Runs the commands of a host list's row menu against a real main window on an X server and checks
 * what a user or another program would notice: clipboard text, list cells, message boxes, screen
 * pixels and the command lines of started programs. The fixture fills the list, a test selects a
 * row, and a command id goes in directly or through the opened menu. Real tools are replaced by
 * small shell scripts on a private PATH that write down how they were started. Menus and dialogs
 * run their own event loops, so the helpers that answer them are timers and must exist before the
 * command is run. Environment variables and the clipboard are shared by the whole process, so
 * tests set them afresh before relying on them.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <QtGui/qguiapplication_platform.h>
#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/ScanRecords.h"
#include "net/Address.h"
#include "net/LocalHostInfo.h"
#include "scan/HostProbes.h"
#include "scan/HostRecords.h"
#include "scan/ManufacturerList.h"
#include "scan/ScanState.h"
#include "store/ScanStore.h"
#include "store/Settings.h"
#include "tests/support/EnvironmentOverride.h"
#include "tests/support/TempFolder.h"
#include "tests/ui/MessageBoxWatcher.h"
#include "ui/app/AddressOpener.h"
#include "ui/app/Artwork.h"
#include "ui/app/UserGuide.h"
#include "ui/hostactions/HostActions.h"
#include "ui/hostactions/HostToolCommands.h"
#include "ui/hostactions/RemoteShutdown.h"
#include "ui/hostactions/WakeOnLanCommand.h"
#include "ui/mainwindow/GuiThreadCalls.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/WindowRoutes.h"
#include "ui/widgets/ResultListView.h"

namespace ordalis::ui {
namespace {

using test::MessageBoxWatcher;
using test::ReadFile;
using test::TempFolder;
using Argv = std::vector<std::string>;

// Last line of every record. RecordLine spells the same text in its shell printf, so the two must
// change together; otherwise WaitForRecord would never see a record as complete.
constexpr char kEnd[] = "<end>\n";

// ---------------------------------------------------------------------------------------------
// Helpers

using test::EnvironmentOverride;

std::string Recorded(const std::string& name, const Argv& arguments) {
    std::string text = "name=" + name + "\n";
    for (const std::string& argument : arguments) {
        text += "[" + argument + "]\n";
    }
    return text + kEnd;
}

// Programs of our own on a PATH that holds nothing else. Each records its name and every
// argument in brackets, one a line, so a split or joined argument shows.
class FakePrograms {
  public:
    // PATH is replaced as soon as the object exists, so a command run before the matching Add call
    // finds no program. TERMINAL is removed as well, so a test starts without the caller's value.
    FakePrograms() {
        std::filesystem::create_directories(bin_);
        path_.Set(bin_.string());
        terminal_.Unset();
    }

    // A program that records how it was started, and then exits.
    std::string Add(const std::string& name) const {
        // Returns the full path of the script. The record is the script's only action, so its exit
        // status is that of the final mv.
        return Write(name, "#!/bin/sh\n" + RecordLine(name));
    }

    // A terminal that records its arguments and then runs the program after its -hold and -e
    // in place. Named xterm, it is one that can keep its window open.
    void AddTerminal(const std::string& name = "x-terminal-emulator") const {
        Write(name, "#!/bin/sh\n" + RecordLine(name) +
                        "[ \"$1\" = -hold ] && shift\n[ \"$1\" = -e ] && shift\nexec \"$@\"\n");
    }

    // Samba's net as far as a test needs it: it records its arguments, its environment and
    // the authentication file with its and its folder's modes and owners, then exits with
    // FAKE_NET_EXIT (or is killed when that says "kill"), having printed FAKE_NET_OUT to its
    // standard output and then FAKE_NET_SAY to its standard error (printf's %b escapes).
    void AddNet() const {
        // The loop remembers the previous argument, so auth becomes the word that follows -A. The
        // file and its folder (the path with its last part cut off) are examined while net runs,
        // because the caller removes both once net has ended.
        const std::string d = records_.string();
        // The outside tools are named by absolute path, since PATH holds only the fakes. net.argv
        // is written after the other files, so once Ran("net") is true they are complete too.
        // Output and exit come last: a run that ends by kill has already left its full record.
        Write("net",
              "#!/bin/sh\n"
              "auth=''; prev=''\n"
              "for a; do [ \"$prev\" = -A ] && auth=$a; prev=$a; done\n"
              "/usr/bin/stat -c '%a %u' \"$auth\" > '" +
                  d +
                  "/net.filemode'\n"
                  "/usr/bin/stat -c '%a %u' \"${auth%/*}\" > '" +
                  d +
                  "/net.dirmode'\n"
                  "/bin/cat \"$auth\" > '" +
                  d +
                  "/net.auth'\n"
                  "printf '%s\\n' \"$auth\" > '" +
                  d +
                  "/net.authpath'\n"
                  "/usr/bin/env > '" +
                  d + "/net.env'\n" + RecordLine("net") +
                  "[ -n \"$FAKE_NET_OUT\" ] && printf '%b' \"$FAKE_NET_OUT\"\n"
                  "[ -n \"$FAKE_NET_SAY\" ] && printf '%b' \"$FAKE_NET_SAY\" >&2\n"
                  "case \"${FAKE_NET_EXIT:-0}\" in kill) kill -9 $$;; *) exit "
                  "\"${FAKE_NET_EXIT:-0}\";; esac\n");
    }

    // A program that records how it was started, and then fails with the exit status.
    void AddFailing(const std::string& name, int exitStatus) const {
        // The record is written before the exit, so a test can tell a program that ran and failed
        // from one that never started.
        Write(name, "#!/bin/sh\n" + RecordLine(name) + "exit " + std::to_string(exitStatus) + "\n");
    }

    // A net that the system cannot start.
    void AddBrokenNet() const { Write("net", "#!/nonexistent/interpreter\n"); }

    // What the program recorded once it has finished its record; empty when it never ran.
    std::string WaitForRecord(const std::string& name) const {
        // Reads the file every 10 ms for up to 20 seconds. On a timeout it returns whatever is
        // there, so the caller's comparison fails and prints it. Waiting for a program that must
        // not run would cost the full 20 seconds; such checks use Ran or RanPrograms instead.
        const std::string path = RecordPath(name);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::string content;
        while (std::chrono::steady_clock::now() < deadline) {
            content = std::filesystem::exists(path) ? ReadFile(path) : std::string();
            // The length is tested first: the sizes are unsigned, so for content shorter than the
            // end mark the subtraction would wrap round to a huge position and compare would
            // throw.
            if (content.size() >= std::string(kEnd).size() &&
                content.compare(content.size() - std::string(kEnd).size(), std::string::npos,
                                kEnd) == 0) {
                // The end mark is in place, so no further text of this record is to come.
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return content;
    }

    // Looks once and does not wait. An unfinished record still has its .part name and counts as
    // not run, so a check that something did not run belongs after a wait for something that did.
    bool Ran(const std::string& name) const { return std::filesystem::exists(RecordPath(name)); }
    // Any record at all: what ran, by name.
    std::set<std::string> RanPrograms() const {
        std::set<std::string> names;
        // Only names ending in ".argv" count. With a net record in the folder, "net.argv" gives
        // "net", while "net.env", "net.auth", a "net.argv.part" still being written and the bin
        // folder are passed over.
        for (const auto& entry : std::filesystem::directory_iterator(records_)) {
            const std::string file = entry.path().filename().string();
            if (file.size() > 5 && file.compare(file.size() - 5, 5, ".argv") == 0) {
                names.insert(file.substr(0, file.size() - 5));
            }
        }
        return names;
    }
    // Reads a side file such as "net.auth" by its full name, without waiting. That is enough after
    // a reboot command: its result depends on net's exit status, so net has finished writing by
    // the time the command returns.
    std::string Record(const std::string& file) const {
        return ReadFile((records_ / file).string());
    }
    const TempFolder& Folder() const { return folder_; }

  private:
    // The single place that turns a program name into its record file; the writer in RecordLine
    // and the readers all go through it.
    std::string RecordPath(const std::string& name) const {
        return (records_ / (name + ".argv")).string();
    }
    // Published whole by a rename, so a reader never sees half a record.
    std::string RecordLine(const std::string& name) const {
        // The path is put between single quotes in the script, so the temporary folder's path must
        // not contain a single quote.
        const std::string path = RecordPath(name);
        // The name is taken from $0 with its folder cut off, so the record shows the name under
        // which the script was really started. printf works as a shell builtin, but mv needs its
        // absolute path because PATH leads only to the fakes.
        return "{ printf 'name=%s\\n' \"${0##*/}\"; for a; do printf '[%s]\\n' \"$a\"; done; "
               "printf '<end>\\n'; } > '" +
               path + ".part'\n/bin/mv '" + path + ".part' '" + path + "'\n";
    }
    std::string Write(const std::string& name, const std::string& content) const {
        const std::string path = (bin_ / name).string();
        // The stream is a temporary, so it is flushed and closed at the end of this statement. The
        // whole script is therefore written before the next line makes it executable.
        std::ofstream(path, std::ios::binary) << content;
        chmod(path.c_str(), 0755);
        return path;
    }

    // The order of these members matters. folder_ must come first, as bin_ and records_ are
    // computed from it, and at the end the two environment overrides are destroyed before the
    // folder that PATH pointed into.
    TempFolder folder_;
    std::filesystem::path bin_ = folder_.Path() / "bin";
    std::filesystem::path records_ = folder_.Path();
    EnvironmentOverride path_{"PATH"};
    EnvironmentOverride terminal_{"TERMINAL"};
};

// Probes that answer from a table, calling the test back from inside the questions, where the
// GUI thread is held just as a real probe holds it.
class HookedProbes : public HostProbes {
  public:
    // What the probes answer for one address. An empty name stands for a host whose MAC address is
    // found but whose name lookup fails.
    struct Device {
        std::string mac;
        std::string name;
    };

    // A second Add for the same address replaces the first answer.
    void Add(const std::string& address, Device device) { devices_[address] = std::move(device); }

    // Every address counts as alive, so the outcome of a rescan depends on the device table alone.
    bool PingHost(std::string_view, int) override { return true; }
    // The question is counted and the hook is run before the table is read, so a question about an
    // unknown address counts too. For such an address the MAC comes back empty and the result is
    // false, which is how a test plays a host that has gone.
    bool GetMacAddress(std::string_view address, std::string& mac) override {
        ++macQuestions;
        if (onGetMac) {
            onGetMac();
        }
        const auto found = devices_.find(std::string(address));
        mac = found == devices_.end() ? std::string() : found->second.mac;
        return found != devices_.end();
    }
    // Fails in two cases, an address not in the table and a device without a name. Both write
    // "Unknown" into the name and return false.
    bool ReverseLookup(std::string_view address, std::string& name,
                       const std::atomic<int>* stopFlag) override {
        lookupStopFlag = stopFlag;
        if (onReverseLookup) {
            onReverseLookup();
        }
        const auto found = devices_.find(std::string(address));
        if (found == devices_.end() || found->second.name.empty()) {
            name = "Unknown";
            return false;
        }
        name = found->second.name;
        return true;
    }
    bool ForwardLookup(std::string_view, AddressNumber&) override { return false; }

    // Both hooks run on the thread that asks the question, which in a rescan is not the GUI
    // thread. Set them before the command starts, as the function objects themselves are not
    // guarded, and let them write only to atomics or other data made for sharing.
    std::function<void()> onGetMac;
    std::function<void()> onReverseLookup;
    // Atomic because the rescan's thread counts while the test's thread reads.
    std::atomic<int> macQuestions{0};
    const std::atomic<int>* lookupStopFlag = nullptr;

  private:
    std::map<std::string, Device> devices_;
};

// The pixels of a rectangle of a window as the X server holds them, read by a client of its
// own: what a user sees, whatever the program has merely queued.
class ScreenReader {
  public:
    // The null arguments make xcb take the display from the DISPLAY variable and use its default
    // screen. A failed connection still yields an object that must be handed to xcb_disconnect;
    // the failure shows later as an empty Read.
    ScreenReader() : connection_(xcb_connect(nullptr, nullptr), &xcb_disconnect) {}

    std::vector<std::uint8_t> Read(WId window, const QRect& area) const {
        // Sends the request, then waits for the server's reply. The area is relative to the window
        // and must lie inside it, with the window mapped, or the server answers with an error. The
        // last argument selects every colour plane.
        const auto cookie = xcb_get_image(
            connection_.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, static_cast<xcb_drawable_t>(window),
            static_cast<std::int16_t>(area.x()), static_cast<std::int16_t>(area.y()),
            static_cast<std::uint16_t>(area.width()), static_cast<std::uint16_t>(area.height()),
            ~0U);
        // xcb allocates the reply with malloc, hence std::free as the deleter. No place for an
        // error is given, so an error from the server arrives simply as a null reply.
        const std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> reply(
            xcb_get_image_reply(connection_.get(), cookie, nullptr), &std::free);
        if (!reply) {
            return {};
        }
        const std::uint8_t* data = xcb_get_image_data(reply.get());
        // The two pointers are taken as a range, so the bytes are copied into the vector before
        // the reply that owns them is freed.
        return {data, data + xcb_get_image_data_length(reply.get())};
    }

    // The pixels once they differ from the earlier ones, or as they are after the wait. What
    // the program has sent reaches the server on its own; only what it never sent stays away.
    std::vector<std::uint8_t> ReadChanged(WId window, const QRect& area,
                                          const std::vector<std::uint8_t>& earlier) const {
        // The loop sleeps without processing events, and this matters: called on the GUI thread,
        // it keeps Qt from painting in the meantime. A change can then come only from drawing that
        // was already sent. A difference ends the wait at once, while an unchanged picture takes
        // the full three seconds.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
        std::vector<std::uint8_t> pixels = Read(window, area);
        while (pixels == earlier && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            pixels = Read(window, area);
        }
        return pixels;
    }

  private:
    std::unique_ptr<xcb_connection_t, decltype(&xcb_disconnect)> connection_;
};

// Waits until the X server has carried out everything the program has sent it so far.
void SyncWithServer() {
    // Lets Qt handle pending paint events first, so that their drawing is sent before the question
    // below.
    QCoreApplication::processEvents();
    // This has to be the application's own connection. The server keeps the order of requests only
    // within one connection, so a question on the ScreenReader's would prove nothing about Qt's
    // drawing.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(x11, nullptr);
    xcb_connection_t* connection = x11->connection();
    // The answer itself is of no interest. The server handles a connection's requests in order, so
    // once this reply is here, everything sent before it has been carried out. Freeing a null
    // reply is harmless.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

// Works on its own copy and drops each '&', so "&Ping" becomes "Ping" and can be compared with the
// plain label.
QString WithoutMnemonic(QString text) {
    return text.remove(QLatin1Char('&'));
}

// Reads the clipboard proper, not the separate X11 selection that the middle mouse button pastes.
QString ClipboardText() {
    return QGuiApplication::clipboard()->text(QClipboard::Clipboard);
}

// ---------------------------------------------------------------------------------------------
// The main window with rows, and the context the actions work with.

struct Row {
    // UTF-8 text in the order of the list's columns: address 0, name 1, MAC 2, manufacturer 3,
    // status 4. Tests use these numbers when they read cells.
    const char* address;
    const char* name;
    const char* mac;
    const char* vendor;
    const char* status;
};

// Each test gets a fixture of its own with a shown window and two finished hosts, printer01 in row
// 0 and old-name in row 1. Rows added by a test therefore start at index 2.
class HostActions : public ::testing::Test {
  protected:
    void SetUp() override {
        // The steps build on each other. Defaults come first, because they would overwrite the two
        // values set after them; the scan folder must be known before the store is set up with it;
        // and the window comes last, since it is handed everything prepared above.
        SetDefaultSettings(settings_, localHost_.network, "scanner");
        settings_.DatabaseFolderPath = home_.Path().string() + "/scans/";
        settings_.FindHostName = 1;
        ASSERT_TRUE(LoadSettings(settings_, localHost_.network, routes_));
        store_.InitScanStore(settings_.IsDatabaseEnabled, settings_.DatabaseFolderPath);
        localHost_.network.broadcastText = "127.0.0.1";
        window_ = std::make_unique<MainWindow>(DesktopServices{settings_, localHost_, store_,
                                                               manufacturers_, probes_, state_,
                                                               records_, report_, calls_, routes_});
        window_->resize(1000, 700);
        window_->show();
        // The later pixel reads and mouse clicks need a window that is really on the screen. If
        // this fails, gtest skips the test body but still calls TearDown.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        // The second host's MAC is in upper case and its manufacturer is a made-up one on purpose:
        // the rescan test answers with the same MAC in lower case and expects "Old Vendor" to
        // stay.
        AddRows({{"192.168.0.7", "printer01", "00:1B:A9:12:34:56", "Brother Industries, LTD.",
                  "Finished"},
                 {"10.9.0.3", "old-name", "DC:A6:32:10:20:30", "Old Vendor", "Finished"}});
    }

    // Destroys the window while everything it was given still exists. TearDown runs before the
    // destructors, so in a derived fixture the window also goes before that fixture's fake
    // programs and environment overrides.
    void TearDown() override { window_.reset(); }

    // Hosts a scan found: records that the window's list shows.
    void AddRows(const std::vector<Row>& rows) {
        // Taken before the records are written, because the rows reach the list later, through the
        // event loop.
        const int expected = List().RowCount() + static_cast<int>(rows.size());
        for (const Row& row : rows) {
            const AddressNumber address = AddressToNumber(row.address);
            // The record starts as "Busy" and gets its final status last. The status in the last
            // row's cell is thus the sign that the fields written before it have arrived too.
            records_.Found(address, row.address, row.mac, "Busy");
            records_.SetName(address, row.name, "");
            records_.SetManufacturer(address, row.vendor);
            records_.MarkFinished(address, row.status);
        }
        // First the number of rows, then the last row's status: a row may appear before its cells
        // are final. The helper needs at least one row, since it looks at rows.back().
        ASSERT_TRUE(QTest::qWaitFor([&] { return List().RowCount() == expected; }));
        ASSERT_TRUE(QTest::qWaitFor([&] {
            return List().CellText(expected - 1, 4) == QString::fromUtf8(rows.back().status);
        }));
    }

    // Adds a row with only an address cell and selects it.
    void SelectAddress(const char* address) {
        const int index = List().AppendRow(QString::fromUtf8(address));
        List().SetCellText(index, 2, QStringLiteral("00:11:22:33:44:55"));
        Select(index);
    }

    ResultListView& List() { return window_->ResultList(); }

    void Select(int row) {
        // A negative row clears the selection, which is how the case tables express "no row
        // selected".
        if (row < 0) {
            List().selectionModel()->clearSelection();
            return;
        }
        // Replaces any earlier selection with the whole row, so exactly one row is selected
        // afterwards.
        List().selectionModel()->select(
            List().model()->index(row, 0),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }

    // The scanning flag is only what the action is told. A test can check the behaviour during a
    // scan without starting one, and the window's own state stays idle.
    HostActionContext Context(bool scanning = false) {
        return HostActionContext{
            window_.get(), List(), scanning, services_,
            [this](const std::string& address) { return window_->StartRescan(address); }};
    }

    // Takes the same path as a chosen menu item. By the tests' expectations 1 means the command
    // was carried out and 0 that it was refused, cancelled or failed.
    int Run(int commandId, bool scanning = false) {
        HostActionContext context = Context(scanning);
        return RunHostAction(context, commandId);
    }

    // Declared first and so destroyed last: the store's folder lies inside this temporary home and
    // must outlast the store.
    test::TempHome home_;
    LocalHostInfo localHost_;
    ScanSettings settings_;
    ScanStore store_;
    ManufacturerList manufacturers_;
    HookedProbes probes_;
    ScanState state_;
    HostRecordTable records_;
    ScanReportRow report_;
    GuiThreadCalls calls_;
    // Needs calls_, which therefore has to be declared above it.
    WindowRoutes routes_{calls_};
    // Names all the members above, so it must stay below them. SetUp gives the window the same
    // objects, so an action run through Context sees the state the window works on.
    DesktopServices services_{settings_, localHost_, store_,  manufacturers_, probes_,
                              state_,    records_,   report_, calls_,         routes_};
    std::unique_ptr<MainWindow> window_;
};

// Waits for the row menu to open and hands it to the test, once.
class MenuDriver : public QObject {
  public:
    // A popup menu runs its own event loop until it closes, so the test cannot act after the call
    // that opens it. This timer keeps firing inside that loop and acts from there. Create the
    // driver first, and let the action close the menu or choose an item, or the opening call will
    // not return.
    explicit MenuDriver(std::function<void(QMenu&)> act) : act_(std::move(act)) {
        connect(&timer_, &QTimer::timeout, this, [this] {
            // Null while no popup is open or when the open popup is not a menu; the timer then
            // simply tries again 10 ms later.
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (menu == nullptr || done_) {
                return;
            }
            // Set, and the timer stopped, before anything that processes events. The waits below
            // and in the action run the event loop, where another tick would otherwise start the
            // action a second time.
            done_ = true;
            timer_.stop();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(menu));
            act_(*menu);
        });
        timer_.start(10);
    }
    // Stays false when no menu came up, which is what the cases with a refused menu check.
    bool Opened() const { return done_; }

  private:
    std::function<void(QMenu&)> act_;
    QTimer timer_;
    bool done_ = false;
};

// Answers the credentials dialog when it opens: fills it and presses the OK or Cancel.
class CredentialsAnswer : public QObject {
  public:
    // Must be created before the command that opens the dialog: that command does not return until
    // the dialog is answered, and only the timer can answer it from inside.
    CredentialsAnswer(QString user, QString password, bool accept)
        : user_(std::move(user)), password_(std::move(password)), accept_(accept) {
        connect(&timer_, &QTimer::timeout, this, &CredentialsAnswer::Poll);
        timer_.start(10);
    }
    // Lets a test tell a dialog that was answered from one that never opened.
    bool Seen() const { return seen_; }
    QString PrefilledUser() const { return prefilled_; }

  private:
    void Poll() {
        // Finds the dialog by its object name among the visible top-level windows. The timer is
        // not stopped; after the first dialog seen_ makes the later ticks do nothing.
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() != QStringLiteral("credentialsDialog") ||
                !widget->isVisible() || seen_) {
                continue;
            }
            seen_ = true;
            auto* user = widget->findChild<QLineEdit*>(QStringLiteral("userNameEdit"));
            auto* password = widget->findChild<QLineEdit*>(QStringLiteral("passwordEdit"));
            ASSERT_NE(user, nullptr);
            ASSERT_NE(password, nullptr);
            // Has to be read before the next line overwrites the field; tests check it as the name
            // the dialog proposed.
            prefilled_ = user->text();
            user->setText(user_);
            password->setText(password_);
            // Clicks the button as a user would, so the dialog's own checks run and may keep it
            // open.
            widget
                ->findChild<QPushButton*>(accept_ ? QStringLiteral("okButton")
                                                  : QStringLiteral("cancelButton"))
                ->click();
        }
    }

    QString user_;
    QString password_;
    bool accept_;
    QTimer timer_;
    bool seen_ = false;
    QString prefilled_;
};

// ---------------------------------------------------------------------------------------------
// The menu

TEST_F(HostActions, MenuHoldsEveryItemInOrderWithIdsPicturesAndSeparators) {
    // Filled without a window or a selected row: what the menu holds does not depend on the state
    // of the list.
    QMenu menu;
    FillHostContextMenu(menu);
    EXPECT_EQ(menu.objectName(), "hostContextMenu");
    EXPECT_FALSE(menu.accessibleName().isEmpty());

    struct Item {
        const char* text;
        int id;  // 0 for a sub-menu
        int picture;
    };
    // The part of a label after a tab is shown by Qt in the menu's shortcut column, but it remains
    // part of the action's text and so of the comparison.
    const std::vector<Item> top = {
        {"Rescan", kCmdRescan, kArtMenuRescan},
        {"Open Shares", kCmdOpenShares, kArtMenuShares},
        {"Open Website", kCmdOpenWebsite, kArtMenuWebsite},
        {"Reboot", kCmdReboot, kArtMenuTools},
        {"Shutdown", kCmdShutdown, kArtMenuTools},
        {"Wake-On-LAN", kCmdWakeOnLan, kArtMenuTools},
        {"Network Tools", 0, 0},
        {"Copy\tCtrl+C", kCmdCopySelectedRows, kArtMenuCopy},
        {"Copy Full Row", kCmdCopyFullRow, kArtMenuCopy},
        {"Copy More", 0, 0},
    };
    // The ids are written as numbers here, so the test pins the values the menu items carry and
    // not merely that they equal some constant.
    const std::vector<Item> tools = {
        {"Putty", 32824, kArtMenuTools},   {"Ping", 32809, kArtMenuTools},
        {"Tracert", 32814, kArtMenuTools}, {"RDP", 32810, kArtMenuTools},
        {"FTP", 32811, kArtMenuTools},     {"SSH", 32812, kArtMenuTools},
        {"HTTPS", 32813, kArtMenuTools},   {"Telnet", 32821, kArtMenuTools},
    };
    const std::vector<Item> copies = {
        {"IP Address", 32775, kArtMenuCopy},     {"Host Name", 32776, kArtMenuCopy},
        {"MAC Address", 32807, kArtMenuCopy},    {"Manufacturer", 32808, kArtMenuCopy},
        {"Status Message", 32781, kArtMenuCopy},
    };

    // Checks one menu against its table. With separated set, each item but the last must be
    // followed by a separator; without it, only a separator at the very end is an error.
    const auto checkItems = [](QMenu& checked, const std::vector<Item>& expected, bool separated) {
        std::vector<QAction*> items;
        const QList<QAction*> actions = checked.actions();
        for (int i = 0; i < actions.size(); ++i) {
            if (actions[i]->isSeparator()) {
                continue;
            }
            items.push_back(actions[i]);
            // The last action has no successor, so the bound keeps the index inside the list.
            if (separated && i + 1 < actions.size()) {
                EXPECT_TRUE(actions[i + 1]->isSeparator())
                    << "a separator after " << actions[i]->text().toStdString();
            }
        }
        EXPECT_FALSE(actions.isEmpty() || actions.back()->isSeparator()) << "none at the end";
        std::set<QChar> mnemonics;
        EXPECT_EQ(items.size(), expected.size());
        // A wrong count is reported above but does not end the test. The loop stops at the shorter
        // list, so it never reads past either one.
        for (std::size_t i = 0; i < std::min(items.size(), expected.size()); ++i) {
            const QString text = items[i]->text();
            EXPECT_EQ(WithoutMnemonic(text), expected[i].text);
            EXPECT_FALSE(items[i]->objectName().isEmpty()) << expected[i].text;
            EXPECT_EQ(text.count(QLatin1Char('&')), 1) << expected[i].text << " has a mnemonic";
            const qsizetype amp = text.indexOf(QLatin1Char('&'));
            // Guards the read of the character after '&' when there is no '&' or it is the last
            // character.
            if (amp >= 0 && amp + 1 < text.size()) {
                // insert reports false for a letter already taken, and the letter is lowered
                // first: "&Reboot" and "&Rescan" in one menu would both claim 'r' and fail here.
                EXPECT_TRUE(mnemonics.insert(text[amp + 1].toLower()).second)
                    << expected[i].text << ": its mnemonic is unique in its menu";
            }
            // A sub-menu entry has neither a command id nor a picture of its own to compare, so
            // only the presence of the menu is checked.
            if (expected[i].id == 0) {
                EXPECT_NE(items[i]->menu(), nullptr) << expected[i].text;
                continue;
            }
            EXPECT_EQ(items[i]->data().toInt(), expected[i].id) << expected[i].text;
            const QSize size(13, 13);
            // Compares the rendered pictures pixel by pixel as images, as QPixmap offers no
            // comparison by content.
            EXPECT_EQ(items[i]->icon().pixmap(size).toImage(),
                      ArtworkPixmap(expected[i].picture, size).toImage())
                << expected[i].text << " shows its picture";
        }
    };
    checkItems(menu, top, true);
    auto* networkTools = menu.findChild<QMenu*>(QStringLiteral("networkToolsMenu"));
    auto* copyMore = menu.findChild<QMenu*>(QStringLiteral("copyMoreMenu"));
    ASSERT_NE(networkTools, nullptr);
    ASSERT_NE(copyMore, nullptr);
    EXPECT_EQ(networkTools->accessibleName(), "Network Tools");
    EXPECT_EQ(copyMore->accessibleName(), "Copy More");
    checkItems(*networkTools, tools, false);
    checkItems(*copyMore, copies, false);
}

TEST_F(HostActions, MenuOpensOnlyWithoutAScanAndWithASelectedRow) {
    struct Case {
        bool scanning;
        int selectedRow;
        bool opens;
        const char* why;
    };
    // In the last three cases a scan, a missing row, or both stand in the way. Row -1 goes both to
    // the rule and to Select, which clears the selection.
    const Case cases[] = {
        {false, 0, true, "idle with a selected row"},
        {false, 1, true, "idle with another selected row"},
        {true, 0, false, "a scan runs"},
        {false, -1, false, "no row selected"},
        {true, -1, false, "neither"},
    };
    for (const Case& c : cases) {
        // Tests the bare rule first and then the real opening below, so a failure shows whether
        // the rule or its use is at fault.
        EXPECT_EQ(HostMenuAllowed(c.scanning, c.selectedRow), c.opens) << c.why;
        Select(c.selectedRow);
        // Stays false when no menu opens, so one comparison with c.opens covers both kinds of
        // case.
        bool owned = false;
        MenuDriver driver([&](QMenu& menu) {
            owned = menu.parentWidget() == window_.get() && menu.objectName() == "hostContextMenu";
            menu.close();
        });
        HostActionContext context = Context(c.scanning);
        ShowHostContextMenu(context, window_->mapToGlobal(QPoint(100, 200)));
        QCoreApplication::processEvents();
        EXPECT_EQ(driver.Opened(), c.opens) << c.why;
        EXPECT_EQ(owned, c.opens) << c.why << ": the main window owns the menu";
    }
}

TEST_F(HostActions, ActionsAreRefusedDuringAScanOrWithoutARowExceptTheCopies) {
    // The terminal and ping exist here. A ping that was wrongly let through would therefore leave
    // a record, and could not hide behind a message about a missing program.
    FakePrograms programs;
    programs.AddTerminal();
    programs.Add("ping");
    MessageBoxWatcher boxes;
    struct Case {
        int commandId;
        bool scanning;
        int selectedRow;
        int expected;
        const char* why;
    };
    // Copies depend only on a selected row; the other commands also need an idle scanner. The last
    // case has a row and no scan, so only the unknown id can be the reason for the 0.
    const Case cases[] = {
        {kCmdCopyAddress, true, 0, 1, "a copy works during a scan"},
        {kCmdCopyFullRow, true, 0, 1, "Copy Full Row works during a scan"},
        {kCmdCopyAddress, false, -1, 0, "no copy without a row"},
        {kCmdCopyFullRow, false, -1, 0, "no full row without a row"},
        {kCmdPing, true, 0, 0, "no tool during a scan"},
        {kCmdPing, false, -1, 0, "no tool without a row"},
        {kCmdRescan, true, 0, 0, "no rescan during a scan"},
        {kCmdRescan, false, -1, 0, "no rescan without a row"},
        {kCmdWakeOnLan, true, 0, 0, "no Wake-on-LAN during a scan"},
        {kCmdWakeOnLan, false, -1, 0, "no Wake-on-LAN without a row"},
        {kCmdReboot, true, 0, 0, "no reboot during a scan"},
        {32777, false, 0, 0, "an id that is no command"},
    };
    for (const Case& c : cases) {
        Select(c.selectedRow);
        EXPECT_EQ(Run(c.commandId, c.scanning), c.expected) << c.why;
    }
    EXPECT_EQ(probes_.macQuestions, 0) << "no rescan ran";
    EXPECT_TRUE(programs.RanPrograms().empty()) << "no program ran";
    // Gives a message box that was merely queued the chance to appear before the list of seen
    // boxes is checked.
    QCoreApplication::processEvents();
    EXPECT_TRUE(boxes.SeenBoxes().empty()) << "refusals are silent";
}

// ---------------------------------------------------------------------------------------------
// Copies

TEST_F(HostActions, CopyFullRowJoinsTheFiveColumns) {
    Select(0);
    // The clipboard outlives a test. A known text in it means that a copy which does nothing
    // cannot pass on what an earlier test left behind.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    EXPECT_EQ(Run(kCmdCopyFullRow), 1);
    EXPECT_EQ(ClipboardText(),
              "192.168.0.7 | printer01 | 00:1B:A9:12:34:56 | Brother Industries, LTD. | Finished");
}

TEST_F(HostActions, CopyMoreCopiesOneColumnOfTheFirstSelectedRow) {
    // Becomes row 2. Its MAC and status are empty and its name and manufacturer are UTF-8 bytes. A
    // hex escape runs on through every following hex digit, so a letter from a to f right after
    // one would need a split string.
    AddRows({{"10.0.0.9", "h\xC3\xB6st-\xE6\x9D\xB1", "", "Caf\xC3\xA9 GmbH", ""}});
    struct Case {
        int row;
        int commandId;
        const char* expected;
    };
    // The last case shows that empty cells keep their place: the missing MAC leaves two blanks
    // between bars and the missing status a trailing " | ".
    const Case cases[] = {
        {0, kCmdCopyAddress, "192.168.0.7"},
        {0, kCmdCopyHostName, "printer01"},
        {0, kCmdCopyMac, "00:1B:A9:12:34:56"},
        {0, kCmdCopyManufacturer, "Brother Industries, LTD."},
        {0, kCmdCopyStatus, "Finished"},
        {1, kCmdCopyAddress, "10.9.0.3"},
        {2, kCmdCopyHostName, "h\xC3\xB6st-\xE6\x9D\xB1"},
        {2, kCmdCopyManufacturer, "Caf\xC3\xA9 GmbH"},
        {2, kCmdCopyFullRow, "10.0.0.9 | h\xC3\xB6st-\xE6\x9D\xB1 |  | Caf\xC3\xA9 GmbH | "},
    };
    for (const Case& c : cases) {
        Select(c.row);
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        EXPECT_EQ(Run(c.commandId), 1) << c.expected;
        EXPECT_EQ(ClipboardText(), QString::fromUtf8(c.expected)) << c.expected;
    }
}

TEST_F(HostActions, CopiesReadAtMost999CharactersOfACell) {
    const int row = List().AppendRow(QStringLiteral("10.0.0.1"));
    // 201 characters over the limit: of the 1200 letters written, exactly 999 must arrive, so a
    // limit that is off by one in either direction shows.
    List().SetCellText(row, 1, QString(1200, QLatin1Char('n')));
    Select(row);
    EXPECT_EQ(Run(kCmdCopyHostName), 1);
    EXPECT_EQ(ClipboardText(), QString(999, QLatin1Char('n')));
}

// ---------------------------------------------------------------------------------------------
// Rescan

// The rescan runs off the GUI thread: the window keeps drawing each step while the host is
// asked, and shows Stop Scan meanwhile.
TEST_F(HostActions, RescanRunsBesideTheWindowWhichDrawsEachStep) {
    // The same MAC as the row's, in lower case, with a new name. The rescan should change the name
    // and the MAC's spelling but regard the device as the same one.
    probes_.Add("10.9.0.3", {"dc:a6:32:10:20:30", "pi.lab"});
    Select(1);
    QCoreApplication::processEvents();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window_->isVisible(); }));
    // The row's rectangle is relative to the list's viewport, while the screen is read relative to
    // the window, so it is converted here. It spans the full width and shows a change in any of
    // the visible columns.
    const QRect cell = List().visualRect(List().model()->index(1, 0));
    const QRect area(List().viewport()->mapTo(window_.get(), QPoint(0, cell.y())),
                     QSize(List().viewport()->width(), cell.height()));
    const ScreenReader screen;
    // Lets pending painting, such as the new selection, finish and reach the server. Otherwise
    // that late drawing could pass as the change the test is waiting for.
    QTest::qWait(50);
    SyncWithServer();
    const std::vector<std::uint8_t> before = screen.Read(window_->winId(), area);
    ASSERT_FALSE(before.empty());

    std::atomic<bool> macAskedOnGuiThread{false};
    // Runs on whichever thread asks for the MAC address, hence the atomic flag. It has to be set
    // before the rescan starts.
    probes_.onGetMac = [&] { macAskedOnGuiThread = QThread::currentThread() == qApp->thread(); };
    // Returns while the rescan is still going on, so from here each step must be awaited through
    // the event loop.
    EXPECT_EQ(Run(kCmdRescan), 1);
    EXPECT_TRUE(window_->Scanning()) << "the rescan goes on after the command returned";
    EXPECT_TRUE(window_->findChild<QWidget*>(QStringLiteral("stopScanButton"))->isVisible());
    // The first step, on the screen while the rescan waits.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return List().CellText(1, 4) == QStringLiteral("Rescanning host, Finding MAC Address...");
    }));
    // Pushes the drawing of the cleared row through to the server before the pixels are read.
    // ReadChanged processes no events, so nothing would be painted during its wait.
    SyncWithServer();
    EXPECT_NE(screen.ReadChanged(window_->winId(), area, before), before)
        << "the cleared row is drawn while the rescan waits";
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return List().CellText(1, 4) == QStringLiteral("Found MAC address..Getting Host Name now");
    }));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window_->Scanning(); }, 10000));

    EXPECT_FALSE(macAskedOnGuiThread);
    EXPECT_EQ(List().CellText(1, 1), "pi.lab");
    EXPECT_EQ(List().CellText(1, 2), "dc:a6:32:10:20:30");
    // The row held "DC:A6:32:10:20:30" and the probe answered in lower case, so the comparison
    // must ignore case for the manufacturer to stay.
    EXPECT_EQ(List().CellText(1, 3), "Old Vendor") << "same MAC: the old manufacturer stays";
    EXPECT_EQ(List().CellText(1, 4), "Finished");
    EXPECT_EQ(List().CellText(0, 4), "Finished") << "other rows are untouched";
    EXPECT_TRUE(window_->findChild<QWidget*>(QStringLiteral("startScanButton"))->isVisible());
}

// Stop Scan reaches a rescan: it ends at once and the host stays as it was.
TEST_F(HostActions, StopEndsARescanAndTheHostStaysAsItWas) {
    probes_.Add("10.9.0.3", {"dc:a6:32:10:20:30", "pi.lab"});
    Select(1);
    EXPECT_EQ(Run(kCmdRescan), 1);
    // The stop has to fall between this first text and the question for the MAC address. Clicking
    // as soon as the text appears uses that pause.
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return List().CellText(1, 4) == QStringLiteral("Rescanning host, Finding MAC Address...");
    }));
    auto* stop = window_->findChild<QAbstractButton*>(QStringLiteral("stopScanButton"));
    ASSERT_NE(stop, nullptr);
    QTest::mouseClick(stop, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window_->Scanning(); }, 5000));
    // A stop noticed only after the question would leave 1 here, even if the row looked the same
    // in the end.
    EXPECT_EQ(probes_.macQuestions, 0) << "the host was not asked after the stop";
    // The row was cleared for display when the rescan began, so these values must have been put
    // back.
    EXPECT_EQ(List().CellText(1, 1), "old-name");
    EXPECT_EQ(List().CellText(1, 2), "DC:A6:32:10:20:30");
    EXPECT_EQ(List().CellText(1, 4), "Finished");
}

// The screen reader sees what the X server holds, not what the program has queued.
TEST_F(HostActions, ScreenReaderSeesNoChangeThatWasNotDrawn) {
    // Checks the tool that the rescan test relies on: if ScreenReader also reported changes not
    // yet drawn, that test would prove nothing about painting.
    QTest::qWait(50);
    SyncWithServer();
    const QRect cell = List().visualRect(List().model()->index(0, 0));
    const QRect area(List().viewport()->mapTo(window_.get(), QPoint(0, cell.y())),
                     QSize(List().viewport()->width(), cell.height()));
    const ScreenReader screen;
    const std::vector<std::uint8_t> before = screen.Read(window_->winId(), area);
    List().SetCellText(0, 4, QStringLiteral("Something else entirely"));
    // Setting a cell only schedules a repaint, and no events are processed here, so the screen
    // keeps its old content. This line takes the full three seconds of ReadChanged.
    EXPECT_EQ(screen.ReadChanged(window_->winId(), area, before), before);
    // repaint draws at once instead of waiting for the event loop, so the difference now reaches
    // the server.
    List().viewport()->repaint();
    EXPECT_NE(screen.ReadChanged(window_->winId(), area, before), before);
}

TEST_F(HostActions, RescanOfAHostThatIsGoneSaysSoWithEmptyColumns) {
    // Nothing was added to the probes, so the question for the MAC address fails for this host
    // although it answers a ping.
    Select(0);
    EXPECT_EQ(Run(kCmdRescan), 1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window_->Scanning(); }, 10000));
    EXPECT_EQ(List().CellText(0, 0), "192.168.0.7");
    for (int column = 1; column <= 3; ++column) {
        EXPECT_EQ(List().CellText(0, column), "") << column;
    }
    EXPECT_EQ(List().CellText(0, 4), "Could not find MAC Address");
}

// ---------------------------------------------------------------------------------------------
// Network tools

TEST_F(HostActions, EveryToolStartsWithTheAddressAsOneArgument) {
    MessageBoxWatcher boxes;
    // White space around the address is no part of it.
    SelectAddress(" \t10.20.30.40 \r\n");
    const std::string host = "10.20.30.40";
    struct Case {
        int commandId;
        int toolCode;
        bool inTerminal;
        const char* program;
        Argv arguments;
    };
    // The forms of the address differ by tool: bare for ping, "/v:" in front for xfreerdp, "root@"
    // for ssh, a whole smb URL for shares. Putty gets no argument at all.
    const Case cases[] = {
        {kCmdPing, kToolPing, true, "ping", {host}},
        {kCmdTracert, kToolTracert, true, "traceroute", {host}},
        {kCmdRdp, kToolRdp, true, "xfreerdp", {"/v:" + host}},
        {kCmdFtp, kToolFtp, true, "ftp", {host}},
        {kCmdSsh, kToolSsh, true, "ssh", {"root@" + host}},
        {kCmdTelnet, kToolTelnet, true, "telnet", {host}},
        {kCmdPutty, kToolPutty, false, "putty", {}},
        {kCmdOpenShares, kToolShares, false, "xdg-open", {"smb://" + host + "/"}},
    };
    for (const Case& c : cases) {
        FakePrograms programs;  // the records of this case only
        programs.AddTerminal();
        programs.AddTerminal("xterm");
        programs.Add(c.program);
        EXPECT_EQ(Run(c.commandId), 1) << c.program;
        // The terminal writes its record before it turns into the tool. Once the tool's record is
        // complete, the terminal's is there as well.
        EXPECT_EQ(programs.WaitForRecord(c.program), Recorded(c.program, c.arguments)) << c.program;
        if (c.inTerminal) {
            // The trace stays to be read: its window goes to the terminal that can hold it.
            const bool held = c.commandId == kCmdTracert;
            const std::string opened = held ? "xterm" : "x-terminal-emulator";
            Argv terminal = held ? Argv{"-hold", "-e"} : Argv{"-e"};
            // After -e the terminal must receive the tool's own command word for word. For the
            // trace that makes "-hold", "-e" and then the built command.
            const Argv argv = BuildHostToolCommand(c.toolCode, host).argv;
            terminal.insert(terminal.end(), argv.begin(), argv.end());
            EXPECT_EQ(programs.WaitForRecord(opened), Recorded(opened, terminal))
                << c.program << " opens in a terminal window";
            // Both terminals are installed, so this shows that the right one was chosen and not
            // just the only one. It comes after the waits, since Ran looks only once.
            EXPECT_FALSE(programs.Ran(held ? "x-terminal-emulator" : "xterm")) << c.program;
        } else {
            EXPECT_FALSE(programs.Ran("x-terminal-emulator")) << c.program << " has its own window";
            EXPECT_FALSE(programs.Ran("xterm")) << c.program;
        }
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(boxes.SeenBoxes().empty());
}

TEST_F(HostActions, WebsiteAndHttpsBothOpenHttp) {
    SelectAddress("10.20.30.40");
    MessageBoxWatcher boxes;
    const std::pair<int, const char*> cases[] = {{kCmdOpenWebsite, "http://10.20.30.40"},
                                                 {kCmdHttps, "http://10.20.30.40"}};
    // Both commands expect the same URL, so each run gets a new set of programs; otherwise the
    // first record would satisfy the second check.
    for (const auto& [commandId, url] : cases) {
        FakePrograms programs;
        programs.Add("xdg-open");
        EXPECT_EQ(Run(commandId), 1) << url;
        EXPECT_EQ(programs.WaitForRecord("xdg-open"), Recorded("xdg-open", {url}));
    }
    EXPECT_TRUE(boxes.SeenBoxes().empty());
}

TEST_F(HostActions, AnAddressCellThatIsNoAddressStartsNothing) {
    FakePrograms programs;
    programs.AddTerminal();
    // Every program exists, so a 0 below can only come from the refusal of the address, not from a
    // failed search for a program.
    for (const char* name : {"ping", "putty", "xdg-open", "net"}) {
        programs.Add(name);
    }
    MessageBoxWatcher boxes;
    // A valid address followed by shell code, a host name, an empty cell, blanks only, an address
    // of three parts, and a valid address with an option behind it.
    const char* cells[] = {"10.20.30.40; /usr/bin/touch injected",
                           "printer01",
                           "",
                           "   ",
                           "10.20.30",
                           "10.20.30.40 -v"};
    for (const char* cell : cells) {
        SelectAddress(cell);
        // One id for each way of starting something: in a terminal, in a window of its own,
        // through the opener with two kinds of URL, and through net.
        for (const int id : {kCmdPing, kCmdPutty, kCmdOpenWebsite, kCmdOpenShares, kCmdReboot}) {
            EXPECT_EQ(Run(id), 0) << cell << " / " << id;
        }
    }
    QCoreApplication::processEvents();
    EXPECT_TRUE(programs.RanPrograms().empty());
    EXPECT_TRUE(boxes.SeenBoxes().empty()) << "nothing is said either";
}

// The launch chain hands any text on as one word: no shell splits or runs it.
TEST_F(HostActions, NoShellEverSeesTheHostAsCode) {
    FakePrograms programs;
    programs.AddTerminal();
    programs.Add("ping");
    programs.Add("traceroute");
    const std::string injected = programs.Folder().File("injected");
    // Tries three ways to make a shell run touch: a semicolon, $( ) and backticks, followed by
    // quotes and a star. touch has its absolute path because PATH holds only the fakes; by its
    // bare name it would not be found even if a shell did run it.
    const std::string hostile = "10.0.0.1; /usr/bin/touch " + injected + " $(/usr/bin/touch " +
                                injected + ") `/usr/bin/touch " + injected + "` \"q\" 'q' *";
    // Bypasses Run on purpose, since Run refuses such a cell before any launch and the chain
    // behind it would go untested.
    EXPECT_EQ(LaunchHostToolCommand(window_.get(), BuildHostToolCommand(kToolPing, hostile)), 1);
    EXPECT_EQ(programs.WaitForRecord("ping"), Recorded("ping", {hostile}));
    // No xterm is installed here, so the trace falls back to the ordinary terminal and still runs.
    EXPECT_EQ(LaunchHostToolCommand(window_.get(), BuildHostToolCommand(kToolTracert, hostile)), 1);
    EXPECT_EQ(programs.WaitForRecord("traceroute"), Recorded("traceroute", {hostile}));
    // Checked after both records are complete, when any command hidden in the text would have had
    // its turn.
    EXPECT_FALSE(std::filesystem::exists(injected));
}

TEST_F(HostActions, AMissingProgramNamesItsDebianPackage) {
    SelectAddress("10.20.30.40");
    struct Case {
        int commandId;
        const char* program;
        const char* package;
    };
    // The package often has another name than the program, and three items share xdg-open, so each
    // command is checked with its own pair.
    const Case cases[] = {
        {kCmdPing, "ping", "iputils-ping"},
        {kCmdTracert, "traceroute", "traceroute"},
        {kCmdRdp, "xfreerdp", "freerdp2-x11"},
        {kCmdFtp, "ftp", "tnftp"},
        {kCmdSsh, "ssh", "openssh-client"},
        {kCmdTelnet, "telnet", "inetutils-telnet"},
        {kCmdPutty, "putty", "putty"},
        {kCmdOpenShares, "xdg-open", "xdg-utils"},
        {kCmdOpenWebsite, "xdg-open", "xdg-utils"},
        {kCmdHttps, "xdg-open", "xdg-utils"},
        {kCmdReboot, "net", "samba-common-bin"},
        {kCmdShutdown, "net", "samba-common-bin"},
    };
    for (const Case& c : cases) {
        FakePrograms programs;  // a terminal, and nothing else
        programs.AddTerminal();
        MessageBoxWatcher boxes;
        // No CredentialsAnswer is set up, so for Reboot and Shutdown the missing net must be
        // noticed before the credentials dialog opens; an open dialog would block this call.
        EXPECT_EQ(Run(c.commandId), 0) << c.program;
        ASSERT_EQ(boxes.SeenBoxes().size(), 1U) << c.program;
        EXPECT_EQ(boxes.SeenBoxes()[0].text,
                  QString::fromStdString(MissingProgramMessage(c.program, c.package)));
        EXPECT_EQ(boxes.SeenBoxes()[0].caption, "Brevant Ordalis");
        EXPECT_EQ(boxes.SeenBoxes()[0].icon, QMessageBox::Warning);
        EXPECT_TRUE(programs.RanPrograms().empty()) << c.program;
    }
}

// An opener that fails is no silent success: the items chosen from the window's row menu say
// what was tried, with which address, and what became of it.
TEST_F(HostActions, OpenersThatFailSayWhatWasTriedAndWhy) {
    SelectAddress("10.20.30.40");
    struct Case {
        const char* item;
        std::vector<Qt::Key> keys;  // mnemonics: the item, or its sub-menu and then the item
        const char* message;
    };
    // Web addresses are tried with three openers in turn, and the message lists the outcome of
    // each: xdg-open exists but exits with 3, the other two are not found. A share has only
    // xdg-open to try.
    const Case cases[] = {
        {"Open Website",
         {Qt::Key_W},
         "Could not open \"http://10.20.30.40\".\n\nxdg-open: exit status 3\nx-www-browser: not "
         "found\nsensible-browser: not found"},
        {"HTTPS",
         {Qt::Key_T, Qt::Key_S},
         "Could not open \"http://10.20.30.40\".\n\nxdg-open: exit status 3\nx-www-browser: not "
         "found\nsensible-browser: not found"},
        {"Open Shares",
         {Qt::Key_H},
         "Could not open \"smb://10.20.30.40/\".\n\nxdg-open: exit status 3"},
    };
    for (const Case& c : cases) {
        FakePrograms programs;
        programs.AddFailing("xdg-open", 3);
        MessageBoxWatcher boxes;
        {
            MenuDriver driver([&c](QMenu& menu) {
                QTest::keyClick(&menu, c.keys.front());
                if (c.keys.size() > 1) {
                    // The first key opens the sub-menu. The second goes to the sub-menu itself and
                    // only once it is visible, as a key sent earlier would be lost.
                    QMenu* tools = menu.findChild<QMenu*>(QStringLiteral("networkToolsMenu"));
                    ASSERT_NE(tools, nullptr);
                    ASSERT_TRUE(QTest::qWaitFor([tools] { return tools->isVisible(); }));
                    QTest::keyClick(tools, c.keys.back());
                }
            });
            HostActionContext context = Context();
            ShowHostContextMenu(context, window_->mapToGlobal(QPoint(200, 200)));
            EXPECT_TRUE(driver.Opened()) << c.item;
        }
        // The opener's exit becomes known only after the menu call has returned, so the box has to
        // be awaited.
        EXPECT_TRUE(boxes.WaitFor(QString::fromUtf8(c.message))) << c.item;
        // Waits until no opener is running any more, so that a second box would be counted below
        // and no script is still at work when its folder is removed.
        ASSERT_TRUE(QTest::qWaitFor([] { return OpenersInFlight() == 0; }));
        ASSERT_EQ(boxes.SeenBoxes().size(), 1U) << c.item;
        EXPECT_EQ(boxes.SeenBoxes()[0].icon, QMessageBox::Warning) << c.item;
        EXPECT_TRUE(programs.Ran("xdg-open")) << c.item;
    }
}

TEST_F(HostActions, AConsoleToolWithoutATerminalNamesTheTerminalPackage) {
    SelectAddress("10.20.30.40");
    FakePrograms programs;
    // The tool itself is installed and only the terminal is lacking. The message must therefore
    // name the terminal and not ping.
    programs.Add("ping");
    MessageBoxWatcher boxes;
    EXPECT_EQ(Run(kCmdPing), 0);
    ASSERT_EQ(boxes.SeenBoxes().size(), 1U);
    EXPECT_EQ(boxes.SeenBoxes()[0].text, QString::fromStdString(MissingTerminalMessage()));
    EXPECT_FALSE(programs.Ran("ping"));
}

// ---------------------------------------------------------------------------------------------
// The menu from end to end

TEST_F(HostActions, MenuMnemonicsReachTheToolsAndTheCopies) {
    FakePrograms programs;
    programs.AddTerminal();
    programs.Add("ping");
    SelectAddress("10.20.30.40");
    {
        MenuDriver driver([](QMenu& menu) {
            QTest::keyClick(&menu, Qt::Key_T);  // Network Tools
            QMenu* tools = menu.findChild<QMenu*>(QStringLiteral("networkToolsMenu"));
            ASSERT_NE(tools, nullptr);
            ASSERT_TRUE(QTest::qWaitFor([tools] { return tools->isVisible(); }));
            QTest::keyClick(tools, Qt::Key_P);  // Ping
        });
        HostActionContext context = Context();
        ShowHostContextMenu(context, window_->mapToGlobal(QPoint(200, 200)));
        EXPECT_TRUE(driver.Opened());
    }
    EXPECT_EQ(programs.WaitForRecord("ping"), Recorded("ping", {"10.20.30.40"}));
    {
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        // C chooses the item that copies the selected rows.
        MenuDriver driver([](QMenu& menu) { QTest::keyClick(&menu, Qt::Key_C); });
        HostActionContext context = Context();
        ShowHostContextMenu(context, window_->mapToGlobal(QPoint(200, 200)));
        EXPECT_TRUE(driver.Opened());
        // The row came from SelectAddress, which fills only the address and the MAC. Name,
        // manufacturer and status are empty but keep their separators.
        EXPECT_EQ(ClipboardText(), "10.20.30.40 |  | 00:11:22:33:44:55 |  | ");
    }
    {
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        MenuDriver driver([](QMenu& menu) { QTest::keyClick(&menu, Qt::Key_Escape); });
        HostActionContext context = Context();
        ShowHostContextMenu(context, window_->mapToGlobal(QPoint(200, 200)));
        EXPECT_TRUE(driver.Opened());
        EXPECT_EQ(ClipboardText(), "before") << "a closed menu runs nothing";
    }
}

// The window's own list: each way of asking opens the row menu, where it should appear.
TEST_F(HostActions, RightClickMenuKeyAndShiftF10OpenTheWindowsMenuWhereTheyShould) {
    Select(1);
    const QRect row = List().visualRect(List().model()->index(1, 0));
    const QPoint rowPosition = List().viewport()->mapToGlobal(row.bottomLeft());
    // Only the height is compared here; the two openings from the keyboard below are compared with
    // the full position.
    EXPECT_EQ(KeyboardMenuPosition(List()).y(), rowPosition.y()) << "under the selected row";

    // Where the menu opened and which menu it was; Escape closes it, so nothing runs.
    const auto openedAt = [](const std::function<void()>& ask) {
        QPoint position(-1, -1);
        QString name;
        // Reads position and name while the menu is open, then closes it. The start value (-1, -1)
        // stays if no menu comes, so the comparison fails visibly.
        MenuDriver driver([&](QMenu& menu) {
            position = menu.pos();
            name = menu.objectName();
            QTest::keyClick(&menu, Qt::Key_Escape);
        });
        ask();
        // The request may be handled only after ask has returned, so the wait runs the event loop
        // until the driver has seen the menu.
        EXPECT_TRUE(QTest::qWaitFor([&] { return driver.Opened(); }));
        EXPECT_EQ(name, QStringLiteral("hostContextMenu"));
        return position;
    };

    const QPoint clicked(30, row.center().y());
    EXPECT_EQ(openedAt([&] {
                  // The click goes to the native window and not to the list widget. It then passes
                  // through Qt's normal window input, where a right click also gives rise to the
                  // context menu event; a mouse event sent straight to a widget would not.
                  QTest::mouseClick(window_->windowHandle(), Qt::RightButton, {},
                                    List().viewport()->mapTo(window_.get(), clicked));
              }),
              List().viewport()->mapToGlobal(clicked))
        << "at the mouse";

    // What the X server makes of the Menu key: a keyboard event at the mouse pointer.
    EXPECT_EQ(openedAt([&] {
                  // The event carries the pointer's place, (5, 5) in the list. A handler that used
                  // it would open the menu there and not under row 1.
                  QContextMenuEvent menuKey(QContextMenuEvent::Keyboard, QPoint(5, 5),
                                            List().mapToGlobal(QPoint(5, 5)));
                  QApplication::sendEvent(&List(), &menuKey);
              }),
              KeyboardMenuPosition(List()))
        << "at the row, not the pointer";

    auto* shortcut = List().findChild<QShortcut*>(QStringLiteral("hostMenuShortcut"));
    ASSERT_NE(shortcut, nullptr);
    EXPECT_EQ(shortcut->key(), QKeySequence(Qt::SHIFT | Qt::Key_F10));
    window_->activateWindow();
    // Without a window manager the window may never be reported as active. It is then made active
    // inside Qt, because shortcuts work only in an active window.
    if (!QTest::qWaitForWindowActive(window_.get(), 2000)) {
        QApplication::setActiveWindow(window_.get());
    }
    List().setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return List().hasFocus(); }, 3000));
    EXPECT_EQ(openedAt([&] { QTest::keyClick(&List(), Qt::Key_F10, Qt::ShiftModifier); }),
              KeyboardMenuPosition(List()));
}

// ---------------------------------------------------------------------------------------------
// Wake-on-LAN

TEST(WakeOnLanCommand, TellsEveryOutcomeInItsOwnWords) {
    using Outcome = platform::WakeOnLanResult::Outcome;
    struct Case {
        const char* mac;
        const char* broadcast;
        platform::WakeOnLanResult result;
        bool sends;
        int expected;
        const char* message;
        QMessageBox::Icon icon;
    };
    // The text is judged before anything is sent: dashes in place of colons, five pairs or no
    // broadcast address end without a call of the sender. Error numbers appear as eight hex
    // digits, so 24 is shown as 0x00000018 and 101 as 0x00000065. A failed send is reported even
    // when its error number is 0.
    const Case cases[] = {
        {"00:1b:a9:12:34:56",
         "192.168.0.255",
         {Outcome::kSent, 0, 102},
         true,
         1,
         "Successfully sent Wake-On-LAN packet to host (00:1b:a9:12:34:56)",
         QMessageBox::Information},
        {"00-1B-A9-12-34-56",
         "192.168.0.255",
         {},
         false,
         0,
         "Unable to send Wake-On-LAN packet. Error: Invalid MAC address (00-1B-A9-12-34-56)",
         QMessageBox::Critical},
        {"00:1B:A9:12:34",
         "192.168.0.255",
         {},
         false,
         0,
         "Unable to send Wake-On-LAN packet. Error: Invalid MAC address (00:1B:A9:12:34)",
         QMessageBox::Critical},
        {"00:1B:A9:12:34:56",
         "192.168.0.255",
         {Outcome::kSocketFailed, 24, 0},
         true,
         0,
         "Failed to send Wake-On-LAN packet due to network creation error (0x00000018)",
         QMessageBox::Critical},
        {"00:1B:A9:12:34:56",
         "192.168.0.255",
         {Outcome::kSendFailed, 101, 0},
         true,
         0,
         "Failed to send Wake-On-LAN packet due to network send error (0x00000065)",
         QMessageBox::Critical},
        {"00:1B:A9:12:34:56",
         "192.168.0.255",
         {Outcome::kSendFailed, 0, 50},
         true,
         0,
         "Failed to send Wake-On-LAN packet due to network send error (0x00000000)",
         QMessageBox::Critical},
        {"00:1B:A9:12:34:56",
         "",
         {},
         false,
         0,
         "Unable to send Wake-On-LAN packet. Error: No local network found to broadcast to",
         QMessageBox::Critical},
    };
    for (const Case& c : cases) {
        MessageBoxWatcher boxes;
        bool sent = false;
        platform::MacBytes sentMac{};
        std::string sentTo;
        // Stands in for the network: notes what it was asked to send and returns the case's
        // result, so no packet leaves the test.
        const auto sender = [&](const platform::MacBytes& mac, const std::string& to) {
            sent = true;
            sentMac = mac;
            sentTo = to;
            return c.result;
        };
        EXPECT_EQ(SendWakeOnLan(nullptr, c.mac, c.broadcast, sender), c.expected) << c.message;
        EXPECT_EQ(sent, c.sends) << c.message;
        if (c.sends) {
            // The cases that send all use one MAC, in lower or upper case, so the same six bytes
            // are expected each time.
            EXPECT_EQ(sentMac, (platform::MacBytes{0x00, 0x1B, 0xA9, 0x12, 0x34, 0x56}));
            EXPECT_EQ(sentTo, c.broadcast);
        }
        ASSERT_EQ(boxes.SeenBoxes().size(), 1U) << c.message;
        EXPECT_EQ(boxes.SeenBoxes()[0].text, c.message);
        EXPECT_EQ(boxes.SeenBoxes()[0].caption, "Brevant Ordalis");
        EXPECT_EQ(boxes.SeenBoxes()[0].icon, c.icon) << c.message;
    }
}

TEST_F(HostActions, WakeOnLanSendsForTheRowsMacToTheLocalBroadcast) {
    // The window's local network is loopback here, so the packet stays on this machine.
    Select(0);
    MessageBoxWatcher boxes;
    // Uses the real sender; the address it sends to was set by the fixture.
    EXPECT_EQ(Run(kCmdWakeOnLan), 1);
    ASSERT_EQ(boxes.SeenBoxes().size(), 1U);
    EXPECT_EQ(boxes.SeenBoxes()[0].text,
              "Successfully sent Wake-On-LAN packet to host (00:1B:A9:12:34:56)");

    const int row = List().AppendRow(QStringLiteral("10.0.0.8"));
    Select(row);
    EXPECT_EQ(Run(kCmdWakeOnLan), 0) << "a row without a MAC";
    QCoreApplication::processEvents();
    // Still 1: the only box is the one from the successful send above.
    EXPECT_EQ(boxes.SeenBoxes().size(), 1U) << "is passed over silently";
}

// ---------------------------------------------------------------------------------------------
// Remote reboot and shutdown

class RemoteShutdownRun : public HostActions {
  protected:
    // The base part comes first, since SelectAddress needs its window. programs_ already exists by
    // then, so the window is created with PATH leading to the fakes, but net itself is added only
    // here.
    void SetUp() override {
        HostActions::SetUp();
        user_.Set("tester");
        SelectAddress("10.20.30.40");
        programs_.AddNet();
        programs_.Add("xdg-open");
    }

    FakePrograms programs_;
    EnvironmentOverride user_{"USER"};
    // These three steer the fake net, which inherits the environment. They are set per test,
    // before the command runs.
    EnvironmentOverride exit_{"FAKE_NET_EXIT"};
    EnvironmentOverride say_{"FAKE_NET_SAY"};
    EnvironmentOverride out_{"FAKE_NET_OUT"};
};

TEST_F(RemoteShutdownRun, RebootHandsThePasswordOnlyThroughAPrivateFile) {
    // Blanks, quotes, a percent sign and three kinds of shell syntax: a password that passed
    // through a shell or a format string would arrive changed.
    const QString password = QStringLiteral("pa ss;$(id)`w` \"%x'");
    // The user name holds a domain. Only the part after the backslash may become the user name in
    // the file; the part before it goes into a domain line of its own.
    CredentialsAnswer answer(QStringLiteral("CORP\\admin"), password, true);
    MessageBoxWatcher boxes;
    EXPECT_EQ(Run(kCmdReboot), 1);
    EXPECT_TRUE(answer.Seen());
    EXPECT_EQ(answer.PrefilledUser(), "tester") << "the current user to start with";

    // The fake wrote the path with a line end, which pop_back removes below. The check for empty
    // comes first because pop_back on an empty string is undefined.
    std::string authPath = programs_.Record("net.authpath");
    ASSERT_FALSE(authPath.empty());
    authPath.pop_back();
    // The path of the password file is new for each run, so the expected arguments are built from
    // the path net actually received.
    const Argv expected = RemoteShutdownArguments(
        "10.20.30.40", "Rebooting your computer in 15 seconds - Admin", true, authPath);
    EXPECT_EQ(programs_.WaitForRecord("net"), Recorded("net", expected));
    EXPECT_EQ(programs_.Record("net.auth"),
              "username = admin\npassword = " + password.toStdString() + "\ndomain = CORP\n");
    const std::string uid = std::to_string(geteuid());
    // The modes were recorded by net while the file existed; after the command both file and
    // folder are gone.
    EXPECT_EQ(programs_.Record("net.filemode"), "600 " + uid + "\n") << "only we may read it";
    EXPECT_EQ(programs_.Record("net.dirmode"), "700 " + uid + "\n") << "in a private folder";
    EXPECT_FALSE(std::filesystem::exists(authPath)) << "removed right after";
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(authPath).parent_path()));
    // The file's path may appear among net's arguments, but its content may not.
    EXPECT_EQ(programs_.Record("net.argv").find(password.toStdString()), std::string::npos)
        << "never on the command line";
    EXPECT_EQ(programs_.Record("net.env").find("pa ss"), std::string::npos)
        << "nor in the environment";

    ASSERT_EQ(boxes.SeenBoxes().size(), 1U);
    EXPECT_EQ(boxes.SeenBoxes()[0].text,
              "Successfully sent Reboot command to remote computer 10.20.30.40");
    EXPECT_EQ(boxes.SeenBoxes()[0].icon, QMessageBox::Information);
    EXPECT_FALSE(programs_.Ran("xdg-open"));
}

TEST_F(RemoteShutdownRun, FailuresShowTheExitCodeAndOfferTheUserGuide) {
    struct Case {
        const char* exit;
        QMessageBox::StandardButton answer;
        const char* code;
        bool opensGuide;
    };
    // The status is shown as eight hex digits: 255 becomes 0x000000ff, a kill 128 + 9 = 137
    // becomes 0x00000089, and a net that cannot be started counts as 126, 0x0000007e. answer is
    // the button pressed on the question about the guide.
    const Case cases[] = {
        {"1", QMessageBox::Yes, "0x00000001", true},
        {"255", QMessageBox::No, "0x000000ff", false},
        {"kill", QMessageBox::No, "0x00000089", false},    // 128 + SIGKILL
        {"broken", QMessageBox::No, "0x0000007e", false},  // could not be started
    };
    for (const Case& c : cases) {
        // Hides the fixture's own programs and takes over PATH for this case, so records of an
        // earlier case cannot be mistaken for this one's.
        FakePrograms programs;
        const bool broken = std::string(c.exit) == "broken";
        if (broken) {
            programs.AddBrokenNet();
        } else {
            programs.AddNet();
        }
        programs.Add("xdg-open");
        exit_.Set(c.exit);
        CredentialsAnswer answer(QStringLiteral("admin"), QStringLiteral("pw"), true);
        MessageBoxWatcher boxes(c.answer);
        EXPECT_EQ(Run(kCmdShutdown), 0) << c.exit;
        // Even the killed net has a record, because it writes the record before it ends itself;
        // only the broken one has none.
        EXPECT_EQ(programs.Ran("net"), !broken) << c.exit;
        ASSERT_EQ(boxes.SeenBoxes().size(), 1U) << c.exit;
        EXPECT_EQ(boxes.SeenBoxes()[0].text,
                  QStringLiteral("Failed to send Shutdown command to remote computer "
                                 "10.20.30.40. \nError: %1 \n\nWould you like to see user guide "
                                 "for more help?")
                      .arg(QString::fromLatin1(c.code)));
        EXPECT_EQ(boxes.SeenBoxes()[0].icon, QMessageBox::Warning);
        // Yes must open the guide through xdg-open, with its URL as the single argument; No must
        // start nothing.
        if (c.opensGuide) {
            EXPECT_EQ(
                programs.WaitForRecord("xdg-open"),
                Recorded("xdg-open",
                         {UserGuideUrl(QString::fromLatin1(kGuideRemoteShutdown)).toStdString()}));
        } else {
            EXPECT_FALSE(programs.Ran("xdg-open")) << c.exit;
        }
    }
}

// net says why it failed; the box shows that, as outside text, with the exit status.
TEST_F(RemoteShutdownRun, AFailureShowsWhatNetSaid) {
    struct Case {
        const char* out;
        const char* say;
        const char* exit;
        const char* shown;  // between the error code and the question; empty: nothing
    };
    // The doubled backslashes reach the fake net as escapes, which its printf %b turns into real
    // characters. Standard output comes before standard error in the box. The third case loses its
    // blank lines at both ends, shows ESC as \x1b and has the password starred out; the last holds
    // only white space, so no "net said" part appears.
    const Case cases[] = {
        {"",
         "Could not connect to server 10.20.30.40\\nConnection failed: "
         "NT_STATUS_CONNECTION_REFUSED\\n",
         "255",
         "net said (exit status 255):\nCould not connect to server 10.20.30.40\nConnection failed: "
         "NT_STATUS_CONNECTION_REFUSED\n\n"},
        {"Shutdown of remote machine failed\\n", "result was: WERR_ACCESS_DENIED\\n", "1",
         "net said (exit status 1):\nShutdown of remote machine failed\nresult was: "
         "WERR_ACCESS_DENIED\n\n"},
        {"", "\\n\\n\\033[31mbad pw-secret-1\\r\\a\\n\\n", "255",
         "net said (exit status 255):\n\\x1b[31mbad ********\\x0d\\x07\n\n"},
        {"", " \\n\\t\\n", "255", ""},
    };
    for (const Case& c : cases) {
        out_.Set(c.out);
        say_.Set(c.say);
        exit_.Set(c.exit);
        CredentialsAnswer answer(QStringLiteral("admin"), QStringLiteral("pw-secret-1"), true);
        MessageBoxWatcher boxes(QMessageBox::No);
        EXPECT_EQ(Run(kCmdReboot), 0) << c.say;
        ASSERT_EQ(boxes.SeenBoxes().size(), 1U) << c.say;
        // Turned back into a number so that the message can be built with eight padded hex digits,
        // such as 000000ff for "255".
        const unsigned code = static_cast<unsigned>(std::stoi(c.exit));
        EXPECT_EQ(boxes.SeenBoxes()[0].text.toStdString(),
                  QStringLiteral("Failed to send Reboot command to remote computer 10.20.30.40. "
                                 "\nError: 0x%1 \n\n%2Would you like to see user guide for more "
                                 "help?")
                      .arg(code, 8, 16, QLatin1Char('0'))
                      .arg(QString::fromUtf8(c.shown))
                      .toStdString())
            << c.say;
        // Looks for the password in the whole box, beyond the part that quotes net.
        EXPECT_FALSE(boxes.SeenBoxes()[0].text.contains(QStringLiteral("pw-secret-1")));
    }
}

TEST(NetReasonText, ShowsNetsLinesAsOutsideText) {
    // 100 characters more than the 300 that are kept of one line.
    const std::string longLine(400, 'x');
    struct Case {
        std::string output;
        std::string password;
        std::string expected;
        const char* why;
    };
    // Only whole blank lines at the ends go: the tab before "one" survives as \x09, as do the
    // blank line in the middle and the blank before "two". Line ends are the one control character
    // not spelled out. The byte 0xff, which is not valid UTF-8, is shown as \xff. Fourteen lines
    // leave twelve and the mark "[...]".
    const Case cases[] = {
        {"one\ntwo\n", "", "one\ntwo", "lines as they came"},
        {"\n  \n\tone\n\n two\n \n", "", "\\x09one\n\n two", "blank lines at the ends go"},
        {"a\x1b[2Jb\r\n\x7f\xff\n", "", "a\\x1b[2Jb\\x0d\n\\x7f\\xff", "controls made visible"},
        {"login pw1 failed pw1\n", "pw1", "login ******** failed ********", "never the password"},
        {"", "pw", "", "nothing"},
        {longLine, "", std::string(300, 'x') + "[...]", "a long line is cut"},
        {"1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n13\n14\n", "",
         "1\n2\n3\n4\n5\n6\n7\n8\n9\n10\n11\n12\n[...]", "at most twelve lines"},
    };
    for (const Case& c : cases) {
        // An empty password must replace nothing, as most of the cases show.
        EXPECT_EQ(NetReasonText(c.output, c.password), c.expected) << c.why;
    }
}

TEST_F(RemoteShutdownRun, CancellingTheCredentialsDoesNothing) {
    CredentialsAnswer answer(QStringLiteral("admin"), QStringLiteral("pw"), false);
    MessageBoxWatcher boxes;
    EXPECT_EQ(Run(kCmdReboot), 0);
    // Shows that the 0 came from the Cancel button and not from a refusal before the dialog.
    EXPECT_TRUE(answer.Seen());
    EXPECT_FALSE(programs_.Ran("net"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(boxes.SeenBoxes().empty());
}

TEST_F(RemoteShutdownRun, CredentialsDialogIsAccessibleAndRefusesWhatCannotBeSent) {
    bool checked = false;
    MessageBoxWatcher boxes;
    // The checks run from this timer, inside the dialog's event loop, because the Run call below
    // does not return until the dialog is closed.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* dialog = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            if (widget->objectName() == "credentialsDialog" && widget->isVisible()) {
                dialog = widget;
            }
        }
        if (dialog == nullptr || checked) {
            return;
        }
        // Set, and the timer stopped, before the wait further down processes events; another tick
        // would otherwise run the checks a second time on the same dialog.
        checked = true;
        poll.stop();
        EXPECT_EQ(dialog->windowTitle(), "Brevant Ordalis");
        EXPECT_FALSE(dialog->accessibleName().isEmpty());
        auto* user = dialog->findChild<QLineEdit*>(QStringLiteral("userNameEdit"));
        auto* password = dialog->findChild<QLineEdit*>(QStringLiteral("passwordEdit"));
        auto* ok = dialog->findChild<QPushButton*>(QStringLiteral("okButton"));
        auto* cancel = dialog->findChild<QPushButton*>(QStringLiteral("cancelButton"));
        ASSERT_TRUE(user && password && ok && cancel);
        // The list type is spelled out because the four pointers have two different types and
        // share only the QWidget base.
        for (QWidget* control : std::initializer_list<QWidget*>{user, password, ok, cancel}) {
            EXPECT_FALSE(control->accessibleName().isEmpty())
                << control->objectName().toStdString();
        }
        // A label's buddy receives the focus when the label's mnemonic is pressed, so each label
        // must point to its own field.
        EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("userNameLabel"))->buddy(), user);
        EXPECT_EQ(dialog->findChild<QLabel*>(QStringLiteral("passwordLabel"))->buddy(), password);
        EXPECT_EQ(password->echoMode(), QLineEdit::Password);
        EXPECT_TRUE(dialog->findChild<QLabel*>(QStringLiteral("credentialsPrompt"))
                        ->text()
                        .contains(QStringLiteral("10.20.30.40")));
        // The field starts with the current user's name, so it has to be emptied before the
        // disabled OK button can be seen.
        user->clear();
        EXPECT_FALSE(ok->isEnabled()) << "no request without a user name";
        user->setText(QStringLiteral("admin"));
        EXPECT_TRUE(ok->isEnabled());
        // The OK button is enabled for this input, so the refusal has to come after the click, as
        // a message box.
        password->setText(QStringLiteral(" leading blank"));
        ok->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !boxes.SeenBoxes().empty(); }));
        EXPECT_TRUE(dialog->isVisible()) << "the dialog stays open for a correction";
        // The dialog is still open after the refusal; this click ends it and lets the command
        // return 0.
        cancel->click();
    });
    poll.start(10);
    // Everything above happens during this call, so checked tells below whether the dialog was
    // ever examined.
    EXPECT_EQ(Run(kCmdReboot), 0);
    EXPECT_TRUE(checked);
    ASSERT_EQ(boxes.SeenBoxes().size(), 1U);
    EXPECT_EQ(boxes.SeenBoxes()[0].text, "The password cannot begin with a blank or a tab.");
    EXPECT_FALSE(programs_.Ran("net"));
}

TEST_F(HostActions, RemoteShutdownOfAnEmptyHostDoesNothing) {
    MessageBoxWatcher boxes;
    // Called directly, because Run would already refuse an empty address cell. Nothing here
    // answers a credentials dialog, so the call must return before one opens.
    EXPECT_EQ(RemoteShutdown(window_.get(), "", kRebootMessage, true), 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(boxes.SeenBoxes().empty());
}

}  // namespace
}  // namespace ordalis::ui
