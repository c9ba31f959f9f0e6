#include "store/ScanDataReader.h"

#include "store/ScanStore.h"

namespace ordalis {

namespace {

constexpr int kHostAddressColumn = 1;
constexpr int kHostNameColumn = 2;
constexpr int kMacAddressColumn = 3;
constexpr int kManufacturerColumn = 4;

}  // namespace

bool ScanDataReader::Open(const std::string& databasePath) {
    statement_.reset();
    connection_ = OpenDatabase(databasePath, SQLITE_OPEN_READONLY);
    if (!connection_) {
        return false;
    }
    statement_ = Prepare(connection_.get(), kSelectScanData);
    if (!statement_) {
        connection_.reset();
        return false;
    }
    finished_ = false;
    return true;
}

bool ScanDataReader::Next(ScanDataRow& row) {
    if (!statement_ || finished_) {
        return false;
    }
    sqlite3_stmt* s = statement_.get();
    if (sqlite3_step(s) != SQLITE_ROW) {
        // SQLITE_DONE or a failure; the error text is not shown.
        (void)sqlite3_errmsg(connection_.get());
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
