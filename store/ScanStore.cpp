/*
 * Stores a scan's results in a SQLite file while the scan runs, and writes or corrects such files
 * in one go. In ScanStore, CreateScanDatabase claims a file and makes its tables, QueueScanData
 * collects hosts in batch_, and CommitBatch writes them as one transaction once the batch is large
 * or old enough. CommitterLoop does the same from its own thread when no further host arrives to
 * trigger it. The public methods take lock_, while CommitBatch, InsertFailed and
 * RemoveScanFileLocked rely on the caller holding it. Failed inserts are kept in firstInsertError_
 * and lostRows_ until a new scan clears them.
 */
#include "store/ScanStore.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <utility>

#include "base/Format.h"
#include "base/Text.h"
#include "store/ScanOutcomeTable.h"

namespace ordalis {

namespace {

constexpr std::size_t kMaxPathLength = 999;
constexpr std::size_t kStripQuotesLimit = 50000;
// Bounds the search for a free name when many scans start within one second.
constexpr int kMaxNameSuffix = 1000;

// The connection keeps the message of a failure, so callers can still fetch it with
// sqlite3_errmsg.
bool ExecuteStatement(sqlite3* connection, const char* sql) {
    if (sqlite3_exec(connection, sql, nullptr, nullptr, nullptr) != SQLITE_OK) {
        (void)sqlite3_errmsg(connection);
        return false;
    }
    return true;
}

// Creates the file exclusively, so that two scans never share one: the first free name of
// base, base with "_2" before ".db", "_3", ...
bool ClaimNewFile(const std::string& base, std::string& path) {
    for (int suffix = 1; suffix <= kMaxNameSuffix; ++suffix) {
        // Cutting three characters removes ".db": "scan.db" becomes "scan_2.db". A base must
        // therefore end in ".db".
        path = suffix == 1 ? base
                           : base.substr(0, base.size() - 3) + "_" + std::to_string(suffix) + ".db";
        // Mode "x" makes creation fail when the file exists, so testing and claiming a name are
        // one step that two processes cannot both win.
        if (std::FILE* file = std::fopen(path.c_str(), "wx")) {
            std::fclose(file);
            return true;
        }
        // Another error, such as a missing folder or no permission, would repeat for each suffix,
        // so the search ends at once.
        if (errno != EEXIST) {
            return false;
        }
    }
    return false;
}

// Ten placeholders, bound as 1 to 10 by InsertHostRow; a change to the table's columns has to be
// made in both.
constexpr char kInsertScanData[] = "INSERT INTO ScanData VALUES (?,?,?,?,?,?,?,?,?,?)";
constexpr char kInsertScanReport[] = "INSERT INTO ScanReport VALUES (?,?,?,?,?,?,?,?,?,?,?,?)";

// One host's row, with the quotes of its manufacturer stripped as the scan's own inserts do.
bool InsertHostRow(sqlite3_stmt* s, HostResult& host) {
    StripQuotes(host.manufacturer);
    // The statement is reused from row to row and must be reset before it takes new bindings. All
    // ten parameters are bound again, so nothing of the previous host remains.
    sqlite3_reset(s);
    sqlite3_bind_int64(s, 1, host.addressNumber);
    BindText(s, 2, host.addressText);
    BindText(s, 3, host.hostName);
    BindText(s, 4, host.macAddress);
    BindText(s, 5, host.manufacturer);
    BindText(s, 6, host.workgroup);
    BindText(s, 7, host.status);
    sqlite3_bind_int(s, 8, host.statusLevel);
    sqlite3_bind_int(s, 9, 0);
    BindText(s, 10, "");
    return sqlite3_step(s) == SQLITE_DONE;
}

// Needs no reset, because its caller passes a freshly prepared statement and runs it once.
bool InsertReportRow(sqlite3_stmt* s, const ScanReportRow& row) {
    BindText(s, 1, row.scanDate);
    BindText(s, 2, row.localHostAddress);
    BindText(s, 3, row.localHostName);
    BindText(s, 4, row.osVersion);
    sqlite3_bind_int(s, 5, row.scanType);
    BindText(s, 6, row.startAddress);
    BindText(s, 7, row.endAddress);
    sqlite3_bind_int64(s, 8, static_cast<sqlite3_int64>(row.totalScannedHosts));
    sqlite3_bind_int(s, 9, row.totalFoundHosts);
    BindText(s, 10, row.ipListFile);
    sqlite3_bind_int(s, 11, 0);
    BindText(s, 12, "");
    return sqlite3_step(s) == SQLITE_DONE;
}

// The fallback stands in when there is no connection or SQLite has no text to give.
std::string ErrorText(sqlite3* db, const char* fallback) {
    const char* message = db != nullptr ? sqlite3_errmsg(db) : nullptr;
    return message != nullptr && *message != '\0' ? message : fallback;
}

}  // namespace

// Everything goes into one transaction. An early return closes the connection without a commit,
// and SQLite then rolls back, so no partial set of rows is left in the file.
int WriteScanFile(const std::string& path, const std::vector<HostResult>& hosts,
                  const ScanReportRow& report, std::string& error,
                  const ScanOutcomeRecord* outcome) {
    SqliteConnection connection = OpenDatabase(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!connection) {
        error = "the file cannot be opened";
        return 0;
    }
    sqlite3* db = connection.get();
    if (!ExecuteStatement(db, "BEGIN") || !ExecuteStatement(db, kCreateScanReportTable) ||
        !ExecuteStatement(db, kCreateScanDataTable)) {
        error = ErrorText(db, "the tables cannot be made");
        return 0;
    }
    {
        // The enclosing block finalizes both statements before the file is closed; sqlite3_close
        // refuses a connection that still has statements.
        SqliteStatement insert = Prepare(db, kInsertScanData);
        if (!insert) {
            error = ErrorText(db, "the hosts cannot be written");
            return 0;
        }
        // Copied on purpose: InsertHostRow strips quotes in place, and the caller's hosts are
        // const.
        for (HostResult host : hosts) {
            if (!InsertHostRow(insert.get(), host)) {
                error = ErrorText(db, "a host cannot be written");
                return 0;
            }
        }
        SqliteStatement row = Prepare(db, kInsertScanReport);
        if (!row || !InsertReportRow(row.get(), report)) {
            error = ErrorText(db, "the scan row cannot be written");
            return 0;
        }
    }
    // The table starts with its failed row, which WriteScanOutcome then updates. Without an
    // outcome the table is left out, and ReadScanOutcome takes such a file for a scan with none
    // recorded.
    if (outcome != nullptr && (!CreateScanOutcomeTable(db) || !WriteScanOutcome(db, *outcome))) {
        error = ErrorText(db, "the scan's outcome cannot be written");
        return 0;
    }
    if (!ExecuteStatement(db, "COMMIT")) {
        error = ErrorText(db, "the file cannot be completed");
        return 0;
    }
    // Closed by hand rather than by the handle's own cleanup, so that a failing close can be
    // reported.
    if (sqlite3_close(connection.release()) != SQLITE_OK) {
        error = "the file cannot be closed";
        return 0;
    }
    return 1;
}

int UpdateStoredHost(const std::string& path, const HostResult& host, std::string& error) {
    // Only an existing scan file: a rescan never creates one.
    SqliteConnection connection = OpenDatabase(path, SQLITE_OPEN_READWRITE);
    if (!connection) {
        error = "the file cannot be opened for writing";
        return 0;
    }
    sqlite3* db = connection.get();
    // Waits up to two seconds for another connection's lock instead of failing at once.
    sqlite3_busy_timeout(db, 2000);
    SqliteStatement statement =
        Prepare(db,
                "UPDATE ScanData SET HostName = ?, MACAddress = ?, Manufacturer = ?, Workgroup = "
                "?, Status = ?, StatusLevel = ? WHERE HostIPAddress = ?");
    if (!statement) {
        error = ErrorText(db, "the file is not a scan file");
        return 0;
    }
    std::string manufacturer = host.manufacturer;
    StripQuotes(manufacturer);
    sqlite3_stmt* s = statement.get();
    BindText(s, 1, host.hostName);
    BindText(s, 2, host.macAddress);
    BindText(s, 3, manufacturer);
    BindText(s, 4, host.workgroup);
    BindText(s, 5, host.status);
    sqlite3_bind_int(s, 6, host.statusLevel);
    sqlite3_bind_int64(s, 7, host.addressNumber);
    if (sqlite3_step(s) != SQLITE_DONE) {
        error = ErrorText(db, "the row cannot be written");
        return 0;
    }
    // An UPDATE without a matching row also ends in SQLITE_DONE; only the change count shows that
    // the host is missing.
    if (sqlite3_changes(db) != 1) {
        error = "the file holds no such host";
        return 0;
    }
    // Must come before the close, which would report the connection as busy while a statement is
    // left.
    statement.reset();
    if (sqlite3_close(connection.release()) != SQLITE_OK) {
        error = "the file cannot be closed";
        return 0;
    }
    return 1;
}

// The numbers are padded with zeros, so a tm_year of 124 gives "2024" and a minute of 7 gives
// "07". The name ends in ".db", which ClaimNewFile relies on when it inserts a suffix.
std::string ScanDatabaseFileName(const std::string& folder, const std::tm& localTime) {
    const std::string month = ToLower(MonthAbbreviation(localTime.tm_mon));
    return Format("%s%s%.2d_%s_%.4d_%.2d_%.2d_%.2d.db", folder.c_str(), "scan_db_",
                  localTime.tm_mday, month.c_str(), localTime.tm_year + 1900, localTime.tm_hour,
                  localTime.tm_min, localTime.tm_sec);
}

void StripQuotes(std::string& text) {
    // A text of more than 50000 characters is kept as it is, quotes included.
    if (text.size() > kStripQuotesLimit) {
        return;
    }
    std::erase_if(text, [](char c) { return c == '\'' || c == '"'; });
}

// The stop flag is set under the lock, so the committer cannot miss it between testing the flag
// and starting to wait. The join happens after the lock is released, because the thread needs the
// lock to wake up and leave its loop.
ScanStore::~ScanStore() {
    {
        std::lock_guard guard(lock_);
        CommitBatch();
        committerStop_ = true;
    }
    committerWake_.notify_all();
    if (committer_.Joinable()) {
        committer_.Join();
    }
}

int ScanStore::InitScanStore(std::int32_t storingFlag, const std::string& databaseFolder) {
    std::lock_guard guard(lock_);
    // Waiting rows belong to the previous scan and must be written while its connection is still
    // open. Clearing the errors and lost rows comes later, so whatever this commit adds does not
    // reach the next scan.
    CommitBatch();
    storingFlag_ = storingFlag;
    connection_.reset();
    currentPath_.clear();
    firstInsertError_.clear();
    lostRows_.clear();  // an earlier scan's, told or not
    databaseFolder_ = CutText(databaseFolder, kMaxPathLength);
    return storingFlag_;
}

int ScanStore::CreateScanDatabase() {
    return CreateScanDatabase(LocalTimeNow());
}

// Flushes the previous scan, then claims a file name, opens the file and makes its tables. Each
// failure after the claim removes the file and clears currentPath_, so a return of 0 leaves no
// path to a half-made scan.
int ScanStore::CreateScanDatabase(const std::tm& localTime) {
    std::lock_guard guard(lock_);
    CommitBatch();
    // Started once and kept for later scans. The new thread first waits for lock_, which is held
    // until this method returns.
    if (!committer_.Joinable()) {
        // Refused: batches still commit by count and at the end.
        (void)platform::SystemThreadStarter().Start(
            committer_, [this] { CommitterLoop(); }, 0);
    }
    connection_.reset();
    firstInsertError_.clear();
    lostRows_.clear();  // an earlier scan's, told or not
    std::string folder = databaseFolder_;
    // An empty folder stays empty, which puts the file in the working directory; adding a slash
    // would point at the root.
    if (!folder.empty() && folder.back() != '/') {
        folder += '/';
    }
    std::error_code ignored;
    if (!folder.empty()) {
        std::filesystem::create_directories(folder, ignored);  // an existing folder is fine
    }
    const std::string base = ScanDatabaseFileName(folder, localTime);
    currentPath_ = CutText(base, kMaxPathLength);
    if (!ClaimNewFile(base, currentPath_)) {
        // ClaimNewFile leaves the last name it tried in currentPath_, and that may be another
        // scan's file.
        currentPath_.clear();  // no file of this scan: nothing may be read as its own
        return 0;
    }
    // The claimed file has no content yet, which SQLite accepts as a new, empty database.
    connection_ = OpenDatabase(currentPath_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    if (!connection_) {
        RemoveScanFileLocked();
        return 0;
    }
    // Both tables or neither: a file that a kill left between the two would not open as a
    // stored scan.
    sqlite3* db = connection_.get();
    // A reader of the file (a viewer, a report) holds it briefly; a commit waits for it.
    sqlite3_busy_timeout(db, 2000);
    // A killed scan keeps every committed batch with fewer syncs than the default; only a
    // power cut may lose the last ones.
    ExecuteStatement(db, "PRAGMA synchronous=NORMAL");
    // The chain stops at the first step that fails. The synchronous setting had to come before it,
    // as SQLite does not change that inside a transaction.
    if (ExecuteStatement(db, "BEGIN") && ExecuteStatement(db, kCreateScanReportTable) &&
        ExecuteStatement(db, kCreateScanDataTable) && CreateScanOutcomeTable(db) &&
        ExecuteStatement(db, "COMMIT")) {
        return 1;
    }
    // If BEGIN itself failed there is nothing to roll back, and the resulting error is ignored.
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    RemoveScanFileLocked();  // a file without its tables is no stored scan
    return 0;
}

// Expects lock_ to be held. The connection is closed before its file is deleted, and the journal
// goes too, since SQLite could otherwise apply a leftover one to a later database of the same
// name.
void ScanStore::RemoveScanFileLocked() {
    connection_.reset();
    if (!currentPath_.empty()) {
        std::error_code ignored;
        std::filesystem::remove(currentPath_, ignored);
        std::filesystem::remove(currentPath_ + "-journal", ignored);
    }
    currentPath_.clear();
}

void ScanStore::DiscardScanDatabase() {
    std::lock_guard guard(lock_);
    // Rows still in batch_ are not written first; with the connection gone, the next CommitBatch
    // counts them as lost.
    RemoveScanFileLocked();
}

// A return of 1 means the host was queued, not that it is on disk. A failure at commit shows up
// later in CommitScanData's result and in FirstInsertError.
int ScanStore::QueueScanData(const HostResult& host) {
    std::lock_guard guard(lock_);
    if (!connection_) {
        return InsertFailed("no scan database is open");
    }
    batch_.push_back(host);
    StripQuotes(batch_.back().manufacturer);
    const auto now = std::chrono::steady_clock::now();
    // The first row starts the batch's age. The committer has to be woken here, because with an
    // empty batch it waits without a deadline.
    if (batch_.size() == 1) {
        batchStart_ = now;
        committerWake_.notify_all();
    }
    // The commit runs on the calling thread, so the call that fills a batch takes longer than the
    // others.
    if (batch_.size() >= kBatchRows || now - batchStart_ >= kBatchAge) {
        CommitBatch();
    }
    return 1;
}

std::vector<std::int64_t> ScanStore::CommitScanData() {
    std::lock_guard guard(lock_);
    CommitBatch();
    std::vector<std::int64_t> lost;
    // The swap also empties lostRows_, so each loss is handed out once.
    lost.swap(lostRows_);
    return lost;
}

// Expects lock_ to be held and reports nothing to its caller; losses go to lostRows_. If the
// second of three rows is refused on its own, the first and third are committed and only the
// second's address number is added.
void ScanStore::CommitBatch() {
    if (batch_.empty()) {
        return;
    }
    std::vector<HostResult> rows;
    // Taken out before any write, so batch_ is empty whatever happens and failed rows are not
    // tried again.
    rows.swap(batch_);
    sqlite3* db = connection_.get();
    if (db == nullptr) {
        InsertFailed("no scan database is open");
        for (const HostResult& row : rows) {
            lostRows_.push_back(row.addressNumber);
        }
        return;
    }
    // A row refused on its own is lost alone; a transaction that cannot begin or commit loses
    // the whole batch.
    std::vector<std::int64_t> refused;
    // From here on, whole means that the entire batch is lost.
    bool whole = !ExecuteStatement(db, "BEGIN");
    if (whole) {
        InsertFailed(sqlite3_errmsg(db));
    } else {
        SqliteStatement insert = Prepare(db, kInsertScanData);
        whole = !insert;
        if (whole) {
            InsertFailed(sqlite3_errmsg(db));
        }
        for (std::size_t i = 0; !whole && i < rows.size(); ++i) {
            if (InsertHostRow(insert.get(), rows[i])) {
                continue;
            }
            InsertFailed(sqlite3_errmsg(db));
            refused.push_back(rows[i].addressNumber);
            // Some errors, a full disk for example, make SQLite roll back by itself. Autocommit is
            // then on again and the rows inserted before are gone as well, so going on would write
            // the rest outside a transaction.
            whole = sqlite3_get_autocommit(db) != 0;  // the error ended the transaction
        }
        insert.reset();  // a statement still stepping would keep the commit from ending
        if (!whole && !ExecuteStatement(db, "COMMIT")) {
            InsertFailed(sqlite3_errmsg(db));
            whole = true;
        }
    }
    if (whole) {
        // Rolls back only when SQLite has not already done so.
        if (sqlite3_get_autocommit(db) == 0) {
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        }
        // Reports all rows and leaves refused aside, so a row refused earlier is not listed twice.
        for (const HostResult& row : rows) {
            lostRows_.push_back(row.addressNumber);
        }
        return;
    }
    lostRows_.insert(lostRows_.end(), refused.begin(), refused.end());
}

// Holds lock_ except while waiting, when the condition variable releases it. The state is tested
// afresh after each wake-up, so a spurious or late one does no harm.
void ScanStore::CommitterLoop() {
    std::unique_lock lock(lock_);
    while (!committerStop_) {
        if (batch_.empty()) {
            committerWake_.wait(lock);
            continue;
        }
        // Worked out again on each round, since another call may have committed the batch and a
        // new one begun during the wait.
        const auto due = batchStart_ + kBatchAge;
        if (std::chrono::steady_clock::now() >= due) {
            CommitBatch();
        } else {
            committerWake_.wait_until(lock, due);
        }
    }
}

// Writes one host at once, bypassing the queue. Queued rows are committed first, so hosts enter
// the table in the order they arrived, and the quotes are stripped from the caller's own host.
int ScanStore::InsertScanData(HostResult& host) {
    std::lock_guard guard(lock_);
    CommitBatch();
    StripQuotes(host.manufacturer);
    if (!connection_) {
        return InsertFailed("no scan database is open");
    }
    SqliteStatement statement =
        Prepare(connection_.get(), "INSERT INTO ScanData VALUES (?,?,?,?,?,?,?,?,?,?)");
    if (!statement) {
        return InsertFailed(sqlite3_errmsg(connection_.get()));
    }
    sqlite3_stmt* s = statement.get();
    sqlite3_bind_int64(s, 1, host.addressNumber);
    BindText(s, 2, host.addressText);
    BindText(s, 3, host.hostName);
    BindText(s, 4, host.macAddress);
    BindText(s, 5, host.manufacturer);
    BindText(s, 6, host.workgroup);
    BindText(s, 7, host.status);
    sqlite3_bind_int(s, 8, host.statusLevel);
    sqlite3_bind_int(s, 9, 0);
    BindText(s, 10, "");
    if (sqlite3_step(s) != SQLITE_DONE) {
        return InsertFailed(sqlite3_errmsg(connection_.get()));
    }
    return 1;
}

// Applies all updates or none, in one transaction. A return of 0 can mean a failure, no updates,
// or no matching row.
int ScanStore::UpdateScanDataNames(const std::vector<HostNameUpdate>& updates) {
    std::lock_guard guard(lock_);
    // An UPDATE sees only rows in the table, so hosts still queued must be written before it.
    CommitBatch();
    if (!connection_ || updates.empty()) {
        return 0;
    }
    sqlite3* db = connection_.get();
    if (!ExecuteStatement(db, "BEGIN")) {
        return 0;
    }
    SqliteStatement statement =
        Prepare(db, "UPDATE ScanData SET HostName = ?, Workgroup = ? WHERE HostIPAddress = ?");
    int changed = 0;
    // Starting as failed when the statement could not be prepared makes the loop stop before it
    // touches a null statement.
    bool failed = !statement;
    for (const HostNameUpdate& update : updates) {
        if (failed) {
            break;
        }
        sqlite3_reset(statement.get());
        BindText(statement.get(), 1, update.hostName);
        BindText(statement.get(), 2, update.workgroup);
        sqlite3_bind_int64(statement.get(), 3, update.addressNumber);
        failed = sqlite3_step(statement.get()) != SQLITE_DONE;
        // Counts changed rows, not updates: an address that is not in the table adds 0.
        changed += failed ? 0 : sqlite3_changes(db);
    }
    statement.reset();  // a statement still stepping would keep the commit from ending
    if (failed || !ExecuteStatement(db, "COMMIT")) {
        sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
        return 0;
    }
    return changed;
}

// Gives 1 only if at least one row had this address. As with the names, the queue is committed
// first so that a host just queued can be found.
int ScanStore::UpdateScanDataStatus(std::int64_t addressNumber, const std::string& status,
                                    std::int32_t statusLevel) {
    std::lock_guard guard(lock_);
    CommitBatch();
    if (!connection_) {
        return 0;
    }
    SqliteStatement statement =
        Prepare(connection_.get(),
                "UPDATE ScanData SET Status = ?, StatusLevel = ? WHERE HostIPAddress = ?");
    if (!statement) {
        return 0;
    }
    BindText(statement.get(), 1, status);
    sqlite3_bind_int(statement.get(), 2, statusLevel);
    sqlite3_bind_int64(statement.get(), 3, addressNumber);
    return sqlite3_step(statement.get()) == SQLITE_DONE && sqlite3_changes(connection_.get()) > 0
               ? 1
               : 0;
}

int ScanStore::InsertScanReport(const ScanReportRow& row) {
    std::lock_guard guard(lock_);
    // Puts the waiting hosts into the file ahead of the scan's summary row.
    CommitBatch();
    if (!connection_) {
        return InsertFailed("no scan database is open");
    }
    SqliteStatement statement =
        Prepare(connection_.get(), "INSERT INTO ScanReport VALUES (?,?,?,?,?,?,?,?,?,?,?,?)");
    if (!statement) {
        return InsertFailed(sqlite3_errmsg(connection_.get()));
    }
    sqlite3_stmt* s = statement.get();
    BindText(s, 1, row.scanDate);
    BindText(s, 2, row.localHostAddress);
    BindText(s, 3, row.localHostName);
    BindText(s, 4, row.osVersion);
    sqlite3_bind_int(s, 5, row.scanType);
    BindText(s, 6, row.startAddress);
    BindText(s, 7, row.endAddress);
    sqlite3_bind_int64(s, 8, static_cast<sqlite3_int64>(row.totalScannedHosts));
    sqlite3_bind_int(s, 9, row.totalFoundHosts);
    BindText(s, 10, row.ipListFile);
    sqlite3_bind_int(s, 11, 0);
    BindText(s, 12, "");
    if (sqlite3_step(s) != SQLITE_DONE) {
        return InsertFailed(sqlite3_errmsg(connection_.get()));
    }
    return 1;
}

// Updates the row that CreateScanDatabase made. Unlike the other writes it does not commit the
// queue, so call CommitScanData first when the hosts have to be on file before the outcome.
int ScanStore::RecordScanOutcome(const ScanOutcomeRecord& record) {
    std::lock_guard guard(lock_);
    return connection_ && WriteScanOutcome(connection_.get(), record) ? 1 : 0;
}

// Expects lock_ to be held. Only the first reason is kept, as later errors often follow from it,
// and the fixed 0 lets callers fail in a single return.
int ScanStore::InsertFailed(const char* reason) {
    if (firstInsertError_.empty()) {
        firstInsertError_ = reason != nullptr && *reason != '\0' ? reason : "unknown error";
    }
    return 0;
}

std::string ScanStore::FirstInsertError() const {
    std::lock_guard guard(lock_);
    return firstInsertError_;
}

// Leaves currentPath_ set, so the finished file can still be found after closing.
void ScanStore::CloseScanDatabase() {
    std::lock_guard guard(lock_);
    CommitBatch();
    connection_.reset();
}

// The getters return copies made under lock_, so a caller never holds a reference that another
// thread could change.
std::int32_t ScanStore::StoringFlag() const {
    std::lock_guard guard(lock_);
    return storingFlag_;
}

std::string ScanStore::DatabaseFolder() const {
    std::lock_guard guard(lock_);
    return databaseFolder_;
}

void ScanStore::SetStoringFlag(std::int32_t flag) {
    std::lock_guard guard(lock_);
    storingFlag_ = flag;
}

// Takes effect at the next CreateScanDatabase; a scan already open stays in its file.
void ScanStore::SetDatabaseFolder(const std::string& folder) {
    std::lock_guard guard(lock_);
    databaseFolder_ = CutText(folder, kMaxPathLength);
}

std::string ScanStore::CurrentScanDatabasePath() const {
    std::lock_guard guard(lock_);
    return currentPath_;
}

// Changes just the remembered path: an open connection keeps writing to its own file, while
// DiscardScanDatabase deletes the file named here.
void ScanStore::SetCurrentScanDatabasePath(const std::string& path) {
    std::lock_guard guard(lock_);
    currentPath_ = CutText(path, kMaxPathLength);
}

}  // namespace ordalis
