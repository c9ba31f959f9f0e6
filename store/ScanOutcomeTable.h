#pragma once

#include <sqlite3.h>

#include <string>

#include "base/ScanOutcome.h"

namespace ordalis {

// A table of its own beside ScanReport and ScanData, whose shapes stay as they are: one row
// with how the scan ended, the addresses it probed and the addresses of its target.
inline constexpr char kCreateScanOutcomeTable[] =
    "CREATE TABLE ScanOutcome ( Outcome TEXT NOT NULL, ProbedAddresses INTEGER NOT NULL, "
    "TargetAddresses INTEGER NOT NULL )";

// Makes the table with a "failed" row, so that a scan whose process ends before it records
// its outcome never reads as complete. False when either step failed.
bool CreateScanOutcomeTable(sqlite3* db);

// Puts the outcome into the table's row; false when the row could not be written.
bool WriteScanOutcome(sqlite3* db, const ScanOutcomeRecord& record);

// Reads the table's row. A file without the table (a scan stored before outcomes were
// recorded) reads as complete and not recorded; a table without a row reads as failed. False
// with SQLite's reason when the table is there but cannot be read.
bool ReadScanOutcome(sqlite3* db, ScanOutcomeRecord& record, std::string& reason);

}  // namespace ordalis
