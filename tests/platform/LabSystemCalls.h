#pragma once

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/linux/SystemCalls.h"

namespace ordalis::platform::test {

// The kernel's calls, with the right to raw sockets taken away on demand and a record of the
// ARP requests that went out, for tests in the namespace lab.
class LabSystemCalls : public linux_detail::SystemCalls {
  public:
    bool refusePacketSockets = false;
    bool refuseRawIcmp = false;

    linux_detail::CallResult OpenSocket(linux_detail::SocketKind kind) override {
        if ((refusePacketSockets && kind == linux_detail::SocketKind::kArpPacket) ||
            (refuseRawIcmp && kind == linux_detail::SocketKind::kIcmpRaw)) {
            return linux_detail::CallResult::Error(EPERM);
        }
        return SystemCalls::OpenSocket(kind);
    }

    linux_detail::CallResult SendLinkBroadcast(int fd, int interfaceIndex, const void* data,
                                               std::size_t size) override {
        if (size >= 28) {
            const auto* bytes = static_cast<const unsigned char*>(data);
            const std::uint32_t target = (static_cast<std::uint32_t>(bytes[24]) << 24) |
                                         (static_cast<std::uint32_t>(bytes[25]) << 16) |
                                         (static_cast<std::uint32_t>(bytes[26]) << 8) | bytes[27];
            const std::lock_guard lock(mutex_);
            requested_.push_back(target);
        }
        return SystemCalls::SendLinkBroadcast(fd, interfaceIndex, data, size);
    }

    linux_detail::CallResult SendToAddress(int fd, const void* data, std::size_t size,
                                           std::uint32_t address, std::uint16_t port) override {
        if (port == 9) {
            const std::lock_guard lock(mutex_);
            triggered_.push_back(address);
        }
        return SystemCalls::SendToAddress(fd, data, size, address, port);
    }

    // Targets of the ARP requests sent so far.
    std::vector<std::uint32_t> Requested() const {
        const std::lock_guard lock(mutex_);
        return requested_;
    }
    // Addresses sent the datagram that makes the kernel resolve them.
    std::vector<std::uint32_t> Triggered() const {
        const std::lock_guard lock(mutex_);
        return triggered_;
    }

  private:
    mutable std::mutex mutex_;
    std::vector<std::uint32_t> requested_;
    std::vector<std::uint32_t> triggered_;
};

}  // namespace ordalis::platform::test
