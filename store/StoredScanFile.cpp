/*
 * Reads a stored scan back for display. Open connects and prepares the host query, NextHost steps
 * that query one row per call, and ReadScanReport runs a statement of its own on the same
 * connection. The query handle doubles as the reading state: once it is gone, NextHost returns
 * false until Open succeeds again, while the report stays readable as long as the connection is
 * held.
 */
#include "store/StoredScanFile.h"

#include "store/ScanStore.h"

namespace ordalis {

namespace {

// ScanData columns by position.
constexpr int kHostAddressColumn = 1;
constexpr int kHostNameColumn = 2;
constexpr int kMacAddressColumn = 3;
constexpr int kManufacturerColumn = 4;
// Position 5 of the host query is skipped, as StoredHostRow has no field for it.
constexpr int kStatusColumn = 6;

// ScanReport columns by position, and the longest text the viewer keeps of each.
constexpr int kScanDateColumn = 0;
constexpr int kLocalHostAddressColumn = 1;
constexpr int kLocalHostNameColumn = 2;
constexpr int kOsVersionColumn = 3;
constexpr int kScanTypeColumn = 4;
constexpr int kStartAddressColumn = 5;
constexpr int kEndAddressColumn = 6;
constexpr int kTotalScanHostsColumn = 7;
constexpr int kTotalFoundHostsColumn = 8;
constexpr int kIpListFileColumn = 9;

constexpr std::size_t kDateLimit = 127;
constexpr std::size_t kHostLimit = 199;
constexpr std::size_t kAddressLimit = 127;
constexpr std::size_t kListFileLimit = 511;

std::string CutColumn(sqlite3_stmt* statement, int column, std::size_t limit) {
    return CutStoredText(ColumnText(statement, column), limit);
}

}  // namespace

std::string CutStoredText(const std::string& text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return text;
    }
    // text[end] is the first byte dropped, and it exists because the text is longer than maxBytes.
    // With "aé" (61 C3 A9) and a limit of 2, text[2] is A9, a continuation byte, so end falls to 1
    // and "a" is left.
    std::size_t end = maxBytes;
    // Back off continuation bytes (10xxxxxx), at most three, so the cut falls before a whole
    // character.
    for (int back = 0;
         back < 3 && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0U) == 0x80U; ++back) {
        --end;
    }
    return text.substr(0, end);
}

StoredScanOpen StoredScanFile::Open(const std::string& path) {
    // Lets one object read several files in turn: the old query is finalized before its connection
    // is replaced.
    Close();
    connection_ = OpenDatabaseForReading(path);
    if (!connection_) {
        return StoredScanOpen::kCannotOpen;
    }
    hosts_ = Prepare(connection_.get(), kSelectScanData);
    if (!hosts_) {
        (void)sqlite3_errmsg(connection_.get());  // read, never shown
        // Leaves the object closed, so a later ReadScanReport gives a cleared row.
        connection_.reset();
        return StoredScanOpen::kCannotQuery;
    }
    return StoredScanOpen::kOpened;
}

bool StoredScanFile::NextHost(StoredHostRow& row) {
    if (!hosts_) {
        return false;
    }
    sqlite3_stmt* s = hosts_.get();
    if (sqlite3_step(s) != SQLITE_ROW) {
        // Dropping the statement makes the end final: stepping a finished query again would start
        // it over from the first host.
        hosts_.reset();
        return false;
    }
    row.address = ColumnText(s, kHostAddressColumn);
    row.hostName = ColumnText(s, kHostNameColumn);
    row.macAddress = ColumnText(s, kMacAddressColumn);
    row.manufacturer = ColumnText(s, kManufacturerColumn);
    row.status = ColumnText(s, kStatusColumn);
    return true;
}

ScanReportRow StoredScanFile::ReadScanReport() {
    ScanReportRow report;
    if (!connection_) {
        return report;
    }
    // With "select *" the values come in the table's own column order, which the positions above
    // must match.
    SqliteStatement statement = Prepare(connection_.get(), "select * from ScanReport");
    if (!statement || sqlite3_step(statement.get()) != SQLITE_ROW) {
        return report;
    }
    sqlite3_stmt* s = statement.get();
    report.scanDate = CutColumn(s, kScanDateColumn, kDateLimit);
    report.localHostAddress = CutColumn(s, kLocalHostAddressColumn, kHostLimit);
    report.localHostName = CutColumn(s, kLocalHostNameColumn, kHostLimit);
    report.osVersion = CutColumn(s, kOsVersionColumn, kHostLimit);
    report.scanType = sqlite3_column_int(s, kScanTypeColumn);
    report.startAddress = CutColumn(s, kStartAddressColumn, kAddressLimit);
    report.endAddress = CutColumn(s, kEndAddressColumn, kAddressLimit);
    report.totalScannedHosts =
        static_cast<std::uint64_t>(sqlite3_column_int64(s, kTotalScanHostsColumn));
    report.totalFoundHosts = sqlite3_column_int(s, kTotalFoundHostsColumn);
    report.ipListFile = CutColumn(s, kIpListFileColumn, kListFileLimit);
    return report;
}

void StoredScanFile::Close() {
    // Resetting an empty pointer does nothing, so closing twice or before any Open is harmless.
    hosts_.reset();
    connection_.reset();
}

}  // namespace ordalis
