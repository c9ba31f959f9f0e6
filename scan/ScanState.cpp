#include "scan/ScanState.h"

namespace ordalis {

void ScanState::Reset() {
    found = 0;
    total = 0;
    scanned = 0;
    databaseReady = 0;
}

std::uint64_t ScanState::RaiseScannedBelowTotal() {
    std::uint64_t current = scanned.load();
    const std::uint64_t limit = total.load();
    while (current < limit && !scanned.compare_exchange_weak(current, current + 1)) {
    }
    return current < limit ? current + 1 : current;
}

}  // namespace ordalis
