// The ARP engine through a fake kernel: who is asked, how often, which frames count, and the
// fall-back to the kernel's neighbour table.
#include "platform/linux/ArpEngineCore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <map>
#include <set>
#include <thread>
#include <vector>

#include "platform/linux/ArpPacket.h"
#include "platform/linux/NeighbourMessages.h"
#include "tests/platform/FakeArpLink.h"
#include "tests/platform/FakeSystemCalls.h"

namespace ordalis::platform::linux_detail {
namespace {

using test::FakeSystemCalls;
using namespace std::chrono_literals;

// Runs the engine against FakeSystemCalls, whose responder sees what the engine sends and queues
// the frames or netlink messages that come back. Lan plays a network that answers ARP frames,
// KernelTable a kernel that refuses the packet socket, so that its neighbour table has to serve.
// The tests check GetMacAddress's result and often the number of requests as well, since a right
// MAC alone does not show who was asked. Scan tests call PrepareScan, then ask, then call
// FinishScan. The fake is declared before the engine so that it outlives it.
constexpr int kLinkIndex = 2;
constexpr std::uint32_t kOwnAddress = 0xC0A8320A;  // 192.168.50.10/24
constexpr std::uint32_t kPresent = 0xC0A83214;     // 192.168.50.20
constexpr std::uint32_t kLate = 0xC0A83215;        // 192.168.50.21, answers only the retry
constexpr std::uint32_t kSilent = 0xC0A83263;      // 192.168.50.99
constexpr MacBytes kOwnMac{0x02, 0x00, 0x00, 0x00, 0x00, 0x0A};
constexpr MacBytes kPresentMac{0x00, 0x1A, 0x00, 0x3C, 0xAD, 0x0E};
constexpr MacBytes kLateMac{0xF0, 0x9F, 0xC2, 0x11, 0x22, 0x33};

// Returned by value, so a test can change one field, such as prefetchInterval or neighbourWait,
// and keep the rest.
ArpTiming QuickTiming() {
    return test::QuickArpTiming(10s, 300ms, 5ms);
}

LinkAddress Link() {
    return test::EthernetLink(kLinkIndex, "lab0", kOwnAddress, kOwnMac);
}

// Operation 2 is an ARP reply; passing 1 gives a request with the same sender, which the engine
// must not take for an answer.
std::vector<unsigned char> ReplyFrame(std::uint32_t sender, const MacBytes& mac,
                                      unsigned char operation = 2) {
    return test::ArpFrame(sender, mac, kOwnAddress, operation);
}

// A kernel with a link 192.168.50.10/24 where .20 answers at once and .21 answers only the
// second request for it.
struct Lan {
    FakeSystemCalls calls;
    // Guards asked: the responder counts on whichever thread sends, while the test thread reads.
    std::mutex mutex;
    std::map<std::uint32_t, int> asked;

    Lan() {
        // Real threads wait for each other in these tests, so the fake has to follow real time
        // instead of moving its own clock on.
        calls.realClock = true;
        calls.links = {Link()};
        // The lambda keeps this, so a Lan must stay where it was built and outlive the engine that
        // sends through it.
        calls.responder = [this](FakeSystemCalls& fake, const FakeSystemCalls::Sent& sent) {
            if (sent.kind != SocketKind::kArpPacket) {
                return;
            }
            const std::uint32_t target = test::ArpTargetOf(sent.data);
            int times = 0;
            {
                const std::lock_guard lock(mutex);
                times = ++asked[target];
            }
            // kLate is answered on the count 2 alone: its first request stays open until a retry
            // follows, and a third would get nothing.
            if (target == kPresent) {
                fake.Queue(SocketKind::kArpPacket, {ReplyFrame(kPresent, kPresentMac)});
            } else if (target == kLate && times == 2) {
                fake.Queue(SocketKind::kArpPacket, {ReplyFrame(kLate, kLateMac)});
            }
        };
    }
    // Reading through operator[] adds a zero entry for an address never asked, which leaves the
    // sum in AskedInAll unchanged.
    int Asked(std::uint32_t target) {
        const std::lock_guard lock(mutex);
        return asked[target];
    }
    int AskedInAll() {
        const std::lock_guard lock(mutex);
        int all = 0;
        for (const auto& [target, times] : asked) {
            all += times;
        }
        return all;
    }
};

TEST(ArpEngine, ResolvesNeighboursAndSaysNothingForSilentAddresses) {
    Lan lan;
    ArpEngineCore engine(lan.calls, ArpMethod::kAutomatic, QuickTiming());
    std::string mac;
    EXPECT_TRUE(engine.GetMacAddress(kPresent, mac));
    EXPECT_EQ(mac, "00:1A:00:3C:AD:0E");
    EXPECT_EQ(lan.Asked(kPresent), 1);

    EXPECT_TRUE(engine.GetMacAddress(kLate, mac)) << "an answer to the retry is taken";
    EXPECT_EQ(mac, "F0:9F:C2:11:22:33");

    // Filled beforehand to show that a failing call clears the caller's string.
    mac = "left over";
    EXPECT_FALSE(engine.GetMacAddress(kSilent, mac));
    EXPECT_EQ(mac, "");
    EXPECT_EQ(lan.Asked(kSilent), kArpRequestAttempts);

    // No scan is prepared, so the MAC found above is not reused and the count goes from 1 to 2.
    EXPECT_TRUE(engine.GetMacAddress(kPresent, mac)) << "a second question asks again";
    EXPECT_EQ(lan.Asked(kPresent), 2);
    EXPECT_EQ(lan.calls.OpenedOf(SocketKind::kArpPacket), 1) << "one socket for every question";
}

TEST(ArpEngine, NeverAsksForAddressesThatCannotBeNeighbours) {
    Lan lan;
    ArpEngineCore engine(lan.calls, ArpMethod::kAutomatic, QuickTiming());
    struct Case {
        std::uint32_t address;
        const char* what;
    };
    const Case cases[] = {
        {0xC0A832FF, "the broadcast address"},
        {0xC0A83200, "the network address"},
        {0xC0A83301, "an address of the next subnet"},
        {0x0A000001, "an address of no connected network"},
        {0x7F000001, "a loopback address"},
        {0, "0.0.0.0"},
    };
    for (const Case& c : cases) {
        std::string mac = "left over";
        EXPECT_FALSE(engine.GetMacAddress(c.address, mac)) << c.what;
        EXPECT_EQ(mac, "") << c.what;
    }
    EXPECT_EQ(lan.AskedInAll(), 0);

    // The link's own MAC is the answer here, so the call succeeds while the count of requests
    // stays 0.
    std::string own;
    EXPECT_TRUE(engine.GetMacAddress(kOwnAddress, own)) << "this machine's own address";
    EXPECT_EQ(own, "02:00:00:00:00:0A");
    EXPECT_EQ(lan.AskedInAll(), 0);
}

TEST(ArpEngine, TheReceiverPassesOverSignalsShortFramesAndForeignPackets) {
    FakeSystemCalls calls;
    calls.realClock = true;
    calls.links = {Link()};
    // Two interrupted waits come first; a receiver that took EINTR for a failure would stop before
    // it read the reply.
    calls.ScriptWait(SocketKind::kArpPacket, CallResult::Error(EINTR));
    calls.ScriptWait(SocketKind::kArpPacket, CallResult::Error(EINTR));
    calls.responder = [](FakeSystemCalls& fake, const FakeSystemCalls::Sent& sent) {
        if (sent.kind != SocketKind::kArpPacket || test::ArpTargetOf(sent.data) != kPresent) {
            return;
        }
        const MacBytes other{0x00, 0x11, 0x22, 0x33, 0x44, 0x55};
        const MacBytes multicast{0x01, 0x00, 0x5E, 0x00, 0x00, 0x01};
        const MacBytes zero{};
        // One byte short of a full packet and carrying a wrong MAC, so accepting it would show in
        // the result.
        std::vector<unsigned char> cut = ReplyFrame(kPresent, other);
        cut.resize(kArpPacketSize - 1);
        // The order matters: the good reply stands last, so the receiver has to pass over each
        // entry before it. A wrong frame that names kPresent would change the MAC compared below.
        // The multicast one is marked by the lowest bit of its first byte, 0x01.
        const std::vector<FakeSystemCalls::Incoming> noise{
            {{}, 0, EINTR},
            {cut},
            {ReplyFrame(kPresent, other, 1)},  // a request by the target, not an answer
            {ReplyFrame(kSilent, other)},      // someone else's answer
            {ReplyFrame(kPresent, multicast)},
            {ReplyFrame(kPresent, zero)},
            {ReplyFrame(kPresent, kPresentMac)},
        };
        for (const auto& incoming : noise) {
            fake.Queue(SocketKind::kArpPacket, incoming);
        }
    };
    ArpEngineCore engine(calls, ArpMethod::kAutomatic, QuickTiming());
    std::string mac;
    EXPECT_TRUE(engine.GetMacAddress(kPresent, mac));
    EXPECT_EQ(mac, "00:1A:00:3C:AD:0E");
    mac = "left over";
    // The noise held a reply from kSilent that came while only kPresent was awaited. Keeping it
    // would make this question succeed.
    EXPECT_FALSE(engine.GetMacAddress(kSilent, mac)) << "an answer nobody waited for is dropped";
}

TEST(ArpEngine, ALostRequestFrameIsMadeUpByTheRetry) {
    Lan lan;
    // ENOBUFS is a passing shortage of buffers, so the engine must go on to its next attempt
    // rather than report the address as silent.
    lan.calls.ScriptSendError(SocketKind::kArpPacket, ENOBUFS);
    ArpEngineCore engine(lan.calls, ArpMethod::kAutomatic, QuickTiming());
    std::string mac;
    EXPECT_TRUE(engine.GetMacAddress(kPresent, mac));
    EXPECT_EQ(mac, "00:1A:00:3C:AD:0E");
}

TEST(ArpEngine, ManyCallersAskingForTheSameAddressesAllGetTheRightAnswer) {
    Lan lan;
    ArpEngineCore engine(lan.calls, ArpMethod::kAutomatic, QuickTiming());
    constexpr int kCallers = 20;
    std::atomic<int> wrong{0};
    std::vector<std::thread> callers;
    for (int i = 0; i < kCallers; ++i) {
        callers.emplace_back([&engine, &wrong, i] {
            std::string mac;
            // Even i ask for kSilent and odd i for kPresent, ten callers each, so waits that end
            // in silence overlap with answered ones.
            const std::uint32_t address = i % 2 == 0 ? kSilent : kPresent;
            const bool found = engine.GetMacAddress(address, mac);
            if (found != (address == kPresent) ||
                mac != (address == kPresent ? "00:1A:00:3C:AD:0E" : "")) {
                ++wrong;
            }
        });
    }
    // The threads hold references to engine and wrong, so they must end before the count is read
    // and before either is destroyed.
    for (std::thread& caller : callers) {
        caller.join();
    }
    EXPECT_EQ(wrong.load(), 0);
}

// A caller that overtakes the requests sent ahead asks for its address itself; the walk ahead
// then passes that address over instead of asking it a second time.
TEST(ArpEngine, AnAddressACallerAskedBeforeTheWalkReachedItIsNotAskedAgain) {
    Lan lan;
    ArpTiming slow = QuickTiming();
    slow.prefetchInterval = 100ms;  // .19 at once, .20 only after the caller has its answer
    ArpEngineCore engine(lan.calls, ArpMethod::kAutomatic, slow);
    engine.PrepareScan({{kPresent - 1, kPresent + 1}});
    std::string mac;
    EXPECT_TRUE(engine.GetMacAddress(kPresent, mac));
    EXPECT_EQ(lan.Asked(kPresent), 1);
    // The walk goes on to .21, past .20.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Seeing .21 asked shows that the walk is past .20; a count of .20 read earlier would not tell
    // whether the walk still asks it. The deadline keeps a stalled walk from hanging the test.
    while (lan.Asked(kPresent + 1) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(2ms);
    }
    engine.FinishScan();
    // Fails if the loop above ran into its deadline, so the next check cannot pass on a walk that
    // never got that far.
    EXPECT_GE(lan.Asked(kPresent + 1), 1);
    EXPECT_EQ(lan.Asked(kPresent), 1);
}

TEST(ArpEngine, RequestsGoOutAheadOfTheCallersAndTheirAnswersWait) {
    Lan lan;
    ArpEngineCore engine(lan.calls, ArpMethod::kAutomatic, QuickTiming());
    const std::uint32_t first = 0xC0A83200;  // .0 to .40, the network address included
    const std::uint32_t last = 0xC0A83228;
    engine.PrepareScan({{first, last}});
    // Every address but the network address and our own is asked without any caller.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // .0 to .40 are 41 addresses; without .0 and our own .10, 39 remain.
    while (lan.AskedInAll() < 39 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_EQ(lan.Asked(first), 0);
    EXPECT_EQ(lan.Asked(kOwnAddress), 0);
    EXPECT_GE(lan.Asked(kPresent), 1);
    EXPECT_GE(lan.Asked(0xC0A83228), 1);

    std::set<std::uint32_t> found;
    // Goes over the whole range as a scan would, so .0 has to give false and our own address its
    // MAC.
    for (std::uint32_t address = first; address <= last; ++address) {
        std::string mac;
        if (engine.GetMacAddress(address, mac)) {
            found.insert(address);
        }
    }
    engine.FinishScan();
    EXPECT_EQ(found, (std::set<std::uint32_t>{kOwnAddress, kPresent, kLate}));
    // The limit holds for the walk and the caller together: a request sent ahead counts towards
    // the attempts for that address.
    for (std::uint32_t address = first + 1; address <= last; ++address) {
        if (address != kOwnAddress) {
            EXPECT_LE(lan.Asked(address), kArpRequestAttempts) << "address " << (address & 0xFF);
        }
    }
    EXPECT_EQ(lan.Asked(kPresent), 1) << "the answer found ahead served the caller";
}

TEST(ArpEngine, WithTheDefaultTimingADeviceThatWakesLateIsStillFound) {
    // A device in power save hears a request late and answers it some hundred milliseconds
    // after it went out; one that answers only after the whole wait is given up on.
    struct Case {
        std::uint32_t address;
        int answersRequest;  // the answer follows this request (1 or 2)
        std::chrono::milliseconds delay;
        bool found;
        const char* what;
    };
    const Case cases[] = {
        {0xC0A83230, 1, 300ms, true, "300 ms after the first request"},
        {0xC0A83231, 2, 300ms, true, "300 ms after the second request"},
        {0xC0A83232, 2, 1200ms, false, "1.2 s after the second request"},
    };
    FakeSystemCalls calls;
    calls.realClock = true;
    calls.links = {Link()};
    std::mutex mutex;
    std::map<std::uint32_t, int> asked;
    std::vector<std::thread> lateAnswers;
    calls.responder = [&](FakeSystemCalls& fake, const FakeSystemCalls::Sent& sent) {
        const std::uint32_t target = test::ArpTargetOf(sent.data);
        const std::lock_guard lock(mutex);
        const int times = ++asked[target];
        for (const Case& c : cases) {
            // For 0xC0A83231 the count 1 matches nothing and the count 2 starts its answer, as if
            // the device had slept through the first request.
            if (c.address == target && c.answersRequest == times) {
                // The delay runs on a thread of its own, so the responder returns at once and does
                // not hold up the engine's sending. c is copied; fake refers to calls, which lives
                // until after the join.
                lateAnswers.emplace_back([&fake, c] {
                    std::this_thread::sleep_for(c.delay);
                    fake.Queue(SocketKind::kArpPacket, {ReplyFrame(c.address, kLateMac)});
                });
            }
        }
    };
    {
        // The inner block ends the engine before the late answers are joined, so the responder can
        // add no further thread to lateAnswers by then.
        ArpEngineCore engine(calls, ArpMethod::kAutomatic);  // the real timing
        std::vector<std::thread> callers;
        // int rather than bool: each thread writes its own element, and the packed bits of
        // vector<bool> would make that a data race. -1 stands for a caller that stored nothing.
        std::vector<int> results(std::size(cases), -1);
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            callers.emplace_back([&engine, &results, &cases, i] {
                std::string mac;
                results[i] = engine.GetMacAddress(cases[i].address, mac) ? 1 : 0;
            });
        }
        for (std::thread& caller : callers) {
            caller.join();
        }
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            EXPECT_EQ(results[i], cases[i].found ? 1 : 0) << cases[i].what;
        }
    }
    // The answering threads do not take mutex themselves, so joining them under it cannot
    // deadlock. The 1.2 s one may queue its frame after the engine is gone, but calls is still
    // there.
    const std::lock_guard lock(mutex);
    for (std::thread& answer : lateAnswers) {
        answer.join();
    }
}

// A kernel whose neighbour table learns the host once the datagram that triggers ARP went out.
struct KernelTable {
    FakeSystemCalls calls;
    // With false, a question for one entry gets EOPNOTSUPP and the engine has to read the whole
    // table instead.
    bool getSupported = true;
    std::atomic<bool> triggered{false};
    std::atomic<int> questions{0};

    KernelTable() {
        calls.realClock = true;
        calls.links = {Link()};
        // The refused packet socket is what moves kAutomatic to the neighbour table.
        calls.openErrors[SocketKind::kArpPacket] = EPERM;
        calls.responder = [this](FakeSystemCalls& fake, const FakeSystemCalls::Sent& sent) {
            // Sending any datagram to a neighbour makes a kernel resolve its address. Only one
            // byte to port 9 of kPresent counts here, and triggered then stays true.
            if (sent.kind == SocketKind::kUdp && sent.port == 9 && sent.address == kPresent &&
                sent.data.size() == 1) {
                triggered = true;
                return;
            }
            if (sent.kind != SocketKind::kRouteNetlink) {
                return;
            }
            ++questions;
            const std::uint32_t sequence = RequestSequence(sent.data.data(), sent.data.size());
            // The size alone tells the two kinds of question apart: below 36 bytes it is a dump.
            const bool dump = sent.data.size() < 36;
            if (!dump && !getSupported) {
                fake.QueueOn(sent.fd, {EncodeNetlinkError(sequence, EOPNOTSUPP)});
                return;
            }
            std::vector<unsigned char> answer;
            if (triggered) {
                answer = EncodeNeighbourEntry(sequence, kLinkIndex, kPresent, kPresentMac, true);
            } else {
                // What the kernel holds before: the host not yet resolved, another one done.
                answer = EncodeNeighbourEntry(sequence, kLinkIndex, kPresent, MacBytes{}, false);
                // The dump also holds a resolved entry for .100, so an engine that took the first
                // finished entry would return kLateMac for .20.
                if (dump) {
                    const auto other =
                        EncodeNeighbourEntry(sequence, kLinkIndex, kSilent + 1, kLateMac, true);
                    answer.insert(answer.end(), other.begin(), other.end());
                }
            }
            if (dump) {
                // A dump closes with a done message, here in the same buffer as the entries, so
                // the reader has to go through several messages from one read.
                const auto done = EncodeNetlinkDone(sequence);
                answer.insert(answer.end(), done.begin(), done.end());
            }
            fake.QueueOn(sent.fd, {answer});
        };
    }
};

TEST(ArpEngine, WithoutTheRightToSendArpTheKernelTableAnswers) {
    for (const bool getSupported : {true, false}) {
        KernelTable kernel;
        kernel.getSupported = getSupported;
        ArpEngineCore engine(kernel.calls, ArpMethod::kAutomatic, QuickTiming());
        std::string mac;
        EXPECT_TRUE(engine.GetMacAddress(kPresent, mac)) << "get supported: " << getSupported;
        EXPECT_EQ(mac, "00:1A:00:3C:AD:0E");
        EXPECT_TRUE(engine.UsesNeighbourTable());
        EXPECT_TRUE(kernel.triggered.load());

        // triggered is set by now, so questions about kSilent are answered with kPresent's entry;
        // the engine must compare addresses and keep waiting.
        const int before = kernel.questions.load();
        mac = "left over";
        EXPECT_FALSE(engine.GetMacAddress(kSilent, mac)) << "never in the table: a bounded wait";
        EXPECT_EQ(mac, "");
        EXPECT_GT(kernel.questions.load(), before + 1) << "the table is read again and again";
        EXPECT_EQ(kernel.calls.OpenCount(), 0) << "every socket is closed again";
    }
}

TEST(ArpEngine, TheKernelTableIsNotAskedPastTheDeadlineWhenItNeverAnswers) {
    FakeSystemCalls calls;  // the fake's own clock: its waits move it on
    calls.links = {Link()};
    ArpTiming timing = QuickTiming();
    // With no responder set, no netlink answer arrives, and the five seconds pass on the fake's
    // clock.
    timing.neighbourWait = 5s;
    ArpEngineCore engine(calls, ArpMethod::kNeighbourTable, timing);
    const auto start = calls.Now();
    std::string mac;
    EXPECT_FALSE(engine.GetMacAddress(kPresent, mac));
    // The lower bound shows that the wait is used in full, the upper one that unanswered questions
    // do not stretch it much further.
    EXPECT_GE(calls.Now() - start, 5s);
    EXPECT_LT(calls.Now() - start, 6s);
}

}  // namespace
}  // namespace ordalis::platform::linux_detail
