#include "store/StoredScanReader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <utility>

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

bool IsMissingTableOrColumn(const std::string& reason) {
    return reason.rfind("no such table", 0) == 0 || reason.rfind("no such column", 0) == 0;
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

// Says why a file cannot be read before SQLite turns every such case into one vague text.
StoredScanFailure CheckReadable(const std::string& path, std::string& reason) {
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
    return StoredScanFailure::kNone;
}

// Opens the file read-only and prepares sql on it; kNone when both worked.
StoredScanFailure OpenAndPrepare(const std::string& path, const char* sql,
                                 SqliteConnection& connection, SqliteStatement& statement,
                                 std::string& reason) {
    if (const StoredScanFailure failure = CheckReadable(path, reason);
        failure != StoredScanFailure::kNone) {
        return failure;
    }
    connection = OpenDatabaseForReading(path);
    if (!connection) {
        reason = "SQLite cannot open it";
        return StoredScanFailure::kCannotOpen;
    }
    statement = Prepare(connection.get(), sql);
    if (statement) {
        return StoredScanFailure::kNone;
    }
    reason = sqlite3_errmsg(connection.get());
    if (sqlite3_errcode(connection.get()) == SQLITE_NOTADB) {
        return StoredScanFailure::kNotSqlite;
    }
    return IsMissingTableOrColumn(reason) ? StoredScanFailure::kNotScanFile
                                          : StoredScanFailure::kCannotRead;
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
    SqliteConnection connection;
    SqliteStatement hosts;
    std::string reason;
    if (const StoredScanFailure failure =
            OpenAndPrepare(path, kSelectScanData, connection, hosts, reason);
        failure != StoredScanFailure::kNone) {
        return Fail(failure, reason);
    }
    sqlite3* db = connection.get();
    int result = SQLITE_ROW;
    while ((result = sqlite3_step(hosts.get())) == SQLITE_ROW) {
        scan_.hosts.push_back(HostOfRow(hosts.get()));
    }
    if (result != SQLITE_DONE) {
        return Fail(StoredScanFailure::kDamaged, sqlite3_errmsg(db));
    }
    hosts.reset();
    SqliteStatement report = Prepare(db, kSelectReport);
    if (!report) {
        reason = sqlite3_errmsg(db);
        // A file without the ScanReport table (or of its shape) still holds its hosts.
        return IsMissingTableOrColumn(reason) || Fail(StoredScanFailure::kCannotRead, reason);
    }
    result = sqlite3_step(report.get());
    if (result == SQLITE_ROW) {
        scan_.report = ReportOfRow(report.get());
        scan_.hasReport = true;
    } else if (result != SQLITE_DONE) {
        return Fail(StoredScanFailure::kDamaged, sqlite3_errmsg(db));
    }
    report.reset();
    if (!ReadScanOutcome(db, scan_.outcome, reason)) {
        return Fail(StoredScanFailure::kDamaged, reason);
    }
    return true;
}

bool StoredScanReader::ReadReport(const std::string& path) {
    Start(path);
    SqliteConnection connection;
    SqliteStatement report;
    std::string reason;
    if (const StoredScanFailure failure =
            OpenAndPrepare(path, kSelectReport, connection, report, reason);
        failure != StoredScanFailure::kNone) {
        return Fail(failure, reason);
    }
    const int result = sqlite3_step(report.get());
    if (result == SQLITE_ROW) {
        scan_.report = ReportOfRow(report.get());
        scan_.hasReport = true;
        report.reset();
        if (!ReadScanOutcome(connection.get(), scan_.outcome, reason)) {
            return Fail(StoredScanFailure::kDamaged, reason);
        }
        return true;
    }
    return result == SQLITE_DONE
               ? false
               : Fail(StoredScanFailure::kDamaged, sqlite3_errmsg(connection.get()));
}

}  // namespace ordalis
