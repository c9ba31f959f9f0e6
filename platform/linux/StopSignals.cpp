/*
 * Turns SIGINT and SIGTERM into ordinary calls on a watcher thread. The handler notes the signal
 * in atomics and writes a byte to a pipe; the watcher reads it, makes the stop descriptor readable
 * and calls onStop, or, once two signals are counted, calls onUrgentExit and ends the process.
 * Pipe, counters and handlers belong to the whole process, so a lock admits one StopSignals at a
 * time. Two small helpers for output, one ignoring SIGPIPE and one writing past stdio buffers,
 * stand beside this.
 */
#include "platform/StopSignals.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <thread>

namespace ordalis::platform {

namespace {

constexpr char kSignalByte = 1;
constexpr char kQuitByte = 0;
constexpr std::array<int, 2> kStopSignals = {SIGINT, SIGTERM};

// Handler state is process-wide, as handlers are. The pipe is made once and never closed, so a
// handler can never write to a descriptor that was closed or reused meanwhile.
std::atomic<int> signalWriteFd{-1};
// Needs no atomic: it is set before the watcher thread starts, and the handler does not touch it.
int signalReadFd = -1;
// Readable from the first stop on; made once and never closed, like the pipe.
std::atomic<int> stopRequestFd{-1};
std::atomic<int> signalCount{0};
std::atomic<int> firstSignal{0};
std::atomic<int> lastSignal{0};
std::mutex setupLock;

static_assert(std::atomic<int>::is_always_lock_free, "handlers touch only lock-free atomics");

// Only async-signal-safe work: note the signal and wake the watching thread.
extern "C" void NoteStopSignal(int signal) {
    // The write below may change errno, which the interrupted code may be about to read.
    const int savedErrno = errno;
    int none = 0;
    // Succeeds only while firstSignal is 0, so SIGINT followed by SIGTERM leaves 2 as the first
    // signal and 15 as the last.
    firstSignal.compare_exchange_strong(none, signal);
    lastSignal.store(signal);
    // Counted before the byte is written, so a watcher that reads the byte already sees this
    // signal in the count.
    signalCount.fetch_add(1);
    const int fd = signalWriteFd.load();
    if (fd >= 0) {
        // A full pipe already wakes the watcher, so a failed write loses nothing.
        [[maybe_unused]] const ssize_t written = ::write(fd, &kSignalByte, 1);
    }
    errno = savedErrno;
}

// Creates only what does not exist yet, so later instances reuse the descriptors, and a call after
// a failed pipe2 keeps the eventfd already made.
bool MakePipe() {
    if (stopRequestFd.load() < 0) {
        const int fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (fd < 0) {
            return false;
        }
        stopRequestFd.store(fd);
    }
    if (signalReadFd >= 0) {
        return true;
    }
    int fds[2] = {-1, -1};
    // Non-blocking at both ends: the handler must not hang on a full pipe, and DrainPipe relies on
    // an empty one failing the read to end its loop.
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    signalReadFd = fds[0];
    signalWriteFd.store(fds[1]);
    return true;
}

void ClearStopRequest() {
    // One read sets the eventfd counter back to zero whatever it held; if it was zero already, the
    // read just fails at once.
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = ::read(stopRequestFd.load(), &count, sizeof count);
}

void DrainPipe() {
    std::array<char, 64> bytes{};
    while (::read(signalReadFd, bytes.data(), bytes.size()) > 0) {
    }
}

}  // namespace

void IgnoreBrokenPipe() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, nullptr);
}

// Writes straight to the descriptor, past the stream's buffer, so text still buffered in the
// stream comes out after this. Short writes are continued; an error other than EINTR drops the
// rest silently.
void WriteAtOnce(std::FILE* stream, std::string_view text) {
    const int fd = ::fileno(stream);
    std::size_t done = 0;
    while (fd >= 0 && done < text.size()) {
        const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        done += static_cast<std::size_t>(written);
    }
}

struct StopSignals::State {
    std::function<void(int)> onStop;
    std::function<void()> onUrgentExit;
    std::array<struct sigaction, kStopSignals.size()> previous{};
    Thread watcher;
    // Taken when State is built and released when it is destroyed, so a second instance waits for
    // the first. Both must happen on the same thread, and that thread must not build another
    // instance meanwhile.
    std::unique_lock<std::mutex> owner{setupLock};  // one instance at a time
    bool active = false;

    void Watch() {
        bool stopCalled = false;
        for (;;) {
            pollfd entry{signalReadFd, POLLIN, 0};
            if (::poll(&entry, 1, -1) < 0) {
                continue;  // EINTR
            }
            std::array<char, 64> bytes{};
            const ssize_t got = ::read(signalReadFd, bytes.data(), bytes.size());
            bool quit = false;
            for (ssize_t i = 0; i < got; ++i) {
                if (bytes[static_cast<std::size_t>(i)] == kQuitByte) {
                    quit = true;
                    // Goes on instead of returning, so signal bytes read in the same batch are
                    // still handled.
                    continue;
                }
                // The count decides, not the number of bytes seen: two signals that arrive before
                // the watcher runs lead straight to the exit, without onStop. The exit status is
                // 143 if SIGTERM (15) came last.
                if (signalCount.load() >= 2) {
                    if (onUrgentExit) {
                        onUrgentExit();
                    }
                    ::_exit(128 + lastSignal.load());
                }
                if (!stopCalled) {
                    stopCalled = true;
                    // Raised before onStop runs, so waiting readers wake even if the callback
                    // takes long.
                    const std::uint64_t one = 1;
                    [[maybe_unused]] const ssize_t written =
                        ::write(stopRequestFd.load(), &one, sizeof one);
                    if (onStop) {
                        onStop(firstSignal.load());
                    }
                }
            }
            if (quit) {
                return;
            }
        }
    }
};

StopSignals::StopSignals(std::function<void(int signal)> onStop, std::function<void()> onUrgentExit,
                         ThreadStarter& threads)
    : state_(std::make_unique<State>()) {
    state_->onStop = std::move(onStop);
    state_->onUrgentExit = std::move(onUrgentExit);
    if (!MakePipe()) {
        return;
    }
    // Leftovers of an earlier instance must go before the watcher starts, or an old byte would be
    // taken for a new signal.
    DrainPipe();
    ClearStopRequest();
    signalCount.store(0);
    firstSignal.store(0);
    lastSignal.store(0);
    // Without the watcher nobody would act on a signal: the handlers stay as they were.
    if (!threads.Start(
            state_->watcher, [state = state_.get()] { state->Watch(); }, 0)) {
        return;
    }
    struct sigaction note {};
    note.sa_handler = &NoteStopSignal;
    sigemptyset(&note.sa_mask);
    // Restarts many interrupted system calls by themselves; poll is not among them and still
    // returns EINTR.
    note.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
        ::sigaction(kStopSignals[i], &note, &state_->previous[i]);
    }
    state_->active = true;
}

StopSignals::~StopSignals() {
    // The earlier handlers come back first, so no new signal is sent to a watcher that is about to
    // end.
    if (state_->active) {
        for (std::size_t i = 0; i < kStopSignals.size(); ++i) {
            ::sigaction(kStopSignals[i], &state_->previous[i], nullptr);
        }
    }
    if (state_->watcher.Joinable()) {
        // The pipe is never full for long: the watcher empties it, so the quit byte arrives.
        while (::write(signalWriteFd.load(), &kQuitByte, 1) != 1 && errno == EAGAIN) {
            std::this_thread::yield();
        }
        state_->watcher.Join();
    }
    if (stopRequestFd.load() >= 0) {
        ClearStopRequest();
    }
}

// Gives -1 until a StopSignals has been constructed; callers must be ready for that.
int StopRequestDescriptor() {
    return stopRequestFd.load();
}

bool StopSignals::Active() const {
    return state_->active;
}

int StopSignals::FirstSignal() const {
    return state_->active ? firstSignal.load() : 0;
}

}  // namespace ordalis::platform
