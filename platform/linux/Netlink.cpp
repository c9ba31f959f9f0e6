/*
 * Fetches a whole kernel table over a socket opened for this one request and closed on return. The
 * answer arrives as a run of datagrams, and its messages go to the visitor until NLMSG_DONE ends
 * the dump. Each message lies in the receive buffer, which the next recv overwrites, so the
 * visitor must copy what it wants to keep. A false result can come after some messages were
 * visited, so the caller may hold part of a table.
 */
#include "platform/linux/Netlink.h"

// The kernel's netlink macros are C casts.
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wsign-compare"

#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

#include "platform/linux/UniqueFd.h"

namespace ordalis::platform::linux_detail {

bool NetlinkDump(int messageType, unsigned char family,
                 const std::function<void(const nlmsghdr&)>& visit) {
    UniqueFd socketFd(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (!socketFd) {
        return false;
    }
    struct {
        nlmsghdr header;
        rtgenmsg body;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(rtgenmsg));
    request.header.nlmsg_type = static_cast<unsigned short>(messageType);
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    // A constant is enough, as the socket carries a single request.
    request.header.nlmsg_seq = 1;
    request.body.rtgen_family = family;
    if (send(socketFd.Get(), &request, request.header.nlmsg_len, 0) < 0) {
        return false;
    }
    // Aligned for nlmsghdr because the messages are read in place.
    alignas(nlmsghdr) std::array<char, 32768> buffer{};
    for (;;) {
        const ssize_t received = recv(socketFd.Get(), buffer.data(), buffer.size(), 0);
        if (received < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (received == 0) {
            return false;
        }
        auto length = static_cast<unsigned int>(received);
        for (auto* message = static_cast<nlmsghdr*>(static_cast<void*>(buffer.data()));
             NLMSG_OK(message, length); message = NLMSG_NEXT(message, length)) {
            if (message->nlmsg_type == NLMSG_DONE) {
                return true;
            }
            if (message->nlmsg_type == NLMSG_ERROR) {
                return false;
            }
            visit(*message);
        }
    }
}

}  // namespace ordalis::platform::linux_detail
