#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "net/IpList.h"

namespace ordalis {

// The shared counters of the running scan; the driver resets them at the start of each scan.
struct ScanState {
    std::atomic<std::uint64_t> total{0};
    // Addresses taken up so far, including the skipped broadcast address.
    std::atomic<std::uint64_t> scanned{0};
    std::atomic<std::int32_t> found{0};
    // 1 when this scan's database was created, so workers hand each host to it.
    std::atomic<std::int32_t> databaseReady{0};
    std::atomic<std::uint32_t> threadCount{0};
    // Held while a result row is appended, so the row index a worker gets is its own.
    std::mutex listLock;

    // The addresses of a list scan and the names the list file gave for some of them; not
    // changed while workers run.
    IpList ipList;
    IpListNames ipListNames;

    void Reset();

    // Raises scanned by one when it is below total, in one step; the value after the step.
    std::uint64_t RaiseScannedBelowTotal();
};

}  // namespace ordalis
