// The real probes of a scan against a namespace lab, as the scan workers use them.
#include "scan/SystemProbes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/platform/RefusingThreadStarter.h"
#include "tests/support/NamespaceLab.h"

namespace ordalis {
namespace {

using test::NamespaceLab;

// Sweeps [first, last] as the scan driver does: the probes are told the range, then each of
// the workers walks its own contiguous share. The "address MAC" of every host found, sorted.
std::vector<std::string> Sweep(SystemProbes& probes, AddressNumber first, AddressNumber last,
                               int workers) {
    // The range is handed over once, on the calling thread, before any worker starts, so no probe
    // can run ahead of the preparation.
    probes.PrepareScan({{first, last}});
    // Both ends belong to the range, hence the + 1: a /24 gives 255 - 0 + 1 = 256. Widening first
    // keeps the products below in 64 bits.
    const std::uint64_t count = std::uint64_t{last} - first + 1;
    std::mutex mutex;
    std::vector<std::string> found;
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w) {
        // Multiplying before dividing spreads the remainder over the shares. With 256 addresses
        // and 50 workers, worker 0 gets offsets 0 to 4 (256 / 50 = 5) and worker 8 gets 40 to 45
        // (2304 / 50 = 46). Each share ends where the next begins, so no address is skipped or
        // probed twice, and the last share ends exactly at count.
        const std::uint64_t from = first + count * static_cast<std::uint64_t>(w) / workers;
        const std::uint64_t to = first + count * static_cast<std::uint64_t>(w + 1) / workers;
        // The bounds are copied because they go out of scope with each turn of the loop; what is
        // captured by reference outlives the threads, which are joined below.
        threads.emplace_back([&, from, to] {
            for (std::uint64_t address = from; address < to; ++address) {
                const std::string text = NumberToAddress(static_cast<AddressNumber>(address));
                std::string mac;
                if (probes.GetMacAddress(text, mac)) {
                    // The lock covers only the append, so the probes themselves overlap.
                    const std::lock_guard lock(mutex);
                    found.push_back(text + " " + mac);
                }
            }
        });
    }
    // All workers must be done before FinishScan ends the sweep and before the results are read
    // without the lock.
    for (std::thread& thread : threads) {
        thread.join();
    }
    probes.FinishScan();
    // Workers finish in no fixed order. The sort is by text, not by address number, so expected
    // lists must be sorted as strings too.
    std::sort(found.begin(), found.end());
    return found;
}

TEST(SystemProbesLab, NamesComeFromTheLabAndAHostWithoutOneIsUnknown) {
    SKIP_WITHOUT_LAB();
    NamespaceLab lab;
    std::string whyNot;
    ASSERT_TRUE(lab.RunInside(
        [&lab] {
            SystemProbes probes;
            for (const NamespaceLab::Host& host : lab.Hosts()) {
                std::string name;
                // A host without a name must make the lookup return false and still fill in
                // "Unknown", so both the result and the output are checked.
                EXPECT_EQ(probes.ReverseLookup(host.address, name, nullptr), !host.name.empty())
                    << host.address;
                EXPECT_EQ(name, host.name.empty() ? "Unknown" : host.name) << host.address;
                if (!host.name.empty()) {
                    // The way back: a name the lab gave out must lead to the same address again.
                    AddressNumber address = 0;
                    EXPECT_TRUE(probes.ForwardLookup(host.name, address)) << host.name;
                    EXPECT_EQ(NumberToAddress(address), host.address) << host.name;
                }
            }
            // A failed forward lookup must leave the caller's number alone; the arbitrary start
            // value would reveal a write.
            AddressNumber untouched = 12345;
            EXPECT_FALSE(probes.ForwardLookup("nobody.lab", untouched));
            EXPECT_EQ(untouched, 12345U);
        },
        &whyNot))
        << whyNot;
}

TEST(SystemProbesLab, FiftyWorkersProbingAtOnceGetEveryAnswerRight) {
    SKIP_WITHOUT_LAB();
    NamespaceLab lab;
    std::string whyNot;
    ASSERT_TRUE(lab.RunInside(
        [&lab] {
            SystemProbes probes;
            constexpr int kWorkers = 50;
            std::mutex mutex;
            // The C library guards its resolver configuration with a lock that
            // ThreadSanitizer cannot see, so concurrent lookups look like a race to it; the
            // names are asked one at a time here, the packets all at once.
            std::mutex lookupMutex;
            // Mismatches are gathered as text and compared once at the end, so a failure lists
            // every wrong answer together.
            std::vector<std::string> wrong;
            std::vector<std::thread> workers;
            for (int w = 0; w < kWorkers; ++w) {
                workers.emplace_back([&, w] {
                    const auto& hosts = lab.Hosts();
                    for (std::size_t i = 0; i < hosts.size(); ++i) {
                        // Each worker starts at a different place in the list and wraps round:
                        // with 8 hosts, worker 3 asks 3, 4, ... 7, 0, 1, 2. Different hosts are
                        // thus in flight together, and a reply handed to the wrong caller shows
                        // up.
                        const auto& host = hosts[(i + static_cast<std::size_t>(w)) % hosts.size()];
                        std::string mac;
                        std::string name;
                        const bool pinged = probes.PingHost(host.address, 1000);
                        // No PrepareScan was called here, so single lookups have to work outside a
                        // sweep as well.
                        const bool resolved = probes.GetMacAddress(host.address, mac);
                        {
                            const std::lock_guard lookupLock(lookupMutex);
                            probes.ReverseLookup(host.address, name, nullptr);
                        }
                        // The MAC is required even from a host that does not answer pings.
                        if (pinged != host.answersPing || !resolved || mac != host.mac ||
                            name != (host.name.empty() ? "Unknown" : host.name)) {
                            const std::lock_guard lock(mutex);
                            wrong.push_back(host.address + ": ping " + std::to_string(pinged) +
                                            ", MAC " + mac + ", name " + name);
                        }
                    }
                });
            }
            for (std::thread& worker : workers) {
                worker.join();
            }
            EXPECT_EQ(wrong, std::vector<std::string>());
        },
        &whyNot))
        << whyNot;
}

TEST(SystemProbesLab, ASweepOfTheWholeNetworkFindsExactlyTheLabHosts) {
    SKIP_WITHOUT_LAB();
    NamespaceLab lab;
    std::string whyNot;
    ASSERT_TRUE(lab.RunInside(
        [&lab] {
            // The scanner's own address lies in the swept range and counts as found, although it
            // is not among the lab's hosts.
            std::vector<std::string> expected{lab.ScannerAddress() + " " + lab.ScannerMac()};
            for (const NamespaceLab::Host& host : lab.Hosts()) {
                expected.push_back(host.address + " " + host.mac);
            }
            std::sort(expected.begin(), expected.end());

            SystemProbes probes;
            const auto start = std::chrono::steady_clock::now();
            // The network and broadcast addresses are in the range and must find nothing.
            const auto found =
                Sweep(probes, AddressToNumber(lab.Network()), AddressToNumber(lab.Broadcast()), 50);
            const auto seconds =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            // Equality catches both a missed host and an invented one.
            EXPECT_EQ(found, expected);
            // The duration is only printed; no limit is asserted, so a slow machine does not fail
            // the test.
            std::printf("[ measured ] ARP sweep of %s/20 with 50 workers: %.1f s\n",
                        lab.Network().c_str(), seconds);
        },
        &whyNot))
        << whyNot;
}

TEST(SystemProbesLab, AnAddressWithoutAHostOrWithoutALinkHasNoMac) {
    SKIP_WITHOUT_LAB();
    NamespaceLab lab;
    std::string whyNot;
    ASSERT_TRUE(lab.RunInside(
        [&lab] {
            SystemProbes probes;
            // The last two entries are not addresses at all and must fail in the same way as the
            // silent ones.
            for (const std::string& address :
                 {std::string("10.213.9.9"), lab.Broadcast(), lab.Network(),
                  std::string("10.214.0.5"), std::string("not an address"), std::string()}) {
                // Unlike ForwardLookup, a failed MAC lookup must clear its output, which the old
                // text makes visible.
                std::string mac = "left over";
                EXPECT_FALSE(probes.GetMacAddress(address, mac)) << address;
                EXPECT_EQ(mac, "") << address;
                EXPECT_FALSE(probes.PingHost(address, 200)) << address;
            }
        },
        &whyNot))
        << whyNot;
}

// Without a receiver thread no ARP reply can be taken: the real hosts get no MAC, and the
// probes say why, so that the scan does not report them as absent.
TEST(SystemProbesLab, RefusedArpReceiverThreadsAreReportedAfterTheSweep) {
    SKIP_WITHOUT_LAB();
    NamespaceLab lab;
    std::string whyNot;
    ASSERT_TRUE(lab.RunInside(
        [&lab] {
            // The first /24 of the lab: the scanner, the gateway and a few hosts.
            const AddressNumber first = AddressToNumber(lab.Network());
            const AddressNumber last = first + 255;
            const std::string own = lab.ScannerAddress() + " " + lab.ScannerMac();
            std::vector<std::string> expected{own};
            for (const NamespaceLab::Host& host : lab.Hosts()) {
                const AddressNumber address = AddressToNumber(host.address);
                if (address >= first && address <= last) {
                    expected.push_back(host.address + " " + host.mac);
                }
            }
            std::sort(expected.begin(), expected.end());
            // At least two hosts besides the scanner are needed, or the two sweeps below could
            // hardly be told apart.
            ASSERT_GT(expected.size(), 2U);

            // Declared before the probes that are given it, so it is destroyed after them.
            platform::test::RefusingThreadStarter refusing({}, true);
            SystemProbes probes(platform::ArpMethod::kAutomatic, refusing);
            EXPECT_EQ(Sweep(probes, first, last, 50), std::vector<std::string>{own})
                << "only this machine's own address, which needs no reply";
            EXPECT_TRUE(probes.ArpReceiverFailed());
            // Shows that a thread start really was refused, and that the short result has that
            // cause.
            EXPECT_GE(refusing.Refused(), 1);

            // The control run: fresh probes with the default starter find every host in the same
            // range, so the hosts were reachable all along.
            SystemProbes working;
            EXPECT_EQ(Sweep(working, first, last, 50), expected);
            EXPECT_FALSE(working.ArpReceiverFailed());
        },
        &whyNot))
        << whyNot;
}

}  // namespace
}  // namespace ordalis
