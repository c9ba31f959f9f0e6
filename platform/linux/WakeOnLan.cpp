/*
 * Sends one Wake-on-LAN packet as a UDP broadcast and reports how far it got. The socket lives
 * only for this call. The result carries the failed stage, the errno value and the number of bytes
 * sent; kSent means the kernel took the whole packet, not that a device woke up.
 */
#include "platform/WakeOnLan.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>

#include "platform/linux/UniqueFd.h"

namespace ordalis::platform {

WakeOnLanResult SendMagicPacket(const MacBytes& mac, const std::string& broadcastAddress) {
    using Outcome = WakeOnLanResult::Outcome;
    const MagicPacket packet = BuildMagicPacket(mac);

    const linux_detail::UniqueFd socketFd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    if (!socketFd) {
        // The result is filled before socketFd is destroyed, so errno still belongs to the failed
        // call.
        return {Outcome::kSocketFailed, errno, 0};
    }
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_ANY);
    local.sin_port = 0;
    if (::bind(socketFd.Get(), reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
        return {Outcome::kSocketFailed, errno, 0};
    }
    // A refusal shows up as the send's EACCES on a broadcast address.
    const int enable = 1;
    ::setsockopt(socketFd.Get(), SOL_SOCKET, SO_BROADCAST, &enable, sizeof enable);

    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(kWakeOnLanPort);
    // Only dotted IPv4 text is accepted, not a host name. For malformed text inet_pton returns 0
    // without setting errno, so EINVAL is given explicitly.
    if (::inet_pton(AF_INET, broadcastAddress.c_str(), &target.sin_addr) != 1) {
        return {Outcome::kSendFailed, EINVAL, 0};
    }
    ssize_t sent = -1;
    do {
        sent = ::sendto(socketFd.Get(), packet.data(), packet.size(), 0,
                        reinterpret_cast<const sockaddr*>(&target), sizeof target);
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        return {Outcome::kSendFailed, errno, 0};
    }
    const auto bytes = static_cast<std::size_t>(sent);
    // A short send counts as a failure with error 0; the byte count then tells what happened.
    return {bytes == packet.size() ? Outcome::kSent : Outcome::kSendFailed, 0, bytes};
}

}  // namespace ordalis::platform
