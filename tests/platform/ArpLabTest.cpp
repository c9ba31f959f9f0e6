// ARP against the hosts of a namespace lab: real frames on a bridge, checked against the
// lab's ground truth.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "platform/AddressText.h"
#include "platform/Arp.h"
#include "platform/linux/ArpEngineCore.h"
#include "tests/platform/LabSystemCalls.h"
#include "tests/support/NamespaceLab.h"

namespace ordalis::platform {
namespace {

using linux_detail::ArpEngineCore;
using ordalis::test::NamespaceLab;
using test::LabSystemCalls;

// Asks the engine for the hosts of a NamespaceLab and compares each MAC with the one the lab
// lists. A test first checks that a lab can be had, builds one, and does its work in a callable
// given to RunInside, with whyNot holding the reason if that fails. ArpEngine is used where the
// result is enough, ArpEngineCore over LabSystemCalls where the test also looks at which addresses
// were requested or triggered. Addresses are converted between text and number on the way; text
// that does not parse becomes 0, which is 0.0.0.0.
std::uint32_t Number(const std::string& dotted) {
    return ParseIPv4(dotted).value_or(0);
}
// Gives an empty text if FormatIPv4 has no result. The scan test needs it to write found addresses
// the way the lab does.
std::string Dotted(std::uint32_t number) {
    return FormatIPv4(number).value_or("");
}

// Addresses of the lab that no host has, with why.
struct Silent {
    const char* address;
    const char* why;
};
constexpr Silent kNoHost[] = {
    {"10.213.9.9", "an unused address inside the subnet"},
    {"10.213.15.255", "the broadcast address"},
    {"10.213.0.0", "the network address"},
    {"10.213.16.1", "just past the subnet (reached through the gateway)"},
    {"192.0.2.1", "a network the scanner has no link to"},
};

TEST(ArpLab, FindsEveryHostWithItsExactMacAlsoThoseThatIgnorePing) {
    // Stands first, so that no lab is built where none can run.
    SKIP_WITHOUT_LAB();
    NamespaceLab lab;
    std::string whyNot;
    ASSERT_TRUE(lab.RunInside(
        [&lab] {
            // Built inside the callable: Linux ties a socket to the network namespace of the
            // thread that opens it, and the engine has to work on the lab's links.
            ArpEngine engine;
            for (const NamespaceLab::Host& host : lab.Hosts()) {
                // The filler would show in the comparison if the call returned true without
                // setting the MAC.
                std::string mac = "left over";
                EXPECT_TRUE(engine.GetMacAddress(Number(host.address), mac)) << host.address;
                EXPECT_EQ(mac, host.mac) << host.address;
            }
            std::string own;
            EXPECT_TRUE(engine.GetMacAddress(Number(lab.ScannerAddress()), own))
                << "the scanner's own address gives its own MAC";
            EXPECT_EQ(own, lab.ScannerMac());
        },
        &whyNot))
        << whyNot;
}

TEST(ArpLab, GivesNoMacWhereNoHostIsAndNeverAsksForBroadcastNetworkOrForeignAddresses) {
    SKIP_WITHOUT_LAB();
    NamespaceLab lab;
    std::string whyNot;
    ASSERT_TRUE(lab.RunInside(
        [] {
            // Records the targets of the requests. It is declared before the engine that uses it,
            // so it is destroyed after it.
            LabSystemCalls calls;
            ArpEngineCore engine(calls, ArpMethod::kAutomatic);
            for (const Silent& silent : kNoHost) {
                std::string mac = "left over";
                EXPECT_FALSE(engine.GetMacAddress(Number(silent.address), mac)) << silent.why;
                EXPECT_EQ(mac, "") << silent.why;
            }
            const auto requested = calls.Requested();
            // An exact count, so a missing retry and a surplus request both fail.
            EXPECT_EQ(std::count(requested.begin(), requested.end(), Number("10.213.9.9")),
                      linux_detail::kArpRequestAttempts)
                << "an unused address is asked the set number of times";
            for (const Silent& silent : kNoHost) {
                if (std::string(silent.address) != "10.213.9.9") {
                    EXPECT_EQ(
                        std::count(requested.begin(), requested.end(), Number(silent.address)), 0)
                        << silent.why << " is never asked for";
                }
            }
        },
        &whyNot))
        << whyNot;
}

TEST(ArpLab, FiftyThreadsAskingAtOnceEachGetTheirOwnAnswer) {
    SKIP_WITHOUT_LAB();
    NamespaceLab lab;
    std::string whyNot;
    ASSERT_TRUE(lab.RunInside(
        [&lab] {
            ArpEngine engine;
            std::vector<std::pair<std::string, std::string>> expected;  // address, MAC
            for (const NamespaceLab::Host& host : lab.Hosts()) {
                expected.emplace_back(host.address, host.mac);
            }
            // An empty MAC marks an address that must give no answer.
            expected.emplace_back("10.213.9.9", "");
            expected.emplace_back("10.213.11.200", "");
            constexpr int kThreads = 50;
            std::atomic<int> wrong{0};
            std::vector<std::thread> threads;
            for (int t = 0; t < kThreads; ++t) {
                // t is copied because the loop changes it; the rest is shared by reference and
                // stays alive until the threads are joined.
                threads.emplace_back([&, t] {
                    // Each thread takes the list from a different place, so that many ask for
                    // the same address at the same time and every address is asked by many.
                    for (std::size_t i = 0; i < expected.size(); ++i) {
                        // With t = 3 a thread starts at entry 3 and wraps round at the end of the
                        // list to 0, 1 and 2.
                        const auto& [address, mac] =
                            expected[(i + static_cast<std::size_t>(t)) % expected.size()];
                        std::string got;
                        const bool found = engine.GetMacAddress(Number(address), got);
                        // An empty expected MAC demands false and an empty string, any other
                        // demands true and the exact text.
                        if (found != !mac.empty() || got != mac) {
                            ++wrong;
                        }
                    }
                });
            }
            for (std::thread& thread : threads) {
                thread.join();
            }
            EXPECT_EQ(wrong.load(), 0);
        },
        &whyNot))
        << whyNot;
}

TEST(ArpLab, RequestsSentAheadFindTheSameHostsAsRequestsOnDemand) {
    SKIP_WITHOUT_LAB();
    NamespaceLab lab;
    std::string whyNot;
    ASSERT_TRUE(lab.RunInside(
        [&lab] {
            LabSystemCalls calls;
            ArpEngineCore engine(calls, ArpMethod::kAutomatic);
            // The first /24 and a part of the last, as a list scan would give them.
            const std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges{
                {Number("10.213.0.0"), Number("10.213.0.255")},
                {Number("10.213.15.200"), Number("10.213.15.255")}};
            // Comes before the questions so that requests can go out ahead of them; the loop below
            // then asks for the same ranges in order.
            engine.PrepareScan(ranges);
            std::vector<std::string> found;
            for (const auto& [first, last] : ranges) {
                // Both ranges end far below 0xFFFFFFFF. A range ending there would never leave
                // this loop, since address would wrap to 0.
                for (std::uint32_t address = first; address <= last; ++address) {
                    std::string mac;
                    if (engine.GetMacAddress(address, mac)) {
                        found.push_back(Dotted(address) + " " + mac);
                    }
                }
            }
            engine.FinishScan();
            // The scanner is added by hand, because its own address is among those found.
            std::vector<std::string> expected{lab.ScannerAddress() + " " + lab.ScannerMac()};
            for (const NamespaceLab::Host& host : lab.Hosts()) {
                const std::uint32_t number = Number(host.address);
                // Hosts outside both ranges were not asked for, so they must not be expected.
                if ((number >= ranges[0].first && number <= ranges[0].second) ||
                    (number >= ranges[1].first && number <= ranges[1].second)) {
                    expected.push_back(host.address + " " + host.mac);
                }
            }
            std::sort(found.begin(), found.end());
            std::sort(expected.begin(), expected.end());
            EXPECT_EQ(found, expected);
            const auto requested = calls.Requested();
            // These three lie inside the ranges given to PrepareScan, so both the requests sent
            // ahead and the callers' questions had to leave them out.
            for (const char* never : {"10.213.0.0", "10.213.0.1", "10.213.15.255"}) {
                EXPECT_EQ(std::count(requested.begin(), requested.end(), Number(never)), 0)
                    << never;
            }
        },
        &whyNot))
        << whyNot;
}

TEST(NeighbourTableLab, FindsEveryHostThroughTheKernel) {
    SKIP_WITHOUT_LAB();
    NamespaceLab lab;
    std::string whyNot;
    ASSERT_TRUE(lab.RunInside(
        [&lab] {
            // Chooses the table outright, so this does not depend on a packet socket being refused
            // first.
            ArpEngine engine(ArpMethod::kNeighbourTable);
            for (const NamespaceLab::Host& host : lab.Hosts()) {
                std::string mac;
                EXPECT_TRUE(engine.GetMacAddress(Number(host.address), mac)) << host.address;
                EXPECT_EQ(mac, host.mac) << host.address;
            }
            // Addresses without a host must end in false and an empty MAC in this mode too,
            // although the kernel does the resolving.
            for (const Silent& silent : kNoHost) {
                std::string mac = "left over";
                EXPECT_FALSE(engine.GetMacAddress(Number(silent.address), mac)) << silent.why;
                EXPECT_EQ(mac, "") << silent.why;
            }
        },
        &whyNot))
        << whyNot;
}

TEST(NeighbourTableLab, TakesOverWhenPacketSocketsAreRefused) {
    SKIP_WITHOUT_LAB();
    NamespaceLab lab;
    std::string whyNot;
    ASSERT_TRUE(lab.RunInside(
        [&lab] {
            LabSystemCalls calls;
            // Set before the engine is built, so its first attempt to open a packet socket is
            // already refused.
            calls.refusePacketSockets = true;
            ArpEngineCore engine(calls, ArpMethod::kAutomatic);
            for (const NamespaceLab::Host& host : lab.Hosts()) {
                std::string mac;
                EXPECT_TRUE(engine.GetMacAddress(Number(host.address), mac)) << host.address;
                EXPECT_EQ(mac, host.mac) << host.address;
            }
            EXPECT_TRUE(engine.UsesNeighbourTable());
            // The engine sent no ARP request itself: the kernel resolved the hosts, prompted by
            // the datagrams that Triggered lists.
            EXPECT_TRUE(calls.Requested().empty());
            const auto triggered = calls.Triggered();
            EXPECT_EQ(std::count(triggered.begin(), triggered.end(), Number("10.213.15.255")), 0)
                << "the broadcast address gets no datagram either";
        },
        &whyNot))
        << whyNot;
}

}  // namespace
}  // namespace ordalis::platform
