#include "platform/WakeupSignal.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

namespace ordalis::platform {

WakeupSignal::WakeupSignal() : fd_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

WakeupSignal::~WakeupSignal() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

bool WakeupSignal::Valid() const {
    return fd_ >= 0;
}

int WakeupSignal::Descriptor() const {
    return fd_;
}

void WakeupSignal::Signal() {
    const std::uint64_t one = 1;
    // A full counter already wakes the reader, so a failed write loses nothing.
    [[maybe_unused]] const ssize_t written = write(fd_, &one, sizeof one);
}

void WakeupSignal::Drain() {
    std::uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = read(fd_, &count, sizeof count);
}

}  // namespace ordalis::platform
