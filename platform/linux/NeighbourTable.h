#pragma once

#include <chrono>
#include <cstdint>
#include <optional>

#include "platform/linux/ArpPacket.h"
#include "platform/linux/SystemCalls.h"

namespace ordalis::platform::linux_detail {

// The kernel's neighbour table, read over one netlink socket. For hosts without the right to
// send ARP themselves: a datagram to the address makes the kernel resolve it.
class NeighbourTable {
  public:
    explicit NeighbourTable(SystemCalls& calls);

    // False when the netlink socket cannot be opened.
    bool IsOpen() const { return static_cast<bool>(socket_); }

    // The hardware address of a usable entry (reachable, stale, delay, probe or permanent) of
    // the address on the interface; nothing when there is none yet or the kernel did not
    // answer by the deadline.
    std::optional<MacBytes> Lookup(int interfaceIndex, std::uint32_t address,
                                   std::chrono::steady_clock::time_point deadline);

    // Sends one byte to the discard port (9) of the address, which starts the kernel's ARP.
    bool TriggerResolution(std::uint32_t address);

  private:
    enum class Answer { kFound, kAbsent, kUnsupported, kFailed };
    Answer Query(bool dump, int interfaceIndex, std::uint32_t address,
                 std::chrono::steady_clock::time_point deadline, MacBytes& mac);

    SystemCalls& calls_;
    SocketHandle socket_;
    std::uint32_t sequence_ = 0;
    bool getUnsupported_ = false;  // kernels before 5.0 only dump the table
};

}  // namespace ordalis::platform::linux_detail
