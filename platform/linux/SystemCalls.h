#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ordalis::platform::linux_detail {

// The sockets the probes open.
enum class SocketKind {
    kArpPacket,     // link-layer datagrams of one interface (needs CAP_NET_RAW)
    kIcmpRaw,       // every ICMP message the host receives (needs CAP_NET_RAW)
    kIcmpDatagram,  // the kernel's unprivileged ping socket (ping_group_range)
    kUdp,
    kRouteNetlink,
};

// The outcome of one call: a value of 0 or more, or -1 with the errno value.
struct CallResult {
    long value = 0;
    int error = 0;

    bool Failed() const { return value < 0; }
    static CallResult Ok(long result = 0) { return {result, 0}; }
    static CallResult Error(int errorNumber) { return {-1, errorNumber}; }
};

// One IPv4 address of an interface, with what the interface is.
struct LinkAddress {
    int index = 0;
    std::string name;
    std::uint32_t address = 0;  // host order
    int prefixLength = 0;
    bool up = false;
    bool loopback = false;
    bool noArp = false;
    bool ethernet = false;  // a 6-byte hardware address that ARP can carry
    std::array<unsigned char, 6> mac{};
};

// The system calls of the probes: raw sockets, netlink, the interface list and the clock. The
// probes make every such call through this layer, so that a test can put failures, signals,
// short reads and the passing of time in place of the kernel's answers. Calls return at once;
// only WaitReadable waits. Addresses and ports are in host order.
class SystemCalls {
  public:
    virtual ~SystemCalls() = default;

    // A close-on-exec socket of the kind; the descriptor.
    virtual CallResult OpenSocket(SocketKind kind);
    virtual void Close(int fd);
    // Binds a packet socket to the ARP frames of one interface.
    virtual CallResult BindToInterface(int fd, int interfaceIndex);
    // Lets only echo replies through to a raw ICMP socket.
    virtual CallResult FilterEchoReplies(int fd);
    // The local port of a socket (for a ping socket: the echo identifier the kernel uses).
    virtual CallResult LocalPort(int fd);

    // Sends one datagram, without waiting for room in the socket buffer.
    virtual CallResult SendToAddress(int fd, const void* data, std::size_t size,
                                     std::uint32_t address, std::uint16_t port);
    virtual CallResult SendLinkBroadcast(int fd, int interfaceIndex, const void* data,
                                         std::size_t size);
    // Sends to the kernel on a netlink socket.
    virtual CallResult SendToKernel(int fd, const void* data, std::size_t size);
    // Takes one waiting datagram without waiting (EAGAIN when there is none); the value is
    // its length, cut to the buffer. The IPv4 sender is set for internet sockets.
    virtual CallResult Receive(int fd, void* buffer, std::size_t size,
                               std::uint32_t* sender = nullptr);
    // 1 when the socket has data, 0 after the time-out.
    virtual CallResult WaitReadable(int fd, int timeoutMilliseconds);

    // The IPv4 addresses of the interfaces; nothing when the list cannot be read.
    virtual std::optional<std::vector<LinkAddress>> ReadLinkAddresses();

    virtual std::chrono::steady_clock::time_point Now();
};

// The kernel's own calls.
SystemCalls& RealSystemCalls();

// Owns a descriptor of the layer and closes it through the same layer.
class SocketHandle {
  public:
    SocketHandle() = default;
    SocketHandle(SystemCalls& calls, int fd) : calls_(&calls), fd_(fd) {}
    SocketHandle(SocketHandle&& other) noexcept : calls_(other.calls_), fd_(other.fd_) {
        other.fd_ = -1;
    }
    SocketHandle& operator=(SocketHandle&& other) noexcept {
        if (this != &other) {
            Reset();
            calls_ = other.calls_;
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    SocketHandle(const SocketHandle&) = delete;
    SocketHandle& operator=(const SocketHandle&) = delete;
    ~SocketHandle() { Reset(); }

    int Get() const { return fd_; }
    explicit operator bool() const { return fd_ >= 0; }
    void Reset() {
        if (fd_ >= 0) {
            calls_->Close(fd_);
        }
        fd_ = -1;
    }

  private:
    SystemCalls* calls_ = nullptr;
    int fd_ = -1;
};

// A socket of the kind, or the errno value of the failure.
struct OpenedSocket {
    SocketHandle handle;
    int error = 0;
};
OpenedSocket OpenSocket(SystemCalls& calls, SocketKind kind);

}  // namespace ordalis::platform::linux_detail
