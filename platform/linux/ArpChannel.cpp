#include "platform/linux/ArpChannel.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <thread>

#include "platform/linux/ArpTiming.h"

namespace ordalis::platform::linux_detail {

namespace {

// Frames read in one go before the stop flag is looked at again.
constexpr int kFramesPerWake = 64;
// Ethernet's largest payload: an ARP packet padded by the sender still fits.
constexpr std::size_t kFrameBufferSize = 1500;
// Pause after an unexpected receive error, so that a lasting one does not spin.
constexpr std::chrono::milliseconds kErrorPause{10};
// A send interrupted by signals this often in a row counts as failed.
constexpr int kSendAttempts = 5;

}  // namespace

std::unique_ptr<ArpChannel> ArpChannel::Open(SystemCalls& calls, const LinkAddress& link,
                                             ReplySink sink, int& error, ThreadStarter& threads) {
    OpenedSocket opened = OpenSocket(calls, SocketKind::kArpPacket);
    if (!opened.handle) {
        error = opened.error;
        return nullptr;
    }
    const CallResult bound = calls.BindToInterface(opened.handle.Get(), link.index);
    if (bound.Failed()) {
        error = bound.error;
        return nullptr;
    }
    std::unique_ptr<ArpChannel> channel(
        new ArpChannel(calls, link, std::move(opened.handle), std::move(sink)));
    if (!threads.Start(
            channel->receiver_, [raw = channel.get()] { raw->ReceiveLoop(); }, 0)) {
        error = EAGAIN;
        return nullptr;
    }
    error = 0;
    return channel;
}

ArpChannel::ArpChannel(SystemCalls& calls, const LinkAddress& link, SocketHandle socket,
                       ReplySink sink)
    : calls_(calls), link_(link), socket_(std::move(socket)), sink_(std::move(sink)) {}

ArpChannel::~ArpChannel() {
    stopping_.store(true);
    receiver_.Join();
}

bool ArpChannel::SendRequest(std::uint32_t target) {
    const auto packet = BuildArpRequest(link_.mac, link_.address, target);
    for (int attempt = 0; attempt < kSendAttempts; ++attempt) {
        const CallResult sent =
            calls_.SendLinkBroadcast(socket_.Get(), link_.index, packet.data(), packet.size());
        if (!sent.Failed()) {
            return true;
        }
        if (sent.error != EINTR) {
            return false;  // a full buffer (EAGAIN, ENOBUFS) loses the frame like the wire would
        }
    }
    return false;
}

void ArpChannel::ReceiveLoop() {
    std::array<unsigned char, kFrameBufferSize> frame{};
    while (!stopping_.load()) {
        const CallResult ready = calls_.WaitReadable(socket_.Get(), kArpReceiverPollMilliseconds);
        if (ready.Failed()) {
            if (ready.error != EINTR) {
                std::this_thread::sleep_for(kErrorPause);
            }
            continue;
        }
        if (ready.value == 0) {
            continue;
        }
        for (int taken = 0; taken < kFramesPerWake && !stopping_.load(); ++taken) {
            const CallResult received = calls_.Receive(socket_.Get(), frame.data(), frame.size());
            if (received.Failed()) {
                if (received.error == EINTR) {
                    continue;
                }
                if (received.error != EAGAIN && received.error != EWOULDBLOCK) {
                    std::this_thread::sleep_for(kErrorPause);
                }
                break;
            }
            if (const auto reply =
                    ParseArpReply(frame.data(), static_cast<std::size_t>(received.value))) {
                sink_(link_.index, *reply);
            }
        }
    }
}

}  // namespace ordalis::platform::linux_detail
