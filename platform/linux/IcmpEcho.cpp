#include "platform/linux/IcmpEcho.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>

#include "platform/Icmp.h"

namespace ordalis::platform::linux_detail {

namespace {

constexpr int kMaxLateReads = 64;

constexpr unsigned char kEchoRequest = 8;
constexpr unsigned char kEchoReply = 0;
constexpr std::size_t kIcmpHeaderSize = 8;
constexpr std::size_t kMinimumIpHeaderSize = 20;
constexpr unsigned char kIcmpProtocol = 1;
// Room for an IP header with options, the ICMP header and the payload.
constexpr std::size_t kReceiveBufferSize = 256;
// A send interrupted by signals this often in a row counts as failed.
constexpr int kSendAttempts = 5;

std::uint16_t ReadBigEndian16(const unsigned char* bytes) {
    return static_cast<std::uint16_t>((bytes[0] << 8) | bytes[1]);
}

std::uint32_t ReadBigEndian32(const unsigned char* bytes) {
    return (static_cast<std::uint32_t>(bytes[0]) << 24) |
           (static_cast<std::uint32_t>(bytes[1]) << 16) |
           (static_cast<std::uint32_t>(bytes[2]) << 8) | bytes[3];
}

// A different identifier and sequence for every echo of the process, so that the many raw
// sockets of concurrent callers (each sees every reply) take only their own.
std::pair<std::uint16_t, std::uint16_t> NextEchoTag() {
    static std::atomic<std::uint32_t> counter{static_cast<std::uint32_t>(::getpid()) << 16};
    const std::uint32_t ticket = counter.fetch_add(1, std::memory_order_relaxed);
    return {static_cast<std::uint16_t>(ticket & 0xFFFF),
            static_cast<std::uint16_t>((ticket >> 16) ^ 0x5A5A)};
}

struct EchoMatch {
    bool rawSocket = false;  // replies start with the IP header
    std::uint32_t target = 0;
    std::uint16_t identifier = 0;
    bool checkIdentifier = true;  // a ping socket's kernel already sorted replies by it
    std::uint16_t sequence = 0;
};

bool IsExpectedReply(const EchoMatch& match, const unsigned char* data, std::size_t size,
                     std::uint32_t sender) {
    std::size_t offset = 0;
    if (match.rawSocket) {
        if (size < kMinimumIpHeaderSize || (data[0] >> 4) != 4) {
            return false;
        }
        offset = static_cast<std::size_t>(data[0] & 0x0F) * 4;
        if (offset < kMinimumIpHeaderSize || data[9] != kIcmpProtocol) {
            return false;
        }
        sender = ReadBigEndian32(data + 12);
    }
    if (size < offset + kIcmpHeaderSize || sender != match.target) {
        return false;
    }
    const unsigned char* icmp = data + offset;
    return icmp[0] == kEchoReply && icmp[1] == 0 &&
           (!match.checkIdentifier || ReadBigEndian16(icmp + 4) == match.identifier) &&
           ReadBigEndian16(icmp + 6) == match.sequence;
}

}  // namespace

std::uint16_t InternetChecksum(const unsigned char* data, std::size_t size) {
    std::uint32_t sum = 0;
    for (std::size_t i = 0; i + 1 < size; i += 2) {
        sum += ReadBigEndian16(data + i);
    }
    if (size % 2 != 0) {
        sum += static_cast<std::uint32_t>(data[size - 1]) << 8;
    }
    while ((sum >> 16) != 0) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return static_cast<std::uint16_t>(~sum & 0xFFFF);
}

std::vector<unsigned char> BuildEchoRequest(std::uint16_t identifier, std::uint16_t sequence) {
    static constexpr char kPayload[kEchoPayloadSize] = "abcdefgh";
    std::vector<unsigned char> packet(kIcmpHeaderSize + kEchoPayloadSize, 0);
    packet[0] = kEchoRequest;
    packet[4] = static_cast<unsigned char>(identifier >> 8);
    packet[5] = static_cast<unsigned char>(identifier & 0xFF);
    packet[6] = static_cast<unsigned char>(sequence >> 8);
    packet[7] = static_cast<unsigned char>(sequence & 0xFF);
    std::copy(kPayload, kPayload + kEchoPayloadSize, packet.begin() + kIcmpHeaderSize);
    const std::uint16_t checksum = InternetChecksum(packet.data(), packet.size());
    packet[2] = static_cast<unsigned char>(checksum >> 8);
    packet[3] = static_cast<unsigned char>(checksum & 0xFF);
    return packet;
}

bool PingHostWith(SystemCalls& calls, std::uint32_t address, int timeoutMilliseconds) {
    EchoMatch match;
    match.target = address;
    OpenedSocket opened = OpenSocket(calls, SocketKind::kIcmpRaw);
    if (opened.handle) {
        match.rawSocket = true;
        calls.FilterEchoReplies(opened.handle.Get());  // only an optimisation
    } else {
        opened = OpenSocket(calls, SocketKind::kIcmpDatagram);
        if (!opened.handle) {
            return true;  // no ICMP socket at all: the address counts as answering
        }
    }
    const int fd = opened.handle.Get();
    const auto [identifier, sequence] = NextEchoTag();
    match.identifier = identifier;
    match.sequence = sequence;
    const std::vector<unsigned char> request = BuildEchoRequest(identifier, sequence);

    CallResult sent;
    for (int attempt = 0; attempt < kSendAttempts; ++attempt) {
        sent = calls.SendToAddress(fd, request.data(), request.size(), address, 0);
        if (!sent.Failed() || sent.error != EINTR) {
            break;
        }
    }
    if (sent.Failed()) {
        return false;
    }
    if (!match.rawSocket) {
        // The kernel puts the socket's own identifier into the request and sorts replies by it.
        match.checkIdentifier = false;
    }

    const auto deadline = calls.Now() + std::chrono::milliseconds(std::max(timeoutMilliseconds, 1));
    std::array<unsigned char, kReceiveBufferSize> buffer{};
    // Past the deadline the replies already queued are still read, without waiting and at most
    // this many: a raw socket sees every echo reply, and sorting out other threads' replies may
    // have used up the time while this one's was waiting.
    int lateReads = kMaxLateReads;
    for (;;) {
        const auto remaining = std::max<std::chrono::milliseconds::rep>(
            std::chrono::ceil<std::chrono::milliseconds>(deadline - calls.Now()).count(), 0);
        if (remaining == 0 && lateReads-- == 0) {
            return false;
        }
        const CallResult ready = calls.WaitReadable(fd, static_cast<int>(remaining));
        if (ready.Failed()) {
            if (ready.error == EINTR) {
                continue;
            }
            return false;
        }
        if (ready.value == 0) {
            return false;  // the wait ran to the deadline
        }
        std::uint32_t sender = 0;
        const CallResult received = calls.Receive(fd, buffer.data(), buffer.size(), &sender);
        if (received.Failed()) {
            if (received.error == EINTR || received.error == EAGAIN ||
                received.error == EWOULDBLOCK) {
                continue;
            }
            return false;
        }
        if (IsExpectedReply(match, buffer.data(), static_cast<std::size_t>(received.value),
                            sender)) {
            return true;
        }
    }
}

}  // namespace ordalis::platform::linux_detail

namespace ordalis::platform {

bool PingHost(std::uint32_t address, int timeoutMilliseconds) {
    return linux_detail::PingHostWith(linux_detail::RealSystemCalls(), address,
                                      timeoutMilliseconds);
}

}  // namespace ordalis::platform
