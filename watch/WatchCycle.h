#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "store/StoredScanReader.h"
#include "watch/WatchRecords.h"

namespace ordalis::watch {

// What one cycle's scan gave and when.
struct CycleInput {
    WatchTime now = 0;
    WatchTime grace = 0;  // seconds a device may be unseen before it is gone
    std::vector<StoredHost> hosts;
    // True for an address the cycle's targets cover; a device elsewhere is left as it stands
    // (the watch may have been restarted on other targets). Empty: every address is covered.
    std::function<bool(std::int64_t addressNumber)> covers;
};

// What the cycle changes: written to the inventory in one transaction.
struct CycleResult {
    std::vector<InventoryDevice> devices;  // every device after the cycle
    std::vector<std::string> removedKeys;  // keys no longer in the inventory (a changed MAC)
    std::vector<AddressConflictRecord> conflicts;  // the conflicts seen in this cycle
    std::vector<WatchEvent> events;                // in a stable order: what a person reads
};

// The key of a scanned host: its MAC in upper case, or "ip:" and its address when it has none.
std::string DeviceKey(const StoredHost& host);

// The events of one cycle against the inventory as it stood (its devices and the conflicts of
// the cycle before). A pure function: no clock, no file.
CycleResult ComputeCycle(const std::vector<InventoryDevice>& inventory,
                         const std::vector<AddressConflictRecord>& previousConflicts,
                         const CycleInput& input);

}  // namespace ordalis::watch
