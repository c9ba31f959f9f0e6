#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/linux/SystemCalls.h"

namespace ordalis::platform::linux_detail {

// The echo request's payload: "abcdefgh" with its terminating zero byte.
inline constexpr std::size_t kEchoPayloadSize = 9;

// PingHost through the given calls.
bool PingHostWith(SystemCalls& calls, std::uint32_t address, int timeoutMilliseconds);

// An echo request (ICMP header and payload) with its checksum.
std::vector<unsigned char> BuildEchoRequest(std::uint16_t identifier, std::uint16_t sequence);

// The Internet checksum of RFC 1071.
std::uint16_t InternetChecksum(const unsigned char* data, std::size_t size);

}  // namespace ordalis::platform::linux_detail
