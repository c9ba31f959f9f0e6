/*
 * Hands out scan rows one at a time from either of two places: host results already in memory or a
 * scan database file. Open picks the place, and a non-null hosts_ is what tells Next to read from
 * memory. Next must follow a successful Open, and after it returns false Failed() tells a read
 * error from the normal end.
 */
#include "store/ScanDataReader.h"

#include "store/ScanStore.h"

namespace ordalis {

namespace {

// Zero-based, as sqlite3_column_* counts, whereas bound parameters start at 1.
constexpr int kHostAddressColumn = 1;
constexpr int kHostNameColumn = 2;
constexpr int kMacAddressColumn = 3;
constexpr int kManufacturerColumn = 4;

}  // namespace

bool ScanDataReader::Open(const ReportSource& source) {
    if (!source.hosts) {
        return Open(source.databasePath);
    }
    statement_.reset();
    connection_.reset();
    // Sharing ownership keeps the rows alive for as long as this reader uses them.
    hosts_ = source.hosts;
    nextHost_ = 0;
    finished_ = false;
    failed_ = false;
    return true;
}

bool ScanDataReader::Open(const std::string& databasePath) {
    // Drops rows of an earlier source, which Next would otherwise go on serving.
    hosts_.reset();
    statement_.reset();
    connection_ = OpenDatabaseForReading(databasePath);
    if (!connection_) {
        return false;
    }
    statement_ = Prepare(connection_.get(), kSelectScanData);
    // A table without the four report columns is not a scan's table.
    if (!statement_ || sqlite3_column_count(statement_.get()) <= kManufacturerColumn) {
        statement_.reset();
        connection_.reset();
        return false;
    }
    finished_ = false;
    failed_ = false;
    return true;
}

bool ScanDataReader::Next(ScanDataRow& row) {
    if (hosts_) {
        if (nextHost_ >= hosts_->size()) {
            return false;
        }
        const HostResult& host = (*hosts_)[nextHost_++];
        row.hostAddress = host.addressText;
        row.hostName = host.hostName;
        row.macAddress = host.macAddress;
        row.manufacturer = host.manufacturer;
        return true;
    }
    // Stepping a finished statement again could start the query over and repeat rows, so finished_
    // blocks it.
    if (!statement_ || finished_) {
        return false;
    }
    sqlite3_stmt* s = statement_.get();
    const int result = sqlite3_step(s);
    if (result != SQLITE_ROW) {
        // The error text of a failure is not shown; the caller learns of it through Failed().
        failed_ = result != SQLITE_DONE;
        finished_ = true;
        return false;
    }
    row.hostAddress = ColumnText(s, kHostAddressColumn);
    row.hostName = ColumnText(s, kHostNameColumn);
    row.macAddress = ColumnText(s, kMacAddressColumn);
    row.manufacturer = ColumnText(s, kManufacturerColumn);
    return true;
}

}  // namespace ordalis
