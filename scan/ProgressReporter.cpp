#include "scan/ProgressReporter.h"

#include <algorithm>
#include <chrono>

#include "base/OutputRoutes.h"
#include "scan/ScanDriver.h"
#include "scan/ScanState.h"

namespace ordalis {

namespace {
constexpr int kPollPause = 50;
}  // namespace

bool ProgressReporter::Start() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = false;
    }
    return thread_.Start([this] { Run(); }, kScanThreadStackSize);
}

void ProgressReporter::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.Join();
}

bool ProgressReporter::SleepUnlessStopped(int milliseconds) {
    std::unique_lock lock(mutex_);
    wake_.wait_for(lock, std::chrono::milliseconds(milliseconds),
                   [this] { return stopping_.load(); });
    return !stopping_;
}

void ProgressReporter::Run() {
    std::uint64_t last = 0;
    while (state_.scanned < state_.total) {
        const std::uint64_t total = state_.total;
        const std::uint64_t current = std::min<std::uint64_t>(state_.scanned, total);
        int pause = kPollPause;
        if (current > last) {
            last = current;
            const auto percent = static_cast<int>(current * 100 / total);
            // A route call may wait for the GUI thread, so no lock is held across it; Stop
            // joins this thread, so nothing is shown once Stop has returned.
            if (stopping_) {
                return;
            }
            routes_.ShowScanProgress(percent, current, total);
            pause = static_cast<int>(routes_.ProgressInterval().count());
        }
        if (!SleepUnlessStopped(pause)) {
            return;
        }
    }
}

}  // namespace ordalis
