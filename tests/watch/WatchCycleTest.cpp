/*
 * Checks the rules by which one scan after another becomes events and device states, without any
 * file. ComputeCycle takes the known devices, the known conflicts and a CycleInput, and returns
 * the new devices and conflicts with the events between the two. RunCycles feeds each result into
 * the next cycle and compares short summaries with a table; the later tests look at fields the
 * summaries leave out, such as times, states and removed keys. The last test covers how events are
 * written as text and JSON.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "watch/WatchCycle.h"

namespace ordalis::watch {
namespace {

// In the same unit as the cycle times. The times in the table are chosen around it, so changing it
// changes which cycles report a device as gone.
constexpr WatchTime kGrace = 100;

StoredHost Host(const std::string& address, const std::string& mac, const std::string& name = "",
                const std::string& status = "") {
    StoredHost host;
    host.address = address;
    const std::size_t dot = address.rfind('.');
    host.addressNumber = (10LL << 24) + std::stoll(address.substr(dot + 1));
    host.macAddress = mac;
    host.hostName = name;
    host.status = status;
    return host;
}

// "kind address mac": what tells one event from another in a case's table.
std::string Summary(const WatchEvent& event) {
    // The start event speaks for the whole inventory and has a device count in place of an address
    // and MAC.
    if (event.kind == WatchEventKind::kStarted) {
        return "started " + std::to_string(event.deviceCount);
    }
    std::string text = std::string(WatchEventKindName(event.kind)) + " " + event.address;
    // A conflict names every MAC in the order the event holds them, so the table also fixes that
    // order.
    if (event.kind == WatchEventKind::kAddressConflict) {
        for (const std::string& mac : event.conflictMacs) {
            text += " " + mac;
        }
        return text;
    }
    return text + " " + event.mac;
}

// One scan: its time, the hosts that answered and the summaries expected, in order.
struct Cycle {
    WatchTime now;
    std::vector<StoredHost> hosts;
    std::vector<std::string> events;
};

struct CycleCase {
    const char* what;
    std::vector<Cycle> cycles;
};

// The cycles run in order on one inventory, as the watch runs them on its file.
void RunCycles(const CycleCase& testCase) {
    // Both start empty, so the first cycle with hosts in it starts the inventory.
    std::vector<InventoryDevice> inventory;
    std::vector<AddressConflictRecord> conflicts;
    for (std::size_t i = 0; i < testCase.cycles.size(); ++i) {
        const Cycle& cycle = testCase.cycles[i];
        CycleInput input;
        input.now = cycle.now;
        input.grace = kGrace;
        input.hosts = cycle.hosts;
        const CycleResult result = ComputeCycle(inventory, conflicts, input);
        std::vector<std::string> summaries;
        for (const WatchEvent& event : result.events) {
            summaries.push_back(Summary(event));
            EXPECT_EQ(event.time, cycle.now);
        }
        // The whole list is compared, so an extra event, a missing one or another order fails the
        // case.
        EXPECT_EQ(summaries, cycle.events) << testCase.what << ", cycle " << i;
        // Devices and conflicts are both carried on. Without the conflicts, a lasting one would be
        // told again in each cycle.
        inventory = result.devices;
        conflicts = result.conflicts;
    }
}

// The first byte 00 has the bit of value 2 clear, so these two count as global addresses and are
// never paired with another MAC as the same device.
const char* const kMacA = "00:1A:2B:3C:4D:01";
const char* const kMacB = "00:1A:2B:3C:4D:02";
const char* const kRandom1 = "02:11:22:33:44:01";  // locally administered
// 6A is 0110 1010 in binary, with the bit of value 2 set as in 02.
const char* const kRandom2 = "6A:11:22:33:44:02";  // locally administered

// A device is gone only when it has been unseen for more than the grace. Last seen at 0, it raises
// nothing at 100 and is gone at 101, once; a later sighting gives "back", and that event stands
// alone even if the address changed meanwhile. A conflict that ends is silent, but when it returns
// it is told again.
TEST(WatchCycleTest, TableOfCycles) {
    // A changed MAC is taken for the same device only if the old and new ones are both randomised,
    // the old one is missing from the scan, and the address or the name matches. Names are
    // compared without regard to case, so "phone" and "Phone" match, and this holds even after the
    // old MAC was reported gone. If one condition fails, the device is new. An empty name or
    // "Unknown" does not replace a known one.
    const std::vector<CycleCase> cases = {
        {"a first cycle records every device in one event, a second raises nothing",
         {{0, {Host("10.0.0.1", kMacA), Host("10.0.0.2", kMacB)}, {"started 2"}},
          {60, {Host("10.0.0.1", kMacA), Host("10.0.0.2", kMacB)}, {}}}},
        {"an empty first cycle starts nothing; the first devices then start the inventory",
         {{0, {}, {}}, {60, {Host("10.0.0.1", kMacA)}, {"started 1"}}}},
        {"a device that joins is new, once",
         {{0, {Host("10.0.0.1", kMacA)}, {"started 1"}},
          {60,
           {Host("10.0.0.1", kMacA), Host("10.0.0.2", kMacB)},
           {"new 10.0.0.2 00:1A:2B:3C:4D:02"}},
          {120, {Host("10.0.0.1", kMacA), Host("10.0.0.2", kMacB)}, {}}}},
        {"a MAC in lower case is the same device as in upper case",
         {{0, {Host("10.0.0.1", "00:1a:2b:3c:4d:01")}, {"started 1"}},
          {60, {Host("10.0.0.1", kMacA)}, {}}}},
        {"a sleepy device that misses a cycle within the grace raises nothing",
         {{0, {Host("10.0.0.1", kMacA), Host("10.0.0.2", kMacB)}, {"started 2"}},
          {60, {Host("10.0.0.1", kMacA)}, {}},
          {120, {Host("10.0.0.1", kMacA), Host("10.0.0.2", kMacB)}, {}},
          {180, {Host("10.0.0.1", kMacA)}, {}},
          {240, {Host("10.0.0.1", kMacA), Host("10.0.0.2", kMacB)}, {}}}},
        {"a device unseen for longer than the grace is gone once, then back",
         {{0, {Host("10.0.0.1", kMacA), Host("10.0.0.2", kMacB)}, {"started 2"}},
          {60, {Host("10.0.0.1", kMacA)}, {}},
          {100, {Host("10.0.0.1", kMacA)}, {}},
          {101, {Host("10.0.0.1", kMacA)}, {"gone 10.0.0.2 00:1A:2B:3C:4D:02"}},
          {200, {Host("10.0.0.1", kMacA)}, {}},
          {260,
           {Host("10.0.0.1", kMacA), Host("10.0.0.2", kMacB)},
           {"back 10.0.0.2 00:1A:2B:3C:4D:02"}},
          {320, {Host("10.0.0.1", kMacA), Host("10.0.0.2", kMacB)}, {}}}},
        {"a device back at another address is back, not also moved",
         {{0, {Host("10.0.0.1", kMacA), Host("10.0.0.2", kMacB)}, {"started 2"}},
          {200, {Host("10.0.0.1", kMacA)}, {"gone 10.0.0.2 00:1A:2B:3C:4D:02"}},
          {260,
           {Host("10.0.0.1", kMacA), Host("10.0.0.9", kMacB)},
           {"back 10.0.0.9 00:1A:2B:3C:4D:02"}}}},
        {"the same MAC at another address has moved",
         {{0, {Host("10.0.0.1", kMacA), Host("10.0.0.2", kMacB)}, {"started 2"}},
          {60,
           {Host("10.0.0.1", kMacA), Host("10.0.0.7", kMacB)},
           {"moved 10.0.0.7 00:1A:2B:3C:4D:02"}},
          {120, {Host("10.0.0.1", kMacA), Host("10.0.0.7", kMacB)}, {}}}},
        {"another name is renamed; a lookup that finds none keeps the name and raises nothing",
         {{0, {Host("10.0.0.1", kMacA, "printer01")}, {"started 1"}},
          {60, {Host("10.0.0.1", kMacA, "PRINTER01")}, {}},
          {120, {Host("10.0.0.1", kMacA, "Unknown")}, {}},
          {180, {Host("10.0.0.1", kMacA, "")}, {}},
          {240, {Host("10.0.0.1", kMacA, "printer02")}, {"renamed 10.0.0.1 00:1A:2B:3C:4D:01"}}}},
        {"moved and renamed at once give both events",
         {{0, {Host("10.0.0.1", kMacA, "nas")}, {"started 1"}},
          {60,
           {Host("10.0.0.5", kMacA, "nas2")},
           {"moved 10.0.0.5 00:1A:2B:3C:4D:01", "renamed 10.0.0.5 00:1A:2B:3C:4D:01"}}}},
        {"a randomised MAC replaced by another at the same address is the same device",
         {{0, {Host("10.0.0.1", kMacA), Host("10.0.0.3", kRandom1, "phone")}, {"started 2"}},
          {60,
           {Host("10.0.0.1", kMacA), Host("10.0.0.3", kRandom2)},
           {"MAC changed 10.0.0.3 6A:11:22:33:44:02"}},
          {300, {Host("10.0.0.1", kMacA), Host("10.0.0.3", kRandom2)}, {}}}},
        {"a randomised MAC replaced by another with the same name elsewhere is the same device",
         {{0, {Host("10.0.0.1", kMacA), Host("10.0.0.3", kRandom1, "phone")}, {"started 2"}},
          {300, {Host("10.0.0.1", kMacA)}, {"gone 10.0.0.3 02:11:22:33:44:01"}},
          {360,
           {Host("10.0.0.1", kMacA), Host("10.0.0.8", kRandom2, "Phone")},
           {"MAC changed 10.0.0.8 6A:11:22:33:44:02"}}}},
        {"a global MAC at the address of a quiet randomised one is a new device",
         {{0, {Host("10.0.0.1", kMacA), Host("10.0.0.3", kRandom1)}, {"started 2"}},
          {60,
           {Host("10.0.0.1", kMacA), Host("10.0.0.3", kMacB)},
           {"new 10.0.0.3 00:1A:2B:3C:4D:02"}}}},
        {"a randomised MAC at the address of a quiet global MAC is a new device",
         {{0, {Host("10.0.0.1", kMacA), Host("10.0.0.3", kMacB)}, {"started 2"}},
          {60,
           {Host("10.0.0.1", kMacA), Host("10.0.0.3", kRandom2)},
           {"new 10.0.0.3 6A:11:22:33:44:02"}}}},
        {"a randomised MAC beside its still present namesake is a new device",
         {{0, {Host("10.0.0.3", kRandom1, "phone")}, {"started 1"}},
          {60,
           {Host("10.0.0.3", kRandom1, "phone"), Host("10.0.0.4", kRandom2, "phone")},
           {"new 10.0.0.4 6A:11:22:33:44:02"}}}},
        {"two MACs at one address are a conflict, told when it appears",
         {{0, {Host("10.0.0.1", kMacA)}, {"started 1"}},
          {60,
           {Host("10.0.0.1", kMacA), Host("10.0.0.1", kMacB)},
           {"new 10.0.0.1 00:1A:2B:3C:4D:02",
            "address conflict 10.0.0.1 00:1A:2B:3C:4D:01 00:1A:2B:3C:4D:02"}},
          {120, {Host("10.0.0.1", kMacA), Host("10.0.0.1", kMacB)}, {}},
          {180, {Host("10.0.0.1", kMacA)}, {}},
          {240,
           {Host("10.0.0.1", kMacA), Host("10.0.0.1", kMacB)},
           {"address conflict 10.0.0.1 00:1A:2B:3C:4D:01 00:1A:2B:3C:4D:02"}}}},
        {"a conflict the scan marked in a host's status is a conflict",
         {{0, {Host("10.0.0.1", kMacA)}, {"started 1"}},
          {60,
           {Host("10.0.0.1", kMacA, "", "Address conflict: 00:1a:2b:3c:4d:01, 00:1A:2B:3C:4D:02")},
           {"new 10.0.0.1 00:1A:2B:3C:4D:02",
            "address conflict 10.0.0.1 00:1A:2B:3C:4D:01 00:1A:2B:3C:4D:02"}}}},
        {"a device without a MAC is keyed on its address",
         {{0, {Host("10.0.0.1", kMacA), Host("10.0.0.9", "")}, {"started 2"}},
          {60,
           {Host("10.0.0.1", kMacA), Host("10.0.0.9", ""), Host("10.0.0.10", "")},
           {"new 10.0.0.10 "}},
          {200, {Host("10.0.0.1", kMacA), Host("10.0.0.10", "")}, {"gone 10.0.0.9 "}}}},
    };
    for (const CycleCase& testCase : cases) {
        // Each case begins with an inventory of its own, so the order of the table does not
        // matter.
        RunCycles(testCase);
    }
}

TEST(WatchCycleTest, DeviceStatesAndTimesFollowTheCycles) {
    CycleInput input;
    input.grace = kGrace;
    input.now = 10;
    input.hosts = {Host("10.0.0.1", kMacA, "nas"), Host("10.0.0.2", kMacB)};
    CycleResult result = ComputeCycle({}, {}, input);
    ASSERT_EQ(result.devices.size(), 2u);
    input.now = 70;
    input.hosts = {Host("10.0.0.1", kMacA, "Unknown")};
    // The old devices are read during the call and replaced only when it has returned, so the
    // result can be passed in and assigned in one statement.
    result = ComputeCycle(result.devices, {}, input);
    ASSERT_EQ(result.devices.size(), 2u);
    // A reference into the result, which must not be assigned again while it is in use.
    const InventoryDevice& nas = result.devices[0];
    EXPECT_EQ(nas.key, kMacA);
    EXPECT_EQ(nas.name, "nas");
    EXPECT_EQ(nas.state, DeviceState::kPresent);
    EXPECT_EQ(nas.firstSeen, 10);
    EXPECT_EQ(nas.lastSeen, 70);
    const InventoryDevice& quiet = result.devices[1];
    // Missing for 60, within the grace of 100, so the device is unseen but not gone, and its last
    // sighting stays at 10.
    EXPECT_EQ(quiet.state, DeviceState::kUnseen);
    EXPECT_EQ(quiet.lastSeen, 10);
}

// The new MAC arrives without a name, so the match rests on the address alone. The record then
// moves to the new key and keeps its first sighting and its name.
TEST(WatchCycleTest, AChangedMacKeepsTheDeviceHistoryUnderItsNewKey) {
    CycleInput input;
    input.grace = kGrace;
    input.now = 10;
    input.hosts = {Host("10.0.0.3", kRandom1, "phone")};
    CycleResult result = ComputeCycle({}, {}, input);
    input.now = 70;
    input.hosts = {Host("10.0.0.3", kRandom2)};
    result = ComputeCycle(result.devices, {}, input);
    ASSERT_EQ(result.devices.size(), 1u);
    // The old key is reported apart from the devices, because the list itself holds the record
    // only under the new one.
    EXPECT_EQ(result.removedKeys, std::vector<std::string>{kRandom1});
    EXPECT_EQ(result.devices[0].key, kRandom2);
    EXPECT_EQ(result.devices[0].firstSeen, 10);
    EXPECT_EQ(result.devices[0].name, "phone");
    ASSERT_EQ(result.events.size(), 1u);
    // The event names the old MAC, which the device record no longer has as its key.
    EXPECT_EQ(result.events[0].previousMac, kRandom1);
}

TEST(WatchCycleTest, ADeviceOutsideTheCycleTargetsIsLeftAsItStands) {
    CycleInput input;
    input.grace = kGrace;
    input.now = 0;
    input.hosts = {Host("10.0.0.1", kMacA), Host("10.0.0.200", kMacB)};
    CycleResult result = ComputeCycle({}, {}, input);
    // Far beyond the grace, so the device at .200 would be gone if this cycle had covered its
    // address.
    input.now = 1000;
    input.hosts = {Host("10.0.0.1", kMacA)};
    // Covers only last octets below 128: .1 was scanned, while .200 was not, and its absence says
    // nothing about it.
    input.covers = [](std::int64_t address) { return (address & 0xFF) < 128; };
    result = ComputeCycle(result.devices, {}, input);
    EXPECT_TRUE(result.events.empty());
    ASSERT_EQ(result.devices.size(), 2u);
    // Not even marked as unseen, since the cycle did not look for it.
    EXPECT_EQ(result.devices[1].state, DeviceState::kPresent);
}

TEST(WatchCycleTest, EventTextsAndJsonEscapeHostileNames) {
    WatchEvent event;
    event.kind = WatchEventKind::kNew;
    event.time = 1766041500;
    event.address = "10.0.0.7";
    event.mac = kMacA;
    // Holds an escape byte, a double quote and a backslash. The hex escape ends at the bracket,
    // which is not a hex digit.
    event.name = "evil\x1b[2J\"name\\";
    event.manufacturer = "Acme";
    // The text form escapes the control byte but leaves the quote and the backslash as they are.
    EXPECT_EQ(WatchEventText(event), "new: 10.0.0.7 00:1A:2B:3C:4D:01 evil\\x1b[2J\"name\\ (Acme)");
    EXPECT_EQ(WatchEventJson(event),
              "{\"event\":\"new\",\"time\":1766041500,\"address\":\"10.0.0.7\",\"mac\":"
              "\"00:1A:2B:3C:4D:01\",\"name\":\"evil\\u001b[2J\\\"name\\\\\",\"manufacturer\":"
              "\"Acme\"}");
    WatchEvent started;
    started.kind = WatchEventKind::kStarted;
    started.deviceCount = 12;
    EXPECT_EQ(WatchEventText(started), "inventory started with 12 devices");
    // Time zero is the Unix epoch; the text is in UTC, so it does not depend on the time zone of
    // the machine.
    EXPECT_EQ(WatchTimeText(0), "1970-01-01 00:00:00 UTC");
}

}  // namespace
}  // namespace ordalis::watch
