/*
 * Builds ARP requests for IPv4 over Ethernet and reads the replies, starting at the ARP header.
 * Addresses are plain 32-bit numbers in the code and go into the packet highest byte first. They
 * are moved by shifts, so the byte order of the machine plays no part.
 */
#include "platform/linux/ArpPacket.h"

#include <algorithm>

namespace ordalis::platform::linux_detail {

namespace {

constexpr unsigned char kHardwareEthernet = 1;
constexpr unsigned char kProtocolIPv4High = 0x08;
constexpr unsigned char kOperationRequest = 1;
constexpr unsigned char kOperationReply = 2;

// The number 0x01020304 is written as the bytes 1, 2, 3, 4.
void PutAddress(unsigned char* out, std::uint32_t address) {
    out[0] = static_cast<unsigned char>(address >> 24);
    out[1] = static_cast<unsigned char>(address >> 16);
    out[2] = static_cast<unsigned char>(address >> 8);
    out[3] = static_cast<unsigned char>(address);
}

std::uint32_t GetAddress(const unsigned char* in) {
    return (static_cast<std::uint32_t>(in[0]) << 24) | (static_cast<std::uint32_t>(in[1]) << 16) |
           (static_cast<std::uint32_t>(in[2]) << 8) | in[3];
}

}  // namespace

std::array<unsigned char, kArpPacketSize> BuildArpRequest(const MacBytes& senderMac,
                                                          std::uint32_t senderAddress,
                                                          std::uint32_t targetAddress) {
    // Bytes not set below stay zero, among them the high bytes of the hardware type and the
    // operation.
    std::array<unsigned char, kArpPacketSize> packet{};
    packet[1] = kHardwareEthernet;
    packet[2] = kProtocolIPv4High;
    packet[4] = 6;
    packet[5] = 4;
    packet[7] = kOperationRequest;
    std::copy(senderMac.begin(), senderMac.end(), packet.begin() + 8);
    PutAddress(packet.data() + 14, senderAddress);
    // The target hardware address stays zero: it is what we ask for.
    PutAddress(packet.data() + 24, targetAddress);
    return packet;
}

std::optional<ArpReply> ParseArpReply(const unsigned char* data, std::size_t size) {
    // The size is tested first, so no byte past the data is read; a longer, padded frame passes.
    if (size < kArpPacketSize || data[0] != 0 || data[1] != kHardwareEthernet ||
        data[2] != kProtocolIPv4High || data[3] != 0 || data[4] != 6 || data[5] != 4 ||
        data[6] != 0 || data[7] != kOperationReply) {
        return std::nullopt;
    }
    ArpReply reply;
    std::copy(data + 8, data + 14, reply.mac.begin());
    reply.sender = GetAddress(data + 14);
    const bool allZero =
        std::all_of(reply.mac.begin(), reply.mac.end(), [](unsigned char b) { return b == 0; });
    // The lowest bit of the first byte marks a group address, which cannot belong to a single
    // sender: 0x01 is refused, 0x02 passes.
    if (allZero || (reply.mac[0] & 0x01) != 0) {
        return std::nullopt;
    }
    return reply;
}

}  // namespace ordalis::platform::linux_detail
