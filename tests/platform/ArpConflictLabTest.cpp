// Two devices holding one address on a namespace lab's bridge: the ARP engine reports both
// MACs for it during a scan, and no other lab host.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "platform/AddressText.h"
#include "platform/Arp.h"
#include "tests/support/DuplicateAddressHost.h"
#include "tests/support/NamespaceLab.h"

namespace ordalis::platform {
namespace {

using ordalis::test::DuplicateAddressHost;
using ordalis::test::NamespaceLab;

std::uint32_t Number(const std::string& dotted) {
    return ParseIPv4(dotted).value_or(0);
}

TEST(ArpConflictLab, TwoDevicesOnOneAddressAreReportedWithBothMacs) {
    SKIP_WITHOUT_LAB();
    NamespaceLab lab;
    // A host whose kernel answers ARP, not the gateway; the duplicate takes its address.
    const auto& hosts = lab.Hosts();
    const auto shared = std::find_if(hosts.begin(), hosts.end(), [](const NamespaceLab::Host& h) {
        return !h.isGateway && h.arpDelayMilliseconds == 0;
    });
    ASSERT_NE(shared, hosts.end());
    const DuplicateAddressHost duplicate(lab, shared->address);
    ASSERT_NE(duplicate.Mac(), shared->mac);

    std::string whyNot;
    ASSERT_TRUE(lab.RunInside(
        [&] {
            ArpEngine engine;
            std::vector<std::pair<std::uint32_t, std::uint32_t>> ranges;
            for (const NamespaceLab::Host& host : hosts) {
                ranges.emplace_back(Number(host.address), Number(host.address));
            }
            const std::uint32_t silent = Number("10.213.9.9");
            ranges.emplace_back(silent, silent);
            engine.PrepareScan(ranges);
            std::string sharedMac;
            EXPECT_TRUE(engine.GetMacAddress(Number(shared->address), sharedMac));
            for (const NamespaceLab::Host& host : hosts) {
                std::string mac;
                EXPECT_TRUE(engine.GetMacAddress(Number(host.address), mac)) << host.address;
            }
            // An address nobody holds: the scan goes on for the wait of a silent address, as
            // scans do, so the slower of the two devices has answered too.
            std::string none;
            EXPECT_FALSE(engine.GetMacAddress(silent, none));
            engine.FinishScan();

            const auto conflicts = engine.AddressConflicts();
            ASSERT_EQ(conflicts.size(), 1U) << "only the shared address, no other lab host";
            EXPECT_EQ(conflicts[0].first, Number(shared->address));
            const std::vector<std::string>& macs = conflicts[0].second;
            EXPECT_EQ(std::set<std::string>(macs.begin(), macs.end()),
                      (std::set<std::string>{shared->mac, duplicate.Mac()}))
                << "both devices, each once";
            EXPECT_EQ(macs.size(), 2U);
            EXPECT_EQ(macs.front(), sharedMac) << "the first to answer comes first";
        },
        &whyNot))
        << whyNot;
}

}  // namespace
}  // namespace ordalis::platform
