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

// Creates the threads of a component that must cope with the system refusing one. The
// system's starter is the default; a test passes its own to refuse chosen creations, as a
// system out of threads or memory would.
class ThreadStarter {
  public:
    virtual ~ThreadStarter() = default;
    // Starts the body on the thread; false when the thread was refused (the body never runs).
    virtual bool Start(Thread& thread, std::function<void()> body, std::size_t stackSize);
};

// The starter that asks the system; shared by every component, it keeps no state.
ThreadStarter& SystemThreadStarter();

}  // namespace ordalis::platform
