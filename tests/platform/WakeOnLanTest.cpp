// The Wake-on-LAN magic packet: its text and bytes, and real sends, including one across a
// namespace lab to listeners on its hosts.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "net/LocalHostInfo.h"
#include "platform/WakeOnLan.h"
#include "tests/support/NamespaceLab.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempFolder.h"

namespace ordalis::platform {
namespace {

using ordalis::test::NamespaceLab;
using Outcome = WakeOnLanResult::Outcome;

// The leading zero byte lets the parser cases below write the first number as either 00 or 0 and
// still expect these same bytes.
constexpr MacBytes kPrinterMac = {0x00, 0x1B, 0xA9, 0x12, 0x34, 0x56};

// Two lower-case digits for each byte, high half first: 0x1B gives 1 and then b. This has to match
// what Python's hex() prints, because the lab test compares the two texts directly.
std::string Hex(const MagicPacket& packet) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (const std::uint8_t byte : packet) {
        text += digits[byte >> 4];
        text += digits[byte & 15];
    }
    return text;
}

TEST(ParseMacText, ReadsSixColonSeparatedHexNumbersAsTheCScannerDoes) {
    struct Case {
        const char* text;
        bool valid;
        MacBytes expected;
        const char* why;
    };
    // The cases follow scanf rules with at most two digits for each number. In 34:567 the sixth
    // number takes 56 and the 7 is left over, which is fine at the end. In 001:B the first number
    // takes 00 and then finds a 1 where a colon must stand. White space is skipped before a number
    // but not before a colon.
    const Case cases[] = {
        {"00:1b:a9:12:34:56", true, kPrinterMac, "lower case"},
        {"00:1B:A9:12:34:56", true, kPrinterMac, "upper case"},
        {"0:1b:a9:12:34:56", true, kPrinterMac, "a single digit"},
        {"0:1b:A9:12:34:56 and more", true, kPrinterMac, "text after the sixth number"},
        {"00:1b:a9:12:34:567", true, kPrinterMac, "a third digit is text after the end"},
        {" 00: 1b:\ta9:12:34:56", true, kPrinterMac, "white space before a number"},
        {"ff:FF:fF:00:00:01", true, {0xFF, 0xFF, 0xFF, 0, 0, 1}, "mixed case"},
        {"00-1B-A9-12-34-56", false, {}, "dashes"},
        {"001B.A912.3456", false, {}, "dotted groups"},
        {"00:1B:A9:12:34", false, {}, "five numbers"},
        {"00:1B:A9:12:34:", false, {}, "the sixth number missing"},
        {"00 :1B:A9:12:34:56", false, {}, "white space before a colon"},
        {"00:1B:A9:12:34:G6", false, {}, "not a hex digit"},
        {"001:B:A9:12:34:56", false, {}, "three digits in a number"},
        {"", false, {}, "empty"},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so bytes parsed from an earlier row cannot make a later one pass.
        MacBytes mac{};
        EXPECT_EQ(ParseMacText(c.text, mac), c.valid) << c.why;
        if (c.valid) {
            EXPECT_EQ(mac, c.expected) << c.why;
        }
    }
}

TEST(BuildMagicPacket, IsSixFfBytesAndTheMacSixteenTimes) {
    const MagicPacket packet = BuildMagicPacket(kPrinterMac);
    // 6 bytes of 0xFF and 16 copies of a 6-byte address: 6 + 96 = 102.
    ASSERT_EQ(packet.size(), 102U);
    for (std::size_t i = 0; i < 6; ++i) {
        EXPECT_EQ(packet[i], 0xFF) << i;
    }
    for (std::size_t repeat = 0; repeat < 16; ++repeat) {
        for (std::size_t i = 0; i < 6; ++i) {
            // The copies start after the six leading bytes. For repeat 1 and i 2 the index is 6 +
            // 6 + 2 = 14, which must hold 0xA9.
            EXPECT_EQ(packet[6 + repeat * 6 + i], kPrinterMac[i]) << repeat << "/" << i;
        }
    }
}

TEST(SendMagicPacket, SendsAllBytesOnLoopbackAndRefusesAnAddressThatIsNone) {
    // UDP needs no listener for this: a successful send only means that the system took the
    // datagram.
    const WakeOnLanResult sent = SendMagicPacket(kPrinterMac, "127.0.0.1");
    EXPECT_EQ(sent.outcome, Outcome::kSent);
    EXPECT_EQ(sent.bytesSent, 102U);
    EXPECT_EQ(sent.error, 0);

    // Only four complete numbers count as an address. The three-part form is one that inet_aton
    // would accept, a host name is not looked up, and 256 exceeds a byte. All of them are reported
    // as a failed send with EINVAL, not as a socket failure.
    for (const char* bad : {"", "255.255.255", "printer01", "10.0.0.256"}) {
        const WakeOnLanResult refused = SendMagicPacket(kPrinterMac, bad);
        EXPECT_EQ(refused.outcome, Outcome::kSendFailed) << bad;
        EXPECT_EQ(refused.error, EINVAL) << bad;
        EXPECT_EQ(refused.bytesSent, 0U) << bad;
    }
}

// Lowers the limit of open descriptors to the ones open now, and puts it back.
class NoMoreDescriptors {
  public:
    NoMoreDescriptors() {
        getrlimit(RLIMIT_NOFILE, &saved_);
        // dup returns the lowest free number, and the limit is one more than the highest number
        // allowed. If 0 to 5 are open, dup gives 6, and a limit of 6 leaves no number for a new
        // descriptor.
        const int lowestFree = dup(STDIN_FILENO);
        if (lowestFree >= 0) {
            close(lowestFree);
            rlimit lowered = saved_;
            // Only the soft limit changes. The hard limit stays, so the destructor can raise the
            // soft one again without privileges.
            lowered.rlim_cur = static_cast<rlim_t>(lowestFree);
            applied_ = setrlimit(RLIMIT_NOFILE, &lowered) == 0;
        }
    }
    ~NoMoreDescriptors() { setrlimit(RLIMIT_NOFILE, &saved_); }
    // A copy would put the limit back when it is destroyed, while the original still counts on the
    // lowered one.
    NoMoreDescriptors(const NoMoreDescriptors&) = delete;
    NoMoreDescriptors& operator=(const NoMoreDescriptors&) = delete;

    bool Applied() const { return applied_; }

  private:
    rlimit saved_{};
    bool applied_ = false;
};

TEST(SendMagicPacket, ReportsASocketThatCannotBeOpened) {
    // Declared outside the block so that the limit, which holds for the whole process, is back
    // before the results are checked.
    WakeOnLanResult result;
    {
        const NoMoreDescriptors limit;
        ASSERT_TRUE(limit.Applied());
        result = SendMagicPacket(kPrinterMac, "127.0.0.1");
    }
    EXPECT_EQ(result.outcome, Outcome::kSocketFailed);
    EXPECT_EQ(result.error, EMFILE);
}

TEST(SendMagicPacket, ReportsTheSendErrorOfANetworkWithoutARoute) {
    SKIP_WITHOUT_LAB();
    WakeOnLanResult result;
    int unshareError = 0;
    // A network namespace of this thread alone, with nothing but a loopback that is down.
    std::thread isolated([&] {
        // unshare moves only the calling thread to the new namespace, so the rest of the test
        // program keeps its network. errno belongs to the thread as well and has to be copied
        // before the thread ends.
        if (unshare(CLONE_NEWNET) != 0) {
            unshareError = errno;
            return;
        }
        result = SendMagicPacket(kPrinterMac, "10.1.2.255");
    });
    isolated.join();
    // Checked first, because after a failed unshare nothing was sent and result holds only its
    // initial values.
    ASSERT_EQ(unshareError, 0);
    EXPECT_EQ(result.outcome, Outcome::kSendFailed);
    EXPECT_EQ(result.error, ENETUNREACH);
}

// A listener on UDP port 9 of a lab host that reports the first datagram: its bytes in hex,
// the sender's address and port. It creates the ready file once it listens.
constexpr char kListener[] =
    "import socket, sys\n"
    "s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)\n"
    "s.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)\n"
    "s.bind(('0.0.0.0', 9))\n"
    "s.settimeout(30)\n"
    "open(sys.argv[1], 'w').close()\n"
    "data, sender = s.recvfrom(4096)\n"
    "print(data.hex(), sender[0])\n";

TEST(WakeOnLanLab, HostsOfTheLocalNetworkReceiveExactlyTheMagicPacket) {
    SKIP_WITHOUT_LAB();
    NamespaceLab lab;
    const test::TempFolder folder;
    // Two hosts in different /24s of the lab's /20: the directed broadcast reaches both.
    const std::vector<std::size_t> listeners = {2, 10};
    std::vector<std::string> namespaces;
    for (const std::size_t host : listeners) {
        // Host indexes count from 0 and namespace names from 1: index 2 is the namespace ending in
        // -h3, index 10 the one ending in -h11. The address lookup below confirms the match.
        namespaces.push_back(lab.Name() + "-h" + std::to_string(host + 1));
        const test::ProgramResult address =
            test::RunProgram({"ip", "-n", namespaces.back(), "-4", "-o", "addr", "show", "eth0"});
        ASSERT_NE(address.output.find(" " + lab.Hosts()[host].address + "/"), std::string::npos)
            << namespaces.back() << ": " << address.output;
    }
    // Sized before the threads start and not resized afterwards. Each thread writes only its own
    // element, so no lock is needed, and the results are read after the joins.
    std::vector<test::ProgramResult> heard(listeners.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < listeners.size(); ++i) {
        threads.emplace_back([&heard, i, hostNamespace = namespaces[i],
                              ready = folder.File("ready" + std::to_string(i))] {
            heard[i] = test::RunProgram(
                {"ip", "netns", "exec", hostNamespace, "python3", "-c", kListener, ready}, {}, 60);
        });
    }
    // A datagram that arrives before the listener is bound is lost and not sent again, so the
    // packet must wait for every ready file or the deadline.
    for (std::size_t i = 0; i < listeners.size(); ++i) {
        const std::string ready = folder.File("ready" + std::to_string(i));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!std::filesystem::exists(ready) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // Not an ASSERT: returning here would destroy threads that are still joinable, which ends
        // the whole program.
        EXPECT_TRUE(std::filesystem::exists(ready)) << "listener " << i << " never listened";
    }

    const MacBytes mac = {0x0A, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
    std::string broadcast;
    WakeOnLanResult result;
    std::string whyNot;
    const bool entered = lab.RunInside(
        [&] {
            // The window's broadcast address, found as at start-up.
            LocalHostInfo info;
            // Runs inside the lab, so it finds the network of the lab and not that of the machine
            // running the test.
            GatherLocalHostInfo(info);
            broadcast = info.network.broadcastText;
            result = SendMagicPacket(mac, broadcast);
        },
        &whyNot);
    // Joined before the first ASSERT that follows, whether or not the lab was entered. Without a
    // packet the listeners end through their own 30-second timeout.
    for (std::thread& thread : threads) {
        thread.join();
    }
    ASSERT_TRUE(entered) << whyNot;
    EXPECT_EQ(broadcast, lab.Broadcast());
    EXPECT_EQ(result.outcome, Outcome::kSent);
    EXPECT_EQ(result.bytesSent, 102U);
    for (std::size_t i = 0; i < listeners.size(); ++i) {
        EXPECT_EQ(heard[i].exitCode, 0) << heard[i].errors;
        // 204 hex digits, a space and the sender's address. The listener's buffer is far larger
        // than 102 bytes, so surplus bytes in the datagram would show up here too.
        EXPECT_EQ(heard[i].output, Hex(BuildMagicPacket(mac)) + " " + lab.ScannerAddress() + "\n")
            << "listener on " << lab.Hosts()[listeners[i]].address;
    }
}

}  // namespace
}  // namespace ordalis::platform
