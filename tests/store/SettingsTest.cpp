/*
 * Checks that the settings table is created with its defaults, loaded with corrections, updated
 * row by row, and refused or left alone when the file is unsuitable. Nearly all tests follow one
 * path: SetDefaultSettings fills a ScanSettings, LoadSettings creates or reads the file it names,
 * and a second connection changes or inspects that file behind the store's back. A later load into
 * newly defaulted settings then shows what was really stored. Messages meant for the user land in
 * a RecordingRoutes, so a test can demand one message or none.
 */
#include "store/Settings.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "store/PasswordCipher.h"
#include "store/SqliteHandles.h"
#include "tests/support/NamespaceLab.h"
#include "tests/support/RecordingRoutes.h"
#include "tests/support/TempFolder.h"

namespace ordalis {
namespace {

using test::RecordingRoutes;
using test::TempHome;

LocalNetwork Network(const char* address, const char* mask) {
    LocalNetwork network;
    ComputeLocalNetwork(network, address, mask);
    return network;
}

// Runs one statement against the settings file through SQLite itself.
void Execute(const std::string& path, const std::string& sql) {
    SqliteConnection connection = OpenDatabase(path, SQLITE_OPEN_READWRITE);
    // A failed ASSERT returns from this function only, which is also why it returns void; the
    // calling test carries on with the failure recorded.
    ASSERT_TRUE(connection);
    ASSERT_EQ(sqlite3_exec(connection.get(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
        << sql;
}

// Gives each test a home folder of its own, a fixed network and a message recorder. GoogleTest
// builds a new fixture for each test, so neither files nor messages pass from one test to the
// next.
class SettingsStore : public ::testing::Test {
  protected:
    // Creates the file with the defaults, then applies the statement, then loads again.
    ScanSettings LoadAfter(const std::string& sql) {
        ScanSettings settings;
        SetDefaultSettings(settings, network_, "scanner01");
        // This first load is what creates the file, so the SQL has a table and rows to change.
        // EXPECT is used because ASSERT cannot be used in a function that returns a value.
        EXPECT_TRUE(LoadSettings(settings, network_, routes_));
        if (!sql.empty()) {
            Execute(settings.settingsFilePath, sql);
        }
        // A second object, set to the defaults again, keeps values of the first load from hiding
        // what the changed file yields.
        ScanSettings loaded;
        SetDefaultSettings(loaded, network_, "scanner01");
        EXPECT_TRUE(LoadSettings(loaded, network_, routes_));
        return loaded;
    }

    // The settings file is expected directly inside this folder, and the folder is also the
    // default DatabaseFolderPath.
    TempHome home_;
    LocalNetwork network_ = Network("192.168.1.20", "255.255.255.0");
    RecordingRoutes routes_{true};
};

TEST_F(SettingsStore, FirstStartCreatesTheFileWithTheSchemaAndNineteenRows) {
    ScanSettings settings;
    SetDefaultSettings(settings, network_, "scanner01");
    ASSERT_TRUE(LoadSettings(settings, network_, routes_));
    const std::string path = home_.File("settings_ordalis.db");
    ASSERT_EQ(settings.settingsFilePath, path);
    ASSERT_TRUE(std::filesystem::exists(path));
    // Creating the file on first start is normal and must not disturb the user with a message.
    EXPECT_TRUE(routes_.Messages().empty());

    SqliteConnection connection = OpenDatabase(path, SQLITE_OPEN_READONLY);
    ASSERT_TRUE(connection);
    // SQLite keeps the text of the CREATE statement in sqlite_master, inner tabs and spaces
    // included, so the comparison below fails on a change of whitespace alone.
    SqliteStatement schema =
        Prepare(connection.get(), "SELECT sql FROM sqlite_master WHERE name='Settings'");
    ASSERT_EQ(sqlite3_step(schema.get()), SQLITE_ROW);
    EXPECT_EQ(ColumnText(schema.get(), 0),
              "CREATE TABLE Settings (  \t\t\t\t\t\t\t\tName TEXT PRIMARY KEY NOT NULL,  "
              "\t\t\t\t\t\t\t\tValueType INT NOT NULL, \t\t\t\t\t\t\t\tValueInt INT, "
              "\t\t\t\t\t\t\t\tValueString TEXT, \t\t\t\t\t\t\t\tValueBinary BLOB "
              "\t\t\t\t\t\t\t\t)");

    // One expected row. In the table below type 1 carries its value in ValueInt, type 2 in
    // ValueString, and type 3 is the password, whose blob is still NULL; the column not in use
    // holds 0 or an empty text.
    struct Row {
        std::string name;
        int type;
        long long intValue;
        std::string text;
    };
    // The stored folder ends in a slash, so the comparison needs one too.
    const std::string folder = home_.Path().string() + "/";
    const std::vector<Row> expected = {
        {"ScanType", 1, 1, ""},
        {"StartHostAddress", 1, static_cast<std::int32_t>(0xC0A80101U), ""},
        {"EndHostAddress", 1, static_cast<std::int32_t>(0xC0A801FEU), ""},
        {"strHostName", 2, 0, "scanner01"},
        {"FindHostName", 1, 1, ""},
        {"PerformHostDetection", 1, 0, ""},
        {"HostDetectionTimeout", 1, 30, ""},
        {"NetTimeout", 1, 3000, ""},
        {"ThreadCount", 1, 50, ""},
        {"DatabaseFolderPath", 2, 0, folder},
        {"IsDatabaseEnabled", 1, 1, ""},
        {"IsEmailEnabled", 1, 0, ""},
        {"ReportExpiredCerts", 1, 0, ""},
        {"EmailPort", 1, 465, ""},
        {"EmailServer", 2, 0, settings.EmailServer},
        {"EmailLogin", 2, 0, settings.EmailLogin},
        {"EmailFrom", 2, 0, settings.EmailFrom},
        {"EmailSendto", 2, 0, settings.EmailSendto},
        {"EmailPassword", 3, 0, ""},
    };
    SqliteStatement rows =
        Prepare(connection.get(),
                "SELECT Name, ValueType, ValueInt, ValueString, ValueBinary IS NULL FROM Settings "
                "ORDER BY rowid");
    std::size_t index = 0;
    while (sqlite3_step(rows.get()) == SQLITE_ROW) {
        // Stops at a surplus row before the vector is read past its end; too few rows are caught
        // by the count after the loop.
        ASSERT_LT(index, expected.size());
        const Row& row = expected[index++];
        EXPECT_EQ(ColumnText(rows.get(), 0), row.name);
        EXPECT_EQ(sqlite3_column_int(rows.get(), 1), row.type) << row.name;
        EXPECT_EQ(sqlite3_column_int64(rows.get(), 2), row.intValue) << row.name;
        // The column type tells an empty text from NULL, which a comparison of texts alone might
        // not.
        EXPECT_EQ(sqlite3_column_type(rows.get(), 3), SQLITE_TEXT) << row.name;
        EXPECT_EQ(ColumnText(rows.get(), 3), row.text) << row.name;
        EXPECT_EQ(sqlite3_column_int(rows.get(), 4), 1) << row.name;
    }
    EXPECT_EQ(index, expected.size());
    // The e-mail rows were compared with the settings' own values, which would also match if both
    // were empty; this shows that a server name is really there.
    EXPECT_FALSE(settings.EmailServer.empty());
}

// Each case changes the stored rows with SQL and checks what a load makes of them: values capped,
// replaced by a fallback, converted or taken as they are.
TEST_F(SettingsStore, LoadAppliesEveryRule) {
    struct Case {
        const char* what;
        std::string sql;
        std::function<void(const ScanSettings&)> check;
    };
    // This folder is deliberately not created, while the one with the apostrophe is: a missing
    // folder would fall back to the home folder and the round trip would prove nothing.
    const std::string missingFolder = home_.File("gone/");
    const std::string quotedFolder = home_.File("O'Brien Scans/");
    std::filesystem::create_directories(quotedFolder);
    // The three ThreadCount cases mark the limits: 500 becomes 200, -1 also becomes 200 rather
    // than 0, and 0 passes unchanged. In SQL text an apostrophe is doubled, so O''Brien is stored
    // as O'Brien.
    const Case cases[] = {
        {"ThreadCount 500 is capped", "UPDATE Settings SET ValueInt=500 WHERE Name='ThreadCount'",
         [](const ScanSettings& s) { EXPECT_EQ(s.ThreadCount, 200); }},
        {"ThreadCount -1 is capped", "UPDATE Settings SET ValueInt=-1 WHERE Name='ThreadCount'",
         [](const ScanSettings& s) { EXPECT_EQ(s.ThreadCount, 200); }},
        {"ThreadCount 0 stays", "UPDATE Settings SET ValueInt=0 WHERE Name='ThreadCount'",
         [](const ScanSettings& s) { EXPECT_EQ(s.ThreadCount, 0); }},
        {"names ignore case",
         "UPDATE Settings SET Name='threadcount', ValueInt=7 WHERE Name='ThreadCount'",
         [](const ScanSettings& s) { EXPECT_EQ(s.ThreadCount, 7); }},
        {"a folder that is gone falls back",
         "UPDATE Settings SET ValueString='" + missingFolder + "' WHERE Name='DatabaseFolderPath'",
         [this](const ScanSettings& s) {
             EXPECT_EQ(s.DatabaseFolderPath, home_.Path().string() + "/");
         }},
        {"an empty folder falls back",
         "UPDATE Settings SET ValueString='' WHERE Name='DatabaseFolderPath'",
         [this](const ScanSettings& s) {
             EXPECT_EQ(s.DatabaseFolderPath, home_.Path().string() + "/");
         }},
        {"an apostrophe in the folder round-trips",
         "UPDATE Settings SET ValueString='" + std::string("") + home_.File("O''Brien Scans/") +
             "' WHERE Name='DatabaseFolderPath'",
         [&quotedFolder](const ScanSettings& s) { EXPECT_EQ(s.DatabaseFolderPath, quotedFolder); }},
        {"addresses above 127.255.255.255 read back negative and convert back",
         "UPDATE Settings SET ValueInt=-1062731519 WHERE Name='StartHostAddress';"
         "UPDATE Settings SET ValueInt=-1062731262 WHERE Name='EndHostAddress'",
         [](const ScanSettings& s) {
             // Adding 4294967296 to the stored -1062731519 gives 3232235777, which is 0xC0A80101
             // or 192.168.1.1.
             EXPECT_EQ(s.StartHostAddress, 0xC0A80101U);
             EXPECT_EQ(s.EndHostAddress, 0xC0A80202U);
         }},
        {"both addresses 0 take the local network",
         "UPDATE Settings SET ValueInt=0 WHERE Name IN ('StartHostAddress','EndHostAddress')",
         [](const ScanSettings& s) {
             // The range comes from the fixture's network, without its network address .0 and its
             // broadcast address .255.
             EXPECT_EQ(s.StartHostAddress, 0xC0A80101U);
             EXPECT_EQ(s.EndHostAddress, 0xC0A801FEU);
         }},
        {"integers and texts are read",
         "UPDATE Settings SET ValueInt=0 WHERE Name='FindHostName';"
         "UPDATE Settings SET ValueInt=1 WHERE Name='PerformHostDetection';"
         "UPDATE Settings SET ValueInt=587 WHERE Name='EmailPort';"
         "UPDATE Settings SET ValueString='mail.example.net' WHERE Name='EmailServer'",
         [](const ScanSettings& s) {
             // The stored values differ from the defaults (1, 0 and 465 for these three numbers),
             // so a load that skipped the rows would fail here.
             EXPECT_EQ(s.FindHostName, 0);
             EXPECT_EQ(s.PerformHostDetection, 1);
             EXPECT_EQ(s.EmailPort, 587);
             EXPECT_EQ(s.EmailServer, "mail.example.net");
         }},
        {"unknown rows are ignored and missing keys keep their defaults",
         "INSERT INTO Settings VALUES ('Mystery', 1, 5, '', NULL);"
         "DELETE FROM Settings WHERE Name='NetTimeout'",
         [](const ScanSettings& s) { EXPECT_EQ(s.NetTimeout, 3000); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // LoadAfter then creates a new file, so a row changed or deleted by one case cannot affect
        // the next.
        std::filesystem::remove(home_.File("settings_ordalis.db"));
        c.check(LoadAfter(c.sql));
    }
    // Capping a value or falling back to another folder happens without a message.
    EXPECT_TRUE(routes_.Messages().empty());
}

// A file that is not a settings file is neither trusted nor overwritten: the defaults are
// used, and the reason is kept for the caller to tell.
TEST_F(SettingsStore, AFileThatIsNotSettingsKeepsTheDefaultsWithAWarningAndStaysAsItWas) {
    const std::string path = home_.File("settings_ordalis.db");
    // Puts a valid SQLite database at the settings path whose tables come from the given SQL
    // instead of the store. The connection closes on return, before the file's bytes are read for
    // comparison.
    const auto foreign = [&](const char* sql) {
        std::filesystem::remove(path);
        SqliteConnection connection =
            OpenDatabase(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        EXPECT_EQ(sqlite3_exec(connection.get(), sql, nullptr, nullptr, nullptr), SQLITE_OK);
    };
    // The cause is only a part of the expected warning, so the rest of its wording may change.
    const struct {
        const char* what;
        std::function<void()> make;
        const char* cause;
    } cases[] = {
        {"not SQLite", [&] { home_.Write("settings_ordalis.db", std::string(4096, 'x')); },
         "file is not a database"},
        {"empty", [&] { home_.Write("settings_ordalis.db", ""); }, "the file is empty"},
        {"another database", [&] { foreign("CREATE TABLE Other (a INT)"); },
         "no such table: Settings"},
        {"damaged part way through its rows",
         [&] {
             std::filesystem::remove(path);
             ScanSettings made;
             SetDefaultSettings(made, network_, "scanner01");
             ASSERT_EQ(CreateSettingsDatabase(made, path), 1);
             // Adds 400 rows of 500 characters each, about 200,000 bytes or more than 48 pages of
             // 4096 bytes, so that the end of the file lies well away from the settings rows at
             // its start.
             Execute(path,
                     "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
                     "400) INSERT INTO Settings SELECT 'zz' || i, 2, 0, printf('%.500c', 'x'), "
                     "NULL FROM n");
             // The last page holds rows read after the known keys: garbage there.
             const auto size = std::filesystem::file_size(path);
             // Mode r+b overwrites in place; a w mode would empty the file first.
             std::FILE* file = std::fopen(path.c_str(), "r+b");
             ASSERT_NE(file, nullptr);
             ASSERT_EQ(std::fseek(file, static_cast<long>(size - 4096), SEEK_SET), 0);
             const std::string garbage(4096, '\xff');
             ASSERT_EQ(std::fwrite(garbage.data(), 1, garbage.size(), file), garbage.size());
             // Written bytes may wait in the stream's buffer until it is closed, so a failed write
             // can show up only here.
             ASSERT_EQ(std::fclose(file), 0);
         },
         "malformed"},
        {"a table of another shape",
         [&] {
             foreign(
                 "CREATE TABLE Settings (Name TEXT, ValueInt INT);"
                 "INSERT INTO Settings VALUES ('ThreadCount', 7)");
         },
         "no such column"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A recorder for each case keeps its message check independent of the cases before it.
        RecordingRoutes routes{true};
        c.make();
        ::chmod(path.c_str(), 0600);
        // Read after the case has made its file and before any load, so that the later comparisons
        // cover everything the store does to it.
        const std::string before = test::ReadFile(path);
        ScanSettings settings;
        SetDefaultSettings(settings, network_, "scanner01");
        // An unreadable file does not stop the start: the load succeeds with the defaults and
        // leaves the reason in loadWarning.
        ASSERT_TRUE(LoadSettings(settings, network_, routes));
        // The table of another shape holds 7 for ThreadCount, so 50 shows that nothing is picked
        // from a file that is only partly readable.
        EXPECT_EQ(settings.ThreadCount, 50);
        EXPECT_EQ(settings.strHostName, "scanner01");
        ASSERT_TRUE(settings.loadWarning.Present());
        EXPECT_EQ(settings.loadWarning.path, path);
        EXPECT_NE(settings.loadWarning.cause.find(c.cause), std::string::npos)
            << settings.loadWarning.cause;
        EXPECT_NE(settings.loadWarning.Text().find(path), std::string::npos);
        EXPECT_TRUE(routes.Messages().empty()) << "the caller tells, once";

        // Storing the scan input never writes over it either.
        EXPECT_EQ(SaveScanInput(settings, 2, 1, 2, "other", routes), 0);
        // The same bytes must remain after both the load and the refused save.
        EXPECT_EQ(test::ReadFile(path), before);
    }
}

// Checked as ssh checks its own files: a settings file that someone else could have written
// or pointed elsewhere is refused by name, and the file (or the link's target) stays as it is.
TEST_F(SettingsStore, ASettingsFileThatIsNotTrustedIsRefusedByName) {
    const std::string path = home_.File("settings_ordalis.db");
    // A valid settings file that the cases link to or copy, so the refusal cannot be blamed on its
    // content.
    const std::string target = home_.File("elsewhere.db");
    // Each case puts something at the settings path that differs from an acceptable file in one
    // respect. Mode 0660 adds write permission for the group only, 0646 for others only.
    const struct {
        const char* what;
        std::function<void()> make;
        const char* cause;
        bool needsRoot;
    } cases[] = {
        {"a symbolic link", [&] { std::filesystem::create_symlink(target, path); },
         "is a symbolic link", false},
        {"a dangling symbolic link",
         [&] {
             std::filesystem::remove(target);
             std::filesystem::create_symlink(target, path);
         },
         "is a symbolic link", false},
        {"writable by the group",
         [&] {
             std::filesystem::copy_file(target, path);
             ::chmod(path.c_str(), 0660);
         },
         "its group or other users may write it", false},
        {"writable by everybody",
         [&] {
             std::filesystem::copy_file(target, path);
             ::chmod(path.c_str(), 0646);
         },
         "its group or other users may write it", false},
        {"a folder", [&] { std::filesystem::create_directory(path); }, "not a regular file", false},
        {"another user's",
         [&] {
             // The copy gets mode 0644, which nobody but the owner may write, so the owner is the
             // only ground left for refusal.
             std::filesystem::copy_file(target, path);
             ::chmod(path.c_str(), 0644);
             EXPECT_EQ(::chown(path.c_str(), 65534, 65534), 0);  // nobody
         },
         "belongs to another user", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingRoutes routes{true};
        // Giving a file to another user needs root, so this case is skipped for other users.
        if (c.needsRoot && ::geteuid() != 0) {
            continue;
        }
        // remove_all also clears the folder one case leaves behind; on a symbolic link it removes
        // the link and not what it points to.
        std::filesystem::remove_all(path);
        std::filesystem::remove(target);
        {
            ScanSettings made;
            SetDefaultSettings(made, network_, "scanner01");
            ASSERT_EQ(CreateSettingsDatabase(made, target), 1);
            // 77 differs from the default of 50 and marks any value read from this file.
            Execute(target, "UPDATE Settings SET ValueInt=77 WHERE Name='ThreadCount'");
            ASSERT_EQ(::chmod(target.c_str(), 0644), 0);
        }
        c.make();
        // The dangling link has no target by now, so there is nothing to read or compare.
        const std::string targetBefore =
            std::filesystem::exists(target) ? test::ReadFile(target) : "";
        ScanSettings settings;
        SetDefaultSettings(settings, network_, "scanner01");
        // Unlike a file with unusable content, which loads as defaults with a warning, a refused
        // file makes the load fail and sends a message at once.
        EXPECT_FALSE(LoadSettings(settings, network_, routes));
        ASSERT_EQ(routes.Messages().size(), 1U);
        const std::string message = routes.Messages()[0].first;
        EXPECT_NE(message.find("[" + path + "]"), std::string::npos) << message;
        EXPECT_NE(message.find(c.cause), std::string::npos) << message;
        if (std::filesystem::exists(target)) {
            struct stat status {};
            ASSERT_EQ(::stat(target.c_str(), &status), 0);
            // A load that followed the link and restricted the file to its owner would leave 0600
            // here.
            EXPECT_EQ(status.st_mode & 07777, 0644U) << "the link's target is not re-moded";
            EXPECT_EQ(test::ReadFile(target), targetBefore);
        }
        EXPECT_NE(settings.ThreadCount, 77) << "nothing was read from it";
    }
}

TEST_F(SettingsStore, FileThatCannotBeCreatedShowsTheMessage) {
    ScanSettings settings;
    SetDefaultSettings(settings, network_, "scanner01");
    // Set after the defaults, which fill in the usual path. SQLite creates a missing file but not
    // missing folders, so the creation must fail.
    settings.settingsFilePath = home_.File("no/such/folder/settings_ordalis.db");
    EXPECT_FALSE(LoadSettings(settings, network_, routes_));
    ASSERT_EQ(routes_.Messages().size(), 1U);
    EXPECT_EQ(routes_.Messages()[0].first,
              "Unable to create new Settings_***.db file for saving Settings. Please make sure "
              "the current application folder is writable and you have necessary permissions. "
              "\n\nIf nothing works, please try running this application as Administrator");
    EXPECT_FALSE(std::filesystem::exists(settings.settingsFilePath));
}

TEST_F(SettingsStore, SaveScanInputStoresOnlyWhatChanged) {
    ScanSettings settings;
    SetDefaultSettings(settings, network_, "Server1");
    ASSERT_TRUE(LoadSettings(settings, network_, routes_));
    // The marker is written behind the back of the settings in memory, which still hold Server1.
    // Any store of the host name would overwrite it, so its survival proves that nothing was
    // written.
    Execute(settings.settingsFilePath,
            "UPDATE Settings SET ValueString='marker' WHERE Name='strHostName'");

    // Only the letter case of the host name differs: nothing is stored.
    EXPECT_EQ(SaveScanInput(settings, settings.ScanType, settings.StartHostAddress,
                            settings.EndHostAddress, "server1", routes_),
              1);
    EXPECT_EQ(settings.strHostName, "Server1");
    ScanSettings reloaded;
    // With an empty default host name, the marker can only have come from the file.
    SetDefaultSettings(reloaded, network_, "");
    ASSERT_TRUE(LoadSettings(reloaded, network_, routes_));
    EXPECT_EQ(reloaded.strHostName, "marker");

    EXPECT_EQ(SaveScanInput(settings, kScanTypeRange, 0x0A000001U, 0xC0A80202U, "host-b", routes_),
              1);
    SetDefaultSettings(reloaded, network_, "");
    ASSERT_TRUE(LoadSettings(reloaded, network_, routes_));
    EXPECT_EQ(reloaded.ScanType, kScanTypeRange);
    EXPECT_EQ(reloaded.StartHostAddress, 0x0A000001U);
    EXPECT_EQ(reloaded.EndHostAddress, 0xC0A80202U);
    EXPECT_EQ(reloaded.strHostName, "host-b");
    EXPECT_TRUE(routes_.Messages().empty());
}

TEST_F(SettingsStore, SaveScanInputWithoutTheFileShowsTheMessage) {
    ScanSettings settings;
    SetDefaultSettings(settings, network_, "Server1");
    // No load came before, so the file does not exist; saving reports that instead of creating it.
    EXPECT_EQ(SaveScanInput(settings, kScanTypeRange, 1, 2, "x", routes_), 0);
    ASSERT_EQ(routes_.Messages().size(), 1U);
    EXPECT_EQ(routes_.Messages()[0].first,
              "Settings_***.db file not found for saving new changes. Please check again or "
              "relaunch this application to create new Settings file.");
    // The settings in memory stay as they were when the save fails, so they do not claim a value
    // that was not stored.
    EXPECT_EQ(settings.ScanType, kScanTypeSingleHost);
}

TEST_F(SettingsStore, UpdatesBindTheKeySoQuotesCannotWidenTheMatch) {
    ScanSettings settings;
    SetDefaultSettings(settings, network_, "scanner01");
    ASSERT_TRUE(LoadSettings(settings, network_, routes_));
    SqliteConnection connection = OpenDatabase(settings.settingsFilePath, SQLITE_OPEN_READWRITE);
    ASSERT_TRUE(connection);
    // The result 1 means that the statement ran, not that a row matched: no setting has this name.
    EXPECT_EQ(UpdateSettingInt(connection.get(), "x' OR '1'='1", 99), 1);
    EXPECT_EQ(UpdateSettingText(connection.get(), "x' OR '1'='1", "owned"), 1);
    EXPECT_EQ(UpdateSettingInt(connection.get(), "threadcount", 12), 1);
    EXPECT_EQ(UpdateSettingText(connection.get(), "EMAILSERVER", "it's.example"), 1);
    // Closes the connection before the file is loaded again.
    connection.reset();
    ScanSettings loaded;
    SetDefaultSettings(loaded, network_, "scanner01");
    ASSERT_TRUE(LoadSettings(loaded, network_, routes_));
    EXPECT_EQ(loaded.ThreadCount, 12);
    EXPECT_EQ(loaded.EmailServer, "it's.example");
    // Had the key been pasted into the SQL, its OR would have matched all rows, leaving 99 here
    // and the text "owned" in the host name.
    EXPECT_EQ(loaded.FindHostName, 1);
    EXPECT_EQ(loaded.strHostName, "scanner01");
}

TEST_F(SettingsStore, StoredPasswordLoadsOnlyWithItsKey) {
    ScanSettings settings;
    SetDefaultSettings(settings, network_, "scanner01");
    ASSERT_TRUE(LoadSettings(settings, network_, routes_));
    std::vector<unsigned char> blob;
    ASSERT_EQ(EncryptPassword("s3cret pass", blob), 1);
    SqliteConnection connection = OpenDatabase(settings.settingsFilePath, SQLITE_OPEN_READWRITE);
    ASSERT_EQ(UpdatePasswordBlob(connection.get(), blob), 1);
    connection.reset();

    ScanSettings loaded;
    SetDefaultSettings(loaded, network_, "scanner01");
    ASSERT_TRUE(LoadSettings(loaded, network_, routes_));
    EXPECT_EQ(loaded.EmailPassword, "s3cret pass");

    // The environment variable replaces the key for the next load, so the blob stored under the
    // earlier key no longer decrypts.
    setenv("ORDALIS_PASSWORD_KEY", "another-key-another-key-another!", 1);
    SetDefaultSettings(loaded, network_, "scanner01");
    ASSERT_TRUE(LoadSettings(loaded, network_, routes_));
    unsetenv("ORDALIS_PASSWORD_KEY");
    // A password that cannot be decrypted becomes empty, while the load itself still succeeds and
    // shows no message.
    EXPECT_EQ(loaded.EmailPassword, "");
    EXPECT_TRUE(routes_.Messages().empty());
}

// The permission bits of a path, or -1 when it cannot be read.
int ModeOf(const std::string& path) {
    struct stat status {};
    // The mask drops the file type bits from st_mode and keeps the permission bits with setuid,
    // setgid and sticky.
    return ::stat(path.c_str(), &status) == 0 ? static_cast<int>(status.st_mode & 07777) : -1;
}

// Sets the process's file creation mask while it lives.
class ScopedUmask {
  public:
    // umask sets the new mask and returns the old one, which is kept for the destructor. The mask
    // belongs to the whole process, so it must be put back before other tests create files.
    explicit ScopedUmask(mode_t mask) : previous_(::umask(mask)) {}
    ~ScopedUmask() { ::umask(previous_); }
    // A copy would restore the mask a second time, possibly while the original is still meant to
    // hold.
    ScopedUmask(const ScopedUmask&) = delete;
    ScopedUmask& operator=(const ScopedUmask&) = delete;

  private:
    mode_t previous_;
};

// The file holds the mail password under a key that ships with the program.
TEST_F(SettingsStore, TheFileIsCreatedReadableByItsOwnerOnly) {
    const ScopedUmask mask(022);  // a usual mask, under which new files get 0644
    ScanSettings settings;
    SetDefaultSettings(settings, network_, "scanner01");
    ASSERT_TRUE(LoadSettings(settings, network_, routes_));
    const std::string& path = settings.settingsFilePath;
    // The mask alone would turn the usual 0666 into 0666 & ~022 = 0644, so 0600 must come from the
    // store itself.
    EXPECT_EQ(ModeOf(path), 0600) << "created";

    // Storing the password writes through SQLite's journal, which takes the file's mode.
    std::vector<unsigned char> blob;
    ASSERT_EQ(EncryptPassword("s3cret pass", blob), 1);
    SqliteConnection connection = OpenDatabase(path, SQLITE_OPEN_READWRITE);
    ASSERT_EQ(UpdatePasswordBlob(connection.get(), blob), 1);
    connection.reset();
    EXPECT_EQ(ModeOf(path), 0600) << "after the password was stored";
    // In SQLite's default journal mode the journal is deleted on commit, so no second file with
    // the old or new pages stays behind.
    EXPECT_FALSE(std::filesystem::exists(path + "-journal"));
    EXPECT_TRUE(routes_.Messages().empty());
}

TEST_F(SettingsStore, AnExistingFileOfOursIsRestrictedToItsOwnerOnLoad) {
    struct Case {
        int before;
        int after;
        const char* why;
    };
    // The load clears the bits of the group and of others and keeps the owner's: 0640 and 0604
    // both become 0600, while 0700 stays. None of these modes lets the group or others write,
    // since such a file is refused instead.
    const Case cases[] = {
        {0644, 0600, "as earlier versions created it"},
        {0640, 0600, "readable by the group"},
        {0604, 0600, "readable by others only"},
        {0600, 0600, "already private"},
        {0700, 0700, "the owner's own bits stay as they are"},
    };
    ScanSettings settings;
    SetDefaultSettings(settings, network_, "scanner01");
    ASSERT_TRUE(LoadSettings(settings, network_, routes_));
    const std::string path = settings.settingsFilePath;
    // The value 77 shows that each load really read this file rather than falling back to the
    // default of 50.
    Execute(path, "UPDATE Settings SET ValueInt=77 WHERE Name='ThreadCount'");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_EQ(::chmod(path.c_str(), static_cast<mode_t>(c.before)), 0);
        ScanSettings loaded;
        SetDefaultSettings(loaded, network_, "scanner01");
        ASSERT_TRUE(LoadSettings(loaded, network_, routes_));
        EXPECT_EQ(loaded.ThreadCount, 77) << "the file was read";
        EXPECT_EQ(ModeOf(path), c.after);
    }
    EXPECT_TRUE(routes_.Messages().empty());
}

TEST(FileExists, TellsFilesFromFolders) {
    test::TempFolder folder;
    EXPECT_TRUE(FileExists(folder.Write("a.txt", "x")));
    // A folder exists as a path but does not count as a file.
    EXPECT_FALSE(FileExists(folder.Path().string()));
    EXPECT_FALSE(FileExists(folder.File("missing.txt")));
}

}  // namespace
}  // namespace ordalis
