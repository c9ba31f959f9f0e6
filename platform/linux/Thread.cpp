/*
 * Runs a function on a POSIX thread and makes sure that thread is joined before its state is
 * freed. Start hands the new thread a pointer to a heap-allocated State, and Join waits for the
 * body and then releases it. The destructor, move assignment and a second Start all go through
 * Join, so each of them blocks until a running body returns.
 */
#include "platform/Thread.h"

#include <pthread.h>

#include <utility>

namespace ordalis::platform {

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
// Sanitizers enlarge every stack frame; the instrumented build gets room for that.
constexpr std::size_t kSanitizerStackFactor = 4;
#else
constexpr std::size_t kSanitizerStackFactor = 1;
#endif

}  // namespace

// The running thread holds a raw pointer to this, so it must keep its address while a Thread
// object is moved.
struct Thread::State {
    pthread_t handle{};
    std::function<void()> body;
};

Thread::Thread() = default;

Thread::~Thread() {
    Join();
}

Thread::Thread(Thread&& other) noexcept : state_(std::move(other.state_)) {}

Thread& Thread::operator=(Thread&& other) noexcept {
    if (this != &other) {
        // Replacing state_ without joining would free the body while its thread still runs it.
        Join();
        state_ = std::move(other.state_);
    }
    return *this;
}

bool Thread::Start(std::function<void()> body, std::size_t stackSize) {
    Join();
    auto state = std::make_unique<State>();
    state->body = std::move(body);
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        return false;
    }
    // A size of 0 keeps the system's default stack.
    if (stackSize > 0) {
        pthread_attr_setstacksize(&attributes, stackSize * kSanitizerStackFactor);
    }
    const int result = pthread_create(
        &state->handle, &attributes,
        [](void* argument) -> void* {
            static_cast<State*>(argument)->body();
            return nullptr;
        },
        state.get());
    pthread_attr_destroy(&attributes);
    if (result != 0) {
        return false;
    }
    // Ownership is taken only after the thread exists; on failure the local pointer frees the
    // state and Join has nothing to wait for.
    state_ = std::move(state);
    return true;
}

void Thread::Join() {
    if (state_) {
        pthread_join(state_->handle, nullptr);
        state_.reset();
    }
}

bool ThreadStarter::Start(Thread& thread, std::function<void()> body, std::size_t stackSize) {
    return thread.Start(std::move(body), stackSize);
}

ThreadStarter& SystemThreadStarter() {
    static ThreadStarter starter;
    return starter;
}

}  // namespace ordalis::platform
