#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "base/ScanTarget.h"
#include "platform/Thread.h"
#include "scan/ScanCompletion.h"
#include "scan/ScanContext.h"

namespace ordalis::ui {

class GuiThreadCalls;

// One scan at a time for the window: the driver thread, its completion signal and the waiter
// thread that hands the window back once the driver has ended. The GUI thread only starts
// threads here and never waits for them while they work.
class ScanRunner {
  public:
    explicit ScanRunner(GuiThreadCalls& calls) : calls_(calls) {}
    // Stops a scan still running and waits for its threads; the GUI calls must be closed
    // first, so no thread waits for the GUI thread meanwhile.
    ~ScanRunner();
    ScanRunner(const ScanRunner&) = delete;
    ScanRunner& operator=(const ScanRunner&) = delete;

    // A new completion signal and the waiter thread, which waits for it and for the driver
    // and then runs onIdle on the GUI thread. False when the thread could not start.
    bool StartWaiter(std::function<void()> onIdle);

    // The driver thread on the scan's context and target. When it cannot start, the
    // completion is signalled so that the waiter hands the window back; false then.
    bool StartDriver(const ScanContext& context, const ScanTarget& target, bool listScan);

    // A rescan of the target's host on the driver thread, in place of a scan: the window
    // stays responsive and Stop reaches it. Signals the completion when it ends.
    bool StartRescan(const ScanContext& context, const ScanTarget& target);

    // The flag every target of this window references.
    std::atomic<int>& StopFlag() { return stopFlag_; }
    void RequestStop() { stopFlag_ = 1; }

  private:
    // Runs job on the driver thread once the thread is recorded; the job signals completion.
    bool StartJob(const ScanContext& context, const ScanTarget& target,
                  std::function<void(ScanCompletion*)> job);

    GuiThreadCalls& calls_;
    std::atomic<int> stopFlag_{0};
    std::unique_ptr<ScanCompletion> completion_;
    std::optional<ScanContext> context_;  // lives as long as the driver
    ScanTarget target_;
    platform::Thread driver_;
    std::atomic<bool> driverStarted_{false};
    platform::Thread waiter_;
};

}  // namespace ordalis::ui
