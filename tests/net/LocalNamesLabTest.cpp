// NetBIOS and mDNS names of lab hosts: nmbd, avahi-daemon and a device that answers only
// multicast, each in its own host namespace; the lookups run in the scanner's namespace.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "net/Address.h"
#include "net/HostNameLookups.h"
#include "tests/support/LabNameServers.h"
#include "tests/support/NamespaceLab.h"

namespace ordalis {
namespace {

using namespace std::chrono_literals;
using test::LabNameServers;
using test::NamespaceLab;

// Lab hosts that the servers run on (see scripts/lab.sh), and hosts that answer neither
// protocol: a lab host without servers and addresses where nobody lives.
const std::string kNetbiosHost = "10.213.0.10";
const std::string kAvahiHost = "10.213.1.20";
const std::string kMulticastOnlyHost = "10.213.2.30";
const std::string kSilentHost = "10.213.3.0";
const std::vector<std::string> kNobody = {"10.213.9.1", "10.213.9.2", "10.213.9.3", "10.213.9.4",
                                          "10.213.9.5"};

#define SKIP_WITHOUT_NAME_SERVERS()                    \
    do {                                               \
        std::string whyNotServers;                     \
        if (!LabNameServers::CanRun(&whyNotServers)) { \
            if (test::LabRequired()) {                 \
                FAIL() << whyNotServers;               \
            }                                          \
            GTEST_SKIP() << whyNotServers;             \
        }                                              \
    } while (false)

// nmbd answers node status only once it has registered its names, a few seconds after start:
// ask until it does (bounded), so that the timed lookups below measure the lookup alone.
bool WaitForNmbd() {
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    while (std::chrono::steady_clock::now() < deadline) {
        if (!LookUpLocalName(AddressToNumber(kNetbiosHost), 500ms).name.empty()) {
            return true;
        }
    }
    return false;
}

class LocalNamesLab : public ::testing::Test {
  protected:
    void SetUp() override {
        SKIP_WITHOUT_LAB();
        SKIP_WITHOUT_NAME_SERVERS();
        lab_ = std::make_unique<NamespaceLab>();
        servers_ =
            std::make_unique<LabNameServers>(*lab_, kNetbiosHost, kAvahiHost, kMulticastOnlyHost);
        bool ready = false;
        ASSERT_TRUE(lab_->RunInside([&ready] { ready = WaitForNmbd(); }));
        ASSERT_TRUE(ready) << "nmbd never answered:\n" << servers_->Output();
    }

    std::unique_ptr<NamespaceLab> lab_;
    std::unique_ptr<LabNameServers> servers_;
};

struct Expected {
    std::string address;
    std::string name;
    std::string workgroup;
    LocalNameSource source;
};

std::vector<Expected> ExpectedNames() {
    std::vector<Expected> expected = {
        {kNetbiosHost, LabNameServers::kNetbiosName, LabNameServers::kNetbiosGroup,
         LocalNameSource::kNetbios},
        {kAvahiHost, LabNameServers::kAvahiName, "", LocalNameSource::kMdns},
        {kMulticastOnlyHost, LabNameServers::kMulticastOnlyName, "", LocalNameSource::kMdns},
        {kSilentHost, "", "", LocalNameSource::kNone},
    };
    for (const std::string& address : kNobody) {
        expected.push_back({address, "", "", LocalNameSource::kNone});
    }
    return expected;
}

TEST_F(LocalNamesLab, OneLookupNamesEveryAnsweringHostAtOnceAndLeavesSilentOnesUnnamed) {
    const std::vector<Expected> expected = ExpectedNames();
    std::vector<AddressNumber> addresses;
    for (const Expected& e : expected) {
        addresses.push_back(AddressToNumber(e.address));
    }
    std::vector<HostNames> names;
    std::chrono::milliseconds took{};
    ASSERT_TRUE(lab_->RunInside([&] {
        const auto start = std::chrono::steady_clock::now();
        names = LookUpLocalNames(addresses, kLocalNameWait);
        took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
    }));
    ASSERT_EQ(names.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(names[i].address, addresses[i]) << expected[i].address;
        EXPECT_EQ(names[i].name, expected[i].name) << expected[i].address;
        EXPECT_EQ(names[i].workgroup, expected[i].workgroup) << expected[i].address;
        EXPECT_EQ(names[i].source, expected[i].source) << expected[i].address;
    }
    // Six silent addresses asked one after the other would take six waits; all at once take
    // one. The bound is wide for a loaded machine and still far below a serial wait.
    EXPECT_LT(took, 3 * kLocalNameWait) << "took " << took.count() << " ms";
    RecordProperty("lookup_milliseconds", static_cast<int>(took.count()));
}

TEST_F(LocalNamesLab, TheSingleHostFormNamesEachHostAsTheBatchDoes) {
    for (const Expected& e : ExpectedNames()) {
        HostNames host;
        ASSERT_TRUE(lab_->RunInside([&] { host = LookUpLocalName(AddressToNumber(e.address)); }));
        EXPECT_EQ(host.name, e.name) << e.address;
        EXPECT_EQ(host.workgroup, e.workgroup) << e.address;
    }
}

TEST_F(LocalNamesLab, TheMulticastOnlyDeviceIsNamedThroughTheGroupAlone) {
    // The same device asked twice at once and among duplicates: one answer on the group names
    // every copy.
    const AddressNumber device = AddressToNumber(kMulticastOnlyHost);
    std::vector<HostNames> names;
    ASSERT_TRUE(lab_->RunInside([&] { names = LookUpLocalNames({device, device}); }));
    ASSERT_EQ(names.size(), 2U);
    EXPECT_EQ(names[0].name, LabNameServers::kMulticastOnlyName);
    EXPECT_EQ(names[1].name, LabNameServers::kMulticastOnlyName);
}

TEST_F(LocalNamesLab, AHostWhosePortsRefuseBothQuestionsEndsTheWaitWithoutAName) {
    // The silent lab host runs neither service: its kernel answers both unicast questions with
    // "port unreachable", so the lookup need not wait for an answer that cannot come. The
    // wait asked for is ten minutes; returning within a fraction of it shows the early end.
    const auto wait = std::chrono::minutes(10);
    HostNames host;
    std::chrono::milliseconds took{};
    ASSERT_TRUE(lab_->RunInside([&] {
        const auto start = std::chrono::steady_clock::now();
        host = LookUpLocalName(AddressToNumber(kSilentHost), wait);
        took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
    }));
    EXPECT_TRUE(host.name.empty());
    EXPECT_EQ(host.source, LocalNameSource::kNone);
    EXPECT_LT(took, wait / 10) << "took " << took.count() << " ms";
}

TEST_F(LocalNamesLab, AStopFlagSetBeforehandEndsTheLookupWithoutNames) {
    std::atomic<int> stop{1};
    HostNames host;
    ASSERT_TRUE(lab_->RunInside([&] {
        host = LookUpLocalName(AddressToNumber(kNetbiosHost), std::chrono::minutes(10), &stop);
    }));
    EXPECT_TRUE(host.name.empty());
}

// nmbd 4.17's node status answer (LABDESK in LABGROUP); its first two bytes take the id.
std::vector<std::uint8_t> NmbdAnswer(const std::uint8_t* id) {
    const std::string hex =
        "12348400000000010000000020434b41414141414141414141414141414141414141414141414141414141"
        "41410000210001000000000089054c41424445534b20202020202020200004004c41424445534b202020"
        "20202020200304004c41424445534b20202020202020202004004c414247524f55502020202020202000"
        "84004c414247524f5550202020202020201e84000000000000000000000000000000000000000000000000"
        "0000000000000000000000000000000000000000000000";
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    bytes[0] = id[0];
    bytes[1] = id[1];
    return bytes;
}

// The wait is short, so a lost packet must not cost the name: a NetBIOS responder on the
// scanner's own address that drops the first request and answers the next is named within
// the wait, through the resend. (Its mDNS port refuses the questions.)
TEST(LocalNamesResend, AHostWhoseFirstAnswerIsLostIsNamedThroughTheResend) {
    SKIP_WITHOUT_LAB();
    NamespaceLab lab;
    HostNames host;
    int requests = 0;
    ASSERT_TRUE(lab.RunInside([&] {
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(fd, 0);
        sockaddr_in own{};
        own.sin_family = AF_INET;
        own.sin_port = htons(137);
        ASSERT_EQ(inet_pton(AF_INET, lab.ScannerAddress().c_str(), &own.sin_addr), 1);
        ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&own), sizeof own), 0);
        std::atomic<bool> done{false};
        std::thread responder([&] {
            while (!done) {
                pollfd wait{fd, POLLIN, 0};
                if (poll(&wait, 1, 20) != 1) {
                    continue;
                }
                std::uint8_t request[512];
                sockaddr_in from{};
                socklen_t fromLength = sizeof from;
                const ssize_t size = recvfrom(fd, request, sizeof request, 0,
                                              reinterpret_cast<sockaddr*>(&from), &fromLength);
                if (size < 2 || ++requests == 1) {
                    continue;  // the first request is lost
                }
                const std::vector<std::uint8_t> answer = NmbdAnswer(request);
                sendto(fd, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from),
                       fromLength);
            }
        });
        host = LookUpLocalName(AddressToNumber(lab.ScannerAddress()));
        done = true;
        responder.join();
        close(fd);
    }));
    EXPECT_EQ(requests, 2) << "asked once, and once more after half the wait";
    EXPECT_EQ(host.name, "LABDESK");
    EXPECT_EQ(host.workgroup, "LABGROUP");
    EXPECT_EQ(host.source, LocalNameSource::kNetbios);
}

}  // namespace
}  // namespace ordalis
