// The ARP engine's record of the devices that answer for one address during a scan, through a
// fake kernel: two devices holding one address are a conflict; one device answering twice, a
// reply nobody asked for, or replies outside a scan are not.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <vector>

#include "platform/linux/ArpEngineCore.h"
#include "platform/linux/ArpPacket.h"
#include "tests/platform/FakeArpLink.h"
#include "tests/platform/FakeSystemCalls.h"

namespace ordalis::platform::linux_detail {
namespace {

using test::FakeSystemCalls;
using namespace std::chrono_literals;
using Conflicts = std::vector<std::pair<std::uint32_t, std::vector<MacBytes>>>;

constexpr int kLinkIndex = 3;
constexpr std::uint32_t kOwnAddress = 0xC0A8330A;  // 192.168.51.10/24
constexpr std::uint32_t kShared = 0xC0A8331E;      // .30: two devices answer
constexpr std::uint32_t kTwice = 0xC0A8331F;       // .31: one device answers twice
constexpr std::uint32_t kSingle = 0xC0A83320;      // .32: one device
constexpr std::uint32_t kCrowd = 0xC0A83321;       // .33: ten devices
constexpr std::uint32_t kMarker = 0xC0A83328;      // .40: answers last, after everything queued
constexpr std::uint32_t kUnasked = 0xC0A83332;     // .50: answers although never asked
constexpr MacBytes kOwnMac{0x02, 0x00, 0x00, 0x00, 0x00, 0x0A};
constexpr MacBytes kFirstMac{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
constexpr MacBytes kSecondMac{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5F};
constexpr MacBytes kThirdMac{0x02, 0x42, 0xAC, 0x11, 0x00, 0x03};
constexpr MacBytes kMarkerMac{0x00, 0x00, 0x5E, 0x00, 0x53, 0x01};

ArpTiming QuickTiming() {
    return test::QuickArpTiming(10s);
}

FakeSystemCalls::Incoming Reply(std::uint32_t sender, const MacBytes& mac) {
    return {test::ArpFrame(sender, mac, kOwnAddress)};
}

MacBytes CrowdMac(int i) {
    return MacBytes{0x00, 0x16, 0x3E, 0x00, 0x00, static_cast<unsigned char>(i)};
}

// A link where each address answers every request with the replies of its devices, in order.
// The replies are queued as the request goes out, so they reach the receiver in the order the
// requests went out: once the marker's answer is taken, every earlier reply was delivered.
struct ConflictLan {
    FakeSystemCalls calls;
    std::map<std::uint32_t, std::vector<FakeSystemCalls::Incoming>> replies;

    ConflictLan() {
        calls.realClock = true;
        calls.links = {test::EthernetLink(kLinkIndex, "lab1", kOwnAddress, kOwnMac)};
        std::vector<FakeSystemCalls::Incoming> crowd;
        for (int i = 1; i <= 10; ++i) {
            crowd.push_back(Reply(kCrowd, CrowdMac(i)));
        }
        replies = {
            {kShared,
             {Reply(kShared, kFirstMac), Reply(kUnasked, kFirstMac), Reply(kShared, kSecondMac),
              Reply(kUnasked, kSecondMac), Reply(kShared, kFirstMac)}},
            {kTwice, {Reply(kTwice, kThirdMac), Reply(kTwice, kThirdMac)}},
            {kSingle, {Reply(kSingle, kThirdMac)}},
            {kCrowd, crowd},
            {kMarker, {Reply(kMarker, kMarkerMac)}},
        };
        calls.responder = [this](FakeSystemCalls& fake, const FakeSystemCalls::Sent& sent) {
            if (sent.kind != SocketKind::kArpPacket) {
                return;
            }
            if (const auto found = replies.find(test::ArpTargetOf(sent.data));
                found != replies.end()) {
                for (const auto& reply : found->second) {
                    fake.Queue(SocketKind::kArpPacket, reply);
                }
            }
        };
    }
};

// Asks for each address in turn, as one worker does; the marker last.
void AskAll(ArpEngineCore& engine, const std::vector<std::uint32_t>& addresses) {
    for (const std::uint32_t address : addresses) {
        std::string mac;
        ASSERT_TRUE(engine.GetMacAddress(address, mac)) << "address " << (address & 0xFF);
    }
}

TEST(ArpConflicts, AScanRecordsEveryDeviceThatAnswersForOneAddress) {
    ConflictLan lan;
    ArpEngineCore engine(lan.calls, ArpMethod::kAutomatic, QuickTiming());
    engine.PrepareScan({{kShared, kCrowd}, {kMarker, kMarker}});
    std::string mac;
    ASSERT_TRUE(engine.GetMacAddress(kShared, mac));
    EXPECT_EQ(mac, "00:1A:2B:3C:4D:5E") << "the caller gets the first answer, as before";
    AskAll(engine, {kTwice, kSingle, kCrowd, kMarker});
    engine.FinishScan();

    std::vector<MacBytes> crowd;
    for (int i = 1; i <= static_cast<int>(ArpEngineCore::kMaxMacsPerAddress); ++i) {
        crowd.push_back(CrowdMac(i));
    }
    const Conflicts expected{
        {kShared, {kFirstMac, kSecondMac}},  // in the order they first answered
        {kCrowd, crowd},                     // the first eight of ten
    };
    EXPECT_EQ(engine.AddressConflicts(), expected)
        << "one device answering twice, one device, the marker, and an address nobody asked "
           "for are no conflict";
    EXPECT_EQ(engine.AddressConflicts(), expected) << "the record stays after the scan";

    engine.PrepareScan({{kSingle, kSingle}});
    EXPECT_TRUE(engine.AddressConflicts().empty()) << "the next scan starts a new record";
    AskAll(engine, {kSingle});
    engine.FinishScan();
    EXPECT_TRUE(engine.AddressConflicts().empty());
}

TEST(ArpConflicts, ALaterSecondDeviceCountsUntilTheScanEnds) {
    ConflictLan lan;
    lan.replies[kShared] = {Reply(kShared, kFirstMac)};
    ArpEngineCore engine(lan.calls, ArpMethod::kAutomatic, QuickTiming());
    engine.PrepareScan({{kShared, kShared}});
    AskAll(engine, {kShared});
    // The other device answers after the worker took the first answer and the entry is gone.
    lan.calls.Queue(SocketKind::kArpPacket, Reply(kShared, kSecondMac));
    AskAll(engine, {kMarker});
    EXPECT_EQ(engine.AddressConflicts(), (Conflicts{{kShared, {kFirstMac, kSecondMac}}}));

    engine.FinishScan();
    lan.calls.Queue(SocketKind::kArpPacket, Reply(kShared, kThirdMac));
    AskAll(engine, {kMarker});
    EXPECT_EQ(engine.AddressConflicts(), (Conflicts{{kShared, {kFirstMac, kSecondMac}}}))
        << "a reply after the scan's end is not counted";
}

TEST(ArpConflicts, NothingIsRecordedOutsideAScan) {
    ConflictLan lan;
    ArpEngineCore engine(lan.calls, ArpMethod::kAutomatic, QuickTiming());
    AskAll(engine, {kShared, kCrowd, kMarker});
    EXPECT_TRUE(engine.AddressConflicts().empty()) << "a single question, as a rescan asks";
}

}  // namespace
}  // namespace ordalis::platform::linux_detail
