// Time of an ARP sweep through SystemProbes, as the scan driver runs it: the range is
// announced with PrepareScan, then each worker walks its own contiguous share.
//
// It sends ARP requests to every address of the range, so it runs only inside a network
// namespace of a lab, never on the machine's own network:
//     bash scripts/lab.sh up bench --hosts 300
//     ip netns exec bench-scan BUILD/bench_arp_sweep 10.213.0.0 10.213.15.255 50 200
//     bash scripts/lab.sh down bench
// It refuses to run where any network but the lab's is reachable.
// Options: --no-prefetch sweeps without PrepareScan (each worker waits for its own requests).
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/Address.h"
#include "platform/Adapters.h"
#include "scan/SystemProbes.h"

namespace {

// The lab network of scripts/lab.sh.
constexpr ordalis::AddressNumber kLabNetwork = 0x0AD50000;  // 10.213.0.0/20
constexpr ordalis::AddressNumber kLabMask = 0xFFFFF000;

// Only the lab's network is reachable: every adapter with an address but the loopback is on
// the lab network, as in the lab's scanner namespace and nowhere else.
bool OnlyTheLabIsReachable() {
    const auto adapters = ordalis::platform::ReadAdapters();
    if (!adapters) {
        return false;
    }
    bool lab = false;
    for (const ordalis::platform::AdapterRecord& adapter : *adapters) {
        if (adapter.softwareLoopback || adapter.address == "0.0.0.0") {
            continue;
        }
        if ((ordalis::AddressToNumber(adapter.address) & kLabMask) != kLabNetwork) {
            return false;
        }
        lab = true;
    }
    return lab;
}

struct SweepResult {
    double seconds = 0;
    std::size_t found = 0;
};

SweepResult Sweep(ordalis::AddressNumber first, ordalis::AddressNumber last, int workers,
                  bool prefetch) {
    ordalis::SystemProbes probes;
    const auto start = std::chrono::steady_clock::now();
    if (prefetch) {
        probes.PrepareScan({{first, last}});
    }
    const std::uint64_t count = std::uint64_t{last} - first + 1;
    std::mutex mutex;
    std::size_t found = 0;
    std::vector<std::thread> threads;
    for (int w = 0; w < workers; ++w) {
        const std::uint64_t from = first + count * static_cast<std::uint64_t>(w) / workers;
        const std::uint64_t to = first + count * static_cast<std::uint64_t>(w + 1) / workers;
        threads.emplace_back([&, from, to] {
            for (std::uint64_t address = from; address < to; ++address) {
                std::string mac;
                if (probes.GetMacAddress(
                        ordalis::NumberToAddress(static_cast<ordalis::AddressNumber>(address)),
                        mac)) {
                    const std::lock_guard lock(mutex);
                    ++found;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    probes.FinishScan();
    return {std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(), found};
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + 1, argv + argc);
    bool prefetch = true;
    std::erase_if(arguments, [&prefetch](const std::string& argument) {
        if (argument == "--no-prefetch") {
            prefetch = false;
            return true;
        }
        return false;
    });
    if (arguments.size() < 3) {
        std::fprintf(stderr, "usage: bench_arp_sweep [--no-prefetch] FIRST LAST THREADS...\n");
        return 1;
    }
    if (!OnlyTheLabIsReachable()) {
        std::fprintf(stderr,
                     "bench_arp_sweep: refusing to send ARP on this machine's own network; run "
                     "it with `ip netns exec` in a lab (scripts/lab.sh)\n");
        return 1;
    }
    const ordalis::AddressNumber first = ordalis::AddressToNumber(arguments[0]);
    const ordalis::AddressNumber last = ordalis::AddressToNumber(arguments[1]);
    if (first == 0 || last == 0 || first > last || last - first > 65535) {
        std::fprintf(stderr,
                     "bench_arp_sweep: FIRST and LAST must span at most 65,536 addresses\n");
        return 1;
    }
    for (std::size_t i = 2; i < arguments.size(); ++i) {
        const int workers = std::stoi(arguments[i]);
        if (workers < 1 || workers > 200) {
            std::fprintf(stderr, "bench_arp_sweep: 1 to 200 threads\n");
            return 1;
        }
        const SweepResult result = Sweep(first, last, workers, prefetch);
        std::printf("%s - %s, %d threads%s: %.1f s, %zu found\n", arguments[0].c_str(),
                    arguments[1].c_str(), workers, prefetch ? "" : " (no prefetch)", result.seconds,
                    result.found);
    }
    return 0;
}
