// Lookups per second of the manufacturer list linked into the program, for random MAC
// addresses: the indexed lookup and the plain pass over the list, on one thread and on many.
//
// Usage: bench_manufacturers [FAST_COUNT [LINEAR_COUNT [THREADS]]]

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "scan/ManufacturerList.h"

namespace {

using ordalis::ManufacturerList;
using Clock = std::chrono::steady_clock;

// Random addresses, a quarter of them inside blocks of the list so that hits and misses of
// every key length are timed.
std::vector<std::string> MakeMacs(std::size_t count) {
    // The keys are views into the embedded text, so nothing is copied until a key is picked below.
    std::vector<std::string_view> keys;
    std::string_view text = ordalis::EmbeddedManufacturerText();
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // The last line may lack its newline; then the whole rest is removed, which ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        keys.push_back(line.substr(0, line.find('=')));
    }
    // The fixed seed gives the same addresses on every run, so results can be compared.
    std::mt19937_64 random(20240611);
    const char hex[] = "0123456789ABCDEF";
    std::vector<std::string> macs;
    macs.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::string digits;
        if (i % 4 == 0 && !keys.empty()) {
            // A MAC address has 12 hex digits, so longer keys are cut there. Shorter ones are
            // filled up at random below: a key of 6 digits gets 6 more and stays inside its block.
            digits = std::string(keys[random() % keys.size()].substr(0, 12));
        }
        while (digits.size() < 12) {
            digits += hex[random() % 16];
        }
        std::string mac;
        for (std::size_t d = 0; d < 12; ++d) {
            if (d > 0 && d % 2 == 0) {
                mac += ':';
            }
            mac += digits[d];
        }
        macs.push_back(std::move(mac));
    }
    return macs;
}

// The result of one timed pass: lookups and found are totals over its threads, seconds is wall
// time.
struct Run {
    std::size_t lookups = 0;
    std::size_t found = 0;
    double seconds = 0;
};

// Spreads count lookups over the threads by stride: with 4 threads, thread 1 takes 1, 5, 9 and so
// on. The index wraps around macs, which must not be empty, so 5,000,000 lookups go through
// 1,000,000 addresses five times. The time includes starting and joining the threads.
template <typename Lookup>
Run Time(const std::vector<std::string>& macs, std::size_t count, unsigned threadCount,
         Lookup lookup) {
    // One slot per thread, so counting needs no lock; the slots are added up only after every
    // thread is joined.
    std::vector<std::size_t> found(threadCount, 0);
    const auto start = Clock::now();
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < threadCount; ++t) {
        threads.emplace_back([&, t] {
            std::string vendor;
            for (std::size_t i = t; i < count; i += threadCount) {
                found[t] += lookup(macs[i % macs.size()], vendor) ? 1 : 0;
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    Run run;
    run.seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.lookups = count;
    for (std::size_t f : found) {
        run.found += f;
    }
    return run;
}

void Print(const char* name, unsigned threadCount, const Run& run) {
    std::printf("%-8s %3u thread(s): %10zu lookups (%zu found) in %8.3f s = %14.0f lookups/s\n",
                name, threadCount, run.lookups, run.found, run.seconds,
                run.seconds > 0 ? static_cast<double>(run.lookups) / run.seconds : 0.0);
}

// The fallback stands in only for an absent argument; text that does not begin with a number gives
// 0.
std::size_t Argument(int argc, char** argv, int index, std::size_t fallback) {
    return argc > index ? std::strtoull(argv[index], nullptr, 10) : fallback;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t fastCount = Argument(argc, argv, 1, 5'000'000);
    const std::size_t linearCount = Argument(argc, argv, 2, 2'000);
    const auto threadCount = static_cast<unsigned>(Argument(argc, argv, 3, 4));

    ManufacturerList list;
    const auto loadStart = Clock::now();
    if (!list.LoadManufacturerList()) {
        std::fprintf(stderr, "the manufacturer list is missing\n");
        return 1;
    }
    const double loadSeconds = std::chrono::duration<double>(Clock::now() - loadStart).count();
    std::printf("list: %zu bytes, loaded and indexed in %.3f s\n",
                ordalis::EmbeddedManufacturerText().size(), loadSeconds);

    // Built before any clock starts, so making the addresses is not timed.
    const std::vector<std::string> macs = MakeMacs(1'000'000);
    // Every thread calls into the same list, so LookupManufacturer() must stay callable from
    // several threads at once.
    auto fast = [&](const std::string& mac, std::string& vendor) {
        return list.LookupManufacturer(mac, vendor);
    };
    auto linear = [&](const std::string& mac, std::string& vendor) {
        return list.LookupManufacturerLinear(mac, vendor);
    };
    Print("fast", 1, Time(macs, fastCount, 1, fast));
    if (threadCount > 1) {
        Print("fast", threadCount, Time(macs, fastCount, threadCount, fast));
    }
    // Uses the same addresses from the start of macs, but far fewer by default, since each lookup
    // passes over the list.
    Print("linear", 1, Time(macs, linearCount, 1, linear));
    return 0;
}
