#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace ordalis::platform::linux_detail {

using MacBytes = std::array<unsigned char, 6>;

// An ARP packet for IPv4 over Ethernet, without the Ethernet header (RFC 826).
inline constexpr std::size_t kArpPacketSize = 28;

std::array<unsigned char, kArpPacketSize> BuildArpRequest(const MacBytes& senderMac,
                                                          std::uint32_t senderAddress,
                                                          std::uint32_t targetAddress);

struct ArpReply {
    std::uint32_t sender = 0;
    MacBytes mac{};
};

// The sender of an ARP reply; nothing for a request, a short or foreign packet, or a sender
// hardware address that is zero, broadcast or multicast.
std::optional<ArpReply> ParseArpReply(const unsigned char* data, std::size_t size);

}  // namespace ordalis::platform::linux_detail
