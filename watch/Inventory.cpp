/*
 * Keeps the watch's devices, conflicts and event log in SQLite and treats the file's content as
 * doubtful until checked. Open has to succeed first: it checks the file, opens it, tests the
 * database and creates or verifies the schema, closing the connection again on refusal. Load then
 * turns rows into records and hands back nothing if one value is out of line, while Apply writes a
 * cycle's result in one transaction. The methods share the connection and the path used in
 * messages. Failure causes mostly come from the connection's last error, so they are read before
 * another SQLite call replaces it.
 */
#include "watch/Inventory.h"

#include <cstring>

#include "base/Format.h"
#include "net/Address.h"
#include "platform/PrivateFile.h"

namespace ordalis::watch {
namespace {

constexpr int kSchemaVersion = 1;
// Older events are dropped past this many: the log must not fill the disk over the years.
constexpr std::int64_t kMaxLoggedEvents = 100000;

// The version is set by the same script as the tables, so within Open's transaction they appear
// together. SQLite does not enforce these column types strictly, which is why Load tests the type
// of the values it reads.
constexpr char kCreateSchema[] =
    "CREATE TABLE Devices(Key TEXT PRIMARY KEY NOT NULL, Mac TEXT NOT NULL, Address TEXT NOT "
    "NULL, AddressNumber INTEGER NOT NULL, Name TEXT NOT NULL, Workgroup TEXT NOT NULL, "
    "Manufacturer TEXT NOT NULL, LocallyAdministered INTEGER NOT NULL, State INTEGER NOT NULL, "
    "FirstSeen INTEGER NOT NULL, LastSeen INTEGER NOT NULL);"
    "CREATE TABLE Conflicts(Address TEXT NOT NULL, Macs TEXT NOT NULL);"
    "CREATE TABLE Events(Id INTEGER PRIMARY KEY, Time INTEGER NOT NULL, Kind TEXT NOT NULL, "
    "Text TEXT NOT NULL, Json TEXT NOT NULL);"
    "PRAGMA user_version=1;";

std::string RefusalText(const std::string& path, const platform::TrustedFileCheck& check) {
    switch (check.state) {
        case platform::TrustedFileState::kLink:
            return "it is a symbolic link, which is not followed";
        case platform::TrustedFileState::kNotRegular:
            return "it is not a regular file";
        case platform::TrustedFileState::kForeign:
            return "it belongs to another user";
        case platform::TrustedFileState::kShared:
            return "others may write it (chmod 600)";
        case platform::TrustedFileState::kCannotOpen:
            return std::strerror(check.error);
        default:
            break;
    }
    (void)path;
    return {};
}

// SQLite keeps this message in the connection and later calls overwrite it, so the text is copied
// out here. A null connection is reported as lack of memory.
std::string SqliteError(sqlite3* connection) {
    return connection == nullptr ? "out of memory" : sqlite3_errmsg(connection);
}

// The type is tested before the size, since sqlite3_column_bytes converts a number to text and the
// original type would no longer be reliable. A text of exactly kMaxInventoryTextBytes passes.
bool IsText(sqlite3_stmt* statement, int column) {
    return sqlite3_column_type(statement, column) == SQLITE_TEXT &&
           static_cast<std::size_t>(sqlite3_column_bytes(statement, column)) <=
               kMaxInventoryTextBytes;
}

bool IsInteger(sqlite3_stmt* statement, int column) {
    return sqlite3_column_type(statement, column) == SQLITE_INTEGER;
}

// Writes the form that SplitMacs reads back, so a MAC must not contain a comma: the entries A and
// B become "A,B".
std::string JoinMacs(const std::vector<std::string>& macs) {
    std::string joined;
    for (const std::string& mac : macs) {
        joined += (joined.empty() ? "" : ",") + mac;
    }
    return joined;
}

std::vector<std::string> SplitMacs(const std::string& joined) {
    std::vector<std::string> macs;
    std::size_t start = 0;
    // Empty pieces are skipped: "A,,B" gives A and B, and an empty text gives no entries. After a
    // trailing comma start equals the size, which find accepts, and the loop ends there.
    while (start <= joined.size()) {
        const std::size_t comma = joined.find(',', start);
        const std::size_t end = comma == std::string::npos ? joined.size() : comma;
        if (end > start) {
            macs.push_back(joined.substr(start, end - start));
        }
        if (comma == std::string::npos) {
            break;
        }
        start = comma + 1;
    }
    return macs;
}

// The key a device's own MAC or address gives: a row whose key disagrees was not written here.
bool KeyMatches(const InventoryDevice& device) {
    if (device.mac.empty()) {
        return device.key == "ip:" + device.address;
    }
    // Keys are compared case-sensitively, so a MAC with lowercase letters is refused; otherwise
    // one MAC could hold two rows.
    for (const char c : device.mac) {
        if (c >= 'a' && c <= 'z') {
            return false;
        }
    }
    return device.key == device.mac;
}

}  // namespace

// sqlite3_exec runs the statements of a script in turn and stops at the first failure, which suits
// kCreateSchema. The message may be null even on failure and comes from SQLite's allocator, hence
// sqlite3_free. On success error keeps its old value.
bool Inventory::Execute(const char* sql, std::string& error) {
    char* message = nullptr;
    if (sqlite3_exec(connection_.get(), sql, nullptr, nullptr, &message) != SQLITE_OK) {
        error = path_ + ": " + (message != nullptr ? message : "failed");
        sqlite3_free(message);
        return false;
    }
    return true;
}

bool Inventory::Open(const std::string& path, std::string& error) {
    path_ = path;
    connection_.reset();
    platform::TrustedFileCheck check = platform::CheckTrustedFile(path);
    if (check.state == platform::TrustedFileState::kMissing) {
        if (!platform::CreateOwnerOnlyFile(path)) {
            error = "The inventory " + path + " cannot be created: " + std::strerror(errno);
            return false;
        }
        check = platform::CheckTrustedFile(path);
    }
    if (check.state != platform::TrustedFileState::kTrusted) {
        error = "The inventory " + path + " is not used: " + RefusalText(path, check);
        return false;
    }
    // Without SQLITE_OPEN_CREATE, SQLite does not make a file of its own, with other permissions,
    // if this one vanishes after the check.
    connection_ = OpenDatabase(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW);
    // The file SQLite opened is the one checked, not one put there since.
    if (!connection_ || !platform::IsStillCheckedFile(path, check)) {
        connection_.reset();
        error = "The inventory " + path + " cannot be opened";
        return false;
    }
    sqlite3* db = connection_.get();
    // A file from elsewhere cannot make its schema run functions or write its own internals.
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    sqlite3_busy_timeout(db, 5000);
    const auto refuse = [&](const std::string& cause) {
        error = "The inventory " + path + " is not used: " + cause +
                ". Move it away to start a new inventory.";
        connection_.reset();
        return false;
    };
    // FULL syncs to disk at a commit, so a committed cycle does not sit merely in the system's
    // cache when the power fails.
    if (!Execute("PRAGMA synchronous=FULL", error)) {
        return refuse(SqliteError(db));
    }
    // quick_check returns the single row "ok" for an intact database and descriptions of the
    // damage otherwise, so the first row decides.
    SqliteStatement quickCheck = Prepare(db, "PRAGMA quick_check");
    if (!quickCheck || sqlite3_step(quickCheck.get()) != SQLITE_ROW ||
        ColumnText(quickCheck.get(), 0) != "ok") {
        return refuse("it is not an intact SQLite database (" + SqliteError(db) + ")");
    }
    quickCheck.reset();
    SqliteStatement version = Prepare(db, "PRAGMA user_version");
    if (!version || sqlite3_step(version.get()) != SQLITE_ROW) {
        return refuse(SqliteError(db));
    }
    const std::int64_t schemaVersion = sqlite3_column_int64(version.get(), 0);
    version.reset();
    SqliteStatement objects = Prepare(db, "SELECT count(*) FROM sqlite_master");
    if (!objects || sqlite3_step(objects.get()) != SQLITE_ROW) {
        return refuse(SqliteError(db));
    }
    const std::int64_t objectCount = sqlite3_column_int64(objects.get(), 0);
    objects.reset();
    // An empty file reports version 0 and no objects, and so does one whose creation was
    // interrupted before COMMIT; both get the schema here. Version 0 with objects is some other
    // database and is refused below.
    if (schemaVersion == 0 && objectCount == 0) {
        if (!Execute("BEGIN IMMEDIATE", error)) {
            return refuse(SqliteError(db));
        }
        if (!Execute(kCreateSchema, error) || !Execute("COMMIT", error)) {
            // Kept before the ROLLBACK, which would replace the connection's last error.
            const std::string cause = SqliteError(db);
            Execute("ROLLBACK", error);
            return refuse(cause);
        }
        return true;
    }
    if (schemaVersion != kSchemaVersion) {
        return refuse("it is not an inventory of this version");
    }
    // Only the tables this code made (and their automatic indexes): no views or triggers.
    SqliteStatement strangers =
        Prepare(db,
                "SELECT count(*) FROM sqlite_master WHERE NOT (type='table' AND name IN "
                "('Devices','Conflicts','Events')) AND NOT (type='index' AND name LIKE "
                "'sqlite_autoindex_Devices_%')");
    // The text primary key of Devices makes SQLite create the index sqlite_autoindex_Devices_1,
    // which is why that pattern passes. Events uses its integer key as the row id and needs no
    // such index.
    if (!strangers || sqlite3_step(strangers.get()) != SQLITE_ROW ||
        sqlite3_column_int64(strangers.get(), 0) != 0) {
        return refuse("it holds objects an inventory does not have");
    }
    return true;
}

bool Inventory::Load(InventoryContents& contents, std::string& error) {
    contents = {};
    sqlite3* db = connection_.get();
    const auto refuse = [&](const std::string& cause) {
        error = "The inventory " + path_ + " is not used: " + cause +
                ". Move it away to start a new inventory.";
        contents = {};
        return false;
    };
    SqliteStatement count = Prepare(db, "SELECT count(*) FROM Devices");
    if (!count || sqlite3_step(count.get()) != SQLITE_ROW) {
        return refuse(SqliteError(db));
    }
    // Counted before reading, so an oversized file is refused before its rows fill memory. Exactly
    // 1000000 devices still load.
    if (sqlite3_column_int64(count.get(), 0) > kMaxInventoryDevices) {
        return refuse("it holds more devices than an inventory may");
    }
    SqliteStatement devices = Prepare(
        db,
        "SELECT Key, Mac, Address, AddressNumber, Name, Workgroup, Manufacturer, "
        "LocallyAdministered, State, FirstSeen, LastSeen FROM Devices ORDER BY AddressNumber, Key");
    if (!devices) {
        return refuse(SqliteError(db));
    }
    int step = SQLITE_ROW;
    while ((step = sqlite3_step(devices.get())) == SQLITE_ROW) {
        sqlite3_stmt* row = devices.get();
        // These numbers are positions in the SELECT above and must move with its column list.
        for (const int column : {0, 1, 2, 4, 5, 6}) {
            if (!IsText(row, column)) {
                return refuse("a device row holds a value that is not a short text");
            }
        }
        for (const int column : {3, 7, 8, 9, 10}) {
            if (!IsInteger(row, column)) {
                return refuse("a device row holds a value that is not a number");
            }
        }
        InventoryDevice device;
        device.key = ColumnText(row, 0);
        device.mac = ColumnText(row, 1);
        device.address = ColumnText(row, 2);
        device.addressNumber = sqlite3_column_int64(row, 3);
        device.name = ColumnText(row, 4);
        device.workgroup = ColumnText(row, 5);
        device.manufacturer = ColumnText(row, 6);
        const std::int64_t locallyAdministered = sqlite3_column_int64(row, 7);
        const std::int64_t state = sqlite3_column_int64(row, 8);
        device.firstSeen = sqlite3_column_int64(row, 9);
        device.lastSeen = sqlite3_column_int64(row, 10);
        // Ranges are tested before the casts that depend on them: the state must be 0 to 2 to
        // become a DeviceState, and the address number must fit 32 bits before the last test
        // narrows it. That test makes sure the stored number and the stored text name the same
        // address.
        if ((locallyAdministered != 0 && locallyAdministered != 1) || state < 0 || state > 2 ||
            device.addressNumber < 0 || device.addressNumber > 0xFFFFFFFFLL ||
            device.firstSeen > device.lastSeen || !KeyMatches(device) ||
            NumberToAddress(static_cast<AddressNumber>(device.addressNumber)) != device.address) {
            return refuse("a device row holds values an inventory does not write");
        }
        device.locallyAdministered = locallyAdministered == 1;
        device.state = static_cast<DeviceState>(state);
        contents.devices.push_back(std::move(device));
    }
    // The loop also ends on an error; without this test a partly read inventory would pass as
    // complete.
    if (step != SQLITE_DONE) {
        return refuse(SqliteError(db));
    }
    // One row more than allowed is asked for so that an excess shows: 100000 rows load, and row
    // 100001 makes the size test below refuse the file.
    SqliteStatement conflicts = Prepare(db, "SELECT Address, Macs FROM Conflicts LIMIT 100001");
    if (!conflicts) {
        return refuse(SqliteError(db));
    }
    while ((step = sqlite3_step(conflicts.get())) == SQLITE_ROW) {
        if (!IsText(conflicts.get(), 0) || !IsText(conflicts.get(), 1) ||
            contents.conflicts.size() >= 100000) {
            return refuse("a conflict row holds values an inventory does not write");
        }
        contents.conflicts.push_back(
            {ColumnText(conflicts.get(), 0), SplitMacs(ColumnText(conflicts.get(), 1))});
    }
    if (step != SQLITE_DONE) {
        return refuse(SqliteError(db));
    }
    return true;
}

bool Inventory::Apply(const CycleResult& cycle, std::string& error) {
    sqlite3* db = connection_.get();
    // IMMEDIATE takes the write lock at the start, so another process's lock shows here and not
    // midway through the changes. A failure needs no rollback, as no transaction was opened.
    if (!Execute("BEGIN IMMEDIATE", error)) {
        return false;
    }
    // error is filled before the ROLLBACK, whose own message goes to a throwaway string so that it
    // cannot hide the cause.
    const auto fail = [&]() {
        error = "The inventory " + path_ + " was not updated: " + SqliteError(db);
        std::string ignored;
        Execute("ROLLBACK", ignored);
        return false;
    };
    SqliteStatement remove = Prepare(db, "DELETE FROM Devices WHERE Key=?1");
    SqliteStatement upsert =
        Prepare(db,
                "INSERT OR REPLACE INTO Devices(Key, Mac, Address, AddressNumber, Name, Workgroup, "
                "Manufacturer, LocallyAdministered, State, FirstSeen, LastSeen) "
                "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
    SqliteStatement addConflict =
        Prepare(db, "INSERT INTO Conflicts(Address, Macs) VALUES(?1, ?2)");
    SqliteStatement addEvent =
        Prepare(db, "INSERT INTO Events(Time, Kind, Text, Json) VALUES(?1, ?2, ?3, ?4)");
    if (!remove || !upsert || !addConflict || !addEvent) {
        return fail();
    }
    // Removals run before the inserts, so a key found in both lists ends up stored.
    for (const std::string& key : cycle.removedKeys) {
        // A statement that has been stepped does not accept new bindings until it is reset, so the
        // loops here reset before they bind.
        sqlite3_reset(remove.get());
        BindText(remove.get(), 1, key);
        if (sqlite3_step(remove.get()) != SQLITE_DONE) {
            return fail();
        }
    }
    // REPLACE drops an old row with the same key as a whole. The device must therefore carry the
    // values that are to last, firstSeen among them; nothing is merged from the old row.
    for (const InventoryDevice& device : cycle.devices) {
        sqlite3_stmt* s = upsert.get();
        sqlite3_reset(s);
        BindText(s, 1, device.key);
        BindText(s, 2, device.mac);
        BindText(s, 3, device.address);
        sqlite3_bind_int64(s, 4, device.addressNumber);
        BindText(s, 5, device.name);
        BindText(s, 6, device.workgroup);
        BindText(s, 7, device.manufacturer);
        sqlite3_bind_int64(s, 8, device.locallyAdministered ? 1 : 0);
        sqlite3_bind_int64(s, 9, static_cast<std::int64_t>(device.state));
        sqlite3_bind_int64(s, 10, device.firstSeen);
        sqlite3_bind_int64(s, 11, device.lastSeen);
        if (sqlite3_step(s) != SQLITE_DONE) {
            return fail();
        }
    }
    // Conflicts has no key to update by, so the table is emptied and refilled. A later failure
    // rolls this back as well.
    if (sqlite3_exec(db, "DELETE FROM Conflicts", nullptr, nullptr, nullptr) != SQLITE_OK) {
        return fail();
    }
    for (const AddressConflictRecord& conflict : cycle.conflicts) {
        sqlite3_reset(addConflict.get());
        BindText(addConflict.get(), 1, conflict.address);
        BindText(addConflict.get(), 2, JoinMacs(conflict.macs));
        if (sqlite3_step(addConflict.get()) != SQLITE_DONE) {
            return fail();
        }
    }
    for (const WatchEvent& event : cycle.events) {
        sqlite3_reset(addEvent.get());
        sqlite3_bind_int64(addEvent.get(), 1, event.time);
        BindText(addEvent.get(), 2, WatchEventKindName(event.kind));
        BindText(addEvent.get(), 3, WatchEventText(event));
        BindText(addEvent.get(), 4, WatchEventJson(event));
        if (sqlite3_step(addEvent.get()) != SQLITE_DONE) {
            return fail();
        }
    }
    // The limit works on ids: with a highest id of 100250, ids up to 250 go and 251 to 100250
    // remain. In an empty table max(Id) is NULL, the comparison is not true and nothing is
    // deleted.
    const std::string trim =
        Format("DELETE FROM Events WHERE Id <= (SELECT max(Id) FROM Events) - %lld",
               static_cast<long long>(kMaxLoggedEvents));
    if (sqlite3_exec(db, trim.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
        return fail();
    }
    remove.reset();
    upsert.reset();
    addConflict.reset();
    addEvent.reset();
    if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) {
        return fail();
    }
    return true;
}

// A new event takes the highest id plus one, and trimming removes from the low end, so sorting by
// Id gives the order of writing even where Time jumps back.
bool Inventory::EventLog(std::vector<std::string>& lines, std::string& error) {
    lines.clear();
    SqliteStatement events = Prepare(connection_.get(), "SELECT Text FROM Events ORDER BY Id");
    if (!events) {
        error = SqliteError(connection_.get());
        return false;
    }
    while (sqlite3_step(events.get()) == SQLITE_ROW) {
        lines.push_back(ColumnText(events.get(), 0));
    }
    return true;
}

}  // namespace ordalis::watch
