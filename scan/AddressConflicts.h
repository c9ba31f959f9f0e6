#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "net/Address.h"

namespace ordalis {

class HostRecordTable;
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

// Marks each conflicting host's record and, when the scan is stored (store not null), its
// stored Status and StatusLevel. Called before the scan's report row is stored, so that
// everything read from the file sees it. False when the scan file refused a mark of a stored
// host: the file and its reports then lack what the records hold.
bool MarkAddressConflicts(const AddressConflictList& conflicts, HostRecordTable& records,
                          ScanStore* store);

// One warning line per conflict, for the front end to show after the scan's summary.
std::vector<std::string> AddressConflictWarnings(const AddressConflictList& conflicts);

}  // namespace ordalis
