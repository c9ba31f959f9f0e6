#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "net/Address.h"

namespace ordalis {

class OutputRoutes;
class ScanStore;

// Addresses that two or more devices answered for during a scan, each with the MAC texts in
// the order they first answered (HostProbes::AddressConflicts).
using AddressConflictList = std::vector<std::pair<AddressNumber, std::vector<std::string>>>;

// The start of a conflicting host's status; the window colours rows whose status begins so.
inline constexpr char kAddressConflictStatusPrefix[] = "Address conflict:";
// The stored StatusLevel of a conflicting host (0, the level of every other host, is none).
inline constexpr std::int32_t kAddressConflictStatusLevel = 2;

// "Address conflict: 00:1A:2B:3C:4D:5E, 00:1A:2B:3C:4D:5F"
std::string AddressConflictStatus(const std::vector<std::string>& macs);

// The console's line for one conflict, with what to do about it.
std::string AddressConflictWarning(AddressNumber address, const std::vector<std::string>& macs);

// Marks each conflicting host where the scan keeps it: its stored Status and StatusLevel
// (store is null when the scan is not stored; an address without a stored host is passed
// over), and in a window the status text of its row, wherever sorting put the row. Called
// before the scan's report row is stored, so that everything read from the file sees it.
void MarkAddressConflicts(const AddressConflictList& conflicts, ScanStore* store,
                          OutputRoutes& routes);

// The console prints one warning line per conflict (after the scan's summary); a window
// shows nothing more, its rows tell it.
void WarnAddressConflicts(const AddressConflictList& conflicts, OutputRoutes& routes);

// Both, for a caller that tells everything at one point.
void ReportAddressConflicts(const AddressConflictList& conflicts, ScanStore* store,
                            OutputRoutes& routes);

}  // namespace ordalis
