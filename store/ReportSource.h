#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/ScanOutcome.h"
#include "base/ScanRecords.h"

namespace ordalis {

// What a report is written from: the scan's summary row, and its hosts either as stored in a
// scan database file or, for a scan that was not stored, as the scan holds them (in address
// order, in their stored form).
struct ReportSource {
    std::string databasePath;
    ScanReportRow currentReport;
    // When set, the hosts come from here and databasePath is not read.
    std::shared_ptr<const std::vector<HostResult>> hosts = nullptr;
    // How the scan of those hosts ended, for the scan file made from them; none: complete.
    std::optional<ScanOutcomeRecord> outcome = std::nullopt;
};

}  // namespace ordalis
