#pragma once

#include "base/ScanTarget.h"
#include "scan/ScanContext.h"

namespace ordalis {

// Status texts of the result list's last column.
inline constexpr char kStatusFindingManufacturer[] = "Finding MAC Manufacturer details now";
inline constexpr char kStatusFinished[] = "Finished";

// Probes every address of one sub-range; the target's owner receives rows and output.
int RangeWorker(const ScanContext& context, const ScanTarget& share);

// Probes one slice of the list scan's addresses; start and end are indexes into the list.
int ListWorker(const ScanContext& context, const ScanTarget& share);

// Refreshes one result row on the calling thread: MAC, host name and manufacturer anew. The
// target carries the row, the stop flag and, in singleHostName, the row's address text.
int RescanHost(const ScanContext& context, const ScanTarget& target);

}  // namespace ordalis
