#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "net/LocalHostInfo.h"
#include "scan/HostRecords.h"
#include "scan/ManufacturerList.h"
#include "scan/ScanState.h"
#include "scan/SystemProbes.h"
#include "store/ScanStore.h"
#include "store/Settings.h"
#include "store/StoredScanReader.h"
#include "watch/WatchTargets.h"

namespace ordalis::watch {

// What one cycle's scan found, or why it could not scan.
struct CycleScan {
    bool scanned = false;
    std::string whyNot;  // when not scanned: the scan's own words
    std::vector<StoredHost> hosts;
};

// Runs the scans of the cycles with the scan engine of ordalis, storing no scan file: the
// inventory is what the watch keeps.
class CycleScanner {
  public:
    explicit CycleScanner(const ScanSettings& settings);

    // False when the manufacturer list cannot be loaded.
    bool Ready() const { return manufacturersLoaded_; }

    // Scans the ranges (or the list file when it is not empty) one after another. A stop
    // request (stopFlag at 1) ends the scan early; the cycle then counts as not scanned.
    CycleScan Scan(const std::vector<WatchRange>& ranges, const std::string& listFile,
                   std::atomic<int>& stopFlag);

  private:
    ScanSettings settings_;
    LocalHostInfo localHost_;
    ManufacturerList manufacturers_;
    bool manufacturersLoaded_ = false;
};

}  // namespace ordalis::watch
