/*
 * Keeps the program's settings in a small SQLite file, one row per key, and copies them between
 * that file and a ScanSettings in memory. SetDefaultSettings comes first, since it supplies both
 * the file's path and the values that LoadSettings falls back on. LoadSettings then creates the
 * file from those values when it is missing, or lays the stored rows over them. Later changes go
 * through UPDATE statements, which add no rows, so CreateSettingsDatabase has to insert each key
 * up front. A load that cannot read the file leaves loadWarning in the settings, and SaveScanInput
 * then refuses to open the file.
 */
#include "store/Settings.h"

#include <filesystem>
#include <vector>

#include "BuildConfig.h"
#include "base/Format.h"
#include "base/OutputRoutes.h"
#include "base/Text.h"
#include "platform/PrivateFile.h"
#include "platform/Process.h"
#include "store/PasswordCipher.h"
#include "store/SqliteHandles.h"
#include "store/UserFolders.h"

namespace ordalis {

namespace {

// The longest text kept in memory for a setting. Defaults and loaded texts are both cut to it, so
// an overlong value in the file does not get past the load.
constexpr std::size_t kMaxText = 999;
constexpr std::int32_t kMaxThreadCount = 200;

// Name is the primary key, so inserting the same key twice fails. ValueBinary is the one column
// the first inserts leave out; it stays NULL until UpdatePasswordBlob fills it.
constexpr char kCreateSettingsTable[] =
    "CREATE TABLE Settings (  \t\t\t\t\t\t\t\tName TEXT PRIMARY KEY NOT NULL,  "
    "\t\t\t\t\t\t\t\tValueType INT NOT NULL, \t\t\t\t\t\t\t\tValueInt INT, "
    "\t\t\t\t\t\t\t\tValueString TEXT, \t\t\t\t\t\t\t\tValueBinary BLOB \t\t\t\t\t\t\t\t)";

// These numbers are written to the file, so changing one would change the meaning of existing
// files. LoadSettings does not consult them: the key's name alone decides which value column it
// uses.
enum ValueType : int { kInteger = 1, kText = 2, kBinary = 3 };

// One row as it is first inserted. It has no field for binary data, because the only binary key,
// EmailPassword, starts without a value.
struct SettingRow {
    const char* name;
    int type;
    std::int32_t intValue;
    std::string textValue;
};

// The order matters to CreateSettingsDatabase, which inserts the list in slices by position.
// Addresses go through a cast to a signed 32-bit integer, so 3232235521 is stored as -1062731775,
// and LoadSettings casts it back. The password is not copied here, even when the settings hold
// one.
std::vector<SettingRow> RowsOf(const ScanSettings& s) {
    return {
        {"ScanType", kInteger, s.ScanType, ""},
        {"StartHostAddress", kInteger, static_cast<std::int32_t>(s.StartHostAddress), ""},
        {"EndHostAddress", kInteger, static_cast<std::int32_t>(s.EndHostAddress), ""},
        {"strHostName", kText, 0, s.strHostName},
        {"FindHostName", kInteger, s.FindHostName, ""},
        {"PerformHostDetection", kInteger, s.PerformHostDetection, ""},
        {"HostDetectionTimeout", kInteger, s.HostDetectionTimeout, ""},
        {"NetTimeout", kInteger, s.NetTimeout, ""},
        {"ThreadCount", kInteger, s.ThreadCount, ""},
        {"DatabaseFolderPath", kText, 0, s.DatabaseFolderPath},
        {"IsDatabaseEnabled", kInteger, s.IsDatabaseEnabled, ""},
        {"IsEmailEnabled", kInteger, s.IsEmailEnabled, ""},
        {"ReportExpiredCerts", kInteger, s.ReportExpiredCerts, ""},
        {"EmailPort", kInteger, s.EmailPort, ""},
        {"EmailServer", kText, 0, s.EmailServer},
        {"EmailLogin", kText, 0, s.EmailLogin},
        {"EmailFrom", kText, 0, s.EmailFrom},
        {"EmailSendto", kText, 0, s.EmailSendto},
        {"EmailPassword", kBinary, 0, ""},
    };
}

// Inserts rows [first, first + count) of the key list in one statement.
bool InsertRows(sqlite3* connection, const std::vector<SettingRow>& rows, std::size_t first,
                std::size_t count) {
    // Builds one group of four placeholders per row, so the rows of a call are stored together or
    // not at all. The caller must keep first + count within the list, as nothing here checks it.
    std::string sql = "INSERT INTO Settings (Name, ValueType, ValueInt, ValueString) VALUES ";
    for (std::size_t i = 0; i < count; ++i) {
        sql += i == 0 ? "(?,?,?,?)" : ",(?,?,?,?)";
    }
    SqliteStatement statement = Prepare(connection, sql.c_str());
    if (!statement) {
        return false;
    }
    for (std::size_t i = 0; i < count; ++i) {
        const SettingRow& row = rows[first + i];
        // SQLite numbers parameters from 1 across the whole statement: the row at i = 2 has base 8
        // and fills parameters 9 to 12.
        const int base = static_cast<int>(i) * 4;
        BindText(statement.get(), base + 1, row.name);
        sqlite3_bind_int(statement.get(), base + 2, row.type);
        sqlite3_bind_int(statement.get(), base + 3, row.intValue);
        BindText(statement.get(), base + 4, row.textValue);
    }
    return sqlite3_step(statement.get()) == SQLITE_DONE;
}

std::string DefaultDatabaseFolder() {
    return UserDataFolder() + "/";
}

// True for a directory as well as a file. The error_code overload reports a failed lookup through
// its argument instead of throwing in the middle of a load.
bool PathExists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

// Shared by the three Update functions below. The SQL must have the value as parameter 1, which
// bindValue binds, and the key as parameter 2. The result 1 means that the statement ran to its
// end, not that a row matched; a failed prepare or step gives 0.
int UpdateSetting(sqlite3* connection, const char* sql, std::string_view key,
                  const auto& bindValue) {
    SqliteStatement statement = Prepare(connection, sql);
    if (!statement) {
        return 0;
    }
    bindValue(statement.get());
    BindText(statement.get(), 2, std::string(key));
    return sqlite3_step(statement.get()) == SQLITE_DONE ? 1 : 0;
}

}  // namespace

std::string SettingsFolder() {
    return UserSettingsFolder();
}

// The whole structure is reset first, so anything set before the call is lost, including the path
// and a loaded password. Fields not assigned below keep the initial values of ScanSettings.
void SetDefaultSettings(ScanSettings& settings, const LocalNetwork& network,
                        std::string_view localHostName) {
    settings = ScanSettings{};
    settings.settingsFilePath = CutText(SettingsFolder() + "/" + kSettingsFileName, kMaxText);
    settings.StartHostAddress = network.firstHost;
    settings.EndHostAddress = network.lastHost;
    settings.strHostName = CutText(std::string(localHostName), kMaxText);
    settings.DatabaseFolderPath = CutText(DefaultDatabaseFolder(), kMaxText);
    settings.EmailServer = build::kDefaultEmailServer;
    settings.EmailLogin = build::kDefaultMailbox;
    settings.EmailFrom = build::kDefaultMailbox;
    settings.EmailSendto = build::kDefaultMailbox;
}

int CreateSettingsDatabase(const ScanSettings& settings, const std::string& path) {
    // Claimed exclusively: a file that another process has just made is never deleted here.
    // SQLite gives its journal the database file's mode, so that stays private too.
    if (!platform::CreateOwnerOnlyFile(path)) {
        return 0;
    }
    SqliteConnection connection = OpenDatabase(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!connection) {
        // The claim above has already put an empty file at the path. Left there, it would be found
        // by the next load as an existing file without a table, instead of a missing one to
        // create.
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        return 0;
    }
    const std::vector<SettingRow> rows = RowsOf(settings);
    // The 19 rows go in as slices 0 to 3, 4 to 10 and 11 to 18. A key added to RowsOf needs these
    // counts changed as well, or it is never inserted. The && chain stops at the first failure.
    const bool created = sqlite3_exec(connection.get(), kCreateSettingsTable, nullptr, nullptr,
                                      nullptr) == SQLITE_OK &&
                         InsertRows(connection.get(), rows, 0, 4) &&
                         InsertRows(connection.get(), rows, 4, 7) &&
                         InsertRows(connection.get(), rows, 11, 8);
    // Closed before the file may be removed, so that SQLite no longer holds it open. A partly
    // filled file is deleted because later updates could not add its missing keys.
    connection.reset();
    if (!created) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
        return 0;
    }
    return 1;
}

// The cause is what LoadSettings recorded: either "the file is empty" or SQLite's own error
// message.
std::string SettingsFileWarning::Text() const {
    return Format(
        "Warning: the settings file [%s] cannot be read as settings (%s); the "
        "defaults are used and the file is left as it is. Remove or replace it to "
        "store settings again.",
        VisibleControlCharacters(path).c_str(), VisibleControlCharacters(cause).c_str());
}

namespace {

// The message for a settings file that is not trusted; empty for a usable one.
std::string RefusalOf(const std::string& path, const platform::TrustedFileCheck& check) {
    using platform::TrustedFileState;
    // Set only by the states that share the message at the end. A link returns its own text, since
    // the advice to change the file's mode does not fit it.
    const char* cause = nullptr;
    switch (check.state) {
        case TrustedFileState::kLink:
            return Format(
                "The settings file [%s] is a symbolic link, which is not followed. Please put "
                "the settings file itself at that path, or remove the link to start with new "
                "settings.",
                path.c_str());
        case TrustedFileState::kNotRegular:
            cause = "it is not a regular file";
            break;
        case TrustedFileState::kForeign:
            cause = "it belongs to another user";
            break;
        case TrustedFileState::kShared:
            cause = "its group or other users may write it";
            break;
        // A missing file and a usable one both end here with no message; LoadSettings tells them
        // apart afterwards by check.state.
        default:
            return {};
    }
    return Format(
        "The settings file [%s] is not trusted: %s. Please make it a file of your own that "
        "only you may write (chmod 600), or remove it to start with new settings.",
        path.c_str(), cause);
}

// The reader's query names its columns, so a table of another shape is not misread.
constexpr char kSelectSettings[] =
    "SELECT Name, ValueType, ValueInt, ValueString, "
    "ValueBinary FROM Settings";

}  // namespace

// Expects settings to hold the defaults and the path already, since a key absent from the file
// keeps the value it had. False comes only after a message was shown. True covers three cases: the
// rows were loaded, a new file was created, or the file was unreadable and the defaults were kept
// with a loadWarning.
bool LoadSettings(ScanSettings& settings, const LocalNetwork& network, OutputRoutes& routes) {
    // A reference into settings, not a copy. It stays good when keepDefaults assigns the whole
    // structure, because the saved copy holds the same path.
    const std::string& path = settings.settingsFilePath;
    // Cleared before the copy of the defaults is taken, so a warning from an earlier load neither
    // survives in that copy nor keeps SaveScanInput from writing.
    settings.loadWarning = {};
    const platform::TrustedFileCheck check = platform::CheckTrustedFile(path);
    if (const std::string refusal = RefusalOf(path, check); !refusal.empty()) {
        routes.ShowMessage(refusal, MessageIcon::Warning);
        return false;
    }
    SqliteConnection connection;
    if (check.state == platform::TrustedFileState::kTrusted) {
        connection = OpenDatabase(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW);
        // The file SQLite opened is the one checked, not one put there since.
        if (connection && !platform::IsStillCheckedFile(path, check)) {
            // The state is still kTrusted at this point, so the block below shows the message and
            // returns false; it does not go on to create a file.
            connection.reset();
        }
    }
    if (!connection) {
        if (check.state != platform::TrustedFileState::kMissing) {
            routes.ShowMessage(
                "Unable to open Settings_***.db file to read saved settings. Please make sure "
                "the file is not open or used by another application\n\nIf nothing works, "
                "please delete the Settings file and launch the application again",
                MessageIcon::Warning);
            return false;
        }
        // Only a missing file is created. The settings passed in are what gets written, so they
        // already match the new file and need no reading back.
        if (CreateSettingsDatabase(settings, path) == 0) {
            routes.ShowMessage(
                "Unable to create new Settings_***.db file for saving Settings. Please make sure "
                "the current application folder is writable and you have necessary "
                "permissions. \n\nIf nothing works, please try running this application as "
                "Administrator",
                MessageIcon::Warning);
            return false;
        }
        return true;
    }

    // Taken before any row is applied. Rows are written straight into settings, so a read that
    // fails after ten rows needs this copy to undo them.
    const ScanSettings defaults = settings;
    // Returns true so that the program carries on with the defaults; the recorded warning is what
    // protects the unreadable file from later saves.
    const auto keepDefaults = [&](std::string cause) {
        settings = defaults;
        settings.loadWarning = {path, std::move(cause)};
        return true;
    };
    SqliteStatement statement = Prepare(connection.get(), kSelectSettings);
    if (!statement) {
        // SQLite opens a zero-length file as a valid empty database, and only the missing table
        // makes the prepare fail, so the size is checked to give a clearer cause. If the size
        // cannot be read, file_size does not return 0 and SQLite's message is used.
        std::error_code error;
        return keepDefaults(std::filesystem::file_size(path, error) == 0
                                ? std::string("the file is empty")
                                : std::string(sqlite3_errmsg(connection.get())));
    }
    struct IntegerKey {
        const char* name;
        std::int32_t* field;
    };
    std::int32_t startAddress = static_cast<std::int32_t>(settings.StartHostAddress);
    std::int32_t endAddress = static_cast<std::int32_t>(settings.EndHostAddress);
    // Values in this table are taken as stored, without a range check. ThreadCount is handled
    // separately in the loop because it has a limit.
    const IntegerKey integerKeys[] = {
        {"ScanType", &settings.ScanType},
        {"StartHostAddress", &startAddress},
        {"EndHostAddress", &endAddress},
        {"FindHostName", &settings.FindHostName},
        {"PerformHostDetection", &settings.PerformHostDetection},
        {"HostDetectionTimeout", &settings.HostDetectionTimeout},
        {"NetTimeout", &settings.NetTimeout},
        {"IsDatabaseEnabled", &settings.IsDatabaseEnabled},
        {"IsEmailEnabled", &settings.IsEmailEnabled},
        {"ReportExpiredCerts", &settings.ReportExpiredCerts},
        {"EmailPort", &settings.EmailPort},
    };
    struct TextKey {
        const char* name;
        std::string* field;
    };
    const TextKey textKeys[] = {
        {"strHostName", &settings.strHostName}, {"EmailServer", &settings.EmailServer},
        {"EmailLogin", &settings.EmailLogin},   {"EmailFrom", &settings.EmailFrom},
        {"EmailSendto", &settings.EmailSendto},
    };

    sqlite3_stmt* s = statement.get();
    int stepped = SQLITE_ROW;
    while ((stepped = sqlite3_step(s)) == SQLITE_ROW) {
        const std::string name = CutText(ColumnText(s, 0), kMaxText);
        // SQLite reads a NULL column as 0, so a row whose ValueInt is NULL sets its field to 0 and
        // does not keep the default.
        const std::int32_t intValue = sqlite3_column_int(s, 2);
        const std::string textValue = CutText(ColumnText(s, 3), kMaxText);
        bool matched = false;
        // Names match in any case, while the table's primary key tells cases apart. If a file
        // holds both "EmailPort" and "emailport", the row read later wins. A name that matches
        // nothing here or below is ignored.
        for (const IntegerKey& key : integerKeys) {
            if (EqualsIgnoringCase(name, key.name)) {
                *key.field = intValue;
                matched = true;
            }
        }
        for (const TextKey& key : textKeys) {
            if (EqualsIgnoringCase(name, key.name)) {
                *key.field = textValue;
                matched = true;
            }
        }
        if (matched) {
            continue;
        }
        // Example: 200 and 0 are kept, while 201 becomes 200, and so does -1, which is 4294967295
        // when unsigned.
        if (EqualsIgnoringCase(name, "ThreadCount")) {
            // Compared unsigned, so negative values are capped too.
            settings.ThreadCount = static_cast<std::uint32_t>(intValue) <= kMaxThreadCount
                                       ? intValue
                                       : kMaxThreadCount;
        } else if (EqualsIgnoringCase(name, "DatabaseFolderPath")) {
            // A folder that has since been removed is replaced in memory only; the row in the file
            // keeps the old path. The text was already cut to kMaxText, so the shortened path is
            // the one looked up.
            settings.DatabaseFolderPath =
                textValue.empty() || !PathExists(textValue) ? DefaultDatabaseFolder() : textValue;
        } else if (EqualsIgnoringCase(name, "EmailPassword")) {
            // The pointer belongs to SQLite and is valid only until the next step, so the bytes
            // are decrypted within this pass of the loop.
            const auto* bytes = static_cast<const unsigned char*>(sqlite3_column_blob(s, 4));
            const auto length = static_cast<std::size_t>(sqlite3_column_bytes(s, 4));
            std::string password;
            // Decrypts into a local string first, so a result other than 1 leaves the password
            // already in settings untouched.
            if (DecryptPassword(bytes, length, password) == 1) {
                settings.EmailPassword = password;
            }
        }
    }
    if (stepped != SQLITE_DONE) {
        return keepDefaults(sqlite3_errmsg(connection.get()));  // a damaged file, read part way
    }
    // The statement is finalized before its connection, since SQLite cannot finish closing a
    // connection that still has one. The early returns keep the same order, as locals are
    // destroyed in reverse.
    statement.reset();
    connection.reset();

    settings.StartHostAddress = static_cast<AddressNumber>(startAddress);
    settings.EndHostAddress = static_cast<AddressNumber>(endAddress);
    // Both must be 0 for the local network's range to be used; a range with only one end at 0 is
    // kept as stored.
    if (settings.StartHostAddress == 0 && settings.EndHostAddress == 0) {
        settings.StartHostAddress = network.firstHost;
        settings.EndHostAddress = network.lastHost;
    }
    return true;
}

// Writes only the inputs that differ from settings, and changes each field in memory only after
// its update succeeded. There is no shared transaction: if the start address fails, a scan type
// written before it stays stored, and the end address and host name are not tried. With nothing
// changed the result is 1, provided the file opens.
int SaveScanInput(ScanSettings& settings, std::int32_t scanType, AddressNumber start,
                  AddressNumber end, std::string_view hostName, OutputRoutes& routes) {
    // A file that could not be read as settings is kept as it is; a link is never followed.
    SqliteConnection connection =
        settings.loadWarning.Present()
            ? SqliteConnection()
            : OpenDatabase(settings.settingsFilePath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW);
    // Reached for a file that does not open and also for one that an earlier load could not read,
    // which was not tried at all. FileExists only chooses the wording.
    if (!connection) {
        routes.ShowMessage(
            FileExists(settings.settingsFilePath)
                ? "Unable to open Settings_***.db file for saving new changes. Please make sure "
                  "the file is not used by another application\n\nIf nothing works, please "
                  "delete the Settings file and relaunch this application."
                : "Settings_***.db file not found for saving new changes. Please check again or "
                  "relaunch this application to create new Settings file.",
            MessageIcon::Warning);
        return 0;
    }
    bool stored = true;
    if (stored && scanType != settings.ScanType) {
        stored = UpdateSettingInt(connection.get(), "ScanType", scanType) == 1;
        if (stored) {
            settings.ScanType = scanType;
        }
    }
    if (stored && start != settings.StartHostAddress) {
        stored = UpdateSettingInt(connection.get(), "StartHostAddress",
                                  static_cast<std::int32_t>(start)) == 1;
        if (stored) {
            settings.StartHostAddress = start;
        }
    }
    if (stored && end != settings.EndHostAddress) {
        stored = UpdateSettingInt(connection.get(), "EndHostAddress",
                                  static_cast<std::int32_t>(end)) == 1;
        if (stored) {
            settings.EndHostAddress = end;
        }
    }
    // A name that differs only in case counts as unchanged and is not written.
    if (stored && !EqualsIgnoringCase(hostName, settings.strHostName)) {
        stored = UpdateSettingText(connection.get(), "strHostName", hostName) == 1;
        if (stored) {
            // The file receives the full name and memory the cut one; the next load cuts the
            // stored text the same way, so both end up equal.
            settings.strHostName = CutText(std::string(hostName), kMaxText);
        }
    }
    connection.reset();
    if (!stored) {
        routes.ShowMessage(
            "Failed to save input settings to Settings_***.db file. \n\nPlease make sure this "
            "file is not used by other app or relaunch this application as Administrator.",
            MessageIcon::Warning);
        return 0;
    }
    return 1;
}

// LIKE ignores the case of ASCII letters by default, in line with how LoadSettings matches names.
// It also treats % and _ in a key as wildcards, so a key containing either could update other rows
// too.
int UpdateSettingInt(sqlite3* connection, std::string_view key, std::int32_t value) {
    return UpdateSetting(connection, "Update Settings SET ValueInt=? WHERE Name LIKE ? ", key,
                         [value](sqlite3_stmt* s) { sqlite3_bind_int(s, 1, value); });
}

int UpdateSettingText(sqlite3* connection, std::string_view key, std::string_view text) {
    return UpdateSetting(connection, "Update Settings SET ValueString=? WHERE Name LIKE ? ", key,
                         [text](sqlite3_stmt* s) { BindText(s, 1, std::string(text)); });
}

// The bytes must be in the form DecryptPassword reads, because LoadSettings hands the blob to it.
// SQLITE_TRANSIENT makes SQLite take its own copy while binding, so the vector need not outlive
// the call.
int UpdatePasswordBlob(sqlite3* connection, const std::vector<unsigned char>& bytes) {
    return UpdateSetting(connection, "UPDATE Settings SET ValueBinary=? WHERE Name LIKE ?;",
                         "EmailPassword", [&bytes](sqlite3_stmt* s) {
                             sqlite3_bind_blob(s, 1, bytes.data(), static_cast<int>(bytes.size()),
                                               SQLITE_TRANSIENT);
                         });
}

// Follows links, so a link to a file counts and a dangling one does not. Directories and failed
// lookups give false, unlike PathExists, which accepts a directory.
bool FileExists(const std::string& path) {
    std::error_code error;
    const auto status = std::filesystem::status(path, error);
    return !error && std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

}  // namespace ordalis
