#pragma once

#include <string>
#include <vector>

#include "base/ScanRecords.h"
#include "store/ScanComparison.h"

namespace ordalis {

// What changed since the scan of the same target that came before the current one.
struct ChangesSincePrevious {
    // False when no earlier scan of the target is stored in the folder.
    bool found = false;
    std::string previousPath;
    std::string previousDate;  // its ScanDate, "05 Mar 2025 14:03"
    // Set when an earlier scan exists but it or the current scan could not be read; the
    // changes are then empty.
    std::string error;
    std::vector<DeviceChange> changes;

    int newCount = 0;
    int goneCount = 0;
    int movedCount = 0;  // moved, and moved and renamed
    int renamedCount = 0;
};

// Finds the previous stored scan of the report's target in the folder (see FindPreviousScan)
// and compares it with the current devices.
ChangesSincePrevious CompareWithPreviousScan(const std::string& folder,
                                             const std::string& currentFile,
                                             const ScanReportRow& report,
                                             const std::vector<ScanDevice>& currentDevices);

// The same, with the current devices read from currentFile.
ChangesSincePrevious CompareFileWithPreviousScan(const std::string& folder,
                                                 const std::string& currentFile,
                                                 const ScanReportRow& report);

}  // namespace ordalis
