#pragma once

#include <string>
#include <vector>

#include "store/SqliteHandles.h"
#include "watch/WatchCycle.h"
#include "watch/WatchRecords.h"

namespace ordalis::watch {

// The most devices an inventory file may hold: far more than any watched network has, few
// enough that a file made to exhaust memory is refused.
inline constexpr std::int64_t kMaxInventoryDevices = 1000000;
// The longest text an inventory value may have, in bytes.
inline constexpr std::size_t kMaxInventoryTextBytes = 1024;

// Everything the inventory holds that the next cycle needs.
struct InventoryContents {
    std::vector<InventoryDevice> devices;
    std::vector<AddressConflictRecord> conflicts;
};

// The watch's one SQLite file: every device ever seen, the conflicts of the latest cycle and
// an event log. The file is the user's own (no link followed, not writable by others); what it
// holds is checked before use, as any file may have been altered. Each cycle's changes are one
// transaction, so a process killed at any moment leaves the file as before or after the cycle.
class Inventory {
  public:
    // Opens the file, making it (mode 600) when missing. False with a sentence in error.
    bool Open(const std::string& path, std::string& error);

    // Reads the devices and conflicts back, each value checked.
    bool Load(InventoryContents& contents, std::string& error);

    // Writes a cycle's devices, removed keys, conflicts and events in one transaction.
    bool Apply(const CycleResult& cycle, std::string& error);

    // The event log, oldest first, as text lines (for tests and inspection).
    bool EventLog(std::vector<std::string>& lines, std::string& error);

    sqlite3* Connection() const { return connection_.get(); }

  private:
    bool Execute(const char* sql, std::string& error);

    SqliteConnection connection_;
    std::string path_;
};

}  // namespace ordalis::watch
