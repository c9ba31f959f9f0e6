#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ordalis::platform {

// The system's IPv4 text-to-address conversion (dotted quad only); the number is in host order.
std::optional<std::uint32_t> ParseIPv4(std::string_view text);

// The system's address-to-text conversion of a host-order number.
std::optional<std::string> FormatIPv4(std::uint32_t number);

}  // namespace ordalis::platform
