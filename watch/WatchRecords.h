#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ordalis::watch {

// Times are seconds since the Unix epoch; the caller's clock, so tests can move it.
using WatchTime = std::int64_t;

// Where a device stands after a cycle.
enum class DeviceState : std::int32_t {
    kPresent = 0,  // answered in the latest cycle
    kUnseen = 1,   // missed the latest cycle, last seen within the grace
    kGone = 2,     // unseen for longer than the grace
};

// One device of the inventory, keyed on its MAC (upper case) or, without one, on its address.
struct InventoryDevice {
    std::string key;
    std::string mac;  // empty for a device off the local link
    std::string address;
    std::int64_t addressNumber = 0;
    std::string name;  // the last real name a lookup gave; empty when none ever did
    std::string workgroup;
    std::string manufacturer;
    bool locallyAdministered = false;
    DeviceState state = DeviceState::kPresent;
    WatchTime firstSeen = 0;
    WatchTime lastSeen = 0;
};

// An address that more than one MAC answered for, with its MACs sorted and in upper case.
struct AddressConflictRecord {
    std::string address;
    std::vector<std::string> macs;
    bool operator==(const AddressConflictRecord&) const = default;
};

enum class WatchEventKind {
    kStarted,          // the first cycle of an empty inventory: one event for all its devices
    kNew,              // never seen before
    kBack,             // seen again after being gone
    kGone,             // unseen for longer than the grace
    kMoved,            // same device, another address
    kRenamed,          // same device, another name
    kMacChanged,       // a locally administered MAC replaced by another at its address or name
    kAddressConflict,  // more than one MAC answered for one address
};

struct WatchEvent {
    WatchEventKind kind = WatchEventKind::kNew;
    WatchTime time = 0;
    // The device as it stands after the cycle (for a gone device, as last seen).
    std::string key;
    std::string mac;
    std::string address;
    std::string name;
    std::string manufacturer;
    // What it was before: the earlier address, name or MAC; the last-seen time of a gone device.
    std::string previousAddress;
    std::string previousName;
    std::string previousMac;
    WatchTime lastSeen = 0;
    std::vector<std::string> conflictMacs;
    std::int64_t deviceCount = 0;  // the started event's device count
};

// "new", "back", "gone", "moved", "renamed", "MAC changed", "address conflict", "started".
const char* WatchEventKindName(WatchEventKind kind);

// One line for a person, control characters shown as escapes:
// "new: 10.0.0.7 00:1A:2B:3C:4D:5E printer01 (Acme)", "inventory started with 12 devices".
std::string WatchEventText(const WatchEvent& event);

// One JSON object without a line end; every text escaped for JSON.
std::string WatchEventJson(const WatchEvent& event);

// "2026-12-18 07:05:00 UTC".
std::string WatchTimeText(WatchTime time);

}  // namespace ordalis::watch

namespace ordalis::watch {

// A cycle's events as an HTML document with one table (event, address, MAC, name,
// manufacturer, details); every value escaped as the reports escape them.
std::string WatchEventsHtml(WatchTime time, const std::vector<WatchEvent>& events);

}  // namespace ordalis::watch
