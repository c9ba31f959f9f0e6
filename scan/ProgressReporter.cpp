#include "scan/ProgressReporter.h"

#include <algorithm>
#include <chrono>

#include "base/Format.h"
#include "base/OutputRoutes.h"
#include "scan/ScanDriver.h"
#include "scan/ScanState.h"

namespace ordalis {

namespace {
constexpr int kConsolePause = 250;
constexpr int kWindowPause = 500;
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
    wake_.wait_for(lock, std::chrono::milliseconds(milliseconds), [this] { return stopping_; });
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
            {
                // Checked under the lock so that no line follows the driver's Stop.
                std::lock_guard lock(mutex_);
                if (stopping_) {
                    return;
                }
                if (routes_.ConsoleMode()) {
                    routes_.ConsolePrint(Format("\n [%d%%] Scanning %llu of %llu Hosts...", percent,
                                                static_cast<unsigned long long>(current),
                                                static_cast<unsigned long long>(total)));
                } else {
                    routes_.ShowStatus(Format("[%d%%] Scanning %llu of %llu Hosts...", percent,
                                              static_cast<unsigned long long>(current),
                                              static_cast<unsigned long long>(total)));
                    routes_.ShowProgress(percent);
                }
            }
            pause = routes_.ConsoleMode() ? kConsolePause : kWindowPause;
        }
        if (!SleepUnlessStopped(pause)) {
            return;
        }
    }
}

}  // namespace ordalis
