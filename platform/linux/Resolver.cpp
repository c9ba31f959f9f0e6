/*
 * Translates between host names and IPv4 addresses through the system resolver. ForwardLookup
 * hands out the address as a number in host byte order, while ReverseLookup takes address text and
 * parses it first. Both return false on failure: ForwardLookup then leaves its output untouched,
 * whereas ReverseLookup leaves the name empty after a stop and "Unknown" otherwise.
 */
#include "platform/Resolver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <cstring>
#include <memory>

#include "platform/AddressText.h"

namespace ordalis::platform {

namespace {

struct AddrInfoDeleter {
    void operator()(addrinfo* list) const { freeaddrinfo(list); }
};
using AddrInfoList = std::unique_ptr<addrinfo, AddrInfoDeleter>;

}  // namespace

bool ForwardLookup(std::string_view name, std::uint32_t& address) {
    // The resolver reads a terminated string; a name with a zero byte inside would be looked
    // up as its first part only.
    if (name.find('\0') != std::string_view::npos) {
        return false;
    }
    const std::string terminated(name);
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    addrinfo* first = nullptr;
    if (getaddrinfo(terminated.c_str(), nullptr, &hints, &first) != 0) {
        return false;
    }
    // Owns the list from here on, so each return below frees it.
    const AddrInfoList results(first);
    if (first == nullptr || first->ai_family != AF_INET || first->ai_addr == nullptr ||
        first->ai_addrlen < sizeof(sockaddr_in)) {
        return false;
    }
    sockaddr_in ipv4{};
    std::memcpy(&ipv4, first->ai_addr, sizeof ipv4);
    address = ntohl(ipv4.sin_addr.s_addr);
    return true;
}

bool ReverseLookup(std::string_view address, std::string& name, const std::atomic<int>* stopFlag) {
    name.clear();
    // Looked at once, before the lookup starts; a stop that comes while getnameinfo is waiting
    // does not cut it short.
    if (stopFlag != nullptr && stopFlag->load() == 1) {
        return false;
    }
    const auto number = ParseIPv4(address);
    if (!number) {
        name = "Unknown";
        return false;
    }
    sockaddr_in ipv4{};
    ipv4.sin_family = AF_INET;
    ipv4.sin_port = 0;
    ipv4.sin_addr.s_addr = htonl(*number);
    std::array<char, 256> host{};
    sockaddr socketAddress{};
    static_assert(sizeof socketAddress >= sizeof ipv4);
    std::memcpy(&socketAddress, &ipv4, sizeof ipv4);
    // NI_NAMEREQD makes an address without a name fail; otherwise its digits would come back as if
    // they were a name.
    if (getnameinfo(&socketAddress, sizeof ipv4, host.data(), static_cast<socklen_t>(host.size()),
                    nullptr, 0, NI_NAMEREQD) != 0) {
        name = "Unknown";
        return false;
    }
    name = host.data();
    return true;
}

}  // namespace ordalis::platform
