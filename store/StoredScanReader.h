#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "base/ScanOutcome.h"
#include "base/ScanRecords.h"
#include "store/ReportSource.h"
#include "store/SqliteHandles.h"

namespace ordalis {

namespace platform {
class PrivateTempFolder;
}

// The most ScanData rows a scan file can hold: a range scan covers at most 256 * 256 * 256
// addresses (one first octet), the largest target a scan has.
inline constexpr std::int64_t kMaxStoredScanRows = 16777216;
// The longest text a ScanData value may have, in bytes: a scan stores at most 255 bytes of a
// host name or a maker's name.
inline constexpr std::size_t kMaxStoredHostTextBytes = 1024;
// The longest text a ScanReport value may have: the list file's path is kept to 511 bytes.
inline constexpr std::size_t kMaxStoredReportTextBytes = 2048;
// All the host texts of one file together: 128 bytes a row over the most rows.
inline constexpr std::uint64_t kMaxStoredTextBytes = 128ULL * kMaxStoredScanRows;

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
    kNotScanFile,  // a SQLite database without the ScanData table or its columns, with a view
                   // in a table's place, or with more rows or longer values than a scan makes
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

// A stored scan file opened as the reader opens it: read-only, with the parts of SQLite that
// run code from the file or write turned off and its work bounded; a file that a writer killed
// inside a transaction left with a hot journal (or any file in write-ahead-log mode) is copied
// with its journal or log into a private temporary folder, and the copy is rolled back or
// recovered there, so the file itself is never written.
class StoredScanFile {
  public:
    StoredScanFile();
    ~StoredScanFile();
    StoredScanFile(const StoredScanFile&) = delete;
    StoredScanFile& operator=(const StoredScanFile&) = delete;

    // kNone when the file is open; else why not, with SQLite's or the system's words.
    StoredScanFailure Open(const std::string& path, std::string& reason);
    sqlite3* get() const { return connection_.get(); }
    // Raises the work allowed to what reading this many rows needs.
    void AllowWorkForRows(std::int64_t rows);
    // Why a table cannot be read as one (a view, a virtual table); kNone with exists false
    // when there is no such table.
    StoredScanFailure CheckTable(const char* name, bool& exists, std::string& reason) const;
    // The failure of a statement that stopped part way.
    StoredScanFailure StepFailure(std::string& reason) const;

  private:
    StoredScanFailure Connect(const std::string& file, int flags, std::string& reason);
    StoredScanFailure OpenPrivateCopy(const std::string& path, std::string& reason);

    // The copy goes after the connection to it.
    std::unique_ptr<platform::PrivateTempFolder> copy_;
    SqliteConnection connection_;
    std::uint64_t ticksLeft_ = 0;
};

// Reads a stored scan file over a read-only connection of its own, never creating or changing
// it: a file left with a hot journal by a killed writer is read from a private copy of both,
// rolled back there. The file is untrusted: only real tables are read, no trigger, view or
// extension runs, and the rows, their values and the work done are bounded (the limits above).
// A file is read whole or refused whole: one that cannot be opened, is not a scan file or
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
