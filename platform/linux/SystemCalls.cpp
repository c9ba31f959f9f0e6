/*
 * Wraps the socket and interface calls for ARP, ICMP, UDP and route netlink behind SystemCalls,
 * whose socket methods report a value or an errno through CallResult. IPv4 addresses and ports are
 * in host byte order on the caller's side and are converted here. Sends and receives use
 * MSG_DONTWAIT, so waiting is left to WaitReadable. ReadLinkAddresses joins the IPv4 and hardware
 * records of each interface, and the free function OpenSocket puts a new descriptor into a
 * SocketHandle.
 */
#include "platform/linux/SystemCalls.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/if_ether.h>
#include <linux/netlink.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <netinet/ip_icmp.h>
#include <netpacket/packet.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <memory>

namespace ordalis::platform::linux_detail {

namespace {

// Reads errno, so it must be given the result of a system call directly, with no other call in
// between that could change errno.
CallResult FromReturn(long value) {
    return value < 0 ? CallResult::Error(errno) : CallResult::Ok(value);
}

// The kernel's ICMP filter of raw sockets (linux/icmp.h, which clashes with the C library's
// headers): a set bit drops that ICMP type.
constexpr int kIcmpFilterOption = 1;

// The caller must have checked that this is an IPv4 address of full size. Copying avoids reading
// through a pointer of another type.
std::uint32_t FromNetwork(const sockaddr* address) {
    sockaddr_in ipv4{};
    std::memcpy(&ipv4, address, sizeof ipv4);
    return ntohl(ipv4.sin_addr.s_addr);
}

int PrefixLength(std::uint32_t mask) {
    int length = 0;
    while (length < 32 && (mask & (0x80000000U >> length)) != 0) {
        ++length;
    }
    return length;
}

struct IfaddrsFree {
    void operator()(ifaddrs* list) const { freeifaddrs(list); }
};

}  // namespace

CallResult SystemCalls::OpenSocket(SocketKind kind) {
    int domain = AF_INET;
    int type = SOCK_DGRAM;
    int protocol = 0;
    switch (kind) {
        case SocketKind::kArpPacket:
            // Protocol 0 receives nothing until the bind names ARP and the interface.
            domain = AF_PACKET;
            break;
        case SocketKind::kIcmpRaw:
            type = SOCK_RAW;
            protocol = IPPROTO_ICMP;
            break;
        case SocketKind::kIcmpDatagram:
            protocol = IPPROTO_ICMP;
            break;
        case SocketKind::kUdp:
            break;
        case SocketKind::kRouteNetlink:
            domain = AF_NETLINK;
            type = SOCK_RAW;
            protocol = NETLINK_ROUTE;
            break;
    }
    // SOCK_CLOEXEC keeps the socket from leaking into programs started later.
    return FromReturn(::socket(domain, type | SOCK_CLOEXEC, protocol));
}

void SystemCalls::Close(int fd) {
    ::close(fd);
}

// After this the packet socket receives ARP frames of the one interface only. The protocol has to
// be in network byte order here, unlike the index.
CallResult SystemCalls::BindToInterface(int fd, int interfaceIndex) {
    sockaddr_ll link{};
    link.sll_family = AF_PACKET;
    link.sll_protocol = htons(ETH_P_ARP);
    link.sll_ifindex = interfaceIndex;
    return FromReturn(::bind(fd, reinterpret_cast<const sockaddr*>(&link), sizeof link));
}

CallResult SystemCalls::FilterEchoReplies(int fd) {
    // ICMP_ECHOREPLY is 0, so the mask is 0xFFFFFFFE: only bit 0 is clear, and only type 0 passes.
    const std::uint32_t dropAllButEchoReply = ~(1U << ICMP_ECHOREPLY);
    return FromReturn(::setsockopt(fd, SOL_RAW, kIcmpFilterOption, &dropAllButEchoReply,
                                   sizeof dropAllButEchoReply));
}

// For an ICMP datagram socket, Linux uses this number as the identifier of its echo requests.
CallResult SystemCalls::LocalPort(int fd) {
    sockaddr_in local{};
    socklen_t length = sizeof local;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) {
        return CallResult::Error(errno);
    }
    return CallResult::Ok(ntohs(local.sin_port));
}

CallResult SystemCalls::SendToAddress(int fd, const void* data, std::size_t size,
                                      std::uint32_t address, std::uint16_t port) {
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(port);
    target.sin_addr.s_addr = htonl(address);
    // A full send buffer comes back as an EAGAIN error instead of blocking the caller.
    return FromReturn(::sendto(fd, data, size, MSG_DONTWAIT | MSG_NOSIGNAL,
                               reinterpret_cast<const sockaddr*>(&target), sizeof target));
}

CallResult SystemCalls::SendLinkBroadcast(int fd, int interfaceIndex, const void* data,
                                          std::size_t size) {
    sockaddr_ll link{};
    link.sll_family = AF_PACKET;
    link.sll_protocol = htons(ETH_P_ARP);
    link.sll_ifindex = interfaceIndex;
    link.sll_halen = ETH_ALEN;
    // The all-ones address is the Ethernet broadcast. The packet socket is of type SOCK_DGRAM, so
    // the kernel builds the Ethernet header from this structure and data must begin after it.
    std::memset(link.sll_addr, 0xFF, ETH_ALEN);
    return FromReturn(::sendto(fd, data, size, MSG_DONTWAIT,
                               reinterpret_cast<const sockaddr*>(&link), sizeof link));
}

CallResult SystemCalls::SendToKernel(int fd, const void* data, std::size_t size) {
    // The port id stays 0, which addresses the kernel itself.
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    return FromReturn(::sendto(fd, data, size, MSG_DONTWAIT,
                               reinterpret_cast<const sockaddr*>(&kernel), sizeof kernel));
}

// Takes one message; with nothing queued it returns an EAGAIN error. A datagram longer than size
// is cut to fit, and the result does not show it. The sender may be null, and is set only on
// success.
CallResult SystemCalls::Receive(int fd, void* buffer, std::size_t size, std::uint32_t* sender) {
    // Large enough for the address of any socket kind opened here, not just IPv4.
    sockaddr_storage from{};
    socklen_t fromLength = sizeof from;
    const ssize_t received =
        ::recvfrom(fd, buffer, size, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (received < 0) {
        return CallResult::Error(errno);
    }
    if (sender != nullptr) {
        *sender = from.ss_family == AF_INET && fromLength >= sizeof(sockaddr_in)
                      ? FromNetwork(reinterpret_cast<const sockaddr*>(&from))
                      : 0;
    }
    return CallResult::Ok(received);
}

// Gives 1 when there is something to read and 0 on timeout; a negative timeout waits without
// limit. An interrupting signal shows up as an EINTR error, so callers decide whether to wait
// again.
CallResult SystemCalls::WaitReadable(int fd, int timeoutMilliseconds) {
    pollfd entry{};
    entry.fd = fd;
    entry.events = POLLIN;
    const int ready = ::poll(&entry, 1, timeoutMilliseconds);
    if (ready < 0) {
        return CallResult::Error(errno);
    }
    // An error flag counts only when no data is waiting; with POLLIN set as well, the caller is
    // told to read first.
    if (ready > 0 && (entry.revents & (POLLERR | POLLNVAL)) != 0 && (entry.revents & POLLIN) == 0) {
        return CallResult::Error(entry.revents & POLLNVAL ? EBADF : EIO);
    }
    return CallResult::Ok(ready > 0 ? 1 : 0);
}

// The system lists an interface's hardware address and its IPv4 addresses as separate entries. A
// first pass collects the hardware by name, and a second makes one record per IPv4 address, so an
// interface with two addresses appears twice. No value means the list could not be read, while an
// empty vector means no address was found.
std::optional<std::vector<LinkAddress>> SystemCalls::ReadLinkAddresses() {
    ifaddrs* raw = nullptr;
    if (::getifaddrs(&raw) != 0) {
        return std::nullopt;
    }
    const std::unique_ptr<ifaddrs, IfaddrsFree> list(raw);

    struct Hardware {
        bool ethernet = false;
        std::array<unsigned char, 6> mac{};
    };
    std::map<std::string, Hardware> hardware;
    for (const ifaddrs* entry = list.get(); entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_PACKET) {
            sockaddr_ll link{};
            std::memcpy(&link, entry->ifa_addr, sizeof link);
            Hardware& record = hardware[entry->ifa_name];
            // The length is checked too, so the copy below always has six bytes to take; other
            // link types keep a zero MAC.
            record.ethernet = link.sll_hatype == ARPHRD_ETHER && link.sll_halen == ETH_ALEN;
            if (record.ethernet) {
                std::memcpy(record.mac.data(), link.sll_addr, ETH_ALEN);
            }
        }
    }
    std::vector<LinkAddress> addresses;
    for (const ifaddrs* entry = list.get(); entry != nullptr; entry = entry->ifa_next) {
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET) {
            continue;
        }
        LinkAddress record;
        record.name = entry->ifa_name;
        record.index = static_cast<int>(::if_nametoindex(entry->ifa_name));
        record.address = FromNetwork(entry->ifa_addr);
        // Without a netmask the address is treated as a single host, prefix 32.
        record.prefixLength =
            entry->ifa_netmask != nullptr ? PrefixLength(FromNetwork(entry->ifa_netmask)) : 32;
        // Both flags are needed: an interface can be enabled yet not running, for example with its
        // cable unplugged.
        record.up = (entry->ifa_flags & IFF_UP) != 0 && (entry->ifa_flags & IFF_RUNNING) != 0;
        record.loopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
        record.noArp = (entry->ifa_flags & IFF_NOARP) != 0;
        if (const auto found = hardware.find(record.name); found != hardware.end()) {
            record.ethernet = found->second.ethernet;
            record.mac = found->second.mac;
        }
        // Index 0 means the name no longer resolves, as when the interface vanished after the list
        // was taken; such a record could not be bound to.
        if (record.index != 0) {
            addresses.push_back(std::move(record));
        }
    }
    return addresses;
}

// The steady clock does not jump when the system time is set, so differences between two calls can
// serve as timeouts.
std::chrono::steady_clock::time_point SystemCalls::Now() {
    return std::chrono::steady_clock::now();
}

// Built on the first call, which the language makes thread-safe, and shared by all callers.
SystemCalls& RealSystemCalls() {
    static SystemCalls calls;
    return calls;
}

// On failure the handle is default-constructed and error holds the errno; on success error is 0.
// The handle is given calls by reference, so that object must outlive its use there.
OpenedSocket OpenSocket(SystemCalls& calls, SocketKind kind) {
    const CallResult result = calls.OpenSocket(kind);
    if (result.Failed()) {
        return {SocketHandle(), result.error};
    }
    return {SocketHandle(calls, static_cast<int>(result.value)), 0};
}

}  // namespace ordalis::platform::linux_detail
