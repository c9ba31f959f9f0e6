/*
 * Stands in for the kernel in memory, so code written against SystemCalls runs without real
 * sockets and mostly without real time. A test sets the public fields and scripts first.
 * OpenSocket then hands out numbers, and the sends pass through Record, which either consumes a
 * scripted error or logs the datagram and calls the responder. The responder usually queues
 * replies, which WaitReadable announces and Receive takes off in order. One mutex guards the
 * sockets, scripts, send log and fake clock, but not the public fields, so those must be set
 * before a second thread uses the object.
 */
#pragma once

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/linux/SystemCalls.h"

namespace ordalis::platform::test {

using linux_detail::CallResult;
using linux_detail::LinkAddress;
using linux_detail::SocketKind;

// A kernel played by the test: sockets are numbers from 1000 on, datagrams to receive are
// queued by the test (or by a responder that sees every send), failures are scripted, and the
// clock is the test's own unless it asks for the real one.
class FakeSystemCalls : public linux_detail::SystemCalls {
  public:
    // Tests fill this by position, as in {bytes, sender, 0}, so the order of the fields must stay.
    struct Incoming {
        std::vector<unsigned char> data;
        std::uint32_t sender = 0;
        // Any value but 0 wins over the data, which is then dropped.
        int error = 0;  // returned by Receive instead of a datagram
    };
    struct Sent {
        SocketKind kind;
        int fd;
        std::vector<unsigned char> data;
        std::uint32_t address;  // IPv4 target, or the interface index of a link broadcast
        std::uint16_t port;
    };
    // Called after every successful send, without the fake's lock held.
    using Responder = std::function<void(FakeSystemCalls&, const Sent&)>;

    // An entry stays in force for every later open of that kind, unlike the scripted send errors
    // and waits, which are used up one by one.
    std::map<SocketKind, int> openErrors;  // errno values that OpenSocket fails with
    std::vector<LinkAddress> links;
    // When true, Now reads the steady clock and waits no longer move now_, so Advance has no
    // visible effect.
    bool realClock = false;
    Responder responder;

    // Queues a datagram (or an error) for every open socket of the kind, or when none is
    // open, for the next one opened.
    void Queue(SocketKind kind, Incoming incoming) {
        {
            const std::lock_guard lock(mutex_);
            bool delivered = false;
            for (auto& [fd, socket] : sockets_) {
                if (socket.kind == kind && socket.open) {
                    // Copied, not moved, because several open sockets of the kind may each need
                    // their own.
                    socket.incoming.push_back(incoming);
                    delivered = true;
                }
            }
            if (!delivered) {
                // Moving is allowed here only because the loop above made no copy.
                pendingByKind_[kind].push_back(std::move(incoming));
            }
        }
        arrived_.notify_all();
    }
    // Reaches one socket whether it is open or not. A number that was never opened gets a closed
    // entry of the default kind, so pass the fd found in Sent.
    void QueueOn(int fd, Incoming incoming) {
        {
            const std::lock_guard lock(mutex_);
            sockets_[fd].incoming.push_back(std::move(incoming));
        }
        arrived_.notify_all();
    }
    // Results that the next WaitReadable calls on sockets of the kind return, in order.
    void ScriptWait(SocketKind kind, CallResult result) {
        const std::lock_guard lock(mutex_);
        waitScript_[kind].push_back(result);
    }
    // Errors that the next sends on sockets of the kind fail with, in order.
    void ScriptSendError(SocketKind kind, int error) {
        const std::lock_guard lock(mutex_);
        sendErrors_[kind].push_back(error);
    }

    std::vector<Sent> SentOf(SocketKind kind) const {
        const std::lock_guard lock(mutex_);
        std::vector<Sent> sent;
        for (const Sent& one : sent_) {
            if (one.kind == kind) {
                sent.push_back(one);
            }
        }
        // The copy lets a test inspect the list while other threads go on sending.
        return sent;
    }
    int OpenCount() const {
        const std::lock_guard lock(mutex_);
        int open = 0;
        for (const auto& [fd, socket] : sockets_) {
            open += socket.open ? 1 : 0;
        }
        return open;
    }
    // Counts closed sockets too, which works because Close keeps the entry in the map.
    int OpenedOf(SocketKind kind) const {
        const std::lock_guard lock(mutex_);
        int opened = 0;
        for (const auto& [fd, socket] : sockets_) {
            opened += socket.kind == kind ? 1 : 0;
        }
        return opened;
    }
    // Moves the fake clock without waking a thread that is inside WaitReadable.
    void Advance(std::chrono::milliseconds step) {
        const std::lock_guard lock(mutex_);
        now_ += step;
    }

    CallResult OpenSocket(SocketKind kind) override {
        const std::lock_guard lock(mutex_);
        // Checked before a number is taken, so a refused open leaves no entry and counts neither
        // as open nor as opened.
        if (const auto error = openErrors.find(kind); error != openErrors.end()) {
            return CallResult::Error(error->second);
        }
        const int fd = nextFd_++;
        Socket& socket = sockets_[fd];
        socket.kind = kind;
        socket.open = true;
        // The first socket opened takes the whole backlog; a second one of the same kind starts
        // empty.
        for (Incoming& incoming : pendingByKind_[kind]) {
            socket.incoming.push_back(incoming);
        }
        pendingByKind_[kind].clear();
        return CallResult::Ok(fd);
    }
    void Close(int fd) override {
        const std::lock_guard lock(mutex_);
        sockets_[fd].open = false;
    }
    // These three succeed without any effect. In particular no echo filter is applied, so a test
    // can deliver other ICMP types to the code.
    CallResult BindToInterface(int, int) override { return CallResult::Ok(); }
    CallResult FilterEchoReplies(int) override { return CallResult::Ok(); }
    CallResult LocalPort(int) override { return CallResult::Ok(4321); }

    CallResult SendToAddress(int fd, const void* data, std::size_t size, std::uint32_t address,
                             std::uint16_t port) override {
        return Record(fd, data, size, address, port);
    }
    CallResult SendLinkBroadcast(int fd, int interfaceIndex, const void* data,
                                 std::size_t size) override {
        // The interface index travels in the address field; a link broadcast has no port, hence 0.
        return Record(fd, data, size, static_cast<std::uint32_t>(interfaceIndex), 0);
    }
    CallResult SendToKernel(int fd, const void* data, std::size_t size) override {
        return Record(fd, data, size, 0, 0);
    }

    // Does not block: an empty queue gives EAGAIN, as a non-blocking socket would.
    CallResult Receive(int fd, void* buffer, std::size_t size, std::uint32_t* sender) override {
        const std::lock_guard lock(mutex_);
        Socket& socket = sockets_[fd];
        if (socket.incoming.empty()) {
            return CallResult::Error(EAGAIN);
        }
        Incoming incoming = std::move(socket.incoming.front());
        // Taken off before the error check, so a queued error is reported once and the next call
        // sees the datagram behind it.
        socket.incoming.pop_front();
        if (incoming.error != 0) {
            return CallResult::Error(incoming.error);
        }
        // A datagram longer than the buffer is cut and its rest is lost, as on a datagram socket.
        const std::size_t length = std::min(size, incoming.data.size());
        std::copy_n(incoming.data.begin(), length, static_cast<unsigned char*>(buffer));
        if (sender != nullptr) {
            *sender = incoming.sender;
        }
        return CallResult::Ok(static_cast<long>(length));
    }

    CallResult WaitReadable(int fd, int timeoutMilliseconds) override {
        std::unique_lock lock(mutex_);
        Socket& socket = sockets_[fd];
        auto& script = waitScript_[socket.kind];
        // The script goes before the queue: a scripted EINTR is returned even when a datagram is
        // already waiting.
        if (!script.empty()) {
            const CallResult result = script.front();
            script.pop_front();
            // Only a scripted time-out, a success with value 0, uses up the time asked for.
            // Scripted errors and readiness leave the clock alone.
            if (!result.Failed() && result.value == 0 && !realClock) {
                now_ += std::chrono::milliseconds(timeoutMilliseconds);
            }
            return result;
        }
        // Real time passes only briefly, so that a thread that polls does not spin.
        const auto realWait = std::chrono::milliseconds(std::min(timeoutMilliseconds, 5));
        // The lock is released while waiting, so another thread can queue. The reference stays
        // valid meanwhile because map entries do not move and none is erased.
        arrived_.wait_for(lock, realWait, [&socket] { return !socket.incoming.empty(); });
        if (!socket.incoming.empty()) {
            return CallResult::Ok(1);
        }
        if (!realClock) {
            // The full time-out is charged to the fake clock: a wait of 250 ms costs about 5 ms of
            // real time but moves now_ by 250.
            now_ += std::chrono::milliseconds(timeoutMilliseconds);
        }
        return CallResult::Ok(0);
    }

    std::optional<std::vector<LinkAddress>> ReadLinkAddresses() override { return links; }

    std::chrono::steady_clock::time_point Now() override {
        if (realClock) {
            return std::chrono::steady_clock::now();
        }
        const std::lock_guard lock(mutex_);
        return now_;
    }

  private:
    struct Socket {
        SocketKind kind = SocketKind::kUdp;
        bool open = false;
        std::deque<Incoming> incoming;
    };

    CallResult Record(int fd, const void* data, std::size_t size, std::uint32_t address,
                      std::uint16_t port) {
        Sent sent;
        {
            const std::lock_guard lock(mutex_);
            const SocketKind kind = sockets_[fd].kind;
            // A scripted failure ends here, so the datagram is neither logged nor shown to the
            // responder.
            if (auto& errors = sendErrors_[kind]; !errors.empty()) {
                const int error = errors.front();
                errors.pop_front();
                return CallResult::Error(error);
            }
            const auto* bytes = static_cast<const unsigned char*>(data);
            sent = Sent{kind, fd, std::vector<unsigned char>(bytes, bytes + size), address, port};
            sent_.push_back(sent);
        }
        // Runs after the lock is released because a responder calls QueueOn, which locks the same
        // non-recursive mutex and would otherwise deadlock.
        if (responder) {
            responder(*this, sent);
        }
        return CallResult::Ok(static_cast<long>(size));
    }

    mutable std::mutex mutex_;
    std::condition_variable arrived_;
    std::map<int, Socket> sockets_;
    std::map<SocketKind, std::deque<Incoming>> pendingByKind_;
    std::map<SocketKind, std::deque<CallResult>> waitScript_;
    std::map<SocketKind, std::deque<int>> sendErrors_;
    std::vector<Sent> sent_;
    int nextFd_ = 1000;
    // Starts an hour after the clock's zero, so times somewhat before the start are still
    // positive.
    std::chrono::steady_clock::time_point now_{std::chrono::hours(1)};
};

}  // namespace ordalis::platform::test
