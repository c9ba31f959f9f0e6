#include "store/StoredScanReader.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <system_error>
#include <utility>

#include "platform/PrivateTempFolder.h"
#include "store/FileStream.h"
#include "store/ScanOutcomeTable.h"
#include "store/ScanStore.h"
#include "store/SqliteHandles.h"

namespace ordalis {

namespace {

constexpr char kSelectReport[] =
    "select ScanDate, LocalHostAddress, LocalHostName, OSVersion, ScanType, StartAddress, "
    "EndAddress, TotalScanHosts, TotalFoundHosts, IPListFile from ScanReport";
constexpr char kNoScanDataTable[] = "no such table: ScanData";

// SQLite refuses any single value or sorted row longer than this, before it is copied out; the
// texts are then held to the smaller limits of the header.
constexpr int kSqliteLengthLimit = 16384;
// Work is counted in steps of SQLite's virtual machine: a fixed allowance for opening and the
// schema, then an allowance for each row the table says it holds. A scan file needs a small
// part of it; a file whose columns compute their values is stopped instead of running on.
constexpr int kStepsPerTick = 100;
constexpr std::uint64_t kBaseTicks = 20000;  // 2 million steps
constexpr std::uint64_t kTicksPerRow = 2;    // 200 steps a row, where a scan's row takes 22
// The end of a rollback journal that names a super-journal of a transaction over several files
// (SQLite's journal magic); a scan never writes one, and a rollback would open and delete it.
constexpr unsigned char kJournalMagic[] = {0xd9, 0xd5, 0x05, 0xf9, 0x20, 0xa1, 0x63, 0xd7};

bool IsMissingTableOrColumn(const std::string& reason) {
    return reason.rfind("no such table", 0) == 0 || reason.rfind("no such column", 0) == 0;
}

std::string TooLong(const char* column, std::size_t limit) {
    return std::string("a value longer than a scan stores: ") + column + " of more than " +
           std::to_string(limit) + " bytes";
}

StoredHost HostOfRow(sqlite3_stmt* s) {
    StoredHost host;
    host.addressNumber = sqlite3_column_int64(s, 0);
    host.address = ColumnText(s, 1);
    host.hostName = ColumnText(s, 2);
    host.macAddress = ColumnText(s, 3);
    host.manufacturer = ColumnText(s, 4);
    host.workgroup = ColumnText(s, 5);
    host.status = ColumnText(s, 6);
    host.statusLevel = sqlite3_column_int(s, 7);
    return host;
}

// The first text of the row longer than a scan stores, as a reason; empty when none is. Adds
// the row's text bytes to textBytes.
std::string CheckHost(const StoredHost& host, std::uint64_t& textBytes) {
    const struct {
        const char* column;
        const std::string& text;
    } texts[] = {{"HostAddress", host.address},   {"HostName", host.hostName},
                 {"MACAddress", host.macAddress}, {"Manufacturer", host.manufacturer},
                 {"Workgroup", host.workgroup},   {"Status", host.status}};
    for (const auto& t : texts) {
        if (t.text.size() > kMaxStoredHostTextBytes) {
            return TooLong(t.column, kMaxStoredHostTextBytes);
        }
        textBytes += t.text.size();
    }
    return {};
}

ScanReportRow ReportOfRow(sqlite3_stmt* s) {
    ScanReportRow row;
    row.scanDate = ColumnText(s, 0);
    row.localHostAddress = ColumnText(s, 1);
    row.localHostName = ColumnText(s, 2);
    row.osVersion = ColumnText(s, 3);
    row.scanType = sqlite3_column_int(s, 4);
    row.startAddress = ColumnText(s, 5);
    row.endAddress = ColumnText(s, 6);
    row.totalScannedHosts = static_cast<std::uint64_t>(sqlite3_column_int64(s, 7));
    row.totalFoundHosts = sqlite3_column_int(s, 8);
    row.ipListFile = ColumnText(s, 9);
    return row;
}

std::string CheckReport(const ScanReportRow& row) {
    const struct {
        const char* column;
        const std::string& text;
    } texts[] = {{"ScanDate", row.scanDate},           {"LocalHostAddress", row.localHostAddress},
                 {"LocalHostName", row.localHostName}, {"OSVersion", row.osVersion},
                 {"StartAddress", row.startAddress},   {"EndAddress", row.endAddress},
                 {"IPListFile", row.ipListFile}};
    for (const auto& t : texts) {
        if (t.text.size() > kMaxStoredReportTextBytes) {
            return TooLong(t.column, kMaxStoredReportTextBytes);
        }
    }
    return {};
}

// Says why a file cannot be read before SQLite turns every such case into one vague text;
// keeps the first bytes of its header.
StoredScanFailure CheckReadable(const std::string& path, std::string& reason,
                                std::array<unsigned char, 100>& header) {
    std::error_code code;
    const auto status = std::filesystem::status(path, code);
    if (!std::filesystem::exists(status)) {
        return StoredScanFailure::kNoSuchFile;
    }
    if (std::filesystem::is_directory(status)) {
        return StoredScanFailure::kFolder;
    }
    FileStream file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        reason = std::strerror(errno);
        return StoredScanFailure::kCannotOpen;
    }
    header.fill(0);
    // A file shorter than the header leaves zeros, which no check below takes for a database;
    // a file that cannot be read is said so.
    if (std::fread(header.data(), 1, header.size(), file.get()) < header.size() &&
        std::ferror(file.get()) != 0) {
        reason = std::strerror(errno);
        return StoredScanFailure::kCannotOpen;
    }
    return StoredScanFailure::kNone;
}

// A database in write-ahead-log mode (its header's read and write versions are 2): even a
// read-only connection would make the shared-memory file beside it.
bool IsWalDatabase(const std::array<unsigned char, 100>& header) {
    static constexpr char kMagic[] = "SQLite format 3";
    return std::memcmp(header.data(), kMagic, sizeof kMagic) == 0 &&
           (header[18] == 2 || header[19] == 2);
}

bool NamesSuperJournal(const std::string& journal) {
    FileStream file(std::fopen(journal.c_str(), "rb"));
    unsigned char tail[sizeof kJournalMagic] = {};
    return file && std::fseek(file.get(), -static_cast<long>(sizeof tail), SEEK_END) == 0 &&
           std::fread(tail, 1, sizeof tail, file.get()) == sizeof tail &&
           std::memcmp(tail, kJournalMagic, sizeof tail) == 0;
}

std::string TemporaryParent() {
    std::error_code code;
    std::string folder = std::filesystem::temp_directory_path(code).string();
    if (code || folder.empty()) {
        return {};
    }
    return folder.back() == '/' ? folder : folder + '/';
}

int SpendWork(void* ticksLeft) {
    auto& left = *static_cast<std::uint64_t*>(ticksLeft);
    if (left == 0) {
        return 1;  // interrupts the statement
    }
    --left;
    return 0;
}

}  // namespace

StoredScanFile::StoredScanFile() = default;
StoredScanFile::~StoredScanFile() = default;

void StoredScanFile::AllowWorkForRows(std::int64_t rows) {
    ticksLeft_ = kBaseTicks + kTicksPerRow * static_cast<std::uint64_t>(rows);
}

StoredScanFailure StoredScanFile::Open(const std::string& path, std::string& reason) {
    std::array<unsigned char, 100> header{};
    if (const StoredScanFailure failure = CheckReadable(path, reason, header);
        failure != StoredScanFailure::kNone) {
        return failure;
    }
    if (IsWalDatabase(header)) {
        return OpenPrivateCopy(path, reason);
    }
    const StoredScanFailure failure = Connect(path, SQLITE_OPEN_READONLY, reason);
    // A writer that died inside a transaction left a hot journal: SQLite would roll the file
    // back with it, which a read-only connection may not do and a reader must not.
    if (failure == StoredScanFailure::kCannotRead &&
        sqlite3_extended_errcode(connection_.get()) == SQLITE_READONLY_ROLLBACK) {
        connection_.reset();
        return OpenPrivateCopy(path, reason);
    }
    return failure;
}

StoredScanFailure StoredScanFile::Connect(const std::string& file, int flags, std::string& reason) {
    connection_ = OpenDatabase(file, flags);
    if (!connection_) {
        reason = "SQLite cannot open it";
        return StoredScanFailure::kCannotOpen;
    }
    sqlite3* db = connection_.get();
    // Each switch exists from some SQLite version on (views 3.30, the trusted schema 3.31):
    // what this SQLite has is used, and the checks below hold without them.
#ifdef SQLITE_DBCONFIG_DEFENSIVE
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, static_cast<int*>(nullptr));
#endif
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, static_cast<int*>(nullptr));
#ifdef SQLITE_DBCONFIG_ENABLE_VIEW
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, static_cast<int*>(nullptr));
#endif
#ifdef SQLITE_DBCONFIG_TRUSTED_SCHEMA
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, static_cast<int*>(nullptr));
#endif
    sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, static_cast<int*>(nullptr));
    sqlite3_limit(db, SQLITE_LIMIT_LENGTH, kSqliteLengthLimit);
    sqlite3_limit(db, SQLITE_LIMIT_ATTACHED, 0);
    sqlite3_limit(db, SQLITE_LIMIT_EXPR_DEPTH, 100);
    sqlite3_limit(db, SQLITE_LIMIT_COMPOUND_SELECT, 4);
    sqlite3_limit(db, SQLITE_LIMIT_TRIGGER_DEPTH, 1);
    ticksLeft_ = kBaseTicks;
    sqlite3_progress_handler(db, kStepsPerTick, SpendWork, &ticksLeft_);
    // The first read loads the schema, and fails here for a file that is no database.
    if (sqlite3_exec(db, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) !=
        SQLITE_OK) {
        reason = sqlite3_errmsg(db);
        if (sqlite3_errcode(db) == SQLITE_TOOBIG) {
            reason = "a schema longer than a scan's: an entry of more than " +
                     std::to_string(kSqliteLengthLimit) + " bytes";
            return StoredScanFailure::kNotScanFile;
        }
        return sqlite3_errcode(db) == SQLITE_NOTADB ? StoredScanFailure::kNotSqlite
                                                    : StoredScanFailure::kCannotRead;
    }
    if (sqlite3_exec(db, "PRAGMA query_only=ON; PRAGMA trusted_schema=OFF", nullptr, nullptr,
                     nullptr) != SQLITE_OK) {
        reason = sqlite3_errmsg(db);
        return StoredScanFailure::kCannotRead;
    }
    return StoredScanFailure::kNone;
}

// Copies the file and its journal or log into a folder of this process alone and reads the
// copy, which SQLite then rolls back or recovers to what was committed.
StoredScanFailure StoredScanFile::OpenPrivateCopy(const std::string& path, std::string& reason) {
    copy_ = platform::PrivateTempFolder::Make(TemporaryParent(), "ordalis-scan-");
    if (!copy_) {
        reason = std::string("no private temporary folder for a copy of it and its journal: ") +
                 std::strerror(errno);
        return StoredScanFailure::kCannotRead;
    }
    const std::string copy = copy_->Path() + "scan.db";
    for (const char* suffix : {"", "-journal", "-wal"}) {
        const std::string from = path + suffix;
        std::error_code code;
        if (*suffix != '\0' && !std::filesystem::is_regular_file(from, code)) {
            continue;
        }
        const std::string to = copy + suffix;
        if (!std::filesystem::copy_file(from, to, code) ||
            (std::filesystem::permissions(
                 to, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write,
                 code),
             code)) {
            reason = "cannot copy it and its journal for reading: " + code.message();
            return StoredScanFailure::kCannotRead;
        }
    }
    if (NamesSuperJournal(copy + "-journal")) {
        reason = "its journal belongs to a transaction over several files";
        return StoredScanFailure::kNotScanFile;
    }
    return Connect(copy, SQLITE_OPEN_READWRITE, reason);
}

StoredScanFailure StoredScanFile::CheckTable(const char* name, bool& exists,
                                             std::string& reason) const {
    exists = false;
    sqlite3* db = connection_.get();
    SqliteStatement statement =
        Prepare(db, "SELECT type, rootpage FROM sqlite_master WHERE name = ?1 COLLATE NOCASE");
    if (!statement || sqlite3_bind_text(statement.get(), 1, name, -1, SQLITE_STATIC) != SQLITE_OK) {
        reason = sqlite3_errmsg(db);
        return StoredScanFailure::kCannotRead;
    }
    int result = SQLITE_ROW;
    while ((result = sqlite3_step(statement.get())) == SQLITE_ROW) {
        const std::string type = ColumnText(statement.get(), 0);
        if (type != "table") {
            std::string what = "a schema entry of another kind";
            if (type == "view" || type == "trigger") {
                what = "a " + type;
            } else if (type == "index") {
                what = "an index";
            }
            reason = std::string(name) + " is " + what + ", not a table";
            return StoredScanFailure::kNotScanFile;
        }
        if (sqlite3_column_int64(statement.get(), 1) <= 0) {
            reason = std::string(name) + " is a virtual table, not a stored one";
            return StoredScanFailure::kNotScanFile;
        }
        exists = true;
    }
    if (result != SQLITE_DONE) {
        return StepFailure(reason);
    }
    return StoredScanFailure::kNone;
}

StoredScanFailure StoredScanFile::StepFailure(std::string& reason) const {
    sqlite3* db = connection_.get();
    switch (sqlite3_errcode(db)) {
        case SQLITE_TOOBIG:
            reason = "a value longer than a scan stores: more than " +
                     std::to_string(kSqliteLengthLimit) + " bytes";
            return StoredScanFailure::kNotScanFile;
        case SQLITE_INTERRUPT:
            reason = "reading it takes far more work than a scan file of its rows";
            return StoredScanFailure::kNotScanFile;
        default:
            reason = sqlite3_errmsg(db);
            return StoredScanFailure::kDamaged;
    }
}

namespace {

// Prepares sql over a table whose place was checked; kNone when it worked.
StoredScanFailure PrepareOn(sqlite3* db, const char* sql, SqliteStatement& statement,
                            std::string& reason) {
    statement = Prepare(db, sql);
    if (statement) {
        return StoredScanFailure::kNone;
    }
    reason = sqlite3_errmsg(db);
    return IsMissingTableOrColumn(reason) ? StoredScanFailure::kNotScanFile
                                          : StoredScanFailure::kCannotRead;
}

// Reads the first ScanReport row into scan, if there is one.
StoredScanFailure ReadReportRow(const StoredScanFile& input, sqlite3_stmt* report, StoredScan& scan,
                                std::string& reason) {
    const int result = sqlite3_step(report);
    if (result == SQLITE_ROW) {
        ScanReportRow row = ReportOfRow(report);
        if (reason = CheckReport(row); !reason.empty()) {
            return StoredScanFailure::kNotScanFile;
        }
        scan.report = std::move(row);
        scan.hasReport = true;
    } else if (result != SQLITE_DONE) {
        return input.StepFailure(reason);
    }
    return StoredScanFailure::kNone;
}

// How the scan ended, from its own table when it has one: a file without it is an older,
// complete scan; a view or other entry in its place is refused like the scan's tables.
StoredScanFailure ReadOutcome(const StoredScanFile& input, ScanOutcomeRecord& record,
                              std::string& reason) {
    record = ScanOutcomeRecord{};
    bool exists = false;
    if (const StoredScanFailure failure = input.CheckTable("ScanOutcome", exists, reason);
        failure != StoredScanFailure::kNone || !exists) {
        return failure;
    }
    return ReadScanOutcome(input.get(), record, reason) ? StoredScanFailure::kNone
                                                        : StoredScanFailure::kDamaged;
}

}  // namespace

std::string StoredScanError::Cause() const {
    switch (failure) {
        case StoredScanFailure::kNone:
            return {};
        case StoredScanFailure::kNoSuchFile:
            return "no such file";
        case StoredScanFailure::kFolder:
            return "a folder, not a file";
        case StoredScanFailure::kCannotOpen:
            return "cannot be opened: " + reason;
        case StoredScanFailure::kNotSqlite:
            return "not a scan file: not a SQLite database";
        case StoredScanFailure::kNotScanFile:
            return "not a scan file: " +
                   (reason == kNoScanDataTable ? std::string("no ScanData table") : reason);
        case StoredScanFailure::kCannotRead:
            return "cannot be read: " + reason;
        case StoredScanFailure::kDamaged:
            return "cannot be read to its end: " + reason;
    }
    return reason;
}

std::string StoredScanError::Text() const {
    return path + ": " + Cause();
}

bool StoredScanReader::Fail(StoredScanFailure failure, std::string reason) {
    const std::string path = scan_.path;
    scan_ = StoredScan{};
    scan_.path = path;
    error_.failure = failure;
    error_.reason = std::move(reason);
    return false;
}

bool StoredScanReader::Read(const ReportSource& source) {
    if (!source.hosts) {
        return Read(source.databasePath);
    }
    Start(source.databasePath);
    scan_.hosts.reserve(source.hosts->size());
    for (const HostResult& host : *source.hosts) {
        scan_.hosts.push_back({host.addressNumber, host.addressText, host.hostName, host.macAddress,
                               host.manufacturer, host.workgroup, host.status, host.statusLevel});
    }
    scan_.hasReport = true;
    scan_.report = source.currentReport;
    return true;
}

void StoredScanReader::Start(const std::string& path) {
    scan_ = StoredScan{};
    error_ = StoredScanError{};
    scan_.path = path;
    error_.path = path;
}

bool StoredScanReader::Read(const std::string& path) {
    Start(path);
    StoredScanFile input;
    std::string reason;
    StoredScanFailure failure = input.Open(path, reason);
    bool exists = false;
    if (failure == StoredScanFailure::kNone) {
        failure = input.CheckTable("ScanData", exists, reason);
    }
    if (failure != StoredScanFailure::kNone) {
        return Fail(failure, reason);
    }
    if (!exists) {
        return Fail(StoredScanFailure::kNotScanFile, kNoScanDataTable);
    }
    sqlite3* db = input.get();
    // Counting reads no values: a file of more rows than any scan is refused before its rows
    // are sorted or held.
    SqliteStatement count;
    if ((failure = PrepareOn(db, "SELECT count(*) FROM ScanData", count, reason)) !=
        StoredScanFailure::kNone) {
        return Fail(failure, reason);
    }
    if (sqlite3_step(count.get()) != SQLITE_ROW) {
        failure = input.StepFailure(reason);
        return Fail(failure, reason);
    }
    const std::int64_t rows = sqlite3_column_int64(count.get(), 0);
    count.reset();
    if (rows > kMaxStoredScanRows) {
        return Fail(StoredScanFailure::kNotScanFile, "more than " +
                                                         std::to_string(kMaxStoredScanRows) +
                                                         " rows, more than the largest scan holds");
    }
    input.AllowWorkForRows(rows);
    SqliteStatement hosts;
    if ((failure = PrepareOn(db, kSelectScanData, hosts, reason)) != StoredScanFailure::kNone) {
        return Fail(failure, reason);
    }
    scan_.hosts.reserve(static_cast<std::size_t>(rows));
    std::uint64_t textBytes = 0;
    int result = SQLITE_ROW;
    while ((result = sqlite3_step(hosts.get())) == SQLITE_ROW) {
        scan_.hosts.push_back(HostOfRow(hosts.get()));
        if (std::string tooLong = CheckHost(scan_.hosts.back(), textBytes); !tooLong.empty()) {
            return Fail(StoredScanFailure::kNotScanFile, std::move(tooLong));
        }
        if (textBytes > kMaxStoredTextBytes ||
            scan_.hosts.size() > static_cast<std::size_t>(kMaxStoredScanRows)) {
            return Fail(StoredScanFailure::kNotScanFile,
                        "more text than the largest scan holds (over " +
                            std::to_string(kMaxStoredTextBytes) + " bytes)");
        }
    }
    if (result != SQLITE_DONE) {
        failure = input.StepFailure(reason);
        return Fail(failure, reason);
    }
    hosts.reset();
    if ((failure = input.CheckTable("ScanReport", exists, reason)) != StoredScanFailure::kNone) {
        return Fail(failure, reason);
    }
    if (!exists) {
        return true;
    }
    SqliteStatement report;
    if ((failure = PrepareOn(db, kSelectReport, report, reason)) != StoredScanFailure::kNone) {
        // A file without the ScanReport columns still holds its hosts.
        return failure == StoredScanFailure::kNotScanFile || Fail(failure, reason);
    }
    if ((failure = ReadReportRow(input, report.get(), scan_, reason)) != StoredScanFailure::kNone) {
        return Fail(failure, reason);
    }
    report.reset();
    if ((failure = ReadOutcome(input, scan_.outcome, reason)) != StoredScanFailure::kNone) {
        return Fail(failure, reason);
    }
    return true;
}

bool StoredScanReader::ReadReport(const std::string& path) {
    Start(path);
    StoredScanFile input;
    std::string reason;
    StoredScanFailure failure = input.Open(path, reason);
    bool exists = false;
    if (failure == StoredScanFailure::kNone) {
        failure = input.CheckTable("ScanReport", exists, reason);
    }
    if (failure == StoredScanFailure::kNone && !exists) {
        failure = StoredScanFailure::kNotScanFile;
        reason = "no such table: ScanReport";
    }
    SqliteStatement report;
    if (failure == StoredScanFailure::kNone) {
        failure = PrepareOn(input.get(), kSelectReport, report, reason);
    }
    if (failure == StoredScanFailure::kNone) {
        failure = ReadReportRow(input, report.get(), scan_, reason);
    }
    if (failure != StoredScanFailure::kNone) {
        return Fail(failure, reason);
    }
    if (!scan_.hasReport) {
        return false;
    }
    if ((failure = ReadOutcome(input, scan_.outcome, reason)) != StoredScanFailure::kNone) {
        return Fail(failure, reason);
    }
    return true;
}

}  // namespace ordalis
