#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace ordalis::platform {

// How a connection attempt ended.
enum class ConnectStatus {
    Connected,
    NoSocket,           // no socket could be made
    UnknownHost,        // the name has no IPv4 address
    NonBlockingFailed,  // the socket could not be made non-blocking
    Refused,            // connect failed at once
    WaitFailed,         // the wait failed, or the attempt reported an error
    TimedOut,           // not connected within the time-out
    Stopped,            // a stop request came first
};

// Stopped: a stop request (see StopRequestDescriptor) came before the connection was ready.
enum class WaitStatus { Ready, TimedOut, Failed, Stopped };

enum class TransferStatus {
    Moved,       // at least one byte was sent or received
    WouldBlock,  // nothing can move now: wait and try again
    Closed,      // the peer closed the connection (receiving only)
    Failed,
};

using Deadline = std::chrono::steady_clock::time_point;

// A non-blocking IPv4 TCP client connection. Every wait is bounded by a deadline and ends at
// a stop request; sending never raises SIGPIPE.
class TcpSocket {
  public:
    TcpSocket() = default;
    ~TcpSocket();
    TcpSocket(TcpSocket&& other) noexcept;
    TcpSocket& operator=(TcpSocket&& other) noexcept;
    TcpSocket(const TcpSocket&) = delete;
    TcpSocket& operator=(const TcpSocket&) = delete;

    // Closes any open connection, then connects to the host (a dotted IPv4 address, else the
    // first IPv4 address the resolver gives for the name) within the time-out.
    ConnectStatus Connect(std::string_view host, std::uint16_t port,
                          std::chrono::milliseconds timeout);

    bool IsOpen() const { return fd_ >= 0; }
    // The system's error number of the last failed Connect (ETIMEDOUT for a time-out); 0 when
    // it connected or failed for another reason.
    int ConnectError() const { return connectError_; }

    // Waits until the connection can be read or written, as asked, the deadline passes or a stop
    // is requested.
    WaitStatus Wait(bool readable, bool writable, Deadline deadline) const;

    // One non-blocking send or receive of at most size bytes.
    TransferStatus Send(const void* data, std::size_t size, std::size_t& sent);
    TransferStatus Receive(void* buffer, std::size_t size, std::size_t& received);

    // The peer's dotted IPv4 address; nothing when it cannot be obtained.
    std::optional<std::string> PeerAddress() const;

    void Close();

  private:
    int fd_ = -1;
    int connectError_ = 0;
};

// The port of the "mail" service in the system's service database, else 25.
std::uint16_t MailServicePort();

}  // namespace ordalis::platform
