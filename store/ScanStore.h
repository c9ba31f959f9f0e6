#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "base/ScanOutcome.h"
#include "base/ScanRecords.h"
#include "platform/Thread.h"
#include "store/SqliteHandles.h"

namespace ordalis {

// The scan database of the current scan: one SQLite file per scan in the database folder.
class ScanStore {
  public:
    // A scan's found hosts are committed in batches of at most this many rows, or once the
    // oldest row waiting is this old, whichever comes first.
    static constexpr std::size_t kBatchRows = 64;
    static constexpr std::chrono::milliseconds kBatchAge{200};

    ScanStore() = default;
    ~ScanStore();  // commits the rows waiting
    ScanStore(const ScanStore&) = delete;
    ScanStore& operator=(const ScanStore&) = delete;

    // Keeps the storing flag and the folder; returns the storing flag.
    int InitScanStore(std::int32_t storingFlag, const std::string& databaseFolder);

    // Creates a new file named from the local time of now, with both tables and the outcome
    // table; 1 on success.
    // A name already taken gets "_2", "_3", ... before ".db", so a second scan started in the
    // same second never touches the first one's file.
    int CreateScanDatabase();
    int CreateScanDatabase(const std::tm& localTime);

    // One row each, values bound as parameters, under the insert lock; 1 on success.
    // InsertScanData strips the quotes of the manufacturer in the caller's record.
    int InsertScanData(HostResult& host);
    // A found host of a running scan, written with its batch (see kBatchRows): 1 when the row
    // was taken, 0 when no scan database is open. A row that its batch's commit could not
    // write is told by CommitScanData. Every other call of the store commits the rows waiting
    // first, so the file's rows keep their order.
    int QueueScanData(const HostResult& host);
    // Commits the rows waiting; the addresses of the rows queued since the last call that
    // could not be written (their hosts are not stored), in queue order.
    std::vector<std::int64_t> CommitScanData();
    // Later facts about a stored host, found after its row was inserted: a name from the host
    // itself with its workgroup (below), or a status (an address conflict). 1 when a row
    // changed, 0 when none holds the address or the update failed.
    int UpdateScanDataStatus(std::int64_t addressNumber, const std::string& status,
                             std::int32_t statusLevel);
    // The names of many hosts in one transaction, so that naming a scan's hosts costs one
    // commit: all of them or none. The number of rows changed; 0 when the transaction failed.
    struct HostNameUpdate {
        std::int64_t addressNumber = 0;
        std::string hostName;
        std::string workgroup;
    };
    int UpdateScanDataNames(const std::vector<HostNameUpdate>& updates);
    int InsertScanReport(const ScanReportRow& row);
    // How the scan ended, in the file's ScanOutcome table (made with the file, holding
    // "failed" until this is called); 1 on success.
    int RecordScanOutcome(const ScanOutcomeRecord& record);

    // SQLite's reason for the first insert that failed since the file was created (for the
    // scan's one message about hosts not stored); empty when none failed.
    std::string FirstInsertError() const;

    void CloseScanDatabase();
    // Closes and removes the current scan's file: a scan that stopped before it scanned
    // anything (its list file was refused) leaves no empty scan behind.
    void DiscardScanDatabase();

    // The settings dialog may change these while a scan reads them.
    std::int32_t StoringFlag() const;
    std::string DatabaseFolder() const;
    // The file of the current scan; it stays after closing, for reports, mail and the viewer.
    std::string CurrentScanDatabasePath() const;
    void SetCurrentScanDatabasePath(const std::string& path);
    void SetStoringFlag(std::int32_t flag);
    void SetDatabaseFolder(const std::string& folder);

  private:
    // Keeps the reason of the first failed insert; returns 0, the insert's result. Under lock_.
    int InsertFailed(const char* reason);
    // Writes the rows waiting in one transaction (under lock_); the rows not written go to
    // lostRows_.
    void CommitBatch();
    // Commits a batch once it is kBatchAge old, so that a killed scan loses at most that much.
    void CommitterLoop();

    // Closes and removes the file of currentPath_ and forgets it. Under lock_.
    void RemoveScanFileLocked();

    std::int32_t storingFlag_ = 0;
    std::string databaseFolder_;
    std::string currentPath_;
    std::string firstInsertError_;
    SqliteConnection connection_;
    mutable std::mutex lock_;
    std::vector<HostResult> batch_;
    std::chrono::steady_clock::time_point batchStart_;
    std::vector<std::int64_t> lostRows_;
    std::condition_variable committerWake_;
    bool committerStop_ = false;
    // Started with the first scan database; without it, batches commit by count and at the end.
    platform::Thread committer_;
};

// Writes a whole scan file at path (an empty or new file): both tables, the hosts and the
// scan's row, in one transaction. 1 on success; 0 with SQLite's reason in error.
// With an outcome, the file records it as a scan's own file does.
int WriteScanFile(const std::string& path, const std::vector<HostResult>& hosts,
                  const ScanReportRow& report, std::string& error,
                  const ScanOutcomeRecord* outcome = nullptr);

// Makes the stored row of the host's address in the scan file at path hold the host's name,
// MAC, manufacturer, workgroup and status (a rescan's result). 1 when one row changed; 0 with
// the reason in error when the file cannot be written or holds no such host.
int UpdateStoredHost(const std::string& path, const HostResult& host, std::string& error);

// "scan_db_05_mar_2025_14_03_09.db" after the folder.
std::string ScanDatabaseFileName(const std::string& folder, const std::tm& localTime);

// Removes every ' and " unless the text is longer than 50,000 characters.
void StripQuotes(std::string& text);

inline constexpr char kCreateScanReportTable[] =
    "CREATE TABLE ScanReport ( \t\t ScanDate TEXT PRIMARY KEY NOT NULL,  \t\t LocalHostAddress "
    "TEXT,   \t\t LocalHostName TEXT,   \t\t OSVersion TEXT,   \t\t ScanType INTEGER NOT NULL,  "
    "\t\t StartAddress TEXT,   \t\t EndAddress TEXT, \t\t TotalScanHosts INTEGER,\t\t "
    "TotalFoundHosts  INTEGER,\t\t IPListFile TEXT, \t\t Reserved1 INTEGER,\t\t Reserved2 "
    "TEXT\t\t )";

inline constexpr char kCreateScanDataTable[] =
    "CREATE TABLE ScanData (  \t\t\t HostIPAddress INTEGER NOT NULL, \t\t\t HostAddress TEXT NOT "
    "NULL, \t\t\t HostName TEXT, \t\t\t MACAddress TEXT, \t\t\t Manufacturer TEXT, \t\t\t "
    "Workgroup TEXT, \t\t\t Status TEXT NOT NULL, \t\t\t StatusLevel INTEGER NOT NULL, \t\t\t "
    "Reserved1 INTEGER, \t\t\t Reserved2 TEXT \t\t\t )";

// The reader's query: rows in address order (10.0.0.2 before 10.0.0.10); the text breaks ties,
// so rows whose number is missing still come in a fixed order. The columns are named, so a
// table of another shape is refused rather than misread.
inline constexpr char kSelectScanData[] =
    "select HostIPAddress, HostAddress, HostName, MACAddress, Manufacturer, Workgroup, Status, "
    "StatusLevel from ScanData order by HostIPAddress, HostAddress";

}  // namespace ordalis
