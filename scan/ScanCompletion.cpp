/*
 * The flag remembers a signal sent before anyone waits, and Wait clears it under the same mutex.
 */
#include "scan/ScanCompletion.h"

namespace ordalis {

void ScanCompletion::Signal() {
    {
        std::lock_guard lock(mutex_);
        signalled_ = true;
    }
    condition_.notify_all();
}

void ScanCompletion::Wait() {
    std::unique_lock lock(mutex_);
    condition_.wait(lock, [this] { return signalled_; });
    signalled_ = false;
}

}  // namespace ordalis
