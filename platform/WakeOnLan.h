#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace ordalis::platform {

using MacBytes = std::array<std::uint8_t, 6>;

// 6 bytes 0xFF, then the MAC 16 times.
inline constexpr std::size_t kMagicPacketSize = 6 + 16 * 6;
using MagicPacket = std::array<std::uint8_t, kMagicPacketSize>;
// The discard port, where sleeping network cards listen for the packet.
inline constexpr std::uint16_t kWakeOnLanPort = 9;

// Reads "xx:xx:xx:xx:xx:xx" as the C scanner reads it with "%02x:" six times: each number is
// one or two hexadecimal digits of either case after optional white space, the numbers are
// separated by single colons, and anything after the sixth number is ignored. Signs and "0x"
// prefixes are refused. False when fewer than six numbers are read.
inline bool ParseMacText(std::string_view text, MacBytes& mac) {
    const auto digitValue = [](char c) -> int {
        if (c >= '0' && c <= '9') {
            return c - '0';
        }
        if (c >= 'a' && c <= 'f') {
            return c - 'a' + 10;
        }
        if (c >= 'A' && c <= 'F') {
            return c - 'A' + 10;
        }
        return -1;
    };
    std::size_t at = 0;
    for (std::size_t number = 0; number < mac.size(); ++number) {
        if (number > 0) {
            if (at >= text.size() || text[at] != ':') {
                return false;
            }
            ++at;
        }
        while (at < text.size() && (text[at] == ' ' || (text[at] >= '\t' && text[at] <= '\r'))) {
            ++at;
        }
        int value = 0;
        int digits = 0;
        while (digits < 2 && at < text.size() && digitValue(text[at]) >= 0) {
            value = value * 16 + digitValue(text[at]);
            ++digits;
            ++at;
        }
        if (digits == 0) {
            return false;
        }
        mac[number] = static_cast<std::uint8_t>(value);
    }
    return true;
}

inline MagicPacket BuildMagicPacket(const MacBytes& mac) {
    MagicPacket packet{};
    for (std::size_t i = 0; i < 6; ++i) {
        packet[i] = 0xFF;
    }
    for (std::size_t i = 6; i < kMagicPacketSize; ++i) {
        packet[i] = mac[(i - 6) % mac.size()];
    }
    return packet;
}

// How far a send got; the error is the system's error number of the failed step.
struct WakeOnLanResult {
    enum class Outcome {
        kSent,          // all bytes of the packet left
        kSocketFailed,  // no UDP socket could be opened and bound
        kSendFailed,    // the send failed or left fewer bytes
    };
    Outcome outcome = Outcome::kSendFailed;
    int error = 0;
    std::size_t bytesSent = 0;
};

// Sends the magic packet of the MAC from a UDP socket bound to any local address and a free
// port, with broadcasting enabled, to UDP port 9 of the dotted IPv4 address. An address that
// is not a dotted IPv4 address fails the send with EINVAL.
WakeOnLanResult SendMagicPacket(const MacBytes& mac, const std::string& broadcastAddress);

}  // namespace ordalis::platform
