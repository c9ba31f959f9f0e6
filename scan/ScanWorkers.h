#pragma once

#include "base/ScanTarget.h"
#include "scan/ScanContext.h"

namespace ordalis {

// What a found host's record shows while the scan works on it.
inline constexpr char kStatusFindingManufacturer[] = "Finding MAC Manufacturer details now";
inline constexpr char kStatusFindingHostName[] = "Finding Host Name now";
inline constexpr char kStatusFindingListedHostName[] = "Found MAC address, getting Host Name now";
inline constexpr char kStatusFinished[] = "Finished";
// A rescan's steps, and the stored status of a host that a rescan no longer found.
inline constexpr char kStatusRescanning[] = "Rescanning host, Finding MAC Address...";
inline constexpr char kStatusRescanNoMac[] = "Could not find MAC Address";
inline constexpr char kStatusRescanHostName[] = "Found MAC address..Getting Host Name now";
inline constexpr char kStatusRescanManufacturer[] = "Finding Manufacturer details now";
inline constexpr std::int32_t kRescanNoMacStatusLevel = 1;

// Probes every address of one sub-range; found hosts become records of the context's table,
// and the share's owner hears the announcements.
int RangeWorker(const ScanContext& context, const ScanTarget& share);

// Probes one slice of the list scan's addresses; start and end are indexes into the list.
int ListWorker(const ScanContext& context, const ScanTarget& share);

// Refreshes one host's record on the calling thread: MAC, host name and manufacturer anew.
// The target carries the stop flag and, in singleHostName, the host's address text. The host's
// row in the stored scan file shown (the store's current file) follows the record; when it
// cannot, the owner shows why. Returns 1 when the stored file follows the record or there is
// none, 0 when the stored file could not be updated.
int RescanHost(const ScanContext& context, const ScanTarget& target);

}  // namespace ordalis
