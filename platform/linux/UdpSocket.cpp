/*
 * Sends and receives IPv4 datagrams on non-blocking sockets and turns kernel errors into statuses.
 * Open makes a plain socket and OpenMulticast one that has joined a group; either replaces the
 * descriptor held before. WaitReadable polls a set of sockets, after which the caller uses Receive
 * on those it names. Receive reads the kernel's error queue before the data, so an ICMP refusal of
 * an earlier SendTo comes out as a result with the address it concerns. Addresses and ports are in
 * host order at the interface and converted at the system calls.
 */
#include "platform/UdpSocket.h"

#include <arpa/inet.h>
#include <linux/errqueue.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

namespace ordalis::platform {

namespace {

constexpr int kMulticastTtl = 255;
// WaitReadable returns one bit per socket in a 32-bit mask, so this cannot grow without a wider
// mask.
constexpr std::size_t kMostSockets = 32;

sockaddr_in Endpoint(std::uint32_t address, std::uint16_t port) {
    sockaddr_in endpoint{};
    endpoint.sin_family = AF_INET;
    endpoint.sin_port = htons(port);
    endpoint.sin_addr.s_addr = htonl(address);
    return endpoint;
}

bool Bind(int fd, std::uint16_t port) {
    const sockaddr_in endpoint = Endpoint(INADDR_ANY, port);
    return ::bind(fd, reinterpret_cast<const sockaddr*>(&endpoint), sizeof endpoint) == 0;
}

template <typename T>
bool SetOption(int fd, int level, int name, const T& value) {
    return ::setsockopt(fd, level, name, &value, sizeof value) == 0;
}

constexpr std::uint8_t kIcmpDestinationUnreachable = 3;

// The next queued error of an earlier send: Refused for an ICMP "destination unreachable",
// with where that datagram went; Dropped for any other error; Empty when none is queued.
UdpReceiveStatus TakeQueuedError(int fd, UdpDatagram& datagram) {
    // For a read from the error queue, the name is where the failed datagram was sent, not who
    // reported the error.
    sockaddr_in destination{};
    std::array<std::uint8_t, 512> control{};
    // The queue also returns the payload of the failed datagram. One byte is enough, because only
    // the address and the control data are used.
    std::uint8_t byte = 0;
    iovec part{&byte, sizeof byte};
    msghdr message{};
    message.msg_name = &destination;
    message.msg_namelen = sizeof destination;
    message.msg_iov = &part;
    message.msg_iovlen = 1;
    message.msg_control = control.data();
    message.msg_controllen = control.size();
    // Any failure counts as an empty queue, so the caller goes on to its normal receive.
    if (::recvmsg(fd, &message, MSG_ERRQUEUE | MSG_DONTWAIT) < 0) {
        return UdpReceiveStatus::Empty;
    }
    for (cmsghdr* header = CMSG_FIRSTHDR(&message); header != nullptr;
         header = CMSG_NXTHDR(&message, header)) {
        if (header->cmsg_level != IPPROTO_IP || header->cmsg_type != IP_RECVERR) {
            continue;
        }
        sock_extended_err error{};
        // Copied out byte by byte because control data need not be aligned for the structure.
        std::copy_n(CMSG_DATA(header), sizeof error, reinterpret_cast<unsigned char*>(&error));
        // Other origins, such as an error raised on this host, do not show that the destination
        // refused, and end as Dropped. The ICMP code is not looked at, so host and port
        // unreachable both become Refused.
        if (error.ee_origin == SO_EE_ORIGIN_ICMP && error.ee_type == kIcmpDestinationUnreachable &&
            message.msg_namelen >= sizeof destination && destination.sin_family == AF_INET) {
            datagram.sender = ntohl(destination.sin_addr.s_addr);
            datagram.port = ntohs(destination.sin_port);
            datagram.size = 0;
            return UdpReceiveStatus::Refused;
        }
    }
    return UdpReceiveStatus::Dropped;
}

}  // namespace

UdpSocket::~UdpSocket() {
    Close();
}

UdpSocket::UdpSocket(UdpSocket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

UdpSocket& UdpSocket::operator=(UdpSocket&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

void UdpSocket::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

// Port 0 lets the kernel choose a free one, which LocalPort then tells.
bool UdpSocket::Open(std::uint16_t port) {
    Close();
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int yes = 1;
    // IP_RECVERR makes the kernel queue ICMP errors with their destination; without it
    // TakeQueuedError would have no refusals to return for this socket.
    if (fd_ < 0 || !Bind(fd_, port) || !SetOption(fd_, IPPROTO_IP, IP_RECVERR, yes)) {
        Close();
        return false;
    }
    return true;
}

bool UdpSocket::OpenMulticast(std::uint32_t group, std::uint16_t port,
                              std::uint32_t interfaceAddress) {
    Close();
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        return false;
    }
    const int yes = 1;
    const unsigned char no = 0;
    const unsigned char ttl = kMulticastTtl;
    // Shared with a local daemon that may hold the port already; multicast reaches both.
    SetOption(fd_, SOL_SOCKET, SO_REUSEADDR, yes);
    // Both reuse options must be set before the bind, which is where the kernel checks them. Their
    // results are not tested: if sharing is refused, the bind fails and reports it.
    SetOption(fd_, SOL_SOCKET, SO_REUSEPORT, yes);
    ip_mreq membership{};
    membership.imr_multiaddr.s_addr = htonl(group);
    membership.imr_interface.s_addr = htonl(interfaceAddress);
    in_addr outgoing{};
    outgoing.s_addr = htonl(interfaceAddress);
    // Membership selects the interface for receiving and IP_MULTICAST_IF the one for sending, so
    // both are set to the same address. With the loop option off, this host does not get copies of
    // what the socket sends.
    if (!Bind(fd_, port) || !SetOption(fd_, IPPROTO_IP, IP_ADD_MEMBERSHIP, membership) ||
        !SetOption(fd_, IPPROTO_IP, IP_MULTICAST_IF, outgoing) ||
        !SetOption(fd_, IPPROTO_IP, IP_MULTICAST_TTL, ttl) ||
        !SetOption(fd_, IPPROTO_IP, IP_MULTICAST_LOOP, no)) {
        Close();
        return false;
    }
    return true;
}

// A result of 0 means that the socket is closed or its address could not be read.
std::uint16_t UdpSocket::LocalPort() const {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (fd_ < 0 || ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        return 0;
    }
    return ntohs(local.sin_port);
}

UdpSendStatus UdpSocket::SendTo(std::uint32_t address, std::uint16_t port,
                                std::span<const std::uint8_t> bytes) {
    if (fd_ < 0) {
        return UdpSendStatus::Failed;
    }
    const sockaddr_in to = Endpoint(address, port);
    // A send reports, once, the pending error of an earlier datagram (its refusal stays
    // queued for Receive): then this datagram was not sent and is sent again.
    constexpr int kMostEarlierErrors = 8;
    // Only earlier errors are counted, not interrupted calls. Eight of them are retried and a
    // ninth returns Failed. The limit also ends the loop when the error belongs to this datagram,
    // such as a missing route that fails every time.
    for (int earlierErrors = 0;;) {
        const ssize_t sent = ::sendto(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL,
                                      reinterpret_cast<const sockaddr*>(&to), sizeof to);
        // An empty datagram is valid, so 0 bytes sent is a success.
        if (sent >= 0) {
            return UdpSendStatus::Sent;
        }
        if (errno == EINTR) {
            continue;
        }
        if ((errno == ECONNREFUSED || errno == EHOSTUNREACH || errno == ENETUNREACH) &&
            ++earlierErrors <= kMostEarlierErrors) {
            continue;
        }
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            return UdpSendStatus::WouldBlock;
        }
        return errno == ENOBUFS ? UdpSendStatus::NoBuffers : UdpSendStatus::Failed;
    }
}

UdpReceiveStatus UdpSocket::Receive(std::span<std::uint8_t> buffer, UdpDatagram& datagram) {
    if (fd_ < 0) {
        return UdpReceiveStatus::Failed;
    }
    for (;;) {
        // Refusals first: each one also makes the next plain receive fail once.
        if (const UdpReceiveStatus queued = TakeQueuedError(fd_, datagram);
            queued != UdpReceiveStatus::Empty) {
            return queued;
        }
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        // MSG_TRUNC makes the kernel return the full length of the datagram even when the buffer
        // is smaller. A 600-byte datagram in a 512-byte buffer gives 600, and the check below
        // drops it instead of passing on a cut message.
        const ssize_t received = ::recvfrom(fd_, buffer.data(), buffer.size(), MSG_TRUNC,
                                            reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (received < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                return UdpReceiveStatus::Empty;
            }
            // The error of an earlier send is reported here once; the socket still works.
            if (errno == ECONNREFUSED || errno == EHOSTUNREACH || errno == ENETUNREACH) {
                // Going round again reads the error queue first, so a refusal that arrived between
                // the two calls is still returned with its address.
                continue;
            }
            return UdpReceiveStatus::Failed;
        }
        if (static_cast<std::size_t>(received) > buffer.size() || fromLength < sizeof from ||
            from.sin_family != AF_INET) {
            return UdpReceiveStatus::Dropped;
        }
        datagram.sender = ntohl(from.sin_addr.s_addr);
        datagram.port = ntohs(from.sin_port);
        datagram.size = static_cast<std::size_t>(received);
        return UdpReceiveStatus::Received;
    }
}

// Bit i of both masks stands for sockets[i]. Null and closed entries are skipped, and entries past
// the 32nd are ignored. A result of 0 can mean a time-out, a signal, a poll error or a socket that
// only became writable.
std::uint32_t UdpSocket::WaitReadable(std::span<UdpSocket* const> sockets, std::uint32_t wantWrite,
                                      std::chrono::steady_clock::time_point deadline) {
    std::array<pollfd, kMostSockets> fds{};
    std::array<std::size_t, kMostSockets> which{};
    nfds_t count = 0;
    for (std::size_t i = 0; i < sockets.size() && i < kMostSockets; ++i) {
        if (sockets[i] != nullptr && sockets[i]->IsOpen()) {
            fds[count].fd = sockets[i]->fd_;
            fds[count].events =
                static_cast<short>(POLLIN | ((wantWrite & (1U << i)) != 0 ? POLLOUT : 0));
            // The poll array has no gaps, so this keeps each entry's place in the caller's list.
            // For an open, a null and an open socket, which holds 0 and 2, and data on the last
            // sets bit 2, giving a mask of 4.
            which[count] = i;
            ++count;
        }
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // Rounded up so that a wait never ends just before its deadline.
    const int timeout =
        left.count() <= 0 ? 0 : static_cast<int>(std::min<long long>(left.count() + 1, 86400000));
    if (::poll(fds.data(), count, timeout) <= 0) {
        return 0;
    }
    std::uint32_t readable = 0;
    for (nfds_t i = 0; i < count; ++i) {
        // POLLERR is counted because a queued ICMP error shows up that way, and Receive is what
        // takes it off the queue. Write readiness ends the wait but is not part of the result.
        if ((fds[i].revents & (POLLIN | POLLERR)) != 0) {
            readable |= 1U << which[i];
        }
    }
    return readable;
}

}  // namespace ordalis::platform
