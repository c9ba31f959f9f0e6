#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "base/AddressNumber.h"

namespace ordalis {

class OutputRoutes;

// The description of one scan, and of one worker's share of it.
struct ScanTarget {
    // First address (range, single host) or first index into the address list (list share).
    AddressNumber start = 0;
    // Last address or index, inclusive; equal to start for a single host.
    AddressNumber end = 0;
    // Receives status, progress and questions; in the command-line run the console.
    OutputRoutes* owner = nullptr;
    std::int32_t singleHost = 0;
    // Owned by whoever started the scan; the scan stops as soon as it reads 1.
    std::atomic<int>* stopFlag = nullptr;

    // The name the user typed for a single host found by name resolution, else empty; a
    // rescan takes its host's address text from it (at most 1023 characters).
    std::string singleHostName;
    // The IP list file of a list scan (at most 999 characters).
    std::string listFilePath;

    bool StopRequested() const {
        return stopFlag != nullptr && stopFlag->load(std::memory_order_relaxed) == 1;
    }
};

}  // namespace ordalis
