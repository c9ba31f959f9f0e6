#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "store/ScanComparison.h"

namespace ordalis::compare {

// The whole report document in the format (store/ReportFormat.h: HTML, CSV, XML or JSON;
// anything else is HTML). Every value is escaped for its format.
std::string ChangeReportText(std::int32_t format, const StoredScan& earlier,
                             const StoredScan& later, const std::vector<DeviceChange>& changes);

}  // namespace ordalis::compare
