// ICMP echo against the hosts of a namespace lab, some of which ignore it.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/AddressText.h"
#include "platform/Icmp.h"
#include "platform/linux/IcmpEcho.h"
#include "tests/platform/LabSystemCalls.h"
#include "tests/support/NamespaceLab.h"

namespace ordalis::platform {
namespace {

using ordalis::test::NamespaceLab;
using test::LabSystemCalls;

// Generous, so that a loaded machine does not turn an answer into silence; the lab answers
// in well under a millisecond.
constexpr int kWaitMilliseconds = 1000;

std::uint32_t Number(const std::string& dotted) {
    return ParseIPv4(dotted).value_or(0);
}

struct Expectation {
    std::string address;
    bool answers;
};

// Every lab host, the scanner itself and an unused address, each pinged by its own thread
// (and so all at once, each raw socket seeing every reply).
std::vector<std::string> PingAllAtOnce(const std::vector<Expectation>& expected,
                                       linux_detail::SystemCalls& calls, int rounds) {
    std::vector<std::string> wrong;
    std::mutex wrongMutex;
    std::vector<std::thread> threads;
    for (int round = 0; round < rounds; ++round) {
        for (const Expectation& expectation : expected) {
            threads.emplace_back([&, expectation] {
                const bool answered = linux_detail::PingHostWith(calls, Number(expectation.address),
                                                                 kWaitMilliseconds);
                if (answered != expectation.answers) {
                    const std::lock_guard lock(wrongMutex);
                    wrong.push_back(expectation.address + (answered ? " answered" : " was silent"));
                }
            });
        }
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    return wrong;
}

std::vector<Expectation> Expected(const NamespaceLab& lab) {
    std::vector<Expectation> expected;
    for (const NamespaceLab::Host& host : lab.Hosts()) {
        expected.push_back({host.address, host.answersPing});
    }
    expected.push_back({lab.ScannerAddress(), true});
    expected.push_back({"10.213.9.9", false});
    return expected;
}

TEST(PingLab, ExactlyTheHostsThatAnswerIcmpAnswerEvenWhenManyPingAtOnce) {
    SKIP_WITHOUT_LAB();
    NamespaceLab lab;
    std::string whyNot;
    ASSERT_TRUE(lab.RunInside(
        [&lab] {
            for (const Expectation& expectation : Expected(lab)) {
                EXPECT_EQ(PingHost(Number(expectation.address), kWaitMilliseconds),
                          expectation.answers)
                    << expectation.address;
            }
            // Four rounds of every address at once: 56 raw sockets, each seeing every reply.
            EXPECT_EQ(PingAllAtOnce(Expected(lab), linux_detail::RealSystemCalls(), 4),
                      std::vector<std::string>());
        },
        &whyNot))
        << whyNot;
}

TEST(PingLab, ThePingSocketServesWhenRawSocketsAreRefused) {
    SKIP_WITHOUT_LAB();
    NamespaceLab lab;
    std::string whyNot;
    ASSERT_TRUE(lab.RunInside(
        [&lab] {
            LabSystemCalls calls;
            calls.refuseRawIcmp = true;
            EXPECT_EQ(PingAllAtOnce(Expected(lab), calls, 2), std::vector<std::string>());
        },
        &whyNot))
        << whyNot;
}

}  // namespace
}  // namespace ordalis::platform
