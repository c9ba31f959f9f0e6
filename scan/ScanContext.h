#pragma once

#include <functional>

#include "base/ScanRecords.h"
#include "net/LocalHostInfo.h"
#include "scan/HostRecords.h"
#include "scan/ScanState.h"
#include "store/ScanStore.h"
#include "store/Settings.h"

namespace ordalis {

class HostProbes;
class ManufacturerList;
class OutputRoutes;

// Everything a scan reads and writes; the front end that starts scans owns these objects.
// The settings are the scan's own copy: the settings dialog may save while a scan runs.
struct ScanContext {
    ScanSettings settings;
    const LocalHostInfo& localHost;
    const ManufacturerList& manufacturers;
    HostProbes& probes;
    ScanStore& store;
    ScanState& state;
    // The scan's results: found hosts with all that is known of them.
    HostRecordTable& records;
    // Replaced at the end of every scan that gets that far; the HTML report reads it.
    ScanReportRow& currentScanReport;
    // Mails the scan report of a scan that found hosts and was stored; may be empty.
    std::function<void(const ScanReportRow&)> scanReportMail;
};

}  // namespace ordalis
