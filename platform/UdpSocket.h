#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>

namespace ordalis::platform {

enum class UdpSendStatus {
    Sent,
    WouldBlock,  // the socket's buffer is full: wait until it can be written
    NoBuffers,   // the system's buffers are full: try again a little later
    Failed,      // refused for good (no route, for instance)
};

enum class UdpReceiveStatus {
    Received,
    // An earlier datagram was refused: an ICMP "destination unreachable" (port closed, host
    // gone, or rejected) came back for it. The datagram's sender and port are where that one
    // was sent. Only a socket made by Open reports these.
    Refused,
    Dropped,  // a datagram too long for the buffer, or another error of an earlier send
    Empty,    // nothing waiting
    Failed,
};

// Who sent a received datagram (or, when refused, where the refused one went) and how long
// it was.
struct UdpDatagram {
    std::uint32_t sender = 0;  // host order
    std::uint16_t port = 0;
    std::size_t size = 0;
};

// A non-blocking IPv4 UDP socket; addresses are numbers in host order.
class UdpSocket {
  public:
    UdpSocket() = default;
    ~UdpSocket();
    UdpSocket(UdpSocket&& other) noexcept;
    UdpSocket& operator=(UdpSocket&& other) noexcept;
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;

    // Closes any open socket, then opens one bound to every local address and the port (0:
    // a free port of the system's choice), which tells which of its datagrams were refused.
    // False, closed, on failure.
    bool Open(std::uint16_t port = 0);

    // Closes any open socket, then opens one on the port that other sockets may share (a
    // local daemon on the same port), in the multicast group on the interface with the
    // address (0: the system's choice), sending multicast from that interface with TTL 255
    // and without looping its own datagrams back. False, closed, on failure.
    bool OpenMulticast(std::uint32_t group, std::uint16_t port, std::uint32_t interfaceAddress);

    bool IsOpen() const { return fd_ >= 0; }
    // The port the socket is bound to; 0 when closed.
    std::uint16_t LocalPort() const;

    // One datagram to address:port; never raises SIGPIPE.
    UdpSendStatus SendTo(std::uint32_t address, std::uint16_t port,
                         std::span<const std::uint8_t> bytes);

    // One waiting datagram or refusal, without waiting; a datagram longer than the buffer is
    // dropped whole rather than read in part.
    UdpReceiveStatus Receive(std::span<std::uint8_t> buffer, UdpDatagram& datagram);

    void Close();

    // Waits until one of the open sockets can be read, one whose bit i is set in wantWrite
    // (a socket with a datagram waiting to go) can be written, or the deadline passes. A
    // socket not asked for room does not end the wait by having it. Bit i of the result is set
    // when sockets[i] can be read (or has an error to read); 0 on time-out or room alone. At
    // most 32 sockets.
    static std::uint32_t WaitReadable(std::span<UdpSocket* const> sockets, std::uint32_t wantWrite,
                                      std::chrono::steady_clock::time_point deadline);

  private:
    int fd_ = -1;
};

}  // namespace ordalis::platform
