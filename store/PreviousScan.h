#pragma once

#include <optional>
#include <string>

#include "base/ScanRecords.h"

namespace ordalis {

struct PreviousScan {
    std::string path;
    ScanReportRow report;
};

// True when both rows scanned one target: the same scan type and, for a single host or a
// range, the same first and last address; for a list scan, the same list file.
bool IsSameScanTarget(const ScanReportRow& a, const ScanReportRow& b);

// The stored scan of the same target that came last before the current one, among the *.db
// files of the folder (not its subfolders) that hold a ScanReport row and did not end stopped
// or failed (a file without a recorded outcome counts as complete); the current file
// itself is never taken. Scans are ordered by their ScanDate (the minute the scan ended, kept
// inside the file, so copying or touching a file does not reorder it); scans that ended in
// the same minute are ordered by the second the store put into their file names
// (scan_db_05_mar_2025_14_03_09.db, then _2, _3 ... within one second). A file whose place
// cannot be told that way (same minute, a name not made by the store) is not taken as
// earlier. Nothing when no such scan exists or the current row's ScanDate cannot be read.
std::optional<PreviousScan> FindPreviousScan(const std::string& folder,
                                             const std::string& currentFile,
                                             const ScanReportRow& report);

}  // namespace ordalis
