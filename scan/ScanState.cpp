/*
 * Keeps one scan's progress counts and the addresses its database refused. The counts are separate
 * atomics that Reset clears one by one, so it must run before workers start; threadCount and the
 * address list of a list scan are left alone.
 */
#include "scan/ScanState.h"

#include <algorithm>

namespace ordalis {

void ScanState::Reset() {
    found = 0;
    total = 0;
    scanned = 0;
    probed = 0;
    threadsPlanned = 0;
    threadsRefused = 0;
    outcome = ScanOutcome::kComplete;
    databaseReady = 0;
    stored = 0;
    notStored = 0;
    scanIncomplete = false;
    hostsNotStored = false;
    databaseNotCreated = false;
    reported = false;
    const std::lock_guard lock(notStoredLock_);
    notStoredAddresses_.clear();
}

void ScanState::NoteNotStored(AddressNumber address) {
    const std::lock_guard lock(notStoredLock_);
    notStoredAddresses_.push_back(address);
    ++notStored;
}

std::vector<AddressNumber> ScanState::NotStoredAddresses() const {
    std::vector<AddressNumber> addresses;
    {
        const std::lock_guard lock(notStoredLock_);
        addresses = notStoredAddresses_;
    }
    std::sort(addresses.begin(), addresses.end());
    return addresses;
}

std::uint64_t ScanState::RaiseScannedBelowTotal() {
    std::uint64_t current = scanned.load();
    const std::uint64_t limit = total.load();
    // A failed exchange reloads current and the limit is tested again: with total 10 and scanned
    // 9, two racing workers leave 10 and both get 10.
    while (current < limit && !scanned.compare_exchange_weak(current, current + 1)) {
    }
    return current < limit ? current + 1 : current;
}

}  // namespace ordalis
