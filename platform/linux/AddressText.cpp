#include "platform/AddressText.h"

#include <arpa/inet.h>

#include <array>

namespace ordalis::platform {

std::optional<std::uint32_t> ParseIPv4(std::string_view text) {
    // inet_pton needs a terminated string and would stop at an inner zero byte; a valid
    // dotted quad has at most 15 characters.
    if (text.size() > 15 || text.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    std::array<char, 16> buffer{};
    text.copy(buffer.data(), text.size());
    in_addr address{};
    if (inet_pton(AF_INET, buffer.data(), &address) != 1) {
        return std::nullopt;
    }
    return ntohl(address.s_addr);
}

std::optional<std::string> FormatIPv4(std::uint32_t number) {
    in_addr address{};
    address.s_addr = htonl(number);
    std::array<char, INET_ADDRSTRLEN> buffer{};
    if (inet_ntop(AF_INET, &address, buffer.data(), buffer.size()) == nullptr) {
        return std::nullopt;
    }
    return std::string(buffer.data());
}

}  // namespace ordalis::platform
