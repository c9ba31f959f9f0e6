#pragma once

// The pieces of an ARP engine test over a fake kernel: quick timing, the scanner's link, and
// frames as a device on it sends them.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/linux/ArpPacket.h"
#include "platform/linux/ArpTiming.h"
#include "platform/linux/SystemCalls.h"

namespace ordalis::platform::test {

// Short retry and reply waits, so that a silent address costs a test little time; the
// cache and neighbour-table timing as the test needs it.
inline linux_detail::ArpTiming QuickArpTiming(
    std::chrono::milliseconds cacheLifetime = linux_detail::kArpCacheLifetime,
    std::chrono::milliseconds neighbourWait = linux_detail::kNeighbourWait,
    std::chrono::milliseconds neighbourPollInterval = linux_detail::kNeighbourPollInterval) {
    using namespace std::chrono_literals;
    linux_detail::ArpTiming timing;
    timing.retryInterval = 20ms;
    timing.replyWait = 20ms;
    timing.prefetchInterval = 100us;
    timing.cacheLifetime = cacheLifetime;
    timing.neighbourWait = neighbourWait;
    timing.neighbourPollInterval = neighbourPollInterval;
    return timing;
}

// An Ethernet link that is up, with the address as a /24.
inline linux_detail::LinkAddress EthernetLink(int index, const std::string& name,
                                              std::uint32_t address,
                                              const linux_detail::MacBytes& mac) {
    linux_detail::LinkAddress link;
    link.index = index;
    link.name = name;
    link.address = address;
    link.prefixLength = 24;
    link.up = true;
    link.ethernet = true;
    link.mac = mac;
    return link;
}

// An ARP frame from the sender to the target (operation 2: a reply, 1: a request), padded
// as Ethernet pads a frame to 46 bytes of payload.
inline std::vector<unsigned char> ArpFrame(std::uint32_t sender, const linux_detail::MacBytes& mac,
                                           std::uint32_t target, unsigned char operation = 2) {
    auto packet = linux_detail::BuildArpRequest(mac, sender, target);
    packet[7] = operation;
    std::vector<unsigned char> frame(packet.begin(), packet.end());
    frame.resize(46, 0);
    return frame;
}

// The address an ARP request asks for.
inline std::uint32_t ArpTargetOf(const std::vector<unsigned char>& request) {
    return (static_cast<std::uint32_t>(request[24]) << 24) |
           (static_cast<std::uint32_t>(request[25]) << 16) |
           (static_cast<std::uint32_t>(request[26]) << 8) | request[27];
}

}  // namespace ordalis::platform::test
