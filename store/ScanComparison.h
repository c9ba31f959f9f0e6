#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/ScanRecords.h"
#include "store/StoredScanReader.h"

namespace ordalis {

// One device as a stored scan holds it; devices are told apart by their address, host name,
// MAC and manufacturer.
using ScanDevice = StoredHost;

// Why a stored scan cannot be compared, in ordalis-compare's words: a sentence naming the file,
// the cause and what to do.
std::string ComparisonReadError(const StoredScanError& error);

enum class ChangeKind {
    kNew,           // not in the earlier scan
    kGone,          // not in the later scan
    kMoved,         // same MAC, another address
    kRenamed,       // same device, another host name
    kMovedRenamed,  // both at once: one change, so that every device appears once
};

struct DeviceChange {
    ChangeKind kind = ChangeKind::kNew;
    ScanDevice earlier;  // empty for a new device
    ScanDevice later;    // empty for a gone device
    // A new device whose MAC is locally administered (often a randomised phone or a VM).
    bool locallyAdministered = false;
};

// The changes from the earlier scan to the later one, in address order (the later address,
// the earlier one for a gone device; at one address a gone device before a new one). Devices are
// keyed on the MAC ignoring case; a row without a MAC (a host off the local link) is keyed on its
// address among such rows. When one MAC answers at several addresses, rows at the same address pair
// first and the rest pair in address order.
std::vector<DeviceChange> CompareScans(const std::vector<ScanDevice>& earlier,
                                       const std::vector<ScanDevice>& later);

// "new", "gone", "moved", "renamed" or "moved+renamed".
const char* ChangeKindName(ChangeKind kind);

// What the change was: "was 10.0.0.5", "was printer01", "was 10.0.0.5; was printer01",
// "locally administered MAC"; empty for a plain new or gone device. An earlier name that was
// empty or "Unknown" reads "was unnamed".
std::string ChangeDetails(const DeviceChange& change);

// The device to show for a change: the later one, the earlier one for a gone device.
const ScanDevice& ShownDevice(const DeviceChange& change);

// True when both are one host name: equal ignoring ASCII case (names in DNS are), with an
// empty name and "Unknown" (stored when a reverse lookup found none) both meaning no name.
bool IsSameHostName(std::string_view a, std::string_view b);

// True when the MAC's first octet has the locally administered bit (0x02) set; false for a
// text that does not start with two hexadecimal digits.
bool IsLocallyAdministered(std::string_view mac);

}  // namespace ordalis
