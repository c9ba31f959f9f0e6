#pragma once

#include <cstddef>
#include <functional>
#include <memory>

namespace ordalis::platform {

// A joinable thread with a chosen stack size.
class Thread {
public:
    Thread();
    ~Thread();  // joins a thread that is still running
    Thread(Thread&& other) noexcept;
    Thread& operator=(Thread&& other) noexcept;
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // False when the system refused the thread; the body then never runs. A stack size of 0
    // is the system's default.
    bool Start(std::function<void()> body, std::size_t stackSize);
    void Join();
    bool Joinable() const { return state_ != nullptr; }

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace ordalis::platform
