#pragma once

#include <string>

#include "base/ScanRecords.h"
#include "store/SqliteHandles.h"

namespace ordalis {

// One host of a stored scan as the result list shows it (columns 0 to 4).
struct StoredHostRow {
    std::string address;
    std::string hostName;
    std::string macAddress;
    std::string manufacturer;
    std::string status;
};

enum class StoredScanOpen {
    kOpened,
    kCannotOpen,   // the file cannot be opened read-only (missing, unreadable)
    kCannotQuery,  // not a SQLite database, or no ScanData table
};

// Reads a stored scan file back over a read-only connection of its own; never creates or
// changes the file. No Qt: the window only presents what this reads.
class StoredScanFile {
  public:
    StoredScanOpen Open(const std::string& path);

    // The next host in address order; false after the last one and from the first stepping
    // failure on.
    bool NextHost(StoredHostRow& row);

    // The first ScanReport row with every text cut to the viewer's limits; a cleared row (empty
    // texts, type 0, totals 0) when the table is missing or empty.
    ScanReportRow ReadScanReport();

    // Finalizes the query and closes the file.
    void Close();

  private:
    SqliteConnection connection_;
    SqliteStatement hosts_;  // declared last, so it is finalized before the connection closes
};

// The text cut to at most maxBytes bytes without splitting a UTF-8 sequence.
std::string CutStoredText(const std::string& text, std::size_t maxBytes);

}  // namespace ordalis
