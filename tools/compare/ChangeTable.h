#pragma once

#include <string>
#include <vector>

#include "store/ScanComparison.h"

namespace ordalis::compare {

// The column titles of the table and of every report.
inline constexpr const char* kChangeColumns[] = {"Change",    "IP Address",   "MAC Address",
                                                 "Host Name", "Manufacturer", "Details"};

// The six cells of a change, in column order.
std::vector<std::string> ChangeCells(const DeviceChange& change);

// The changes as a table for a terminal: a title line and one line per change, columns padded
// to their widest cell (counted in characters), control characters made visible, no trailing
// spaces.
std::string ChangeTable(const std::vector<DeviceChange>& changes);

// "1 new, 2 gone, 1 moved" (kinds that occur, in the order of ChangeKind); "no changes".
std::string ChangeSummary(const std::vector<DeviceChange>& changes);

}  // namespace ordalis::compare
