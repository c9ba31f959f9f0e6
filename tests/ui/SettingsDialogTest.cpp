/*
 * Exercises the settings dialog as a user would, with simulated clicks, keys and drops, and
 * compares three places afterwards: the rows of the settings file, the settings in memory and the
 * scan store. The fixture makes a private home folder and brings file and memory into agreement;
 * tests then open a dialog, change fields, press a button and look at the message boxes that a
 * watcher recorded and answered. Rows are read through a separate SQLite connection, so a value
 * counts as stored only once it is in the file. Mail tests run against local servers or a listener
 * that stays silent.
 */
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "BuildConfig.h"
#include "base/Text.h"
#include "mail/Base64.h"
#include "mail/ReportMail.h"
#include "store/PasswordCipher.h"
#include "store/ScanStore.h"
#include "store/Settings.h"
#include "tests/mail/SmtpTestHelpers.h"
#include "tests/mail/SmtpTestServer.h"
#include "tests/support/RecordingRoutes.h"
#include "tests/support/TempFolder.h"
#include "tests/ui/MessageBoxWatcher.h"
#include "ui/dialogs/SettingsDialog.h"
#include "ui/dialogs/SettingsInputCheck.h"
#include "ui/mainwindow/GuiThreadCalls.h"
#include "ui/mainwindow/WindowRoutes.h"
#include "ui/widgets/HyperLink.h"
#include "ui/widgets/ShadeButton.h"

namespace ordalis::ui {
namespace {

using test::MessageBoxWatcher;

constexpr char kCaption[] = "Brevant Ordalis";
// Shown for a number above 200 even when it has too many digits for 32 bits, such as 9999999999,
// or leading zeros, such as 0201. Zero or an emptied field gets kThreadRange instead.
constexpr char kTooManyThreads[] =
    "Current Scan Thread Count is more than maximum (200) allowed.\n\nPlease reduce the count & "
    "save again.";
constexpr char kMissingFolder[] =
    "Specified Database Folder location does not exist. \n\nKindly verify if the specified "
    "folder exist and try again.";
// This refusal ranks above kEmptyEmailField: with storing off and an empty login, the storing
// message is the one shown.
constexpr char kEmailWithoutDatabase[] =
    "Database storage needs to be enabled for sending Email notification of report.\n\nKindly "
    "enable the Database Settings and set the database location.";
constexpr char kEmptyEmailField[] =
    "In 'Email Settings', one or more fields are empty. Kindly enter all the fields needed for "
    "sending email.";
constexpr char kThreadRange[] =
    "Maximum Number of Scanner Threads must be a whole number from 1 to 200.\n\nPlease correct "
    "it & save again.";
constexpr char kTimeoutRange[] =
    "Timeout for PING host (in milliseconds) must be a whole number from 10 to 2147483647.\n\n"
    "Please correct it & save again.";
constexpr char kPortRange[] =
    "SMTP Port must be a whole number from 1 to 65535.\n\nPlease correct it & save again.";
constexpr char kEmptyFolder[] =
    "Database Folder is empty.\n\nKindly enter the folder for the scan databases (or choose it "
    "with Browse) and save again.";
constexpr char kSaved[] = "Successfully saved all your new Settings";
// Expected when a value could not be written, after which the dialog closes. kCannotOpen and
// kNotFound belong to a file that could not be opened at all or is gone, and both leave the dialog
// open.
constexpr char kSaveFailed[] =
    "Failed to save changed options to Settings_***.db file. \n\nPlease make sure this file is "
    "not used by other app or relaunch this application as Administrator.";
constexpr char kCannotOpen[] =
    "Unable to open Settings_***.db file for saving new changes. Please make sure the file is not "
    "used by another application\n\nIf nothing works, please delete the Settings file and "
    "relaunch this application.";
constexpr char kNotFound[] =
    "Settings_***.db file not found for saving new changes. Please check again or relaunch this "
    "application to create new Settings file.";
constexpr char kUnsavedQuestion[] =
    "There are unsaved changes. Are you sure you want to close without saving any changes?";
constexpr char kTestMailSent[] =
    "Successfully sent your Test Email. \n\nSave all your settings and proceed with the scan.";
// Only the beginning of the real message: the cause of the failure follows it, so tests compare
// how the text starts and not the whole.
constexpr char kTestMailFailed[] =
    "Failed to send the test email. Verify if the SMTP Server, Email Login & Password details are "
    "correct.\n\nAlso check & change security settings of this Email account to allow "
    "authentication from any application.\n\nWould you like to launch online help to setup Email "
    "Settings?";

// Removes each ampersand, so captions can be compared without regard to where the mnemonic sits.
QString Plain(QString text) {
    return text.remove(QLatin1Char('&'));
}

std::string Describe(const QRect& r) {
    return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) +
           "x" + std::to_string(r.height());
}

// One row of the Settings table as SQLite itself reads it.
struct StoredValue {
    int type = 0;
    int intValue = 0;
    std::string text;
    // Tells a NULL column from a blob of zero bytes, which both leave blob empty.
    bool blobNull = true;
    std::vector<unsigned char> blob;
    // Compares all five members, and the row maps compare with it in turn. A test can therefore
    // hold Rows() against an earlier copy and catch any changed, added or missing row in one
    // check.
    bool operator==(const StoredValue&) const = default;
};

// Runs statements on the settings file through a connection of the test's own.
class SettingsFile {
  public:
    // Opened without SQLITE_OPEN_CREATE, so a missing settings file is not brought into being by
    // the act of looking at it.
    explicit SettingsFile(const std::string& path) {
        sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr);
    }
    ~SettingsFile() { sqlite3_close(db_); }
    SettingsFile(const SettingsFile&) = delete;
    SettingsFile& operator=(const SettingsFile&) = delete;

    // True only if all statements in the text ran; a lock held elsewhere or a trigger that aborts
    // gives false.
    bool Execute(const std::string& sql) {
        return sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    }

    // Keyed by Name, with the values copied out of SQLite's buffers, which the next step or the
    // finalize invalidates. The result therefore outlives the statement and the connection.
    std::map<std::string, StoredValue> Rows() {
        std::map<std::string, StoredValue> rows;
        sqlite3_stmt* statement = nullptr;
        sqlite3_prepare_v2(
            db_, "SELECT Name, ValueType, ValueInt, ValueString, ValueBinary FROM Settings", -1,
            &statement, nullptr);
        // A failed prepare leaves the statement null; the loop is then skipped and the map comes
        // back empty. sqlite3_finalize accepts null.
        while (statement != nullptr && sqlite3_step(statement) == SQLITE_ROW) {
            StoredValue value;
            value.type = sqlite3_column_int(statement, 1);
            value.intValue = sqlite3_column_int(statement, 2);
            // A NULL column yields a null pointer, from which a std::string must not be built; the
            // text then stays empty.
            if (const unsigned char* text = sqlite3_column_text(statement, 3)) {
                value.text = reinterpret_cast<const char*>(text);
            }
            // The type is asked for before the blob is fetched, because it is reliable only while
            // SQLite has not converted the column's value.
            value.blobNull = sqlite3_column_type(statement, 4) == SQLITE_NULL;
            const auto* bytes =
                static_cast<const unsigned char*>(sqlite3_column_blob(statement, 4));
            // sqlite3_column_blob gives null for NULL and for empty blobs, and the byte count is
            // then 0, so the range is empty.
            value.blob.assign(bytes, bytes + sqlite3_column_bytes(statement, 4));
            rows[reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))] = value;
        }
        // Has to run before the connection is closed: sqlite3_close refuses to close while a
        // statement is open.
        sqlite3_finalize(statement);
        return rows;
    }

  private:
    sqlite3* db_ = nullptr;
};

// Turns the stored blob back into clear text with the program's own DecryptPassword, so tests
// compare passwords and not cipher bytes.
std::string StoredPassword(const StoredValue& row) {
    std::string password;
    DecryptPassword(row.blob.data(), row.blob.size(), password);
    return password;
}

// Makes the window the active one, so that focus, Tab and mnemonics behave as for a user.
bool Activate(QWidget* window) {
    // Returns false when the window did not become active within Qt's default wait. Callers assert
    // on the result, because the key and focus checks that follow depend on an active window.
    window->raise();
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

// A loopback TCP listener that never accepts: a client's connection waits until it is closed.
class SilentListener {
  public:
    SilentListener() {
        // Port 0 in the zeroed address lets the kernel pick a free port, which getsockname then
        // reads back. The steps form one chain: if any of them fails, port_ stays 0, and tests
        // check for that before they use it.
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        auto* generic = reinterpret_cast<sockaddr*>(&address);
        // The kernel completes connections up to the backlog without accept, so a client gets
        // connected and then waits for a greeting that does not come.
        if (fd_ >= 0 && bind(fd_, generic, length) == 0 && listen(fd_, 4) == 0 &&
            getsockname(fd_, generic, &length) == 0) {
            port_ = ntohs(address.sin_port);
        }
    }
    ~SilentListener() { Close(); }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    int Port() const { return port_; }
    // Resets the connections still waiting in the queue.
    void Close() {
        // Clearing fd_ lets Close run twice without closing a foreign descriptor, which matters
        // because a test may close early and the destructor calls Close again.
        if (fd_ >= 0) {
            close(fd_);
            fd_ = -1;
        }
    }

  private:
    int fd_ = -1;
    int port_ = 0;
};

// Counts the paint events of a widget.
class PaintCounter : public QObject {
  public:
    // The filter is a separate QObject beside the widget. Qt drops it when it is destroyed, so the
    // counter may go out of scope before the widget does.
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int Count() const { return count_; }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++count_;
        }
        // False passes the event on, so the widget still paints itself.
        return false;
    }

  private:
    int count_ = 0;
};

// Each test gets its own settings file (ORDALIS_HOME), a database folder that exists, real
// message boxes and a scan store.
class SettingsDialogTest : public testing::Test {
  protected:
    // The order matters: the folder has to exist before the settings name it, and the settings
    // have to be loaded before the scan store takes its values. The store's current scan database
    // is set last, so that a later save can be seen to leave it alone.
    void SetUp() override {
        folder_ = home_.Path().string() + "/scans/";
        std::filesystem::create_directories(folder_);
        // An ASSERT in a helper leaves only that helper. This wrapper ends SetUp as well, so no
        // test runs on a half-made file.
        ASSERT_NO_FATAL_FAILURE(MakeSettingsFile());
        store_.InitScanStore(settings_.IsDatabaseEnabled, settings_.DatabaseFolderPath);
        store_.SetCurrentScanDatabasePath(folder_ + "scan_db_01_dec_2025_09_05_07.db");
        // Addresses the dialog would open are collected instead. The lambda holds this fixture
        // while the opener is static, so TearDown has to clear it.
        SettingsDialog::SetUrlOpenerForTesting(
            [this](const QString& address) { opened_.push_back(address); });
    }

    void TearDown() override {
        // A dialog with a test mail under way ignores done(), so it is not asked to close and is
        // just destroyed. Otherwise it is closed first as Rejected, which stores nothing.
        if (dialog_ != nullptr && dialog_->isVisible() && !dialog_->TestEmailRunning()) {
            dialog_->done(QDialog::Rejected);
        }
        dialog_.reset();
        SettingsDialog::SetUrlOpenerForTesting({});
    }

    // A new settings file with the defaults and known e-mail values, in memory and on disk.
    void MakeSettingsFile() {
        // SetDefaultSettings fills in the path, so it has to run before the remove. LoadSettings
        // then makes a new file with its rows, and the known values go into memory and through
        // Persist into those rows. FailedStoreKeepsWhatWasStoredBeforeIt calls this again for each
        // case to start from a fresh file.
        SetDefaultSettings(settings_, network_, "workstation");
        std::filesystem::remove(settings_.settingsFilePath);
        ASSERT_TRUE(LoadSettings(settings_, network_, loadRoutes_));
        settings_.DatabaseFolderPath = folder_;
        settings_.EmailServer = "smtp.example.test";
        settings_.EmailLogin = "relay@example.test";
        settings_.EmailFrom = "scanner@example.test";
        settings_.EmailSendto = "admin@example.test";
        settings_.EmailPassword = "Secret-1";
        Persist();
    }

    // Stores the settings in memory into the file, so both agree before the dialog opens.
    void Persist() {
        // UPDATE changes rows that are already there and adds none, so the file must have been
        // made by LoadSettings first.
        SettingsFile file(settings_.settingsFilePath);
        const ScanSettings& s = settings_;
        const auto number = [&](const char* key, std::int32_t value) {
            EXPECT_TRUE(file.Execute("UPDATE Settings SET ValueInt=" + std::to_string(value) +
                                     " WHERE Name='" + key + "'"));
        };
        // The value goes between the quotes as it is, so values used here must not contain an
        // apostrophe; a test that needs one puts it into the dialog.
        const auto text = [&](const char* key, const std::string& value) {
            EXPECT_TRUE(file.Execute("UPDATE Settings SET ValueString='" + value +
                                     "' WHERE Name='" + key + "'"));
        };
        number("FindHostName", s.FindHostName);
        number("PerformHostDetection", s.PerformHostDetection);
        number("HostDetectionTimeout", s.HostDetectionTimeout);
        number("ThreadCount", s.ThreadCount);
        number("IsDatabaseEnabled", s.IsDatabaseEnabled);
        number("IsEmailEnabled", s.IsEmailEnabled);
        number("EmailPort", s.EmailPort);
        text("DatabaseFolderPath", s.DatabaseFolderPath);
        text("EmailServer", s.EmailServer);
        text("EmailLogin", s.EmailLogin);
        text("EmailFrom", s.EmailFrom);
        text("EmailSendto", s.EmailSendto);
        // The password goes in as a blob through the program's own encryption and update
        // functions, over a second connection to the same file. Both calls report success as 1.
        std::vector<unsigned char> blob;
        ASSERT_EQ(EncryptPassword(s.EmailPassword, blob), 1);
        sqlite3* db = nullptr;
        sqlite3_open_v2(s.settingsFilePath.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr);
        EXPECT_EQ(UpdatePasswordBlob(db, blob), 1);
        sqlite3_close(db);
    }

    std::map<std::string, StoredValue> Rows() {
        // The connection is a temporary that closes once the rows are read, so it holds no lock on
        // the file when the dialog saves.
        return SettingsFile(settings_.settingsFilePath).Rows();
    }

    SettingsDialog& Open() {
        // Assigning the new dialog destroys the previous one, so references and child pointers
        // from an earlier Open are dangling after this call. open() returns at once instead of
        // running its own event loop, which lets the test go on driving the dialog; the wait below
        // makes sure the window is on screen before any input is sent.
        dialog_ = std::make_unique<SettingsDialog>(settings_, store_, routes_);
        dialog_->open();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog_.get()));
        return *dialog_;
    }

    template <typename T>
    T* Child(const char* name) const {
        // findChild matches by type as well as name, so a base such as QWidget finds any kind of
        // control. A miss is reported with the name and returned as null.
        T* child = dialog_->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(child, nullptr) << name;
        return child;
    }
    QLineEdit* Edit(const char* name) const { return Child<QLineEdit>(name); }
    QCheckBox* Check(const char* name) const { return Child<QCheckBox>(name); }
    QPushButton* Button(const char* name) const { return Child<QPushButton>(name); }
    // Synchronous: when it returns, the button's slot has run, including any modal box it showed,
    // so tests can look at the recorded boxes on the next line.
    void Click(const char* name) { QTest::mouseClick(Button(name), Qt::LeftButton); }

    // Replaces a field's text as a user does: focus, Ctrl+A, Delete, then the keys one by one.
    void Type(const char* name, const QString& text) {
        // Sending keys lets the validators and change signals act on each character as for a real
        // user. Tests that only need a value in place use setText instead.
        QLineEdit* edit = Edit(name);
        edit->setFocus(Qt::OtherFocusReason);
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }
    void SetChecked(const char* name, bool checked) {
        // Clicks only when the state differs, since a click always toggles. An unneeded click
        // would also mark the dialog as changed.
        if (Check(name)->isChecked() != checked) {
            QTest::mouseClick(Check(name), Qt::LeftButton);
        }
    }

    // Every e-mail field filled and mailing on, with storing on in an existing folder.
    void FillMail() {
        // Switches storing and mailing on by clicks where they are off, so their fields become
        // enabled. Only the folder is written; the mail fields keep the values from the settings
        // until the test enters its own.
        if (!Check("databaseCheck")->isChecked()) {
            QTest::mouseClick(Check("databaseCheck"), Qt::LeftButton);
        }
        Edit("databaseFolderEdit")->setText(QString::fromStdString(folder_));
        if (!Check("emailCheck")->isChecked()) {
            QTest::mouseClick(Check("emailCheck"), Qt::LeftButton);
        }
    }

    // Members are destroyed in reverse order, so the home folder goes last and the dialog first.
    // The dialog gets settings_, store_ and routes_, and routes_ is built on calls_; each must
    // stay declared after what it uses.
    test::TempHome home_;
    test::RecordingRoutes loadRoutes_{false};
    LocalNetwork network_;
    ScanSettings settings_;
    ScanStore store_;
    GuiThreadCalls calls_;
    WindowRoutes routes_{calls_};
    std::string folder_;
    // What the replaced opener was asked to open, in order; empty means no help page was
    // requested.
    std::vector<QString> opened_;
    std::unique_ptr<SettingsDialog> dialog_;
};

// ---- Reading the fields ---------------------------------------------------------------------

TEST(SettingsFieldReading, NumbersAreReadStrictlyWithinTheirRange) {
    // The field texts are read whole or not at all: one space, sign or letter refuses them, while
    // leading zeros are allowed as long as the text keeps to ten characters, so "007" gives 7.
    const struct {
        const char* text;
        // The bounds are 64 bits wide so that too large a number can be seen as such. Cut to 32
        // bits, 9999999999 would become 1410065407 and pass the timeout's range of 10 to
        // 2147483647.
        std::int64_t min, max;
        std::optional<std::int32_t> read;
    } cases[] = {
        {"200", 1, 200, 200},
        {"201", 1, 200, std::nullopt},
        {"0", 1, 200, std::nullopt},
        {"007", 1, 200, 7},
        {"", 1, 200, std::nullopt},
        {"abc", 1, 200, std::nullopt},
        {"12abc", 1, 200, std::nullopt},
        {" 42", 1, 200, std::nullopt},
        {"+5", 1, 200, std::nullopt},
        {"-1", 0, 200, std::nullopt},
        {"2147483647", 10, 2147483647, 2147483647},
        {"2147483648", 10, 2147483647, std::nullopt},
        {"9999999999", 10, 2147483647, std::nullopt},
        {"00000000001", 0, 200, std::nullopt},  // eleven digits are more than a field takes
        {"65535", 1, 65535, 65535},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReadNumberInRange(c.text, c.min, c.max), c.read) << "'" << c.text << "'";
    }
}

TEST(SettingsFieldReading, TextsAreCutWithoutSplittingACharacter) {
    const std::string accented = "ab\xC3\xA9";  // "abé": the é takes two bytes
    // The bytes are a, b, C3, A9. A limit of 3 would fall between C3 and A9, so the cut moves back
    // to 2 and leaves "ab"; a limit of 4 keeps the text whole.
    EXPECT_EQ(CutUtf8(accented, 4), accented);
    EXPECT_EQ(CutUtf8(accented, 3), "ab") << "the half of the é goes with it";
    EXPECT_EQ(CutUtf8(accented, 2), "ab");
    EXPECT_EQ(CutUtf8(std::string(1200, 'x'), kMaxSettingText).size(), kMaxSettingText);
}

// A server may echo what it was sent: the cause of a failed test mail shows none of the
// password's forms.
TEST(SettingsFieldReading, TheCauseOfAFailedTestMailHidesThePassword) {
    const std::string login = "me@lab.test";
    // The escape byte makes the password's visible form differ from the raw one, so both
    // replacements get tested.
    const std::string password = "pa\x1bss:1";
    // The form in which SMTP's PLAIN login sends name and password. Each zero byte is built by
    // count, because the literal "\0" would be read as an empty string.
    const std::string plain = std::string(1, '\0') + login + std::string(1, '\0') + password;
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"535 bad " + password, "535 bad ********"},
        {"535 " + Base64Encode(password) + " refused", "535 ******** refused"},
        {"535 " + Base64Encode(plain), "535 ********"},
        {"535 " + VisibleControlCharacters(password) + "!", "535 ********!"},
        {"535 nothing of it", "535 nothing of it"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WithoutPassword(c.text, login, password), c.shown) << c.text;
    }
    // An empty search text would match at each position, so this case must leave the cause alone.
    EXPECT_EQ(WithoutPassword("535 x", login, ""), "535 x") << "no password, nothing to hide";
}

// ---- Look, names and accessibility ----------------------------------------------------------

TEST_F(SettingsDialogTest, HasItsTitleTextsTipsAndNamedControls) {
    SettingsDialog& dialog = Open();
    EXPECT_EQ(dialog.windowTitle(), "Settings - Ordalis");
    EXPECT_TRUE(dialog.isModal());
    EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize()) << "a fixed size";
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowCloseButtonHint) << "no system menu";
    EXPECT_FALSE(dialog.windowFlags() & Qt::WindowSystemMenuHint);
    EXPECT_FALSE(dialog.HasUnsavedChanges());

    const std::map<std::string, std::string> labels = {
        {"scanSettingsTitle", "Scan Settings"},
        {"findHostNameLabel", "Find 'Host Name' for every IP address"},
        {"pingLabel", "PING each host before scan (increase Timeout for slower network)"},
        {"timeoutLabel", "Timeout for PING host (in milliseconds)"},
        {"threadCountLabel", "Maximum Number of Scanner Threads (Limit: 200)"},
        {"databaseSettingsTitle", "Database Settings"},
        {"databaseEnabledLabel", "Automatically store every scan results to local database"},
        {"databaseFolderLabel", "Database Folder:"},
        {"emailSettingsTitle", "Email Settings"},
        {"emailEnabledLabel", "Send Email with report after completion of each scan "},
        {"smtpServerLabel", "SMTP Server:"},
        {"smtpPortLabel", "SMTP Port:"},
        {"emailLoginLabel", "Email Login:"},
        {"passwordLabel", "Password:"},
        {"emailFromLabel", "From:"},
        {"emailSendtoLabel", "Send To:"},
        {"helpLink", "Help"},
    };
    // The texts are compared without their ampersands; that the field captions have one is checked
    // further down with the buddies.
    for (const auto& [name, text] : labels) {
        EXPECT_EQ(Plain(Child<QLabel>(name.c_str())->text()).toStdString(), text) << name;
    }
    for (const char* title : {"scanSettingsTitle", "databaseSettingsTitle", "emailSettingsTitle"}) {
        const QFont font = Child<QLabel>(title)->font();
        EXPECT_EQ(font.pixelSize(), 12) << title;
        EXPECT_EQ(font.weight(), 600) << title;
    }
    const struct {
        const char* name;
        const char* caption;
        const char* tip;
    } buttons[] = {
        {"saveButton", "&Save", "Click here to save the scan settings"},
        {"cancelButton", "&Cancel", "Click here to close without saving settings"},
        {"browseButton", "",
         "Click here to select Database Folder Location or simply drag & drop your folder"},
        {"testEmailButton", "&Test Email", "Click here to send test email to verify settings"},
    };
    for (const auto& b : buttons) {
        auto* button = Child<ShadeButton>(b.name);
        EXPECT_EQ(button->text(), b.caption) << b.name;
        EXPECT_EQ(button->toolTip(), b.tip) << b.name;
        EXPECT_EQ(button->TextColor(), QColor(0, 0, 0)) << b.name;
        EXPECT_EQ(button->HoverTextColor(), QColor(255, 0, 0)) << b.name;
        // Only buttons with a caption carry a face font of their own; browseButton has an empty
        // caption and is expected to have none.
        EXPECT_EQ(button->HasFaceFont(), std::strlen(b.caption) > 0) << b.name;
    }
    // A default button is what Enter presses, which EnterSavesAndExecReturnsAccepted relies on.
    EXPECT_TRUE(Button("saveButton")->isDefault());
    auto* help = Child<HyperLink>("helpLink");
    EXPECT_EQ(help->toolTip(), "Click here for more help on various Settings");
    EXPECT_EQ(help->NormalColor(), QColor(255, 0, 0));
    EXPECT_EQ(help->HoverColor(), QColor(0, 0, 0));
    EXPECT_TRUE(help->Url().endsWith("/settings.html")) << help->Url().toStdString();
    EXPECT_EQ(Edit("passwordEdit")->echoMode(), QLineEdit::Password);
    EXPECT_EQ(Edit("timeoutEdit")->echoMode(), QLineEdit::Normal);

    // Each caption names its field and leads the mnemonic to it.
    const std::map<std::string, std::string> buddies = {
        {"findHostNameLabel", "findHostNameCheck"},
        {"pingLabel", "pingCheck"},
        {"timeoutLabel", "timeoutEdit"},
        {"threadCountLabel", "threadCountEdit"},
        {"databaseEnabledLabel", "databaseCheck"},
        {"databaseFolderLabel", "databaseFolderEdit"},
        {"emailEnabledLabel", "emailCheck"},
        {"smtpServerLabel", "smtpServerEdit"},
        {"smtpPortLabel", "smtpPortEdit"},
        {"emailLoginLabel", "emailLoginEdit"},
        {"passwordLabel", "passwordEdit"},
        {"emailFromLabel", "emailFromEdit"},
        {"emailSendtoLabel", "emailSendtoEdit"},
    };
    // A buddy is what Qt gives the focus to when the label's mnemonic is pressed, so a caption
    // needs both the buddy and an ampersand to work.
    for (const auto& [label, control] : buddies) {
        EXPECT_EQ(Child<QLabel>(label.c_str())->buddy(), Child<QWidget>(control.c_str())) << label;
        EXPECT_TRUE(Child<QLabel>(label.c_str())->text().contains('&')) << label << " mnemonic";
    }

    std::vector<QWidget*> shown;
    // Looks at direct children only, which leaves out the widgets Qt itself creates inside a
    // control. A control added to the dialog without an object name, accessible name or
    // description fails here.
    for (QWidget* child : dialog.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        const std::string name = child->objectName().toStdString();
        EXPECT_FALSE(name.empty()) << child->metaObject()->className();
        EXPECT_FALSE(child->accessibleName().isEmpty()) << name;
        EXPECT_FALSE(child->accessibleDescription().isEmpty()) << name;
        EXPECT_TRUE(dialog.rect().contains(child->geometry())) << name;
        if (child->isVisible()) {
            shown.push_back(child);
        }
        if (auto* edit = qobject_cast<QLineEdit*>(child)) {
            EXPECT_FALSE(edit->acceptDrops()) << name << ": drops go to the dialog";
            const bool number =
                name == "timeoutEdit" || name == "threadCountEdit" || name == "smtpPortEdit";
            // A validator is what keeps letters out of the three number fields, so a new number
            // field has to be added to this condition.
            EXPECT_EQ(edit->validator() != nullptr, number) << name << ": only numbers are limited";
        }
    }
    EXPECT_TRUE(dialog.acceptDrops());
    // Starting j after i compares each pair once and no control with itself.
    for (std::size_t i = 0; i < shown.size(); ++i) {
        for (std::size_t j = i + 1; j < shown.size(); ++j) {
            EXPECT_FALSE(shown[i]->geometry().intersects(shown[j]->geometry()))
                << shown[i]->objectName().toStdString() << " overlaps "
                << shown[j]->objectName().toStdString() << ": " << Describe(shown[i]->geometry())
                << " and " << Describe(shown[j]->geometry());
        }
    }
}

TEST_F(SettingsDialogTest, ShowsTheSettingsAndEnablesTheirFields) {
    // Negative values are shown in their unsigned 32-bit form: -5 becomes 4294967296 - 5 =
    // 4294967291, and -1 becomes 4294967295.
    const struct {
        const char* why;
        std::int32_t findHostName, ping, timeout, threads, database, email, port;
        const char* timeoutText;
        const char* threadsText;
        const char* portText;
    } cases[] = {
        {"everything on", 1, 1, 250, 37, 1, 1, 587, "250", "37", "587"},
        {"everything off", 0, 0, 30, 0, 0, 0, 465, "30", "0", "465"},
        {"negative numbers shown unsigned", 1, 0, -5, 50, 1, 0, -1, "4294967291", "50",
         "4294967295"},
    };
    for (const auto& c : cases) {
        // Only the settings in memory are changed, without Persist, so the fields must be filled
        // from memory and not from the file.
        settings_.FindHostName = c.findHostName;
        settings_.PerformHostDetection = c.ping;
        settings_.HostDetectionTimeout = c.timeout;
        settings_.ThreadCount = c.threads;
        settings_.IsDatabaseEnabled = c.database;
        settings_.IsEmailEnabled = c.email;
        settings_.EmailPort = c.port;
        Open();
        EXPECT_EQ(Check("findHostNameCheck")->isChecked(), c.findHostName == 1) << c.why;
        EXPECT_EQ(Check("pingCheck")->isChecked(), c.ping == 1) << c.why;
        EXPECT_EQ(Check("databaseCheck")->isChecked(), c.database == 1) << c.why;
        EXPECT_EQ(Check("emailCheck")->isChecked(), c.email == 1) << c.why;
        EXPECT_EQ(Edit("timeoutEdit")->text(), c.timeoutText) << c.why;
        EXPECT_EQ(Edit("threadCountEdit")->text(), c.threadsText) << c.why;
        EXPECT_EQ(Edit("smtpPortEdit")->text(), c.portText) << c.why;
        EXPECT_EQ(Edit("databaseFolderEdit")->text().toStdString(), folder_) << c.why;
        EXPECT_EQ(Edit("smtpServerEdit")->text(), "smtp.example.test") << c.why;
        EXPECT_EQ(Edit("emailLoginEdit")->text(), "relay@example.test") << c.why;
        EXPECT_EQ(Edit("passwordEdit")->text(), "Secret-1") << c.why;
        EXPECT_EQ(Edit("emailFromEdit")->text(), "scanner@example.test") << c.why;
        EXPECT_EQ(Edit("emailSendtoEdit")->text(), "admin@example.test") << c.why;

        // Three switches rule the fields: ping the timeout and its caption, storing the folder and
        // Browse, mailing the six mail fields and Test Email. The thread count is enabled in all
        // cases.
        EXPECT_EQ(Edit("timeoutEdit")->isEnabled(), c.ping == 1) << c.why;
        EXPECT_EQ(Child<QLabel>("timeoutLabel")->isEnabled(), c.ping == 1) << c.why;
        EXPECT_TRUE(Edit("threadCountEdit")->isEnabled()) << c.why;
        EXPECT_EQ(Edit("databaseFolderEdit")->isEnabled(), c.database == 1) << c.why;
        EXPECT_EQ(Button("browseButton")->isEnabled(), c.database == 1) << c.why;
        for (const char* edit : {"smtpServerEdit", "smtpPortEdit", "emailLoginEdit", "passwordEdit",
                                 "emailFromEdit", "emailSendtoEdit"}) {
            EXPECT_EQ(Edit(edit)->isEnabled(), c.email == 1) << c.why << " " << edit;
        }
        EXPECT_EQ(Button("testEmailButton")->isEnabled(), c.email == 1) << c.why;
        EXPECT_FALSE(dialog_->HasUnsavedChanges()) << c.why << ": filling is no change";
        dialog_->done(QDialog::Rejected);
    }
}

// Clicking a check box or its caption switches it and its fields, and counts as a change.
TEST_F(SettingsDialogTest, CheckBoxesAndTheirCaptionsSwitchTheirFields) {
    // The fields listed are those the check box enables and disables. findHostNameCheck rules
    // none, so its case only checks the box itself and the changed flag.
    const struct {
        const char* check;
        const char* caption;
        std::vector<const char*> fields;
    } cases[] = {
        {"findHostNameCheck", "findHostNameLabel", {}},
        {"pingCheck", "pingLabel", {"timeoutEdit", "timeoutLabel"}},
        {"databaseCheck", "databaseEnabledLabel", {"databaseFolderEdit", "browseButton"}},
        {"emailCheck",
         "emailEnabledLabel",
         {"smtpServerEdit", "smtpPortEdit", "emailLoginEdit", "passwordEdit", "emailFromEdit",
          "emailSendtoEdit", "testEmailButton"}},
    };
    // A caption is a separate widget, so clicks on it are tested apart from clicks on the box.
    for (const bool byCaption : {false, true}) {
        for (const auto& c : cases) {
            const std::string why = std::string(byCaption ? c.caption : c.check);
            Open();
            QCheckBox* check = Check(c.check);
            const bool before = check->isChecked();
            // The second click brings box and fields back to where they started, but the dialog
            // still counts as changed: touching a box is enough, whatever its final value.
            for (int click = 1; click <= 2; ++click) {
                QWidget* target = byCaption ? Child<QWidget>(c.caption) : check;
                QTest::mouseClick(target, Qt::LeftButton);
                const bool now = click == 1 ? !before : before;
                EXPECT_EQ(check->isChecked(), now) << why << " click " << click;
                for (const char* field : c.fields) {
                    EXPECT_EQ(Child<QWidget>(field)->isEnabled(), now)
                        << why << " click " << click << ": " << field;
                }
                EXPECT_TRUE(dialog_->HasUnsavedChanges()) << why;
            }
            dialog_->done(QDialog::Rejected);
        }
    }
}

// Tab walks every field in reading order; the captions' mnemonics reach their fields.
TEST_F(SettingsDialogTest, TabAndMnemonicsReachEveryField) {
    // Tab passes over disabled fields, so pinging and mailing are switched on to make the whole
    // chain reachable. Storing is on by default, which covers the folder and Browse.
    settings_.PerformHostDetection = 1;
    settings_.IsEmailEnabled = 1;
    SettingsDialog& dialog = Open();
    ASSERT_TRUE(Activate(&dialog));
    const std::vector<std::string> expected = {
        "findHostNameCheck",  "pingCheck",    "timeoutEdit",   "threadCountEdit", "databaseCheck",
        "databaseFolderEdit", "browseButton", "emailCheck",    "smtpServerEdit",  "smtpPortEdit",
        "emailLoginEdit",     "passwordEdit", "emailFromEdit", "emailSendtoEdit", "testEmailButton",
        "saveButton",         "cancelButton", "helpLink"};
    std::vector<std::string> visited;
    // Runs one step more than there are controls: 18 controls give 19 visits, the last of which
    // must be the first control again.
    for (std::size_t i = 0; i <= expected.size(); ++i) {
        QWidget* focus = QApplication::focusWidget();
        ASSERT_NE(focus, nullptr);
        visited.push_back(focus->objectName().toStdString());
        QTest::keyClick(focus, Qt::Key_Tab);
    }
    EXPECT_EQ(std::vector<std::string>(visited.begin(), visited.end() - 1), expected);
    EXPECT_EQ(visited.back(), expected.front()) << "Tab wraps around";

    const struct {
        Qt::Key key;
        const char* focus;
    } mnemonics[] = {
        {Qt::Key_I, "timeoutEdit"},        {Qt::Key_H, "threadCountEdit"},
        {Qt::Key_F, "databaseFolderEdit"}, {Qt::Key_R, "smtpServerEdit"},
        {Qt::Key_O, "smtpPortEdit"},       {Qt::Key_L, "emailLoginEdit"},
        {Qt::Key_W, "passwordEdit"},       {Qt::Key_M, "emailFromEdit"},
        {Qt::Key_D, "emailSendtoEdit"},
    };
    for (const auto& m : mnemonics) {
        // Goes to whichever widget has the focus at that moment, since Alt and a letter work from
        // anywhere in the window.
        QTest::keyClick(QApplication::focusWidget(), m.key, Qt::AltModifier);
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return QApplication::focusWidget() == Child<QWidget>(m.focus); }, 2000))
            << m.focus;
    }
    // The check boxes' mnemonics switch them.
    const bool findHostName = Check("findHostNameCheck")->isChecked();
    // A check box reacts to its mnemonic by toggling and not merely by taking the focus, so the
    // state is compared with the one before.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_N, Qt::AltModifier);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return Check("findHostNameCheck")->isChecked() != findHostName; }, 2000));
    EXPECT_TRUE(dialog.HasUnsavedChanges());
}

// ---- Fields that correct themselves ---------------------------------------------------------

TEST_F(SettingsDialogTest, TimeoutBelowTenBecomesTenWhenItLosesTheFocus) {
    // The text is read as a number: "09" is 9 and becomes 10, while "10" stays. An emptied field
    // counts as too low and becomes 10 as well.
    const struct {
        const char* typed;
        const char* after;
    } cases[] = {
        {"5", "10"},
        {"9", "10"},
        {"", "10"},
        {"0", "10"},
        {"09", "10"},
        {"10", "10"},
        {"11", "11"},
        {"250", "250"},
        {"2147483648", "2147483648"},  // out of range: left for Save to refuse
    };
    settings_.PerformHostDetection = 1;
    SettingsDialog& dialog = Open();
    ASSERT_TRUE(Activate(&dialog));
    QLineEdit* timeout = Edit("timeoutEdit");
    for (const auto& c : cases) {
        // The correction hangs on losing the focus, so the field must really have it before the
        // text is typed and Tab leaves it.
        timeout->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return timeout->hasFocus(); }, 2000));
        Type("timeoutEdit", QString::fromLatin1(c.typed));
        QTest::keyClick(timeout, Qt::Key_Tab);
        EXPECT_FALSE(timeout->hasFocus());
        EXPECT_EQ(timeout->text(), c.after) << "typed '" << c.typed << "'";
    }
    // Leaving the field counts as a change even when nothing was typed.
    dialog_->done(QDialog::Rejected);
    // A new dialog is needed because the first one already counts as changed. The earlier timeout
    // pointer is no longer valid from here on.
    SettingsDialog& again = Open();
    ASSERT_TRUE(Activate(&again));
    Edit("timeoutEdit")->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Edit("timeoutEdit")->hasFocus(); }, 2000));
    EXPECT_FALSE(again.HasUnsavedChanges());
    QTest::keyClick(Edit("timeoutEdit"), Qt::Key_Tab);
    // 30 is the default from the settings, so leaving the field did not alter the value and only
    // the changed flag moved.
    EXPECT_EQ(Edit("timeoutEdit")->text(), "30");
    EXPECT_TRUE(again.HasUnsavedChanges());
}

TEST_F(SettingsDialogTest, FolderGetsItsSeparatorWhenItLosesTheFocus) {
    // A separator is added only where one is missing: "/" alone is complete, and an empty text
    // stays empty, since a lone separator would mean the root of the file system.
    const struct {
        std::string typed;
        std::string after;
    } cases[] = {
        {"/srv/scans", "/srv/scans/"},
        {"/srv/scans/", "/srv/scans/"},
        {"", ""},
        {"relative", "relative/"},
        {"/", "/"},
    };
    SettingsDialog& dialog = Open();
    ASSERT_TRUE(Activate(&dialog));
    QLineEdit* folder = Edit("databaseFolderEdit");
    for (const auto& c : cases) {
        folder->setFocus();
        ASSERT_TRUE(QTest::qWaitFor([&] { return folder->hasFocus(); }, 2000));
        folder->setText(QString::fromStdString(c.typed));
        QTest::keyClick(folder, Qt::Key_Tab);
        EXPECT_EQ(folder->text().toStdString(), c.after) << "typed '" << c.typed << "'";
    }
}

// Drops are simulated with the events the window system would deliver.
bool Drop(QWidget* target, const QList<QUrl>& urls) {
    // The drop is sent even when the drag was refused, so the drop handler is tested on its own
    // and must turn down unsuitable data too. The return value tells whether the drag was
    // accepted; what the drop did shows in the folder field. Both events point to data, which must
    // outlive them.
    QMimeData data;
    data.setUrls(urls);
    const QPointF at(target->width() / 2.0, target->height() / 2.0);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    return enter.isAccepted();
}

TEST_F(SettingsDialogTest, DroppedFolderIsTakenAndAnythingElseIsNot) {
    const test::TempFolder files;
    const std::string dropped = (files.Path() / "dropped").string();
    std::filesystem::create_directories(dropped);
    const std::string file = files.Write("report.txt", "x");
    const QUrl folderUrl = QUrl::fromLocalFile(QString::fromStdString(dropped));
    const QUrl folderSlashUrl = QUrl::fromLocalFile(QString::fromStdString(dropped + "/"));
    const QUrl fileUrl = QUrl::fromLocalFile(QString::fromStdString(file));
    const QUrl missingUrl = QUrl::fromLocalFile(QString::fromStdString(dropped + "-gone"));
    const QUrl remoteUrl(QStringLiteral("https://example.invalid/scans/"));
    // The first address decides alone: a folder followed by a file is taken, a file followed by a
    // folder is not.
    const struct {
        const char* why;
        QList<QUrl> urls;
        bool taken;
    } cases[] = {
        {"a folder", {folderUrl}, true},
        {"a folder named with its separator", {folderSlashUrl}, true},
        {"the first of a folder and a file", {folderUrl, fileUrl}, true},
        {"a file", {fileUrl}, false},
        {"a file before a folder", {fileUrl, folderUrl}, false},
        {"a missing folder", {missingUrl}, false},
        {"a remote address", {remoteUrl}, false},
    };
    for (const auto& c : cases) {
        SettingsDialog& dialog = Open();
        const bool accepted = Drop(&dialog, c.urls);
        EXPECT_EQ(accepted, c.taken) << c.why << ": the drag is offered only for a folder";
        // An accepted folder arrives with exactly one separator at its end, whether or not the
        // dropped address had one.
        EXPECT_EQ(Edit("databaseFolderEdit")->text().toStdString(),
                  c.taken ? dropped + "/" : folder_)
            << c.why;
        EXPECT_EQ(dialog.HasUnsavedChanges(), c.taken) << c.why;
        dialog.done(QDialog::Rejected);
    }
    // A drop on a field reaches the dialog too.
    Open();
    // The field does not accept drops itself, so Qt passes the events up to the dialog.
    Drop(Edit("databaseFolderEdit"), {folderUrl});
    EXPECT_EQ(Edit("databaseFolderEdit")->text().toStdString(), dropped + "/");
}

TEST_F(SettingsDialogTest, BrowsePutsTheChosenFolderWithItsSeparator) {
    const test::TempFolder files;
    const std::string chosen = (files.Path() / "picked").string();
    std::filesystem::create_directories(chosen);
    for (const bool choose : {false, true}) {
        SettingsDialog& dialog = Open();
        bool sawPicker = false;
        int attempts = 0;
        // Click does not return while the picker is open, so a timer works the picker from within
        // its event loop. Each tick looks for the active modal dialog and does nothing until there
        // is one.
        QTimer poll;
        poll.setInterval(50);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* picker = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (picker == nullptr) {
                return;
            }
            if (!sawPicker) {
                sawPicker = true;
                EXPECT_EQ(picker->windowTitle(), "Select the Database Folder Location");
                EXPECT_EQ(picker->fileMode(), QFileDialog::Directory);
            }
            // The first pass cancels at once. The second tries for up to 100 ticks of 50
            // milliseconds, about five seconds, and then gives up, so that a picker that does not
            // close fails the test instead of hanging it.
            if (!choose || ++attempts > 100) {
                picker->reject();
                return;
            }
            auto* nameField = picker->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_NE(nameField, nullptr);
            nameField->setText(QString::fromStdString(chosen));
            // Called by name because accept is protected in QFileDialog, and queued so that it
            // runs after this callback has returned. A later tick may repeat both steps if the
            // picker is still open.
            QMetaObject::invokeMethod(picker, "accept", Qt::QueuedConnection);
        });
        poll.start();
        Click("browseButton");
        poll.stop();
        ASSERT_TRUE(sawPicker);
        EXPECT_EQ(Edit("databaseFolderEdit")->text().toStdString(),
                  choose ? chosen + "/" : folder_);
        EXPECT_EQ(dialog.HasUnsavedChanges(), choose);
        dialog.done(QDialog::Rejected);
    }
}

// ---- Save -----------------------------------------------------------------------------------

// Each refusal shows its message and leaves the dialog open with nothing stored.
TEST_F(SettingsDialogTest, SaveRefusesInputWithItsMessage) {
    // The order of the checks is the point of the mixed rows: thread count, then an existing
    // folder if storing is on, then mailing without storing, then empty mail fields. With 300
    // threads, a missing folder and an empty server, only the thread message appears.
    struct Input {
        const char* why;
        const char* threads;
        bool database;
        std::string folder;
        bool email;
        const char* emptyField;  // an e-mail field left empty, or nullptr
        const char* message;
    };
    const std::string missing = folder_ + "gone/";
    const Input cases[] = {
        {"201 threads", "201", true, folder_, false, nullptr, kTooManyThreads},
        {"threads before the folder", "300", true, missing, true, "smtpServerEdit",
         kTooManyThreads},
        {"missing folder", "50", true, missing, false, nullptr, kMissingFolder},
        {"missing folder before the e-mail fields", "50", true, missing, true, "smtpPortEdit",
         kMissingFolder},
        {"e-mail without storing, all fields filled", "50", false, folder_, true, nullptr,
         kEmailWithoutDatabase},
        {"e-mail without storing beats an empty field", "50", false, missing, true,
         "emailLoginEdit", kEmailWithoutDatabase},
        {"empty server", "50", true, folder_, true, "smtpServerEdit", kEmptyEmailField},
        {"empty port", "50", true, folder_, true, "smtpPortEdit", kEmptyEmailField},
        {"empty login", "50", true, folder_, true, "emailLoginEdit", kEmptyEmailField},
        {"empty password", "50", true, folder_, true, "passwordEdit", kEmptyEmailField},
        {"empty sender", "50", true, folder_, true, "emailFromEdit", kEmptyEmailField},
        {"empty recipient", "50", true, folder_, true, "emailSendtoEdit", kEmptyEmailField},
    };
    const auto rowsBefore = Rows();
    for (const Input& c : cases) {
        MessageBoxWatcher boxes;
        SettingsDialog& dialog = Open();
        ASSERT_TRUE(Activate(&dialog));
        Edit("threadCountEdit")->setText(c.threads);
        if (Check("databaseCheck")->isChecked() != c.database) {
            QTest::mouseClick(Check("databaseCheck"), Qt::LeftButton);
        }
        Edit("databaseFolderEdit")->setText(QString::fromStdString(c.folder));
        if (Check("emailCheck")->isChecked() != c.email) {
            QTest::mouseClick(Check("emailCheck"), Qt::LeftButton);
        }
        if (c.emptyField != nullptr) {
            Edit(c.emptyField)->clear();
        }
        Click("saveButton");
        // One box exactly: the first refusal ends the save, and no second message may follow.
        ASSERT_EQ(boxes.SeenBoxes().size(), 1u) << c.why;
        EXPECT_EQ(boxes.SeenBoxes()[0].text.toStdString(), c.message) << c.why;
        EXPECT_EQ(boxes.SeenBoxes()[0].caption, kCaption) << c.why;
        EXPECT_EQ(boxes.SeenBoxes()[0].icon, QMessageBox::Warning) << c.why;
        EXPECT_TRUE(dialog.isVisible()) << c.why << ": the dialog stays open";
        // Turning one side into a std::string compares characters; two plain pointers would be
        // compared by address.
        if (c.message == std::string(kTooManyThreads)) {
            // The window's focus field; the window itself is active again only once a window
            // manager hands it back.
            EXPECT_EQ(dialog.focusWidget(), Edit("threadCountEdit"))
                << c.why << ": the focus goes back to the thread count";
        }
        EXPECT_EQ(Rows(), rowsBefore) << c.why << ": nothing stored";
        EXPECT_EQ(settings_.ThreadCount, 50) << c.why;
        EXPECT_EQ(settings_.DatabaseFolderPath, folder_) << c.why;
        dialog.done(QDialog::Rejected);
    }
}

TEST_F(SettingsDialogTest, SaveStoresEveryChangedValueAndUpdatesTheScanStore) {
    const std::string newFolder = home_.Path().string() + "/other/";
    std::filesystem::create_directories(newFolder);
    // Read before the save, because changing the folder must not move the scan that is current.
    const std::string currentScan = store_.CurrentScanDatabasePath();
    MessageBoxWatcher boxes;
    SettingsDialog& dialog = Open();
    QTest::mouseClick(Check("findHostNameCheck"), Qt::LeftButton);  // 1 -> 0
    QTest::mouseClick(Check("pingCheck"), Qt::LeftButton);          // 0 -> 1
    Edit("timeoutEdit")->setText("45");
    Edit("threadCountEdit")->setText("120");
    Edit("databaseFolderEdit")->setText(QString::fromStdString(newFolder));
    QTest::mouseClick(Check("emailCheck"), Qt::LeftButton);  // 0 -> 1
    Edit("smtpPortEdit")->setText("587");
    Edit("smtpServerEdit")->setText("mail.lab.test");
    // The apostrophe would end an SQL string early if the value were pasted into the statement, so
    // it must come back from the row unchanged.
    Edit("emailLoginEdit")->setText("o'brien@lab.test");
    Edit("passwordEdit")->setText("N3w pass\"word");
    Edit("emailFromEdit")->setText("from@lab.test");
    Edit("emailSendtoEdit")->setText("to@lab.test");
    ASSERT_TRUE(dialog.HasUnsavedChanges());
    Click("saveButton");

    ASSERT_EQ(boxes.SeenBoxes().size(), 1u);
    EXPECT_EQ(boxes.SeenBoxes()[0].text, kSaved);
    EXPECT_EQ(boxes.SeenBoxes()[0].caption, kCaption);
    EXPECT_EQ(boxes.SeenBoxes()[0].icon, QMessageBox::Information);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_FALSE(dialog.HasUnsavedChanges());

    const auto rows = Rows();
    EXPECT_EQ(rows.at("FindHostName").intValue, 0);
    EXPECT_EQ(rows.at("PerformHostDetection").intValue, 1);
    EXPECT_EQ(rows.at("HostDetectionTimeout").intValue, 45);
    EXPECT_EQ(rows.at("ThreadCount").intValue, 120);
    EXPECT_EQ(rows.at("IsDatabaseEnabled").intValue, 1);
    EXPECT_EQ(rows.at("DatabaseFolderPath").text, newFolder);
    EXPECT_EQ(rows.at("IsEmailEnabled").intValue, 1);
    EXPECT_EQ(rows.at("EmailPort").intValue, 587);
    EXPECT_EQ(rows.at("EmailServer").text, "mail.lab.test");
    EXPECT_EQ(rows.at("EmailLogin").text, "o'brien@lab.test");
    EXPECT_EQ(rows.at("EmailFrom").text, "from@lab.test");
    EXPECT_EQ(rows.at("EmailSendto").text, "to@lab.test");
    // An encrypted password fills whole blocks of 16 bytes, whatever its own length.
    EXPECT_EQ(rows.at("EmailPassword").blob.size() % 16, 0u);
    EXPECT_EQ(StoredPassword(rows.at("EmailPassword")), "N3w pass\"word");
    EXPECT_EQ(rows.at("EmailPassword").text, "") << "the password is never stored in clear";

    EXPECT_EQ(settings_.FindHostName, 0);
    EXPECT_EQ(settings_.PerformHostDetection, 1);
    EXPECT_EQ(settings_.HostDetectionTimeout, 45);
    EXPECT_EQ(settings_.ThreadCount, 120);
    EXPECT_EQ(settings_.DatabaseFolderPath, newFolder);
    EXPECT_EQ(settings_.IsEmailEnabled, 1);
    EXPECT_EQ(settings_.EmailPort, 587);
    EXPECT_EQ(settings_.EmailLogin, "o'brien@lab.test");
    EXPECT_EQ(settings_.EmailPassword, "N3w pass\"word");

    EXPECT_EQ(store_.StoringFlag(), 1);
    EXPECT_EQ(store_.DatabaseFolder(), newFolder);
    EXPECT_EQ(store_.CurrentScanDatabasePath(), currentScan) << "the last scan stays reachable";

    // A fresh load reads the same values back.
    ScanSettings reloaded;
    // A separate settings object, set up with a different last argument, still finds the same
    // file, so what it reads can come only from disk.
    SetDefaultSettings(reloaded, network_, "other");
    ASSERT_TRUE(LoadSettings(reloaded, network_, loadRoutes_));
    EXPECT_EQ(reloaded.EmailPassword, "N3w pass\"word");
    EXPECT_EQ(reloaded.DatabaseFolderPath, newFolder);
    EXPECT_EQ(reloaded.HostDetectionTimeout, 45);
}

TEST_F(SettingsDialogTest, SwitchingStoringOffStoresATypedFolderThatDoesNotExist) {
    // The folder is checked for existence only while storing is on. The click switches storing off
    // first, so the path is stored and handed to the scan store although nothing is there.
    const std::string missing = "/nonexistent/ordalis/scans/";
    MessageBoxWatcher boxes;
    SettingsDialog& dialog = Open();
    QTest::mouseClick(Check("databaseCheck"), Qt::LeftButton);
    Edit("databaseFolderEdit")->setText(QString::fromStdString(missing));
    Click("saveButton");
    ASSERT_EQ(boxes.SeenBoxes().size(), 1u);
    EXPECT_EQ(boxes.SeenBoxes()[0].text, kSaved);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(Rows().at("IsDatabaseEnabled").intValue, 0);
    EXPECT_EQ(Rows().at("DatabaseFolderPath").text, missing);
    EXPECT_EQ(store_.StoringFlag(), 0);
    EXPECT_EQ(store_.DatabaseFolder(), missing);
}

// Only values that differ from the settings are written: rows changed behind the dialog's back
// keep what they hold unless their field was changed.
TEST_F(SettingsDialogTest, SaveWritesOnlyChangedValues) {
    {
        // The inner block closes this connection before the dialog saves. File and memory now
        // differ on purpose: the file says 77 threads, memory and field say 50, and since field
        // and memory agree the row is not written.
        SettingsFile file(settings_.settingsFilePath);
        ASSERT_TRUE(file.Execute("UPDATE Settings SET ValueInt=77 WHERE Name='ThreadCount'"));
        ASSERT_TRUE(file.Execute("UPDATE Settings SET ValueInt=99 WHERE Name='EmailPort'"));
        for (const char* key :
             {"EmailServer", "EmailLogin", "EmailFrom", "EmailSendto", "DatabaseFolderPath"}) {
            ASSERT_TRUE(file.Execute(std::string("UPDATE Settings SET ValueString='untouched' "
                                                 "WHERE Name='") +
                                     key + "'"));
        }
    }
    const auto before = Rows();
    MessageBoxWatcher boxes;
    SettingsDialog& dialog = Open();
    // setText works although pinging is off and the field is disabled, and the changed timeout is
    // stored all the same.
    Edit("timeoutEdit")->setText("45");
    Click("saveButton");
    ASSERT_EQ(boxes.SeenBoxes().size(), 1u);
    EXPECT_EQ(boxes.SeenBoxes()[0].text, kSaved);
    EXPECT_FALSE(dialog.isVisible());

    auto after = Rows();
    EXPECT_EQ(after.at("HostDetectionTimeout").intValue, 45) << "the changed value is stored";
    // The one expected difference is evened out, so that comparing the two maps covers all other
    // rows at once.
    after.at("HostDetectionTimeout") = before.at("HostDetectionTimeout");
    EXPECT_EQ(after, before) << "no other row was written";
    EXPECT_EQ(StoredPassword(after.at("EmailPassword")), "Secret-1");
}

// A store that fails part of the way: the values before it stay stored, the rest keep their
// old stored and in-memory values, and the dialog closes after the failure message.
TEST_F(SettingsDialogTest, FailedStoreKeepsWhatWasStoredBeforeIt) {
    const std::string newFolder = home_.Path().string() + "/other/";
    std::filesystem::create_directories(newFolder);
    const struct {
        const char* why;
        const char* refusedKey;
        // The values are written in the order host name, thread count, folder, server, password.
        // The refused one and those after it stay old. folderStored stands for the thread count
        // too: refusing the thread count keeps both old, and the other cases store both.
        bool findHostNameStored, folderStored, serverStored, passwordStored;
    } cases[] = {
        {"thread count refused", "ThreadCount", true, false, false, false},
        {"server refused", "EmailServer", true, true, false, false},
        {"password refused", "EmailPassword", true, true, true, false},
    };
    for (const auto& c : cases) {
        // The trigger and the values stored by the previous case live in the file, so each case
        // needs a new one, and the scan store is put back to match.
        ASSERT_NO_FATAL_FAILURE(MakeSettingsFile());
        store_.InitScanStore(1, folder_);
        {
            SettingsFile file(settings_.settingsFilePath);
            // Makes SQLite refuse updates of this one row, while the statements before it go
            // through. This imitates a save that fails halfway.
            ASSERT_TRUE(file.Execute(std::string("CREATE TRIGGER refuse BEFORE UPDATE ON Settings "
                                                 "WHEN NEW.Name='") +
                                     c.refusedKey + "' BEGIN SELECT RAISE(ABORT, 'refused'); END"));
        }
        MessageBoxWatcher boxes;
        SettingsDialog& dialog = Open();
        QTest::mouseClick(Check("findHostNameCheck"), Qt::LeftButton);
        Edit("threadCountEdit")->setText("120");
        Edit("databaseFolderEdit")->setText(QString::fromStdString(newFolder));
        Edit("smtpServerEdit")->setText("mail.lab.test");
        Edit("passwordEdit")->setText("Changed-2");
        Click("saveButton");
        ASSERT_EQ(boxes.SeenBoxes().size(), 1u) << c.why;
        EXPECT_EQ(boxes.SeenBoxes()[0].text, kSaveFailed) << c.why;
        EXPECT_EQ(boxes.SeenBoxes()[0].icon, QMessageBox::Warning) << c.why;
        EXPECT_FALSE(dialog.isVisible()) << c.why << ": closed after the failure";
        // Closes as Accepted although not all was stored; the flag for unsaved changes is what
        // tells this outcome from a complete save.
        EXPECT_EQ(dialog.result(), QDialog::Accepted) << c.why;
        EXPECT_TRUE(dialog.HasUnsavedChanges()) << c.why;

        const auto rows = Rows();
        EXPECT_EQ(rows.at("FindHostName").intValue, c.findHostNameStored ? 0 : 1) << c.why;
        EXPECT_EQ(settings_.FindHostName, c.findHostNameStored ? 0 : 1) << c.why;
        EXPECT_EQ(rows.at("ThreadCount").intValue, c.folderStored ? 120 : 50) << c.why;
        EXPECT_EQ(settings_.ThreadCount, c.folderStored ? 120 : 50) << c.why;
        const std::string folder = c.folderStored ? newFolder : folder_;
        EXPECT_EQ(rows.at("DatabaseFolderPath").text, folder) << c.why;
        EXPECT_EQ(settings_.DatabaseFolderPath, folder) << c.why;
        EXPECT_EQ(store_.DatabaseFolder(), folder) << c.why << ": the store follows the file";
        const std::string server = c.serverStored ? "mail.lab.test" : "smtp.example.test";
        EXPECT_EQ(rows.at("EmailServer").text, server) << c.why;
        EXPECT_EQ(settings_.EmailServer, server) << c.why;
        EXPECT_EQ(StoredPassword(rows.at("EmailPassword")), "Secret-1") << c.why;
        EXPECT_EQ(settings_.EmailPassword, "Secret-1") << c.why;
        dialog_.reset();
    }
}

TEST_F(SettingsDialogTest, SaveReportsASettingsFileInUseAsAFailure) {
    SettingsFile holder(settings_.settingsFilePath);
    // Holds the file's lock through a second connection, so writes by the dialog fail. The dialog
    // opens normally because it fills its fields from memory.
    ASSERT_TRUE(holder.Execute("BEGIN EXCLUSIVE"));
    MessageBoxWatcher boxes;
    SettingsDialog& dialog = Open();
    Edit("threadCountEdit")->setText("120");
    Click("saveButton");
    ASSERT_EQ(boxes.SeenBoxes().size(), 1u);
    EXPECT_EQ(boxes.SeenBoxes()[0].text, kSaveFailed);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(settings_.ThreadCount, 50) << "memory keeps the value that was not stored";
    ASSERT_TRUE(holder.Execute("ROLLBACK"));
}

// A settings file that is gone, or that cannot be opened, stops the save and keeps the dialog.
TEST_F(SettingsDialogTest, SaveStopsWhenTheSettingsFileCannotBeOpened) {
    const std::string path = settings_.settingsFilePath;
    for (const bool present : {false, true}) {
        // The first pass leaves nothing at the path and expects kNotFound; the second puts
        // something there that SQLite cannot open and expects kCannotOpen.
        std::filesystem::remove(path);
        int socketFd = -1;
        if (present) {
            // A socket where the file was: it exists, and no database opens on it.
            socketFd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            sockaddr_un address{};
            address.sun_family = AF_UNIX;
            // sun_path has a small fixed size, and the path has to fit together with its
            // terminating zero, which the copy of size() + 1 bytes includes.
            ASSERT_LT(path.size(), sizeof(address.sun_path));
            std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
            ASSERT_EQ(bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
            ASSERT_TRUE(FileExists(path));
        }
        MessageBoxWatcher boxes;
        SettingsDialog& dialog = Open();
        Edit("threadCountEdit")->setText("120");
        Click("saveButton");
        ASSERT_EQ(boxes.SeenBoxes().size(), 1u) << present;
        EXPECT_EQ(boxes.SeenBoxes()[0].text, present ? kCannotOpen : kNotFound);
        EXPECT_EQ(boxes.SeenBoxes()[0].icon, QMessageBox::Warning);
        EXPECT_TRUE(dialog.isVisible()) << "the dialog stays open";
        EXPECT_EQ(settings_.ThreadCount, 50);
        dialog.done(QDialog::Rejected);
        if (socketFd >= 0) {
            close(socketFd);
        }
    }
}

// A good file read at start, then replaced by a link to another file before Save: the link is
// not written through.
TEST_F(SettingsDialogTest, SaveNeverWritesThroughALink) {
    const std::string path = settings_.settingsFilePath;
    // Captures the fixture, so the field is looked up when the lambda runs and belongs to the
    // dialog opened last.
    const auto TypeThreadsAndSave = [this] {
        QLineEdit* threads = Edit("threadCountEdit");
        threads->setFocus();
        QTest::keyClick(threads, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(threads, "120");
        Click("saveButton");
    };
    std::filesystem::remove(path);
    ASSERT_NO_FATAL_FAILURE(MakeSettingsFile());
    const std::string target = home_.Path().string() + "/elsewhere.db";
    // The real file moves away and a link with the old name points to it. Opened through the link
    // it would be a valid settings file, so only a check for the link itself can stop the save.
    std::filesystem::rename(path, target);
    const std::string targetBytes = test::ReadFile(target);
    std::filesystem::create_symlink(target, path);
    MessageBoxWatcher boxes;
    SettingsDialog& dialog = Open();
    TypeThreadsAndSave();
    ASSERT_EQ(boxes.SeenBoxes().size(), 1u);
    EXPECT_EQ(boxes.SeenBoxes()[0].text, kCannotOpen);
    EXPECT_EQ(test::ReadFile(target), targetBytes) << "the link's target is not written";
    dialog.done(QDialog::Rejected);
}

TEST_F(SettingsDialogTest, EnterSavesAndExecReturnsAccepted) {
    MessageBoxWatcher boxes;
    dialog_ = std::make_unique<SettingsDialog>(settings_, store_, routes_);
    // exec() does not return until the dialog closes, so the input is queued beforehand and runs
    // inside its event loop. Both timers are tied to the dialog and end with it.
    QTimer::singleShot(0, dialog_.get(), [this] {
        ASSERT_TRUE(Activate(dialog_.get()));
        Edit("threadCountEdit")->setFocus();
        Edit("threadCountEdit")->setText("64");
        QTest::keyClick(Edit("threadCountEdit"), Qt::Key_Return);
    });
    // A way out after 20 seconds: if Enter does not save, the dialog closes as Rejected and the
    // test fails instead of hanging.
    QTimer::singleShot(20000, dialog_.get(), [this] { dialog_->done(QDialog::Rejected); });
    EXPECT_EQ(dialog_->exec(), QDialog::Accepted);
    EXPECT_TRUE(boxes.Saw(kSaved));
    EXPECT_EQ(Rows().at("ThreadCount").intValue, 64);
}

// ---- Number fields and the folder ------------------------------------------------------------

// The number fields take digits only, typed or pasted; anything else leaves them as they were.
TEST_F(SettingsDialogTest, NumberFieldsTakeDigitsOnly) {
    settings_.PerformHostDetection = 1;
    settings_.IsEmailEnabled = 1;
    // Both switches are stored as well, so that file and memory agree; switched on, they enable
    // the timeout and port fields.
    Persist();
    SettingsDialog& dialog = Open();
    ASSERT_TRUE(Activate(&dialog));
    // Typed characters are judged one at a time: "0x1F" keeps 0 and 1 and loses x and F, and " 4
    // 2" keeps 4 and 2.
    const struct {
        const char* typed;
        const char* shown;
    } cases[] = {
        {"abc", ""},    {"12abc", "12"}, {"-5", "5"},    {"+7", "7"},
        {" 4 2", "42"}, {"1.5", "15"},   {"0x1F", "01"},
    };
    for (const char* field : {"timeoutEdit", "threadCountEdit", "smtpPortEdit"}) {
        for (const auto& c : cases) {
            Type(field, QString::fromUtf8(c.typed));
            EXPECT_EQ(Edit(field)->text().toStdString(), c.shown)
                << field << " typed '" << c.typed << "'";
        }
        // A digit of another script, as a keyboard layout would send it.
        Type(field, QString());
        // Unicode counts U+0663 as a digit, so a check by character class would let it through;
        // only 0 to 9 are wanted.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(QChar(0x0663)));
        QApplication::sendEvent(Edit(field), &press);
        EXPECT_EQ(Edit(field)->text().toStdString(), "") << field << ": an Arabic-Indic three";
        Type(field, "12");
        // Pasting is judged as a whole, unlike typing: "3x" changes nothing, and not even its 3
        // arrives.
        QApplication::clipboard()->setText(QStringLiteral("3x"));
        QTest::keyClick(Edit(field), Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(Edit(field)->text().toStdString(), "12")
            << field << ": a paste with a letter is refused";
        QApplication::clipboard()->setText(QStringLiteral("34"));
        // The cursor stands after the typed 12, so the pasted 34 gives 1234.
        QTest::keyClick(Edit(field), Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(Edit(field)->text().toStdString(), "1234") << field << ": digits are pasted";
    }
}

// A number outside its field's range is refused at Save with the field's name and range; the
// focus goes to the field and nothing is stored.
TEST_F(SettingsDialogTest, SaveRefusesNumbersOutsideTheirRangesNamingTheField) {
    settings_.PerformHostDetection = 1;
    settings_.IsEmailEnabled = 1;
    Persist();
    // Letters do not get past the validators, so "abc" and "smtp" leave the fields empty. An empty
    // thread count is a range error, but an empty port with mailing on is reported as an empty
    // mail field. "0201" is read as 201 and reported as too many.
    const struct {
        const char* why;
        const char* field;
        const char* typed;
        const char* message;
    } cases[] = {
        {"no thread count", "threadCountEdit", "", kThreadRange},
        {"0 threads", "threadCountEdit", "0", kThreadRange},
        {"letters for threads", "threadCountEdit", "abc", kThreadRange},
        {"201 threads", "threadCountEdit", "201", kTooManyThreads},
        {"ten digits of threads", "threadCountEdit", "9999999999", kTooManyThreads},
        {"0201 threads", "threadCountEdit", "0201", kTooManyThreads},
        {"0000 threads", "threadCountEdit", "0000", kThreadRange},
        {"timeout beyond 32 bits", "timeoutEdit", "2147483648", kTimeoutRange},
        {"port 0", "smtpPortEdit", "0", kPortRange},
        {"port 65536", "smtpPortEdit", "65536", kPortRange},
        {"letters for the port", "smtpPortEdit", "smtp", kEmptyEmailField},
    };
    const auto rowsBefore = Rows();
    for (const auto& c : cases) {
        MessageBoxWatcher boxes;
        SettingsDialog& dialog = Open();
        ASSERT_TRUE(Activate(&dialog));
        Type(c.field, QString::fromLatin1(c.typed));
        Click("saveButton");
        ASSERT_EQ(boxes.SeenBoxes().size(), 1u) << c.why;
        EXPECT_EQ(boxes.SeenBoxes()[0].text.toStdString(), c.message) << c.why;
        EXPECT_EQ(boxes.SeenBoxes()[0].icon, QMessageBox::Warning) << c.why;
        EXPECT_TRUE(dialog.isVisible()) << c.why;
        // The message about empty mail fields names no single field, so no focus is expected for
        // it. The std::string makes this a comparison of characters.
        if (c.message != std::string(kEmptyEmailField)) {
            EXPECT_EQ(dialog.focusWidget(), Edit(c.field)) << c.why;
        }
        EXPECT_EQ(Rows(), rowsBefore) << c.why << ": nothing stored";
        dialog.done(QDialog::Rejected);
    }
}

TEST_F(SettingsDialogTest, SaveStoresNumbersWithinTheirRanges) {
    settings_.PerformHostDetection = 1;
    settings_.IsEmailEnabled = 1;
    Persist();
    // The cases build on each other, because settings_ and the file keep what the last save
    // stored: the thread count goes 1, 200, 120, and the checks after the loop see the last value
    // of each field.
    const struct {
        const char* field;
        const char* key;
        const char* typed;
        std::int32_t stored;
    } cases[] = {
        {"threadCountEdit", "ThreadCount", "1", 1},
        {"threadCountEdit", "ThreadCount", "200", 200},
        {"threadCountEdit", "ThreadCount", "0120", 120},
        {"timeoutEdit", "HostDetectionTimeout", "10", 10},
        {"timeoutEdit", "HostDetectionTimeout", "2147483647", 2147483647},
        {"smtpPortEdit", "EmailPort", "1", 1},
        {"smtpPortEdit", "EmailPort", "65535", 65535},
    };
    for (const auto& c : cases) {
        MessageBoxWatcher boxes;
        SettingsDialog& dialog = Open();
        ASSERT_TRUE(Activate(&dialog));
        Type(c.field, QString::fromLatin1(c.typed));
        Click("saveButton");
        ASSERT_EQ(boxes.SeenBoxes().size(), 1u) << c.typed;
        EXPECT_EQ(boxes.SeenBoxes()[0].text, kSaved) << c.typed;
        EXPECT_FALSE(dialog.isVisible()) << c.typed;
        EXPECT_EQ(Rows().at(c.key).intValue, c.stored) << c.typed;
    }
    EXPECT_EQ(settings_.ThreadCount, 120);
    EXPECT_EQ(settings_.HostDetectionTimeout, 2147483647);
    EXPECT_EQ(settings_.EmailPort, 65535);
}

// An emptied folder stays empty and Save refuses it, whether storing is on or off: it is never
// stored as the file-system root.
TEST_F(SettingsDialogTest, AnEmptyDatabaseFolderIsRefused) {
    const auto rowsBefore = Rows();
    // Refused with storing off as well, where a folder that merely does not exist would be
    // accepted.
    for (const bool storing : {true, false}) {
        MessageBoxWatcher boxes;
        SettingsDialog& dialog = Open();
        ASSERT_TRUE(Activate(&dialog));
        Type("databaseFolderEdit", QString());
        QTest::keyClick(Edit("databaseFolderEdit"), Qt::Key_Tab);
        EXPECT_EQ(Edit("databaseFolderEdit")->text(), "") << "no separator is added to nothing";
        // Switched only after the typing, because with storing off the folder field is disabled
        // and would take no keys.
        SetChecked("databaseCheck", storing);
        Click("saveButton");
        ASSERT_EQ(boxes.SeenBoxes().size(), 1u) << storing;
        EXPECT_EQ(boxes.SeenBoxes()[0].text.toStdString(), kEmptyFolder) << storing;
        EXPECT_EQ(boxes.SeenBoxes()[0].icon, QMessageBox::Warning) << storing;
        EXPECT_TRUE(dialog.isVisible()) << storing;
        EXPECT_EQ(Rows(), rowsBefore) << storing;
        EXPECT_EQ(settings_.DatabaseFolderPath, folder_) << storing;
        EXPECT_EQ(store_.DatabaseFolder(), folder_) << storing;
        dialog.done(QDialog::Rejected);
    }
}

// Texts, the folder and the password are compared exactly: a change of letter case alone is
// stored, and a new dialog and a fresh load read it back.
TEST_F(SettingsDialogTest, AChangeOfLetterCaseIsStored) {
    // Differs from folder_ only in the capital S, and must exist because storing stays on.
    const std::string upperFolder = home_.Path().string() + "/Scans/";
    std::filesystem::create_directories(upperFolder);
    settings_.IsEmailEnabled = 1;
    Persist();
    // A null typed text stands for the upper-case folder, whose path is known only at run time;
    // textOf puts it in.
    const struct {
        const char* edit;
        const char* typed;
    } typed[] = {
        {"databaseFolderEdit", nullptr},           {"passwordEdit", "secret-1"},
        {"smtpServerEdit", "SMTP.example.test"},   {"emailLoginEdit", "Relay@example.test"},
        {"emailFromEdit", "Scanner@example.test"}, {"emailSendtoEdit", "ADMIN@example.test"},
    };
    const auto textOf = [&](const char* value) {
        return value != nullptr ? QString::fromLatin1(value) : QString::fromStdString(upperFolder);
    };
    MessageBoxWatcher boxes;
    SettingsDialog& dialog = Open();
    ASSERT_TRUE(Activate(&dialog));
    for (const auto& t : typed) {
        Type(t.edit, textOf(t.typed));
    }
    Click("saveButton");
    ASSERT_EQ(boxes.SeenBoxes().size(), 1u);
    EXPECT_EQ(boxes.SeenBoxes()[0].text, kSaved);
    EXPECT_FALSE(dialog.isVisible());

    const auto rows = Rows();
    EXPECT_EQ(rows.at("DatabaseFolderPath").text, upperFolder);
    EXPECT_EQ(StoredPassword(rows.at("EmailPassword")), "secret-1");
    EXPECT_EQ(rows.at("EmailServer").text, "SMTP.example.test");
    EXPECT_EQ(rows.at("EmailLogin").text, "Relay@example.test");
    EXPECT_EQ(rows.at("EmailFrom").text, "Scanner@example.test");
    EXPECT_EQ(rows.at("EmailSendto").text, "ADMIN@example.test");
    EXPECT_EQ(settings_.EmailPassword, "secret-1");
    EXPECT_EQ(store_.DatabaseFolder(), upperFolder);

    Open();
    for (const auto& t : typed) {
        EXPECT_EQ(Edit(t.edit)->text(), textOf(t.typed)) << t.edit;
    }
    ScanSettings reloaded;
    SetDefaultSettings(reloaded, network_, "other");
    ASSERT_TRUE(LoadSettings(reloaded, network_, loadRoutes_));
    EXPECT_EQ(reloaded.EmailPassword, "secret-1");
    EXPECT_EQ(reloaded.DatabaseFolderPath, upperFolder);
    EXPECT_EQ(reloaded.EmailServer, "SMTP.example.test");
}

// On a first start the e-mail fields are empty, with the examples as placeholder texts; switching
// mailing on fills nothing in, and what is typed is stored.
TEST_F(SettingsDialogTest, EmailFieldsStartEmptyWithExamplesAsPlaceholders) {
    // Removing the file and loading again gives the state of a first start, which overwrites the
    // known mail values SetUp had put in memory.
    std::filesystem::remove(settings_.settingsFilePath);
    SetDefaultSettings(settings_, network_, "workstation");
    ASSERT_TRUE(LoadSettings(settings_, network_, loadRoutes_));
    const struct {
        const char* edit;
        const char* example;
        const char* typed;
    } fields[] = {
        {"smtpServerEdit", build::kDefaultEmailServer, "mail.lab.test"},
        {"emailLoginEdit", build::kDefaultMailbox, "me@lab.test"},
        {"emailFromEdit", build::kDefaultMailbox, "scanner@lab.test"},
        {"emailSendtoEdit", build::kDefaultMailbox, "admin@lab.test"},
    };
    MessageBoxWatcher boxes;
    SettingsDialog& dialog = Open();
    ASSERT_TRUE(Activate(&dialog));
    SetChecked("emailCheck", true);
    for (const auto& f : fields) {
        EXPECT_EQ(Edit(f.edit)->text(), "") << f.edit;
        EXPECT_EQ(Edit(f.edit)->placeholderText(), f.example) << f.edit;
    }
    EXPECT_EQ(Edit("passwordEdit")->text(), "");
    // The folder and password are filled first, so the refusal that follows can come only from the
    // four fields that show an example.
    Type("databaseFolderEdit", QString::fromStdString(folder_));
    Type("passwordEdit", "pw");
    Click("saveButton");
    ASSERT_EQ(boxes.SeenBoxes().size(), 1u);
    EXPECT_EQ(boxes.SeenBoxes()[0].text, kEmptyEmailField) << "an example is no value";
    for (const auto& f : fields) {
        Type(f.edit, QString::fromLatin1(f.typed));
    }
    Click("saveButton");
    ASSERT_EQ(boxes.SeenBoxes().size(), 2u);
    EXPECT_EQ(boxes.SeenBoxes()[1].text, kSaved);
    const auto rows = Rows();
    for (const auto& f : fields) {
        // The dialog is closed but still exists, so its fields can be read after the save.
        EXPECT_EQ(Edit(f.edit)->text(), f.typed) << f.edit;
    }
    EXPECT_EQ(rows.at("EmailServer").text, "mail.lab.test");
    EXPECT_EQ(rows.at("EmailLogin").text, "me@lab.test");
    EXPECT_EQ(rows.at("EmailFrom").text, "scanner@lab.test");
    EXPECT_EQ(rows.at("EmailSendto").text, "admin@lab.test");

    // Values of the user's own stay values, even the example server.
    settings_.EmailServer = build::kDefaultEmailServer;
    Persist();
    Open();
    // The example entered as a real value has to appear as the field's text and must not be
    // mistaken for the placeholder.
    EXPECT_EQ(Edit("smtpServerEdit")->text(), build::kDefaultEmailServer);
    EXPECT_EQ(Edit("emailLoginEdit")->text(), "me@lab.test");
}

// A settings file that could not be read at start may be all the user has of their settings:
// Save asks first, naming the file and the cause. No keeps its bytes; Yes puts a settings file
// with the new values in its place, private to the user, with no temporary file left.
TEST_F(SettingsDialogTest, SaveAsksBeforeReplacingAnUnreadableSettingsFile) {
    const std::string path = settings_.settingsFilePath;
    // This is no SQLite database, so loading it ends in a warning. The escape byte lets the test
    // see that the question shows no raw control character.
    const std::string damaged = "not settings\x1b[2J";
    for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
        const bool yes = answer == QMessageBox::Yes;
        { std::ofstream(path, std::ios::binary | std::ios::trunc) << damaged; }
        // Owner-only permissions are set here and expected again after the replacement, so a new
        // file with wider ones is noticed.
        std::filesystem::permissions(
            path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        SetDefaultSettings(settings_, network_, "workstation");
        // Loading still returns true: the defaults are used, and the trouble is noted in
        // loadWarning, which decides whether Save asks.
        ASSERT_TRUE(LoadSettings(settings_, network_, loadRoutes_));
        ASSERT_TRUE(settings_.loadWarning.Present());
        // Copied now, because a successful save clears the warning.
        const std::string cause = settings_.loadWarning.cause;
        MessageBoxWatcher boxes(answer);
        SettingsDialog& dialog = Open();
        ASSERT_TRUE(Activate(&dialog));
        Type("databaseFolderEdit", QString::fromStdString(folder_));
        Type("threadCountEdit", "120");
        Click("saveButton");
        // No ends with the question alone; Yes adds the message of a finished save.
        ASSERT_EQ(boxes.SeenBoxes().size(), yes ? 2u : 1u) << yes;
        const auto& question = boxes.SeenBoxes()[0];
        EXPECT_TRUE(question.text.contains(QString::fromStdString(path)))
            << question.text.toStdString();
        EXPECT_TRUE(question.text.contains(QString::fromStdString(cause)))
            << question.text.toStdString();
        EXPECT_TRUE(question.text.contains(QStringLiteral("cannot be read as settings")));
        EXPECT_TRUE(question.text.endsWith(QStringLiteral("?"))) << "a question";
        EXPECT_FALSE(question.text.contains(QChar(0x1b))) << "no raw control character";
        EXPECT_EQ(question.icon, QMessageBox::Warning);
        if (!yes) {
            EXPECT_TRUE(dialog.isVisible());
            EXPECT_EQ(test::ReadFile(path), damaged) << "the file keeps its bytes";
            EXPECT_EQ(settings_.ThreadCount, 50);
            EXPECT_TRUE(settings_.loadWarning.Present());
            dialog.done(QDialog::Rejected);
            continue;
        }
        EXPECT_EQ(boxes.SeenBoxes()[1].text, kSaved);
        EXPECT_FALSE(dialog.isVisible());
        EXPECT_FALSE(settings_.loadWarning.Present()) << "the new file is the settings file now";
        EXPECT_EQ(settings_.ThreadCount, 120);
        EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        // A temporary file left beside the settings file would turn up here as a third name.
        for (const auto& entry : std::filesystem::directory_iterator(home_.Path())) {
            const std::string name = entry.path().filename().string();
            EXPECT_TRUE(name == "settings_ordalis.db" || name == "scans") << name;
        }
        ScanSettings reloaded;
        SetDefaultSettings(reloaded, network_, "other");
        ASSERT_TRUE(LoadSettings(reloaded, network_, loadRoutes_));
        EXPECT_FALSE(reloaded.loadWarning.Present());
        EXPECT_EQ(reloaded.ThreadCount, 120);
        EXPECT_EQ(reloaded.DatabaseFolderPath, folder_);
        // Later saves write into the new file as usual.
        Open();
        Type("threadCountEdit", "64");
        Click("saveButton");
        // With the warning gone no question is asked any more, so this save adds just one box to
        // the two before.
        ASSERT_EQ(boxes.SeenBoxes().size(), 3u);
        EXPECT_EQ(boxes.SeenBoxes()[2].text, kSaved);
        EXPECT_EQ(Rows().at("ThreadCount").intValue, 64);
    }
}

// Yes to the question, but the file cannot be replaced: the new file cannot be made beside it,
// or a link was put in its place since the start. The message names the file; its bytes, and a
// link's target, stay as they were.
TEST_F(SettingsDialogTest, AFailedReplacementLeavesTheUnreadableFileAsItWas) {
    const std::string path = settings_.settingsFilePath;
    const std::string damaged = "not settings";
    const std::string target = home_.Path().string() + "/elsewhere.db";
    for (const bool link : {false, true}) {
        std::filesystem::remove(path);
        { std::ofstream(path, std::ios::binary | std::ios::trunc) << damaged; }
        SetDefaultSettings(settings_, network_, "workstation");
        ASSERT_TRUE(LoadSettings(settings_, network_, loadRoutes_));
        ASSERT_TRUE(settings_.loadWarning.Present());
        // A folder with content at the path of the new file keeps the replacement from being
        // written, and removing that one entry would not clear it away.
        std::filesystem::create_directories(path + ".new/blocker");  // no file can be made there
        if (link) {
            // For the link case the obstacle has to go, so the link is the only reason left to
            // fail. The damaged file moves to target and stays readable there for comparison.
            std::filesystem::remove_all(path + ".new");
            std::filesystem::rename(path, target);
            std::filesystem::create_symlink(target, path);
        }
        MessageBoxWatcher boxes(QMessageBox::Yes);
        SettingsDialog& dialog = Open();
        ASSERT_TRUE(Activate(&dialog));
        Type("databaseFolderEdit", QString::fromStdString(folder_));
        Type("threadCountEdit", "120");
        Click("saveButton");
        ASSERT_EQ(boxes.SeenBoxes().size(), 2u) << link;
        const QString text = boxes.SeenBoxes()[1].text;
        EXPECT_TRUE(text.contains(QString::fromStdString(path))) << text.toStdString();
        EXPECT_TRUE(text.contains(QStringLiteral("could not be replaced"))) << text.toStdString();
        EXPECT_EQ(boxes.SeenBoxes()[1].icon, QMessageBox::Warning);
        EXPECT_TRUE(dialog.isVisible()) << link;
        EXPECT_EQ(test::ReadFile(link ? target : path), damaged) << link;
        EXPECT_EQ(std::filesystem::is_symlink(path), link);
        EXPECT_TRUE(settings_.loadWarning.Present()) << link;
        EXPECT_EQ(settings_.ThreadCount, 50) << link;
        dialog.done(QDialog::Rejected);
        std::filesystem::remove_all(path + ".new");
        std::filesystem::remove(path);
    }
}

// ---- Cancel ---------------------------------------------------------------------------------

TEST_F(SettingsDialogTest, CancelAsksOnlyWhenSomethingChanged) {
    // The changes are functions, since the dialog they act on is opened later; Edit and Check look
    // it up when called. A thread count alone closes without a question, whereas a server, a
    // password or a clicked box brings one.
    const struct {
        const char* why;
        std::function<void()> change;
        bool asks;
    } changes[] = {
        {"nothing touched", [] {}, false},
        {"thread count typed (not counted as a change)",
         [this] { Edit("threadCountEdit")->setText("99"); }, false},
        {"server typed", [this] { Edit("smtpServerEdit")->setText("x"); }, true},
        {"check box clicked", [this] { QTest::mouseClick(Check("pingCheck"), Qt::LeftButton); },
         true},
        {"password typed", [this] { Edit("passwordEdit")->setText("p"); }, true},
    };
    const auto rowsBefore = Rows();
    for (const auto& c : changes) {
        // Each change runs with both answers and both ways of closing, so 5 changes make 20
        // passes. The answer has no effect where no question is expected.
        for (const QMessageBox::StandardButton answer : {QMessageBox::No, QMessageBox::Yes}) {
            for (const bool byEscape : {false, true}) {
                const std::string why = std::string(c.why) + (byEscape ? ", Escape" : ", Cancel") +
                                        (answer == QMessageBox::Yes ? ", Yes" : ", No");
                MessageBoxWatcher boxes(answer);
                SettingsDialog& dialog = Open();
                ASSERT_TRUE(Activate(&dialog));
                c.change();
                if (byEscape) {
                    // Escape goes to the focused widget and reaches the dialog from there, where
                    // it has to end in the same question as the Cancel button.
                    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
                } else {
                    Click("cancelButton");
                }
                if (!c.asks) {
                    EXPECT_TRUE(boxes.SeenBoxes().empty()) << why;
                    EXPECT_FALSE(dialog.isVisible()) << why;
                    EXPECT_EQ(dialog.result(), QDialog::Rejected) << why;
                    continue;
                }
                ASSERT_EQ(boxes.SeenBoxes().size(), 1u) << why;
                EXPECT_EQ(boxes.SeenBoxes()[0].text, kUnsavedQuestion) << why;
                EXPECT_EQ(boxes.SeenBoxes()[0].caption, kCaption) << why;
                EXPECT_EQ(boxes.SeenBoxes()[0].icon, QMessageBox::Warning) << why;
                EXPECT_EQ(dialog.isVisible(), answer == QMessageBox::No) << why;
                if (answer == QMessageBox::Yes) {
                    EXPECT_EQ(dialog.result(), QDialog::Rejected) << why;
                }
                // After No the dialog is still open and is closed here for the next pass; after
                // Yes it is closed already.
                dialog.done(QDialog::Rejected);
            }
        }
    }
    EXPECT_EQ(Rows(), rowsBefore) << "Cancel stores nothing";
    EXPECT_EQ(settings_.EmailServer, "smtp.example.test");
    EXPECT_EQ(settings_.ThreadCount, 50);
}

// ---- Test Email -----------------------------------------------------------------------------

// While the test mail is under way the dialog keeps painting, shows "Testing..." and cannot be
// closed; afterwards everything is back as it was.
TEST_F(SettingsDialogTest, TestEmailKeepsTheWindowAliveButClosed) {
    SilentListener listener;
    ASSERT_NE(listener.Port(), 0);
    // The failure message ends in a question about online help, which this watcher answers with
    // No.
    MessageBoxWatcher boxes(QMessageBox::No);
    SettingsDialog& dialog = Open();
    ASSERT_TRUE(Activate(&dialog));
    FillMail();
    // The listener is bound to the IPv4 loopback address, so the number is used and not localhost,
    // which may stand for IPv6 first.
    Edit("smtpServerEdit")->setText("127.0.0.1");
    Edit("smtpPortEdit")->setText(QString::number(listener.Port()));
    auto* test = Button("testEmailButton");
    PaintCounter paints(test);
    Click("testEmailButton");

    // The click returns while the mail is still under way, so the work does not run to its end
    // inside the click handler.
    ASSERT_TRUE(dialog.TestEmailRunning());
    EXPECT_EQ(test->text(), "Testing...");
    for (const char* name : {"saveButton", "cancelButton", "browseButton", "testEmailButton"}) {
        EXPECT_FALSE(Button(name)->isEnabled()) << name;
    }
    // qWaitFor processes events. A dialog that blocked until the mail was done would count no
    // paint before the listener closes.
    EXPECT_TRUE(QTest::qWaitFor([&] { return paints.Count() > 0; }, 5000))
        << "the window paints while the mail is under way";
    EXPECT_TRUE(dialog.TestEmailRunning());
    // Four ways to close are tried: the reject that Cancel and Escape lead to, the key itself,
    // closing the window and a direct done. Each has to be ignored.
    dialog.reject();
    QTest::keyClick(&dialog, Qt::Key_Escape);
    dialog.close();
    dialog.done(QDialog::Accepted);
    EXPECT_TRUE(dialog.isVisible()) << "no way out while the mail is under way";
    EXPECT_TRUE(boxes.SeenBoxes().empty()) << "not even the question of Cancel";
    // Typing goes on meanwhile, without re-enabling a button.
    Edit("emailLoginEdit")->setText("typed meanwhile");
    // Two clicks switch storing off and on. The second normally enables Browse, which must wait
    // here until the mail is finished.
    QTest::mouseClick(Check("databaseCheck"), Qt::LeftButton);
    QTest::mouseClick(Check("databaseCheck"), Qt::LeftButton);
    EXPECT_FALSE(Button("browseButton")->isEnabled());

    listener.Close();  // the waiting connection is reset: the mail fails
    // The message appears from the event loop this time and not within a click, so the test waits
    // for it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.SeenBoxes().empty(); }, 30000));
    EXPECT_TRUE(boxes.SeenBoxes()[0].text.startsWith(kTestMailFailed));
    // Waited for separately, since the box may be recorded while the test mail still counts as
    // running.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.TestEmailRunning(); }, 5000));
    EXPECT_EQ(boxes.SeenBoxes()[0].icon, QMessageBox::Warning);
    EXPECT_EQ(test->text(), "&Test Email");
    for (const char* name : {"saveButton", "cancelButton", "browseButton", "testEmailButton"}) {
        EXPECT_TRUE(Button(name)->isEnabled()) << name;
    }
    EXPECT_TRUE(opened_.empty()) << "No opens no help page";
    EXPECT_TRUE(dialog.HasUnsavedChanges());
    EXPECT_TRUE(dialog.isVisible());
}

// The test mail goes to a real SMTP server with the values as typed; a wrong password asks
// whether to open the e-mail help. Nothing is stored either way.
TEST_F(SettingsDialogTest, TestEmailReachesARealServer) {
    const test::SmtpTestServer server;
    ASSERT_TRUE(server.Running());
    const struct {
        const char* why;
        const char* password;
        QMessageBox::StandardButton answer;
        bool sent;
    } cases[] = {
        {"right password", test::kTestPassword, QMessageBox::Yes, true},
        {"wrong password, help wanted", "wrong", QMessageBox::Yes, false},
        {"wrong password, no help", "wrong", QMessageBox::No, false},
    };
    const auto rowsBefore = Rows();
    // Number of mails the server should hold so far. Only the pass with the right password adds
    // one, so a rejected login must leave no message behind.
    std::size_t mails = 0;
    for (const auto& c : cases) {
        opened_.clear();
        MessageBoxWatcher boxes(c.answer);
        SettingsDialog& dialog = Open();
        FillMail();
        // The values in the fields are used although they were not saved; the checks at the end of
        // the pass show settings and file unchanged.
        Edit("smtpServerEdit")->setText("localhost");
        Edit("smtpPortEdit")->setText(QString::number(server.StartTlsPort()));
        Edit("emailLoginEdit")->setText(test::kTestLogin);
        Edit("passwordEdit")->setText(c.password);
        Edit("emailFromEdit")->setText(test::kSender);
        Edit("emailSendtoEdit")->setText(test::kRecipient);
        Click("testEmailButton");
        // TestEmailRunning turns false only after the box has been shown, so the recorded boxes
        // can be counted right after this wait.
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.TestEmailRunning(); }, 60000)) << c.why;
        ASSERT_EQ(boxes.SeenBoxes().size(), 1u) << c.why;
        const auto& box = boxes.SeenBoxes()[0];
        if (c.sent) {
            EXPECT_EQ(box.text, kTestMailSent) << c.why;
        } else {
            EXPECT_TRUE(box.text.startsWith(kTestMailFailed)) << box.text.toStdString();
        }
        EXPECT_EQ(box.icon, c.sent ? QMessageBox::Information : QMessageBox::Warning) << c.why;
        EXPECT_EQ(box.caption, kCaption) << c.why;
        if (!c.sent && c.answer == QMessageBox::Yes) {
            ASSERT_EQ(opened_.size(), 1u) << c.why;
            // The help page is a local file, and the part after # leads straight to its section on
            // mail.
            EXPECT_TRUE(opened_[0].startsWith("file://")) << opened_[0].toStdString();
            EXPECT_TRUE(opened_[0].endsWith("settings.html#email")) << opened_[0].toStdString();
        } else {
            EXPECT_TRUE(opened_.empty()) << c.why;
        }
        mails += c.sent ? 1 : 0;
        ASSERT_EQ(server.MessageFiles().size(), mails) << c.why;
        EXPECT_TRUE(dialog.isVisible()) << c.why;
        EXPECT_EQ(Rows(), rowsBefore) << c.why << ": the test stores nothing";
        EXPECT_EQ(settings_.EmailServer, "smtp.example.test") << c.why;
        dialog.done(QDialog::Rejected);
    }
    // Only one message was delivered, so index 0 is the one from the first pass.
    const test::ParsedMessage mail = server.Parse(server.MessageFiles().at(0));
    EXPECT_EQ(mail.headers.at("Subject"), "Test Email from Ordalis");
    EXPECT_EQ(mail.rcptTos, std::vector<std::string>{test::kRecipient});
    EXPECT_EQ(mail.meta.at("mail_from"), test::kSender);
    // The mail must have gone over an encrypted connection, begun on the server's STARTTLS port.
    EXPECT_EQ(mail.meta.at("tls"), "1");
    EXPECT_EQ(mail.body, std::string(kTestMailBody) + "\n\n") << "the message ends its body";
}

// A port out of range is refused before any mail is tried, naming the field.
TEST_F(SettingsDialogTest, TestEmailRefusesAPortOutOfRange) {
    // An empty port gets the range message here, while Save reports it as an empty mail field.
    for (const char* typed : {"", "0", "65536"}) {
        MessageBoxWatcher boxes;
        SettingsDialog& dialog = Open();
        ASSERT_TRUE(Activate(&dialog));
        FillMail();
        Type("smtpPortEdit", QString::fromLatin1(typed));
        Click("testEmailButton");
        // Not running right after the click means the refusal came before the mail was started.
        EXPECT_FALSE(dialog.TestEmailRunning()) << typed;
        ASSERT_EQ(boxes.SeenBoxes().size(), 1u) << typed;
        EXPECT_EQ(boxes.SeenBoxes()[0].text.toStdString(), kPortRange) << typed;
        EXPECT_EQ(boxes.SeenBoxes()[0].icon, QMessageBox::Warning) << typed;
        EXPECT_EQ(dialog.focusWidget(), Edit("smtpPortEdit")) << typed;
        EXPECT_TRUE(Button("testEmailButton")->isEnabled()) << typed;
        dialog.done(QDialog::Rejected);
    }
}

// A failed test mail says why after the usual text: the server's reply, or what became of the
// connection; never the password, and no raw control character of the server's.
TEST_F(SettingsDialogTest, TestEmailFailureShowsTheCause) {
    // Three servers run side by side, one for each kind of refusal: at login, at the sender
    // address and at the greeting. The fourth case has no server at all.
    const test::SmtpTestServer server;
    ASSERT_TRUE(server.Running());
    test::SmtpServerOptions rejecting;
    rejecting.mode = "reject-mail";
    const test::SmtpTestServer rejectingServer(rejecting);
    ASSERT_TRUE(rejectingServer.Running());
    test::SmtpServerOptions escaping;
    escaping.mode = "greet554";
    const test::SmtpTestServer refusingServer(escaping);
    ASSERT_TRUE(refusingServer.Running());
    int closedPort = 0;
    {
        SilentListener listener;  // a port that nothing listens on once it is closed
        // The kernel handed this port out as free, and the end of the block closes it again, so a
        // connection to it is refused.
        closedPort = listener.Port();
    }
    ASSERT_NE(closedPort, 0);
    const std::string wrongPassword = "Wr0ng-Pass";
    // said lists pieces that must all occur in the message, so the wording around them may change.
    const struct {
        const char* why;
        const char* host;
        int port;
        std::string password;
        std::vector<std::string> said;
    } cases[] = {
        {"wrong password",
         "localhost",
         server.StartTlsPort(),
         wrongPassword,
         {"Cause: ", "535", "the server replied"}},
        {"sender refused",
         "localhost",
         rejectingServer.StartTlsPort(),
         test::kTestPassword,
         {"Cause: ", "550 5.7.1 Sender refused"}},
        {"greeting refused",
         "localhost",
         refusingServer.StartTlsPort(),
         test::kTestPassword,
         {"Cause: ", "554 5.3.2 No service here"}},
        {"nothing listens",
         "127.0.0.1",
         closedPort,
         test::kTestPassword,
         {"Cause: ", "Connection refused", "127.0.0.1 port " + std::to_string(closedPort)}},
    };
    for (const auto& c : cases) {
        MessageBoxWatcher boxes(QMessageBox::No);
        SettingsDialog& dialog = Open();
        ASSERT_TRUE(Activate(&dialog));
        FillMail();
        Type("smtpServerEdit", QString::fromLatin1(c.host));
        Type("smtpPortEdit", QString::number(c.port));
        Type("emailLoginEdit", QString::fromLatin1(test::kTestLogin));
        Type("passwordEdit", QString::fromStdString(c.password));
        Type("emailFromEdit", QString::fromLatin1(test::kSender));
        Type("emailSendtoEdit", QString::fromLatin1(test::kRecipient));
        Click("testEmailButton");
        ASSERT_TRUE(QTest::qWaitFor([&] { return !dialog.TestEmailRunning(); }, 60000)) << c.why;
        ASSERT_EQ(boxes.SeenBoxes().size(), 1u) << c.why;
        const std::string text = boxes.SeenBoxes()[0].text.toStdString();
        // Searching at position 0 only makes this a test for how the text begins.
        EXPECT_EQ(text.rfind(kTestMailFailed, 0), 0u) << c.why << ": " << text;
        for (const std::string& part : c.said) {
            EXPECT_NE(text.find(part), std::string::npos) << c.why << ": " << text;
        }
        // Checked for all passes, including those in which the password was right or not even
        // sent.
        EXPECT_EQ(text.find(c.password), std::string::npos) << c.why << ": " << text;
        // Replies of an SMTP server end in carriage return and line feed, and the first of these
        // must not be shown.
        EXPECT_EQ(text.find('\r'), std::string::npos) << c.why;
        EXPECT_TRUE(opened_.empty()) << c.why;
        dialog.done(QDialog::Rejected);
    }
}

}  // namespace
}  // namespace ordalis::ui
