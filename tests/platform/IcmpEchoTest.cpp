// The ICMP echo through a fake kernel: which replies count, and how failures, signals,
// short reads and time-outs are handled.
#include "platform/linux/IcmpEcho.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "tests/platform/FakeSystemCalls.h"

namespace ordalis::platform::linux_detail {
namespace {

using test::FakeSystemCalls;

constexpr std::uint32_t kTarget = 0xC0A83214;  // 192.168.50.20
constexpr std::uint32_t kOther = 0xC0A83215;
// Milliseconds on the fake clock, so a case without an answer takes only a few real ones.
constexpr int kWait = 30;

// Reads a big-endian field: bytes 0x12, 0x34 give 0x1234. The caller ensures that at + 1 is inside
// the vector.
std::uint16_t Read16(const std::vector<unsigned char>& bytes, std::size_t at) {
    return static_cast<std::uint16_t>((bytes[at] << 8) | bytes[at + 1]);
}

// An echo reply to the request, as a raw socket delivers it (IP header first) or as a ping
// socket does (ICMP only).
struct Reply {
    bool withIpHeader = true;
    // Options come in words of 4 bytes, so 2 words make a header of 28 bytes instead of 20.
    int ipOptionWords = 0;
    std::uint32_t source = kTarget;
    unsigned char type = 0;
    int identifierDelta = 0;
    int sequenceDelta = 0;
    std::size_t cutTo = 0;  // 0: the whole reply
};

// Starts from a copy of the request, so the payload and both checksum bytes stay as sent; only the
// type, identifier and sequence are rewritten. The deltas wrap at 16 bits: 0xFFFF plus 1 becomes
// 0.
std::vector<unsigned char> MakeReply(const std::vector<unsigned char>& request, const Reply& r) {
    std::vector<unsigned char> icmp = request;
    icmp[0] = r.type;
    const auto identifier = static_cast<std::uint16_t>(Read16(request, 4) + r.identifierDelta);
    const auto sequence = static_cast<std::uint16_t>(Read16(request, 6) + r.sequenceDelta);
    icmp[4] = static_cast<unsigned char>(identifier >> 8);
    icmp[5] = static_cast<unsigned char>(identifier);
    icmp[6] = static_cast<unsigned char>(sequence >> 8);
    icmp[7] = static_cast<unsigned char>(sequence);
    std::vector<unsigned char> packet;
    if (r.withIpHeader) {
        const std::size_t headerLength = 20 + 4 * static_cast<std::size_t>(r.ipOptionWords);
        packet.assign(headerLength, 0);
        // Version 4 in the upper half, the header length in words in the lower: 20 bytes give
        // 0x45, 28 bytes give 0x47.
        packet[0] = static_cast<unsigned char>(0x40 | (headerLength / 4));
        // Protocol number 1 is ICMP.
        packet[9] = 1;
        packet[12] = static_cast<unsigned char>(r.source >> 24);
        packet[13] = static_cast<unsigned char>(r.source >> 16);
        packet[14] = static_cast<unsigned char>(r.source >> 8);
        packet[15] = static_cast<unsigned char>(r.source);
    }
    packet.insert(packet.end(), icmp.begin(), icmp.end());
    // Applied last, so the length counts from the start of the IP header when there is one.
    if (r.cutTo != 0) {
        packet.resize(r.cutTo);
    }
    return packet;
}

// Answers every echo request on the socket kind it came from with the given replies.
FakeSystemCalls::Responder Answer(std::vector<Reply> replies) {
    // The replies are captured by value because the responder outlives this call.
    return [replies](FakeSystemCalls& calls, const FakeSystemCalls::Sent& sent) {
        for (const Reply& reply : replies) {
            // The source goes both into the IP header and into the sender that Receive reports,
            // since a ping socket's datagram has no header to read it from.
            calls.QueueOn(sent.fd, {MakeReply(sent.data, reply), reply.source, 0});
        }
    };
}

TEST(IcmpEcho, TheRequestCarriesTheNineBytePayloadAndAValidChecksum) {
    const std::vector<unsigned char> request = BuildEchoRequest(0x1234, 0x0102);
    ASSERT_EQ(request.size(), 8U + kEchoPayloadSize);
    EXPECT_EQ(request[0], 8) << "echo request";
    EXPECT_EQ(request[1], 0);
    EXPECT_EQ(Read16(request, 4), 0x1234);
    EXPECT_EQ(Read16(request, 6), 0x0102);
    // The explicit length keeps the trailing zero byte, where a plain C string would end after
    // eight letters.
    EXPECT_EQ(std::string(request.begin() + 8, request.end()), std::string("abcdefgh\0", 9));
    EXPECT_EQ(InternetChecksum(request.data(), request.size()), 0)
        << "a packet with its checksum sums to zero";
}

TEST(IcmpEcho, InternetChecksumFollowsRfc1071) {
    // The worked example of RFC 1071 section 3: the sum is ddf2, its complement 220d.
    const unsigned char words[] = {0x00, 0x01, 0xf2, 0x03, 0xf4, 0xf5, 0xf6, 0xf7};
    // The four words add up to 0x2ddf0; the carry 2 is added back to 0xddf0, giving 0xddf2.
    EXPECT_EQ(InternetChecksum(words, sizeof words), 0x220d);
    const unsigned char odd[] = {0x01};
    // The lone byte counts as the word 0x0100, whose complement is 0xFEFF.
    EXPECT_EQ(InternetChecksum(odd, sizeof odd), 0xFEFF) << "an odd byte is padded with zero";
}

TEST(IcmpEcho, OnlyTheReplyToThisVeryRequestCounts) {
    struct Case {
        const char* what;
        Reply reply;
        bool answered;
    };
    // Each case departs from the good reply in one respect, so a failure points at the check
    // concerned. The options case proves that the ICMP part is found by the header's length field,
    // not at a fixed 20.
    const Case cases[] = {
        {"the reply from the target", {}, true},
        {"a reply whose IP header has options", {.ipOptionWords = 2}, true},
        {"a reply from another host", {.source = kOther}, false},
        {"a reply to another caller's identifier", {.identifierDelta = 1}, false},
        {"a reply with another sequence number", {.sequenceDelta = 1}, false},
        {"an echo request from the target", {.type = 8}, false},
        {"a reply cut inside the ICMP header", {.cutTo = 20 + 6}, false},
        {"a datagram cut inside the IP header", {.cutTo = 12}, false},
    };
    for (const Case& c : cases) {
        FakeSystemCalls calls;
        calls.responder = Answer({c.reply});
        EXPECT_EQ(PingHostWith(calls, kTarget, kWait), c.answered) << c.what;
        EXPECT_EQ(calls.OpenCount(), 0) << c.what << ": the socket is closed";
    }
}

TEST(IcmpEcho, TheRightReplyIsFoundAmongOthers) {
    FakeSystemCalls calls;
    // The right reply comes last: each wrong one must be skipped and the wait continued, not taken
    // as a final no.
    calls.responder = Answer({{.source = kOther}, {.identifierDelta = 7}, {.cutTo = 3}, {}});
    EXPECT_TRUE(PingHostWith(calls, kTarget, kWait));
}

TEST(IcmpEcho, ThePingSocketIsUsedWhenRawSocketsAreRefused) {
    FakeSystemCalls calls;
    calls.openErrors[SocketKind::kIcmpRaw] = EPERM;
    // A ping socket's kernel sets its own identifier and delivers ICMP without the IP header.
    calls.responder = Answer({{.withIpHeader = false, .identifierDelta = 99}});
    // The reply's identifier is off by 99 and still counts, because on a ping socket the kernel
    // chooses it and the caller cannot compare it.
    EXPECT_TRUE(PingHostWith(calls, kTarget, kWait));
    EXPECT_EQ(calls.SentOf(SocketKind::kIcmpDatagram).size(), 1U);

    FakeSystemCalls silent;
    silent.openErrors[SocketKind::kIcmpRaw] = EPERM;
    // Without an IP header, the sender reported by Receive is all that tells this host from the
    // target.
    silent.responder = Answer({{.withIpHeader = false, .source = kOther}});
    EXPECT_FALSE(PingHostWith(silent, kTarget, kWait)) << "a reply from another host";
}

TEST(IcmpEcho, WithoutAnyIcmpSocketEveryAddressCountsAsAnswering) {
    for (const int error : {EPERM, EACCES, EMFILE}) {
        FakeSystemCalls calls;
        calls.openErrors[SocketKind::kIcmpRaw] = error;
        calls.openErrors[SocketKind::kIcmpDatagram] = error;
        // Being unable to ping must not be read as silence, which would make every host look
        // absent. Both kinds have to be refused, since one alone leads to the fallback.
        EXPECT_TRUE(PingHostWith(calls, kTarget, kWait)) << error;
        EXPECT_TRUE(calls.SentOf(SocketKind::kIcmpDatagram).empty());
    }
}

TEST(IcmpEcho, SignalsInterruptNeitherTheSendNorTheWait) {
    // Traced: the first send gives EINTR and is repeated, two waits give EINTR, the third finds
    // the queue filled, the first receive gives EINTR and the next one brings the reply.
    FakeSystemCalls calls;
    calls.ScriptSendError(SocketKind::kIcmpRaw, EINTR);
    calls.ScriptWait(SocketKind::kIcmpRaw, CallResult::Error(EINTR));
    calls.ScriptWait(SocketKind::kIcmpRaw, CallResult::Error(EINTR));
    calls.responder = [](FakeSystemCalls& fake, const FakeSystemCalls::Sent& sent) {
        fake.QueueOn(sent.fd, {{}, 0, EINTR});  // the first receive is interrupted
        fake.QueueOn(sent.fd, {MakeReply(sent.data, {}), kTarget, 0});
    };
    EXPECT_TRUE(PingHostWith(calls, kTarget, kWait));
}

TEST(IcmpEcho, NoReplyWithinTheWaitIsFalseAndTheWaitIsBounded) {
    FakeSystemCalls calls;
    const auto start = calls.Now();
    EXPECT_FALSE(PingHostWith(calls, kTarget, 250));
    // The fake clock moves by exactly the time-outs asked for, so this is their sum; the spare
    // millisecond below allows for rounding up.
    const auto waited = calls.Now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(250));
    EXPECT_LE(waited, std::chrono::milliseconds(251)) << "one wait, to the deadline";

    FakeSystemCalls failing;
    // Unlike EINTR, this error would come back on each retry, so the echo has to give up.
    failing.ScriptWait(SocketKind::kIcmpRaw, CallResult::Error(EBADF));
    EXPECT_FALSE(PingHostWith(failing, kTarget, kWait)) << "a failed wait ends the echo";
}

TEST(IcmpEcho, AFailedSendIsNoAnswer) {
    FakeSystemCalls calls;
    calls.ScriptSendError(SocketKind::kIcmpRaw, ENETUNREACH);
    // Set although it is never called: the fake skips the responder when a send fails.
    calls.responder = Answer({{}});
    EXPECT_FALSE(PingHostWith(calls, kTarget, kWait));
}

}  // namespace
}  // namespace ordalis::platform::linux_detail
