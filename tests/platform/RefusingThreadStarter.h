#pragma once

#include <functional>
#include <mutex>
#include <set>
#include <utility>

#include "platform/Thread.h"

namespace ordalis::platform::test {

// A thread starter that refuses the chosen creations (numbered from 1 in the order asked),
// or every one, as a system out of threads or memory would; the others start as usual.
class RefusingThreadStarter : public ThreadStarter {
  public:
    explicit RefusingThreadStarter(std::set<int> refused = {}, bool refuseEvery = false)
        : refused_(std::move(refused)), refuseEvery_(refuseEvery) {}

    bool Start(Thread& thread, std::function<void()> body, std::size_t stackSize) override {
        {
            const std::lock_guard lock(mutex_);
            const int number = ++asked_;
            if (refuseEvery_ || refused_.count(number) != 0) {
                ++refusedCount_;
                return false;
            }
        }
        return ThreadStarter::Start(thread, std::move(body), stackSize);
    }

    int Asked() const {
        const std::lock_guard lock(mutex_);
        return asked_;
    }
    int Refused() const {
        const std::lock_guard lock(mutex_);
        return refusedCount_;
    }

  private:
    mutable std::mutex mutex_;
    const std::set<int> refused_;
    const bool refuseEvery_;
    int asked_ = 0;
    int refusedCount_ = 0;
};

}  // namespace ordalis::platform::test
