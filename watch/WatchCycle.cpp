/*
 * Compares one scan with the stored inventory and works out the next inventory, the keys to
 * delete, the address conflicts and the events. ComputeCycle first reduces the hosts to one
 * sighting per DeviceKey, then either seeds an empty inventory or matches the sightings against a
 * map of devices by key. Unmatched sightings must be settled before the pass over silent devices,
 * because a device recognised under a new MAC leaves the map under its old key. TakeSighting
 * copies a sighting into a device for new, known and renewed devices alike. Conflict events are
 * appended after the sorted device events.
 */
#include "watch/WatchCycle.h"

#include <algorithm>
#include <map>
#include <set>
#include <string_view>

#include "base/Text.h"
#include "scan/AddressConflicts.h"
#include "store/ScanComparison.h"

namespace ordalis::watch {
namespace {

// Changes ASCII a to z only, so the result does not depend on the locale; keys and conflict lists
// rely on this one form to compare equal.
std::string UpperCase(std::string_view text) {
    std::string upper(text);
    for (char& c : upper) {
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return upper;
}

// A lookup that found nothing gives an empty name or "Unknown": not a name to keep or compare.
bool IsRealName(std::string_view name) {
    // Whatever IsSameHostName treats as equal to an empty name is rejected here too, so the two
    // cannot disagree.
    return !IsSameHostName(name, "");
}

// The MACs of a "Address conflict: A, B" status, in upper case.
std::vector<std::string> ConflictMacsOf(std::string_view status) {
    const std::string_view prefix = kAddressConflictStatusPrefix;
    std::vector<std::string> macs;
    // substr shortens the count to what is there, so a status shorter than the prefix simply
    // compares unequal.
    if (status.substr(0, prefix.size()) != prefix) {
        return macs;
    }
    std::string_view rest = status.substr(prefix.size());
    while (!rest.empty()) {
        const std::size_t comma = rest.find(',');
        // Without a further comma the count is npos and the part is the whole rest, which is the
        // last MAC: "a1, b2" gives "A1" and then "B2".
        const std::string_view part = TrimSpaces(rest.substr(0, comma));
        if (!part.empty()) {
            macs.push_back(UpperCase(part));
        }
        if (comma == std::string_view::npos) {
            break;
        }
        rest.remove_prefix(comma + 1);
    }
    return macs;
}

// Copies the device as it stands at the call, so call it after TakeSighting and fill in the
// previous values afterwards. After a sighting lastSeen equals now.
WatchEvent EventFor(WatchEventKind kind, const InventoryDevice& device, WatchTime now) {
    WatchEvent event;
    event.kind = kind;
    event.time = now;
    event.key = device.key;
    event.mac = device.mac;
    event.address = device.address;
    event.name = device.name;
    event.manufacturer = device.manufacturer;
    event.lastSeen = device.lastSeen;
    return event;
}

// The device as this cycle saw it; a lookup that found no name keeps the name it had.
void TakeSighting(InventoryDevice& device, const StoredHost& host, WatchTime now) {
    device.address = host.address;
    device.addressNumber = host.addressNumber;
    if (IsRealName(host.hostName)) {
        device.name = host.hostName;
    }
    // As with the name, an empty value means this scan learned nothing, so the earlier one stays.
    if (!host.workgroup.empty()) {
        device.workgroup = host.workgroup;
    }
    if (!host.manufacturer.empty()) {
        device.manufacturer = host.manufacturer;
    }
    device.state = DeviceState::kPresent;
    device.lastSeen = now;
}

// The MAC is set before IsLocallyAdministered reads it, and firstSeen is set here only, because
// TakeSighting also runs on devices that must keep theirs.
InventoryDevice NewDevice(const StoredHost& host, WatchTime now) {
    InventoryDevice device;
    device.key = DeviceKey(host);
    device.mac = host.macAddress.empty() ? std::string() : UpperCase(host.macAddress);
    device.locallyAdministered = IsLocallyAdministered(device.mac);
    device.firstSeen = now;
    TakeSighting(device, host, now);
    return device;
}

// The declaration order of WatchEventKind is the order of the report, so moving an enumerator
// reorders the events.
int EventOrder(WatchEventKind kind) {
    return static_cast<int>(kind);
}

}  // namespace

// The "ip:" prefix keeps address keys apart from MAC keys. A host without a MAC that changes its
// address gets another key, and so counts as another device.
std::string DeviceKey(const StoredHost& host) {
    if (host.macAddress.empty()) {
        return "ip:" + host.address;
    }
    return UpperCase(host.macAddress);
}

CycleResult ComputeCycle(const std::vector<InventoryDevice>& inventory,
                         const std::vector<AddressConflictRecord>& previousConflicts,
                         const CycleInput& input) {
    const WatchTime now = input.now;
    CycleResult result;

    // One sighting per key: a MAC that answered at several addresses counts at its first.
    std::vector<const StoredHost*> sightings;
    std::set<std::string> sightedKeys;
    // Sets drop repeated MACs and sort them, so a conflict compares equal to the one of the cycle
    // before whatever order the scan gave.
    std::map<std::string, std::set<std::string>> macsAtAddress;
    // The scan keeps one record an address: the other MACs of a conflict answered there too.
    std::vector<StoredHost> alsoAnswered;
    for (const StoredHost& host : input.hosts) {
        for (std::string& mac : ConflictMacsOf(host.status)) {
            if (!EqualsIgnoringCase(mac, host.macAddress)) {
                // Only the address and the MAC are copied, because the names in the record belong
                // to the MAC it was kept for.
                StoredHost other;
                other.address = host.address;
                other.addressNumber = host.addressNumber;
                other.macAddress = mac;
                alsoAnswered.push_back(std::move(other));
            }
        }
    }
    // Keeps pointers to the hosts, so neither input.hosts nor alsoAnswered may change once
    // sighting has begun.
    const auto sight = [&](const StoredHost& host) {
        if (!host.macAddress.empty()) {
            macsAtAddress[host.address].insert(UpperCase(host.macAddress));
        }
        if (sightedKeys.insert(DeviceKey(host)).second) {
            sightings.push_back(&host);
        }
    };
    // The full records go first: if a MAC has its own record and is also listed in a conflict, the
    // record with names is the one kept.
    for (const StoredHost& host : input.hosts) {
        sight(host);
    }
    for (const StoredHost& host : alsoAnswered) {
        sight(host);
    }
    for (const auto& [address, macs] : macsAtAddress) {
        if (macs.size() > 1) {
            result.conflicts.push_back({address, {macs.begin(), macs.end()}});
        }
    }

    if (inventory.empty()) {
        // With nothing sighted the inventory stays empty and no event is told, so the started
        // event waits for the first cycle that sees a host.
        if (sightings.empty()) {
            return result;
        }
        for (const StoredHost* host : sightings) {
            result.devices.push_back(NewDevice(*host, now));
        }
        WatchEvent started;
        started.kind = WatchEventKind::kStarted;
        started.time = now;
        started.deviceCount = static_cast<std::int64_t>(result.devices.size());
        result.events.push_back(started);
    } else {
        // The map is ordered by key, which also fixes the order of the devices in the result. If a
        // key occurs twice in the inventory, emplace keeps the first.
        std::map<std::string, InventoryDevice> devices;
        for (const InventoryDevice& device : inventory) {
            devices.emplace(device.key, device);
        }
        std::vector<WatchEvent> events;
        std::vector<const StoredHost*> unknown;
        for (const StoredHost* host : sightings) {
            const auto known = devices.find(DeviceKey(*host));
            if (known == devices.end()) {
                unknown.push_back(host);
                continue;
            }
            InventoryDevice& device = known->second;
            // TakeSighting overwrites address, name, state and lastSeen, so the comparisons below
            // need this copy.
            const InventoryDevice before = device;
            TakeSighting(device, *host, now);
            // A returning device gives one event, with the time it was last seen before its
            // absence and its old address if that differs. A changed name is stored but not told.
            if (before.state == DeviceState::kGone) {
                WatchEvent back = EventFor(WatchEventKind::kBack, device, now);
                back.lastSeen = before.lastSeen;
                if (before.address != device.address) {
                    back.previousAddress = before.address;
                }
                events.push_back(std::move(back));
                continue;
            }
            // These two checks are independent, so one device can be both moved and renamed in a
            // cycle.
            if (before.address != device.address) {
                WatchEvent moved = EventFor(WatchEventKind::kMoved, device, now);
                moved.previousAddress = before.address;
                events.push_back(std::move(moved));
            }
            // Both names must be real, so learning a first name or failing a lookup is not a
            // rename.
            if (IsRealName(before.name) && IsRealName(host->hostName) &&
                !IsSameHostName(before.name, host->hostName)) {
                WatchEvent renamed = EventFor(WatchEventKind::kRenamed, device, now);
                renamed.previousName = before.name;
                events.push_back(std::move(renamed));
            }
        }

        // A locally administered MAC at the address or with the name of a quiet device whose
        // own MAC is locally administered is that device with a new MAC (a phone that
        // randomises its MAC), not a new device. The most recently seen match wins.
        const auto quietMatch = [&](const StoredHost& host) -> InventoryDevice* {
            InventoryDevice* best = nullptr;
            int bestScore = 0;
            for (auto& [key, device] : devices) {
                if (!device.locallyAdministered || device.mac.empty() ||
                    sightedKeys.contains(key)) {
                    continue;
                }
                const bool sameAddress = device.address == host.address;
                const bool sameName = IsRealName(device.name) && IsRealName(host.hostName) &&
                                      IsSameHostName(device.name, host.hostName);
                // Matching both address and name scores 2 and beats a match on one of them, even
                // one seen more recently. lastSeen decides only between equal scores, and on a
                // full tie the first key stays.
                const int score = (sameAddress ? 1 : 0) + (sameName ? 1 : 0);
                if (score == 0) {
                    continue;
                }
                if (best == nullptr || score > bestScore ||
                    (score == bestScore && device.lastSeen > best->lastSeen)) {
                    best = &device;
                    bestScore = score;
                }
            }
            return best;
        };
        for (const StoredHost* host : unknown) {
            InventoryDevice fresh = NewDevice(*host, now);
            InventoryDevice* quiet = fresh.locallyAdministered ? quietMatch(*host) : nullptr;
            if (quiet == nullptr) {
                events.push_back(EventFor(WatchEventKind::kNew, fresh, now));
                devices.emplace(fresh.key, std::move(fresh));
                continue;
            }
            // A copy, because quiet points into the map and is invalid after the erase below. It
            // carries over firstSeen and anything this sighting does not supply.
            InventoryDevice renewed = *quiet;
            const std::string oldKey = quiet->key;
            renewed.key = fresh.key;
            renewed.mac = fresh.mac;
            // This also sets the state to present, so a gone device recognised under a new MAC is
            // told as a MAC change and not as back.
            TakeSighting(renewed, *host, now);
            WatchEvent changed = EventFor(WatchEventKind::kMacChanged, renewed, now);
            changed.previousMac = quiet->mac;
            if (quiet->address != renewed.address) {
                changed.previousAddress = quiet->address;
            }
            events.push_back(std::move(changed));
            devices.erase(oldKey);
            result.removedKeys.push_back(oldKey);
            devices.emplace(renewed.key, std::move(renewed));
            sightedKeys.insert(oldKey);
        }

        // A device already gone is skipped, so its gone event is told once.
        for (auto& [key, device] : devices) {
            if (sightedKeys.contains(key) || device.state == DeviceState::kGone) {
                continue;
            }
            if (input.covers && !input.covers(device.addressNumber)) {
                continue;
            }
            // Exactly the grace is still unseen: with a grace of 1800 and a last sighting at 1000,
            // the device is unseen at 2800 and gone at 2801.
            if (now - device.lastSeen > input.grace) {
                device.state = DeviceState::kGone;
                events.push_back(EventFor(WatchEventKind::kGone, device, now));
            } else {
                device.state = DeviceState::kUnseen;
            }
        }
        for (auto& [key, device] : devices) {
            result.devices.push_back(std::move(device));
        }
        // Stable, so events of one kind keep the order they were added in: sighting order for seen
        // devices, key order for gone ones.
        std::stable_sort(events.begin(), events.end(),
                         [](const WatchEvent& a, const WatchEvent& b) {
                             return EventOrder(a.kind) < EventOrder(b.kind);
                         });
        result.events = std::move(events);
    }

    // A conflict is told once when it appears, not at every cycle while it lasts.
    for (const AddressConflictRecord& conflict : result.conflicts) {
        // Equality covers the address and the whole MAC list, so a conflict is told again when a
        // MAC joins or leaves it while at least two remain.
        if (std::find(previousConflicts.begin(), previousConflicts.end(), conflict) !=
            previousConflicts.end()) {
            continue;
        }
        WatchEvent event;
        event.kind = WatchEventKind::kAddressConflict;
        event.time = now;
        event.address = conflict.address;
        event.conflictMacs = conflict.macs;
        result.events.push_back(std::move(event));
    }
    return result;
}

}  // namespace ordalis::watch
