/*
 * Runs an IPv4 TCP client on one non-blocking descriptor, with its poll waits bounded by a
 * deadline. Connect resolves the host, starts the connection and uses Wait to see it finish. After
 * that the caller pairs Wait with Send and Receive, which do not block and answer WouldBlock when
 * the kernel has no room or no data. The shared state is fd_, where -1 means closed; Wait, Send,
 * Receive and PeerAddress check it before they touch the kernel. MailServicePort stands apart and
 * only looks up a port number.
 */
#include "platform/TcpSocket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <utility>

#include "platform/AddressText.h"
#include "platform/Resolver.h"
#include "platform/StopSignals.h"

namespace ordalis::platform {

namespace {

// Milliseconds left until the deadline, for poll; 0 once it has passed.
int MillisecondsUntil(Deadline deadline) {
    // The cast drops the fraction: 2.4 ms left becomes 2, and the 1 added below makes poll wait 3.
    // The upper limit of 86,400,000 ms keeps the result within an int.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
        return 0;
    }
    // Round up so that a wait never ends just before its deadline.
    constexpr long long kLongest = 24LL * 3600 * 1000;
    return static_cast<int>(std::min<long long>(left.count() + 1, kLongest));
}

bool IsRetry(int error) {
    return error == EAGAIN || error == EWOULDBLOCK;
}

}  // namespace

TcpSocket::~TcpSocket() {
    Close();
}

// The source is left with -1, so only one of the two objects closes the descriptor.
TcpSocket::TcpSocket(TcpSocket&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), connectError_(other.connectError_) {}

TcpSocket& TcpSocket::operator=(TcpSocket&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
        connectError_ = other.connectError_;
    }
    return *this;
}

void TcpSocket::Close() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
}

// Every failure path leaves the socket closed. The deadline is taken before the name lookup, so
// time spent there shortens the wait for the peer. An earlier connection of this object is dropped
// first.
ConnectStatus TcpSocket::Connect(std::string_view host, std::uint16_t port,
                                 std::chrono::milliseconds timeout) {
    Close();
    connectError_ = 0;
    const Deadline deadline = std::chrono::steady_clock::now() + timeout;
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd_ < 0) {
        return ConnectStatus::NoSocket;
    }
    std::uint32_t address = 0;
    if (const auto dotted = ParseIPv4(host)) {
        address = *dotted;
    } else if (!ForwardLookup(host, address)) {
        Close();
        return ConnectStatus::UnknownHost;
    }
    // Non-blocking mode lets connect return at once, so that Wait can apply the deadline and
    // notice a stop request. The mode stays on afterwards, and Send and Receive rely on it for
    // WouldBlock.
    const int flags = ::fcntl(fd_, F_GETFL, 0);
    if (flags < 0 || ::fcntl(fd_, F_SETFL, flags | O_NONBLOCK) != 0) {
        Close();
        return ConnectStatus::NonBlockingFailed;
    }
    sockaddr_in peer{};
    peer.sin_family = AF_INET;
    peer.sin_port = htons(port);
    peer.sin_addr.s_addr = htonl(address);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&peer), sizeof peer) == 0) {
        return ConnectStatus::Connected;
    }
    // After EINTR the kernel carries on with the connection in the background, just as after
    // EINPROGRESS, so both go on to the wait. Calling connect again would not be a fresh attempt.
    if (errno != EINPROGRESS && errno != EINTR) {
        connectError_ = errno;
        Close();
        return ConnectStatus::Refused;
    }
    switch (Wait(false, true, deadline)) {
        case WaitStatus::Ready:
            break;
        case WaitStatus::TimedOut:
            connectError_ = ETIMEDOUT;
            Close();
            return ConnectStatus::TimedOut;
        case WaitStatus::Failed:
            Close();
            return ConnectStatus::WaitFailed;
        case WaitStatus::Stopped:
            Close();
            return ConnectStatus::Stopped;
    }
    // A writable socket only shows that the attempt has ended, not that it succeeded. SO_ERROR
    // holds the outcome, 0 for a connection.
    int error = 0;
    socklen_t length = sizeof error;
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error != 0) {
        // If getsockopt itself failed, error is still 0 and errno has the reason. Callers find the
        // cause of a failed attempt in connectError_.
        connectError_ = error != 0 ? error : errno;
        Close();
        return ConnectStatus::WaitFailed;
    }
    return ConnectStatus::Connected;
}

// Ready covers either direction asked for, without telling which one; the caller learns that from
// its next transfer.
WaitStatus TcpSocket::Wait(bool readable, bool writable, Deadline deadline) const {
    if (fd_ < 0) {
        return WaitStatus::Failed;
    }
    // The stop request's descriptor is watched too, so a peer that says nothing cannot hold a
    // process that was asked to stop.
    std::array<pollfd, 2> entries{};
    entries[0].fd = fd_;
    entries[0].events = static_cast<short>((readable ? POLLIN : 0) | (writable ? POLLOUT : 0));
    entries[1].fd = StopRequestDescriptor();
    entries[1].events = POLLIN;
    // A negative stop descriptor means there is none to watch, and poll then gets the first entry
    // only.
    const nfds_t count = entries[1].fd >= 0 ? 2 : 1;
    for (;;) {
        entries[0].revents = 0;
        entries[1].revents = 0;
        const int ready = ::poll(entries.data(), count, MillisecondsUntil(deadline));
        if (ready > 0) {
            // The stop request is looked at first, so it wins when the peer is ready at the same
            // moment.
            if (count == 2 && (entries[1].revents & POLLIN) != 0) {
                return WaitStatus::Stopped;
            }
            // Poll can return for the stop entry alone with a flag other than POLLIN; that is no
            // answer about this socket.
            if (entries[0].revents == 0) {
                continue;
            }
            // An error or hang-up counts as ready: the next transfer reports it.
            return (entries[0].revents & POLLNVAL) != 0 ? WaitStatus::Failed : WaitStatus::Ready;
        }
        if (ready == 0) {
            // With less than a millisecond left, say 0.4 ms, the time-out is 0 and poll returns
            // early. The clock decides here, so TimedOut is not reported before the deadline.
            if (std::chrono::steady_clock::now() >= deadline) {
                return WaitStatus::TimedOut;
            }
            continue;
        }
        // A signal only restarts the loop, and the time-out is worked out again from the fixed
        // deadline, so repeated signals cannot lengthen the wait.
        if (errno != EINTR) {
            return WaitStatus::Failed;
        }
    }
}

// May move fewer bytes than asked; the caller goes on from sent. MSG_NOSIGNAL turns a write to a
// closed connection into an error instead of a SIGPIPE that would end the process.
TransferStatus TcpSocket::Send(const void* data, std::size_t size, std::size_t& sent) {
    sent = 0;
    if (fd_ < 0) {
        return TransferStatus::Failed;
    }
    for (;;) {
        const ssize_t result = ::send(fd_, data, size, MSG_NOSIGNAL);
        if (result > 0) {
            sent = static_cast<std::size_t>(result);
            return TransferStatus::Moved;
        }
        if (result == 0) {
            return size == 0 ? TransferStatus::Moved : TransferStatus::Failed;
        }
        if (errno == EINTR) {
            continue;
        }
        return IsRetry(errno) ? TransferStatus::WouldBlock : TransferStatus::Failed;
    }
}

TransferStatus TcpSocket::Receive(void* buffer, std::size_t size, std::size_t& received) {
    received = 0;
    if (fd_ < 0) {
        return TransferStatus::Failed;
    }
    for (;;) {
        const ssize_t result = ::recv(fd_, buffer, size, 0);
        if (result > 0) {
            received = static_cast<std::size_t>(result);
            return TransferStatus::Moved;
        }
        // For a stream, 0 means the peer has finished sending. A buffer of size 0 would give the
        // same result, so size must be at least 1.
        if (result == 0) {
            return TransferStatus::Closed;
        }
        if (errno == EINTR) {
            continue;
        }
        return IsRetry(errno) ? TransferStatus::WouldBlock : TransferStatus::Failed;
    }
}

std::optional<std::string> TcpSocket::PeerAddress() const {
    if (fd_ < 0) {
        return std::nullopt;
    }
    sockaddr_in peer{};
    socklen_t length = sizeof peer;
    if (::getpeername(fd_, reinterpret_cast<sockaddr*>(&peer), &length) != 0 ||
        peer.sin_family != AF_INET) {
        return std::nullopt;
    }
    return FormatIPv4(ntohl(peer.sin_addr.s_addr));
}

std::uint16_t MailServicePort() {
    // getservbyname uses static storage; getservbyname_r is its thread-safe form.
    servent entry{};
    servent* found = nullptr;
    std::array<char, 1024> work{};
    // The null protocol accepts an entry of any protocol. A missing entry, or one too large for
    // the work buffer, falls through to 25.
    if (::getservbyname_r("mail", nullptr, &entry, work.data(), work.size(), &found) == 0 &&
        found != nullptr) {
        // The services database gives the port in network order.
        return ntohs(static_cast<std::uint16_t>(found->s_port));
    }
    return 25;
}

}  // namespace ordalis::platform
