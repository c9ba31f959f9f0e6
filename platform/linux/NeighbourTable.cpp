/*
 * Looks up hardware addresses in the kernel's neighbour table by request and answer over a netlink
 * socket kept for the object's lifetime. Lookup tries a question for the single address first and
 * falls back to a dump of the table where the kernel refuses that. Both go through Query, which
 * sends once and then reads datagrams until the answer is complete or the deadline passes.
 * TriggerResolution uses a UDP socket of its own; true means only that the datagram was sent, so
 * the entry must still be looked up afterwards.
 */
#include "platform/linux/NeighbourTable.h"

#include <cerrno>
#include <vector>

#include "platform/linux/NeighbourMessages.h"

namespace ordalis::platform::linux_detail {

namespace {

// Room for a multi-part dump; a message cut by a smaller buffer is not read.
constexpr std::size_t kReceiveBufferSize = 32768;
constexpr std::uint16_t kDiscardPort = 9;
// A send interrupted by signals this often in a row counts as failed.
constexpr int kSendAttempts = 5;

}  // namespace

// The reference is kept, so calls must outlive the table.
NeighbourTable::NeighbourTable(SystemCalls& calls) : calls_(calls) {
    socket_ = OpenSocket(calls, SocketKind::kRouteNetlink).handle;
}

bool NeighbourTable::TriggerResolution(std::uint32_t address) {
    OpenedSocket udp = OpenSocket(calls_, SocketKind::kUdp);
    if (!udp.handle) {
        return false;
    }
    const unsigned char byte = 0;
    for (int attempt = 0; attempt < kSendAttempts; ++attempt) {
        const CallResult sent =
            calls_.SendToAddress(udp.handle.Get(), &byte, 1, address, kDiscardPort);
        if (!sent.Failed() || sent.error != EINTR) {
            return !sent.Failed();
        }
    }
    return false;
}

std::optional<MacBytes> NeighbourTable::Lookup(int interfaceIndex, std::uint32_t address,
                                               std::chrono::steady_clock::time_point deadline) {
    if (!socket_) {
        return std::nullopt;
    }
    MacBytes mac{};
    // The refusal is remembered, so later lookups go straight to the dump and save a round trip.
    // Absent and failed answers do not lead to a dump.
    if (!getUnsupported_) {
        const Answer answer = Query(false, interfaceIndex, address, deadline, mac);
        if (answer == Answer::kFound) {
            return mac;
        }
        if (answer != Answer::kUnsupported) {
            return std::nullopt;
        }
        getUnsupported_ = true;
    }
    if (Query(true, interfaceIndex, address, deadline, mac) == Answer::kFound) {
        return mac;
    }
    return std::nullopt;
}

NeighbourTable::Answer NeighbourTable::Query(bool dump, int interfaceIndex, std::uint32_t address,
                                             std::chrono::steady_clock::time_point deadline,
                                             MacBytes& mac) {
    // A new number for each query lets the parser drop answers that arrive after their query gave
    // up; the socket is shared, so they can still be queued.
    const std::uint32_t sequence = ++sequence_;
    const std::vector<unsigned char> request =
        BuildNeighbourRequest(dump, sequence, interfaceIndex, address);
    CallResult sent;
    for (int attempt = 0; attempt < kSendAttempts; ++attempt) {
        sent = calls_.SendToKernel(socket_.Get(), request.data(), request.size());
        if (!sent.Failed() || sent.error != EINTR) {
            break;
        }
    }
    if (sent.Failed()) {
        return Answer::kFailed;
    }

    std::vector<unsigned char> buffer(kReceiveBufferSize);
    // Kept across datagrams: in a dump the entry may come in one and the end mark in a later one.
    bool found = false;
    for (;;) {
        // Rounded up, so 0.4 ms left waits 1 ms; rounding down would give 0 and end the query
        // before its deadline.
        const auto remaining =
            std::chrono::ceil<std::chrono::milliseconds>(deadline - calls_.Now()).count();
        if (remaining <= 0) {
            return Answer::kFailed;
        }
        const CallResult ready = calls_.WaitReadable(socket_.Get(), static_cast<int>(remaining));
        if (ready.Failed() && ready.error != EINTR) {
            return Answer::kFailed;
        }
        if (ready.Failed() || ready.value == 0) {
            continue;  // the loop looks at the deadline
        }
        const CallResult received = calls_.Receive(socket_.Get(), buffer.data(), buffer.size());
        if (received.Failed()) {
            // Readiness is no promise that a datagram can be read, so these errors lead back to
            // the wait and the deadline check.
            if (received.error == EINTR || received.error == EAGAIN ||
                received.error == EWOULDBLOCK) {
                continue;
            }
            return Answer::kFailed;
        }
        const NeighbourAnswer answer =
            ParseNeighbourAnswer(buffer.data(), static_cast<std::size_t>(received.value), sequence,
                                 interfaceIndex, address);
        if (answer.found) {
            mac = answer.mac;
            found = true;
        }
        if (answer.done) {
            // Either error is taken as a kernel that cannot answer this form of request.
            if (answer.error == EOPNOTSUPP || answer.error == EINVAL) {
                return Answer::kUnsupported;
            }
            // ENOENT is the kernel's way to say that it has no such entry, so it ends as kAbsent
            // below.
            if (answer.error != 0 && answer.error != ENOENT) {
                return Answer::kFailed;
            }
            return found ? Answer::kFound : Answer::kAbsent;
        }
        if (!dump && answer.answered) {
            return found ? Answer::kFound : Answer::kAbsent;  // a get has a one-message answer
        }
    }
}

}  // namespace ordalis::platform::linux_detail
