/*
 * Builds SQLite files that strain a reader: an endless view, an oversized value and a database
 * left in mid-transaction. The first two are SQL scripts run on a fresh file through one helper.
 * The last commits its rows the same way, then forks a writer that changes the file inside an open
 * transaction, reports over a pipe and is killed before it can commit. The parent then checks that
 * a journal and altered file bytes are left.
 */
#include "tests/support/HostileScanFiles.h"

#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "tests/support/TempFolder.h"

namespace ordalis::test {

namespace {

// InsertRows gives its values by position, so a change of the column order here needs the same
// change there. The text has no closing semicolon; callers add it.
constexpr char kScanDataTable[] =
    "CREATE TABLE ScanData (HostIPAddress INTEGER NOT NULL, HostAddress TEXT NOT NULL, "
    "HostName TEXT, MACAddress TEXT, Manufacturer TEXT, Workgroup TEXT, Status TEXT NOT NULL, "
    "StatusLevel INTEGER NOT NULL, Reserved1 INTEGER, Reserved2 TEXT)";

// Runs the statements on the file at path, made new; false when one fails.
bool Run(const std::string& path, const std::string& sql, bool fresh = true) {
    std::error_code ignored;
    if (fresh) {
        std::filesystem::remove(path, ignored);
        std::filesystem::remove(path + "-journal", ignored);
    }
    sqlite3* db = nullptr;
    bool done = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                                nullptr) == SQLITE_OK &&
                sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
    done = sqlite3_close(db) == SQLITE_OK && done;
    return done;
}

// Rows first..last (10.0.0.first up), each text short but the given column's.
std::string InsertRows(int first, int last, const std::string& longColumn = {},
                       std::size_t longBytes = 0) {
    // The long column becomes a printf call that SQLite evaluates, which keeps the SQL short
    // however long the value is: longBytes 3 gives 'xxx'. Other texts are quoted without escaping,
    // so they must hold no single quote.
    const auto value = [&](const char* column, const std::string& text) {
        return column == longColumn ? "printf('%.*c', " + std::to_string(longBytes) + ", 'x')"
                                    : "'" + text + "'";
    };
    // One transaction for the whole batch spares SQLite a commit to disk for each row.
    std::string sql = "BEGIN;";
    for (int i = first; i <= last; ++i) {
        const std::string address = "10." + std::to_string(i >> 16) + "." +
                                    std::to_string((i >> 8) & 255) + "." + std::to_string(i & 255);
        sql += "INSERT INTO ScanData VALUES (" + std::to_string(167772160 + i) + ", " +
               value("HostAddress", address) + ", " + value("HostName", "h" + std::to_string(i)) +
               ", " + value("MACAddress", "00:1B:2C:00:00:01") + ", " +
               value("Manufacturer", "Maker") + ", " + value("Workgroup", "") + ", " +
               value("Status", "Online") + ", 0, 0, '');";
    }
    return sql + "COMMIT;";
}

}  // namespace

void WriteRecursiveViewScan(const std::string& path) {
    // The recursive part has no WHERE or LIMIT, so i runs 1, 2, 3 and on. Creating the view runs
    // none of it; the rows are made only when a reader steps through them.
    Run(path,
        "CREATE VIEW ScanData AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
        "SELECT i AS HostIPAddress, printf('%d', i) AS HostAddress, printf('%.*c', 200, 'n') AS "
        "HostName, '' AS MACAddress, '' AS Manufacturer, '' AS Workgroup, 'Online' AS Status, "
        "0 AS StatusLevel FROM n");
}

void WriteLongValueScan(const std::string& path, int rows, const std::string& column,
                        std::size_t valueBytes) {
    // Row 1 is inserted alone with the long value, then rows 2 and up in a second batch of short
    // texts, which is left out when rows is 1.
    Run(path, std::string(kScanDataTable) + ";" + InsertRows(1, 1, column, valueBytes) +
                  (rows > 1 ? InsertRows(2, rows) : std::string()));
}

bool WriteScanWithHotJournal(const std::string& path, int committedRows) {
    if (committedRows > 0 &&
        !Run(path, std::string(kScanDataTable) + ";" + InsertRows(1, committedRows))) {
        return false;
    }
    if (committedRows <= 0) {
        std::error_code ignored;
        std::filesystem::remove(path, ignored);
    }
    // Kept to prove at the end that uncommitted pages really reached the file.
    const std::string before = std::filesystem::exists(path) ? ReadFile(path) : std::string();
    int ready[2];
    if (pipe(ready) != 0) {
        return false;
    }
    const pid_t writer = fork();
    if (writer < 0) {
        return false;
    }
    if (writer == 0) {
        // A two-page cache makes SQLite write changed pages into the file before the commit.
        close(ready[0]);
        // The child opens a connection of its own, because an SQLite connection must not be
        // carried across a fork.
        sqlite3* db = nullptr;
        const std::string change =
            std::string("PRAGMA cache_size=2; BEGIN;") +
            (committedRows > 0 ? "DELETE FROM ScanData WHERE HostIPAddress = 167772161;"
                               : std::string(kScanDataTable) + ";") +
            "WITH RECURSIVE n(i) AS (SELECT 1000 UNION ALL SELECT i + 1 FROM n WHERE i < 1300) "
            "INSERT INTO ScanData SELECT 167772160 + i, printf('10.0.%d.%d', i / 256, i % 256), "
            "printf('%.*c', 500, 'w'), '', '', '', 'Online', 0, 0, '' FROM n;";
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE,
                            nullptr) != SQLITE_OK ||
            sqlite3_exec(db, change.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
            _exit(1);
        }
        (void)!write(ready[1], "x", 1);
        // Holds the transaction open until the kill; closing the connection would roll it back and
        // remove the journal.
        for (;;) {
            pause();
        }
    }
    // The parent's copy of the write end must be closed before the read: if the child exits early,
    // the read then sees end of file and does not wait for ever.
    close(ready[1]);
    char byte = 0;
    const bool inside = read(ready[0], &byte, 1) == 1;
    close(ready[0]);
    kill(writer, SIGKILL);
    int status = 0;
    // Once the writer is reaped, its file locks are gone and the file can no longer change under
    // the checks below.
    waitpid(writer, &status, 0);
    std::error_code code;
    // file_size returns the largest value on an error, which also passes > 0, so the test of code
    // after it is what rejects a missing journal.
    return inside && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL &&
           std::filesystem::file_size(path + "-journal", code) > 0 && !code &&
           ReadFile(path) != before;
}

}  // namespace ordalis::test
