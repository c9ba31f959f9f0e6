/*
 * Matches the devices of two stored scans and turns the differences into a sorted list of changes,
 * with the wording used to show them. CompareScans files the rows of both scans under one key per
 * device, CompareGroup pairs the rows within a key, and AddPair records a pair only when its
 * address or host name differs. A last stable sort puts the list in address order. The groups
 * point into the caller's vectors, while the resulting changes hold copies and can outlive them.
 */
#include "store/ScanComparison.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <tuple>

#include "base/Text.h"

namespace ordalis {

namespace {

constexpr char kUnknownHostName[] = "Unknown";

// The MAC in one form (upper case, dashes as colons), so that case never splits a device.
std::string NormalMac(std::string_view mac) {
    std::string normal(TrimSpaces(mac));
    for (char& c : normal) {
        // The cast to unsigned char is needed because toupper is undefined for negative values,
        // which a plain char can hold.
        c = c == '-' ? ':' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return normal;
}

std::string DeviceKey(const ScanDevice& device) {
    const std::string mac = NormalMac(device.macAddress);
    return mac.empty() ? "address " + device.address : "mac " + mac;
}

bool AddressBefore(const ScanDevice& a, const ScanDevice& b) {
    return std::tie(a.addressNumber, a.address) < std::tie(b.addressNumber, b.address);
}

// "Unknown" is matched in exactly this case after trimming, so "unknown" counts as a real name.
bool HasNoName(std::string_view name) {
    name = TrimSpaces(name);
    return name.empty() || name == kUnknownHostName;
}

// Points into the vectors given to CompareScans, which must stay unchanged while the groups are in
// use.
struct KeyGroup {
    std::vector<const ScanDevice*> earlier;
    std::vector<const ScanDevice*> later;
};

// A pair with the same address and name adds nothing, even when its manufacturer differs.
void AddPair(const ScanDevice& before, const ScanDevice& after,
             std::vector<DeviceChange>& changes) {
    const bool moved = before.address != after.address;
    const bool renamed = !IsSameHostName(before.hostName, after.hostName);
    if (!moved && !renamed) {
        return;
    }
    DeviceChange change;
    change.kind = moved && renamed ? ChangeKind::kMovedRenamed
                  : moved          ? ChangeKind::kMoved
                                   : ChangeKind::kRenamed;
    change.earlier = before;
    change.later = after;
    changes.push_back(std::move(change));
}

// Pairs the rows of one key: the same address first, then the rest in address order.
void CompareGroup(KeyGroup& group, std::vector<DeviceChange>& changes) {
    const auto byAddress = [](const ScanDevice* a, const ScanDevice* b) {
        return AddressBefore(*a, *b);
    };
    std::stable_sort(group.earlier.begin(), group.earlier.end(), byAddress);
    std::stable_sort(group.later.begin(), group.later.end(), byAddress);
    std::vector<const ScanDevice*> restEarlier;
    // Marked by position, so each later row pairs at most once even when several rows share an
    // address.
    std::vector<bool> laterTaken(group.later.size(), false);
    for (const ScanDevice* before : group.earlier) {
        bool paired = false;
        for (std::size_t i = 0; i < group.later.size() && !paired; ++i) {
            if (!laterTaken[i] && group.later[i]->address == before->address) {
                laterTaken[i] = true;
                paired = true;
                AddPair(*before, *group.later[i], changes);
            }
        }
        if (!paired) {
            restEarlier.push_back(before);
        }
    }
    std::size_t next = 0;
    for (std::size_t i = 0; i < group.later.size(); ++i) {
        if (laterTaken[i]) {
            continue;
        }
        DeviceChange change;
        // Earlier leftovers are used up before a row counts as new, so one key yields new devices
        // or gone devices, but not both.
        if (next < restEarlier.size()) {
            AddPair(*restEarlier[next++], *group.later[i], changes);
            continue;
        }
        change.kind = ChangeKind::kNew;
        change.later = *group.later[i];
        change.locallyAdministered = IsLocallyAdministered(change.later.macAddress);
        changes.push_back(std::move(change));
    }
    for (; next < restEarlier.size(); ++next) {
        DeviceChange change;
        change.kind = ChangeKind::kGone;
        change.earlier = *restEarlier[next];
        changes.push_back(std::move(change));
    }
}

// Gives -1 for a character that is no hexadecimal digit, which lets callers test and convert with
// one function.
int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

std::string ComparisonReadError(const StoredScanError& error) {
    const std::string& path = error.path;
    switch (error.failure) {
        case StoredScanFailure::kNone:
            return {};
        case StoredScanFailure::kNoSuchFile:
            return "cannot read " + path +
                   ": no such file; give the path of a stored scan (scan_db_...db)";
        case StoredScanFailure::kFolder:
            return path + " is a folder; give the path of a stored scan file (scan_db_...db) in it";
        case StoredScanFailure::kCannotOpen:
            return "cannot read " + path + ": " + error.reason + "; check its permissions";
        case StoredScanFailure::kNotSqlite:
            return path +
                   " is not a scan database (not a SQLite file); give a stored scan "
                   "(scan_db_...db)";
        case StoredScanFailure::kNotScanFile:
            return path + " is not a scan database (" + error.reason +
                   "); give a stored scan (scan_db_...db)";
        case StoredScanFailure::kCannotRead:
            return "cannot read " + path + ": " + error.reason;
        case StoredScanFailure::kDamaged:
            return "reading " + path + " failed part way (" + error.reason +
                   "); the file is damaged, compare another copy";
    }
    // Reached only by a value outside the cases above; the switch has no default, so a compiler
    // can warn when a new failure is not handled.
    return error.Text();
}

std::vector<DeviceChange> CompareScans(const std::vector<ScanDevice>& earlier,
                                       const std::vector<ScanDevice>& later) {
    // The map iterates in key order, so changes that tie in the stable sort below still come out
    // in the same order on each run.
    std::map<std::string, KeyGroup> groups;
    for (const ScanDevice& device : earlier) {
        groups[DeviceKey(device)].earlier.push_back(&device);
    }
    for (const ScanDevice& device : later) {
        groups[DeviceKey(device)].later.push_back(&device);
    }
    std::vector<DeviceChange> changes;
    for (auto& [key, group] : groups) {
        CompareGroup(group, changes);
    }
    std::stable_sort(
        changes.begin(), changes.end(), [](const DeviceChange& a, const DeviceChange& b) {
            // References into the two changes, so comparing copies no device.
            const ScanDevice& x = ShownDevice(a);
            const ScanDevice& y = ShownDevice(b);
            // At one address the device that left comes before the one that came.
            const int rankA = a.kind == ChangeKind::kGone ? -1 : static_cast<int>(a.kind);
            const int rankB = b.kind == ChangeKind::kGone ? -1 : static_cast<int>(b.kind);
            // std::tie binds to variables, which is why the ranks are named first. At one address
            // the order is gone (-1), new (0), then moved, renamed and both, as the enum declares
            // them.
            return std::tie(x.addressNumber, x.address, rankA) <
                   std::tie(y.addressNumber, y.address, rankB);
        });
    return changes;
}

const char* ChangeKindName(ChangeKind kind) {
    switch (kind) {
        case ChangeKind::kNew:
            return "new";
        case ChangeKind::kGone:
            return "gone";
        case ChangeKind::kMoved:
            return "moved";
        case ChangeKind::kRenamed:
            return "renamed";
        case ChangeKind::kMovedRenamed:
            return "moved+renamed";
    }
    return "changed";
}

std::string ChangeDetails(const DeviceChange& change) {
    // Built before the kind is known; for a new device the earlier side is empty and neither text
    // is used.
    const std::string wasAddress = "was " + change.earlier.address;
    const std::string wasName =
        "was " +
        (HasNoName(change.earlier.hostName) ? std::string("unnamed") : change.earlier.hostName);
    switch (change.kind) {
        case ChangeKind::kNew:
            return change.locallyAdministered ? "locally administered MAC" : "";
        case ChangeKind::kGone:
            return "";
        case ChangeKind::kMoved:
            return wasAddress;
        case ChangeKind::kRenamed:
            return wasName;
        case ChangeKind::kMovedRenamed:
            return wasAddress + "; " + wasName;
    }
    return "";
}

// The reference points into the change, so the change must outlive it.
const ScanDevice& ShownDevice(const DeviceChange& change) {
    return change.kind == ChangeKind::kGone ? change.earlier : change.later;
}

bool IsSameHostName(std::string_view a, std::string_view b) {
    // Two unnamed devices match, and a named one never matches an unnamed one: "" equals
    // "Unknown", "PC1" equals "pc1 ", but "PC1" differs from "".
    if (HasNoName(a) || HasNoName(b)) {
        return HasNoName(a) && HasNoName(b);
    }
    return EqualsIgnoringCase(TrimSpaces(a), TrimSpaces(b));
}

bool IsLocallyAdministered(std::string_view mac) {
    // The first two digits are the first octet whether the MAC is written with colons,
    // dashes, dots or no separators at all.
    mac = TrimSpaces(mac);
    if (mac.size() < 2 || HexDigitValue(mac[0]) < 0 || HexDigitValue(mac[1]) < 0) {
        return false;
    }
    // The second digit holds the low four bits of the first octet, bit 0x02 among them: in "DA"
    // the A is binary 1010, so the bit is set; in "00" it is clear.
    return (HexDigitValue(mac[1]) & 0x2) != 0;
}

}  // namespace ordalis
