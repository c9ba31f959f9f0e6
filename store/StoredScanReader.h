#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/ScanOutcome.h"
#include "base/ScanRecords.h"
#include "store/ReportSource.h"

namespace ordalis {

// One ScanData row.
struct StoredHost {
    std::int64_t addressNumber = 0;
    std::string address;
    std::string hostName;
    std::string macAddress;
    std::string manufacturer;
    std::string workgroup;
    std::string status;
    std::int32_t statusLevel = 0;
};

// A stored scan read back whole: its hosts in address order and, when the scan ended
// normally, its ScanReport row.
struct StoredScan {
    std::string path;
    std::vector<StoredHost> hosts;
    bool hasReport = false;
    ScanReportRow report;
    // How the scan ended; complete for a file stored before outcomes were recorded.
    ScanOutcomeRecord outcome;
};

enum class StoredScanFailure {
    kNone,
    kNoSuchFile,   // nothing at the path
    kFolder,       // a folder at the path
    kCannotOpen,   // the file cannot be opened for reading (permissions, ...)
    kNotSqlite,    // not a SQLite database
    kNotScanFile,  // a SQLite database without the ScanData table or its columns
    kCannotRead,   // the tables cannot be queried (a damaged schema, a read error)
    kDamaged,      // reading the rows failed part way
};

// Why a file was refused, in the reader's terms; each caller words it for its users.
struct StoredScanError {
    StoredScanFailure failure = StoredScanFailure::kNone;
    std::string path;
    // SQLite's or the system's own words: "no such table: ScanData", "Permission denied".
    std::string reason;

    // What is wrong with the file: "no such file", "not a scan file: no ScanData table",
    // "damaged part way: database disk image is malformed", ...
    std::string Cause() const;
    // "<path>: <cause>".
    std::string Text() const;
};

// Reads a stored scan file over a read-only connection of its own, never creating or changing
// it. A file is read whole or refused whole: one that cannot be opened, is not a scan file or
// cannot be read to its end gives nothing but the error.
class StoredScanReader {
  public:
    // The hosts and the ScanReport row (none when the table is missing or empty).
    bool Read(const std::string& path);
    // The source's hosts: its own rows, with its report, when it holds them, else its file.
    bool Read(const ReportSource& source);
    // Only the ScanReport row and the outcome, for looking through many files; false also when
    // it has no row.
    bool ReadReport(const std::string& path);

    const StoredScan& Scan() const { return scan_; }
    StoredScan& Scan() { return scan_; }
    const StoredScanError& Error() const { return error_; }

  private:
    void Start(const std::string& path);
    bool Fail(StoredScanFailure failure, std::string reason);

    StoredScan scan_;
    StoredScanError error_;
};

}  // namespace ordalis
