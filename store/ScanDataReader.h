#pragma once

#include <memory>
#include <string>
#include <vector>

#include "store/ReportSource.h"
#include "store/SqliteHandles.h"

namespace ordalis {

// The columns of a ScanData row that reports show.
struct ScanDataRow {
    std::string hostAddress;
    std::string hostName;
    std::string macAddress;
    std::string manufacturer;
};

// Reads the ScanData rows of a scan database file in address order over a read-only
// connection of its own.
class ScanDataReader {
  public:
    // Opens the file read-only, never creating it, and prepares the query; false when either
    // fails or the table lacks the columns that reports show.
    bool Open(const std::string& databasePath);
    // The source's hosts: its own rows when it holds them, else its database file.
    bool Open(const ReportSource& source);

    // The next row; false after the last row and from the first stepping failure on.
    bool Next(ScanDataRow& row);

    // True once stepping failed (a damaged file, a read error): the rows read so far are not
    // all the rows there are.
    bool Failed() const { return failed_; }

  private:
    std::shared_ptr<const std::vector<HostResult>> hosts_;
    std::size_t nextHost_ = 0;
    SqliteConnection connection_;
    SqliteStatement statement_;  // declared last, so it is finalized before the connection closes
    bool finished_ = false;
    bool failed_ = false;
};

}  // namespace ordalis
