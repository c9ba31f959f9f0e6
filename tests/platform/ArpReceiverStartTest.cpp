// The ARP engine when the receiver thread of a link cannot be started: the address asked for
// gets no answer, and the engine says why, so a scan cannot take it for an empty address.
#include "platform/linux/ArpEngineCore.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <string>

#include "platform/linux/ArpPacket.h"
#include "tests/platform/FakeArpLink.h"
#include "tests/platform/FakeSystemCalls.h"
#include "tests/platform/RefusingThreadStarter.h"

namespace ordalis::platform::linux_detail {
namespace {

using test::FakeSystemCalls;
using test::RefusingThreadStarter;
using namespace std::chrono_literals;

constexpr int kLinkIndex = 2;
constexpr std::uint32_t kOwnAddress = 0xC0A8320A;  // 192.168.50.10/24
constexpr std::uint32_t kPresent = 0xC0A83214;     // 192.168.50.20
constexpr MacBytes kOwnMac{0x02, 0x00, 0x00, 0x00, 0x00, 0x0A};
constexpr MacBytes kPresentMac{0x00, 0x1A, 0x00, 0x3C, 0xAD, 0x0E};

ArpTiming QuickTiming() {
    return test::QuickArpTiming(kArpCacheLifetime, 50ms, 5ms);
}

// A kernel with the link 192.168.50.10/24 where .20 answers every request.
struct Lan {
    FakeSystemCalls calls;

    Lan() {
        calls.realClock = true;
        calls.links = {test::EthernetLink(kLinkIndex, "lab0", kOwnAddress, kOwnMac)};
        calls.responder = [](FakeSystemCalls& fake, const FakeSystemCalls::Sent& sent) {
            if (sent.kind != SocketKind::kArpPacket) {
                return;
            }
            if (test::ArpTargetOf(sent.data) == kPresent) {
                auto packet = BuildArpRequest(kPresentMac, kPresent, kOwnAddress);
                packet[7] = 2;  // a reply
                fake.Queue(SocketKind::kArpPacket,
                           {std::vector<unsigned char>(packet.begin(), packet.end())});
            }
        };
    }
};

TEST(ArpReceiverStart, ARefusedReceiverThreadIsReportedAndNotTakenForSilence) {
    Lan lan;
    RefusingThreadStarter refusing({}, true);
    ArpEngineCore engine(lan.calls, ArpMethod::kAutomatic, QuickTiming(), refusing);
    engine.PrepareScan({{kPresent, kPresent}});
    EXPECT_FALSE(engine.ReceiverFailed());
    std::string mac = "left over";
    EXPECT_FALSE(engine.GetMacAddress(kPresent, mac));
    EXPECT_EQ(mac, "");
    EXPECT_TRUE(engine.ReceiverFailed());
    EXPECT_GE(refusing.Refused(), 1);
    EXPECT_FALSE(engine.UsesNeighbourTable()) << "a refused thread is no missing right";
    engine.FinishScan();
    EXPECT_TRUE(engine.ReceiverFailed()) << "it stays for the driver to read after the scan";
    engine.PrepareScan({{kPresent, kPresent}});
    EXPECT_FALSE(engine.ReceiverFailed()) << "each scan starts without it";
    engine.FinishScan();
}

TEST(ArpReceiverStart, AReceiverStartedOnALaterQuestionAnswersAgain) {
    Lan lan;
    RefusingThreadStarter firstRefused({1});
    ArpEngineCore engine(lan.calls, ArpMethod::kAutomatic, QuickTiming(), firstRefused);
    std::string mac;
    EXPECT_FALSE(engine.GetMacAddress(kPresent, mac));
    EXPECT_TRUE(engine.ReceiverFailed());
    EXPECT_TRUE(engine.GetMacAddress(kPresent, mac));
    EXPECT_EQ(mac, "00:1A:00:3C:AD:0E");
    engine.PrepareScan({});
    EXPECT_TRUE(engine.GetMacAddress(kPresent, mac));
    EXPECT_FALSE(engine.ReceiverFailed());
    EXPECT_EQ(firstRefused.Asked(), 2) << "one receiver thread serves every later question";
}

// The thread that asks ahead of the callers is refused: nothing is asked ahead, and each
// caller asks for its own address, so the scan still finds what answers.
TEST(ArpReceiverStart, ARefusedThreadForAskingAheadLeavesEachCallerToAsk) {
    Lan lan;
    RefusingThreadStarter aheadRefused({1});
    ArpEngineCore engine(lan.calls, ArpMethod::kAutomatic, QuickTiming(), aheadRefused);
    engine.PrepareScan({{kPresent - 1, kPresent + 1}});
    EXPECT_EQ(aheadRefused.Refused(), 1) << "the scan asked for its thread and was refused";
    EXPECT_TRUE(lan.calls.SentOf(SocketKind::kArpPacket).empty()) << "nothing was asked ahead";
    std::string mac;
    EXPECT_TRUE(engine.GetMacAddress(kPresent, mac));
    EXPECT_EQ(mac, "00:1A:00:3C:AD:0E");
    EXPECT_FALSE(engine.GetMacAddress(kPresent + 1, mac));
    engine.FinishScan();
    EXPECT_FALSE(engine.ReceiverFailed()) << "every address was asked by its caller";
    EXPECT_EQ(aheadRefused.Asked(), 2) << "the receiver's thread, and no second try to ask ahead";

    // The next scan asks for the thread again, and gets it.
    engine.PrepareScan({{kPresent, kPresent}});
    EXPECT_TRUE(engine.GetMacAddress(kPresent, mac));
    engine.FinishScan();
    EXPECT_EQ(aheadRefused.Asked(), 3);
    EXPECT_EQ(aheadRefused.Refused(), 1);
}

TEST(ArpReceiverStart, AMissingRightIsNoReceiverFailure) {
    Lan lan;
    lan.calls.openErrors[SocketKind::kArpPacket] = EPERM;
    ArpEngineCore engine(lan.calls, ArpMethod::kAutomatic, QuickTiming());
    std::string mac;
    engine.GetMacAddress(kPresent, mac);  // the neighbour table answers, or nobody does
    EXPECT_TRUE(engine.UsesNeighbourTable());
    EXPECT_FALSE(engine.ReceiverFailed());
}

TEST(ArpReceiverStart, AnAnsweredScanHasNoReceiverFailure) {
    Lan lan;
    ArpEngineCore engine(lan.calls, ArpMethod::kAutomatic, QuickTiming());
    engine.PrepareScan({{kPresent, kPresent}});
    std::string mac;
    EXPECT_TRUE(engine.GetMacAddress(kPresent, mac));
    engine.FinishScan();
    EXPECT_FALSE(engine.ReceiverFailed());
}

}  // namespace
}  // namespace ordalis::platform::linux_detail
