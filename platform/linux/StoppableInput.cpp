/*
 * Reads from a path such as a file or FIFO so that a stop can end the wait. Open gets a
 * non-blocking descriptor, and Read then waits in poll on it together with the descriptor from
 * StopRequestDescriptor. The stopRequested_ callback is a second source of stops, asked before
 * each wait. The object owns fd_, where a negative value means nothing is open.
 */
#include "platform/StoppableInput.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>

#include "platform/StopSignals.h"

namespace ordalis::platform {

namespace {
// Longest wait before stopRequested_ is asked again; without a callback the wait has no limit.
constexpr int kStopCheckMs = 200;
}  // namespace

StoppableInput::~StoppableInput() {
    if (fd_ >= 0) {
        ::close(fd_);
    }
}

bool StoppableInput::Open(const std::string& path) {
    if (fd_ >= 0) {
        ::close(fd_);
    }
    // Without O_NONBLOCK, opening a FIFO waits for a writer, and no signal ends that wait.
    fd_ = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        return false;
    }
    struct stat status {};
    // A directory can be opened for reading but not read, so it is turned away here.
    if (::fstat(fd_, &status) != 0 || S_ISDIR(status.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        return false;
    }
    return true;
}

StoppableInput::Status StoppableInput::Read(char* buffer, std::size_t size, std::size_t& got) {
    got = 0;
    if (fd_ < 0) {
        return Status::Failed;
    }
    std::array<pollfd, 2> entries{};
    entries[0].fd = fd_;
    entries[0].events = POLLIN;
    entries[1].fd = StopRequestDescriptor();
    entries[1].events = POLLIN;
    // Before any StopSignals exists the descriptor is -1, and only the input is polled.
    const nfds_t count = entries[1].fd >= 0 ? 2 : 1;
    for (;;) {
        entries[0].revents = 0;
        entries[1].revents = 0;
        if (stopRequested_ && stopRequested_()) {
            return Status::Stopped;
        }
        // A FIFO that never had a writer reports nothing here until one comes.
        const int ready = ::poll(entries.data(), count, stopRequested_ ? kStopCheckMs : -1);
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return Status::Failed;
        }
        // Checked before the input, so a stop wins when both are ready, and the data stays unread.
        if (count == 2 && (entries[1].revents & POLLIN) != 0) {
            return Status::Stopped;
        }
        if (entries[0].revents == 0) {
            continue;
        }
        // Also reached when poll reports only a hang-up; the read then returns 0, which becomes
        // End.
        const ssize_t result = ::read(fd_, buffer, size);
        if (result > 0) {
            got = static_cast<std::size_t>(result);
            return Status::Data;
        }
        if (result == 0) {
            return Status::End;
        }
        // Readiness can be gone by the time of the read, so these errors lead back to waiting.
        if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
            return Status::Failed;
        }
    }
}

}  // namespace ordalis::platform
