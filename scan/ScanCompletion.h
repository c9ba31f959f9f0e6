#pragma once

#include <condition_variable>
#include <mutex>

namespace ordalis {

// The completion signal of one scan in this process: the driver sets it as its very last
// action and the starter's waiting thread wakes. Auto-reset: one wait consumes one signal.
class ScanCompletion {
  public:
    void Signal();
    void Wait();

  private:
    std::mutex mutex_;
    std::condition_variable condition_;
    bool signalled_ = false;
};

}  // namespace ordalis
