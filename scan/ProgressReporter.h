#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "platform/Thread.h"

namespace ordalis {

class OutputRoutes;
struct ScanState;

// Shows how far the scan is, on a thread of its own, until every address is taken up or the
// driver stops it.
class ProgressReporter {
  public:
    ProgressReporter(ScanState& state, OutputRoutes& routes) : state_(state), routes_(routes) {}
    ~ProgressReporter() { Stop(); }
    ProgressReporter(const ProgressReporter&) = delete;
    ProgressReporter& operator=(const ProgressReporter&) = delete;

    bool Start();
    // Ends the thread and waits for it; nothing is shown after this returns.
    void Stop();

    // The thread's loop; returns when scanned reaches total or Stop is called.
    void Run();

  private:
    // Sleeps for the time, or less when stopped; false once stopped.
    bool SleepUnlessStopped(int milliseconds);

    ScanState& state_;
    OutputRoutes& routes_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::atomic<bool> stopping_{false};
    platform::Thread thread_;
};

}  // namespace ordalis
