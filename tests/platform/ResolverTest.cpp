/*
 * Tests forward and reverse lookups, first against the machine's own hosts file and then in a
 * child process with a private network, hosts file and resolver settings. The child makes no test
 * assertions: its checks return text, which travels through a pipe to the parent and becomes a
 * failure or a skip there. Outputs are filled with a marker before most calls, so that a value
 * left alone can be told from one that was written.
 */
#include "platform/Resolver.h"

#include <gtest/gtest.h>
#include <resolv.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <functional>
#include <string>

#include "tests/support/NamespaceLab.h"
#include "tests/support/TempFolder.h"

namespace ordalis::platform {
namespace {

constexpr std::uint32_t kLoopback = 0x7F000001U;
constexpr std::uint32_t kUntouched = 0xDEADBEEFU;

TEST(ForwardLookup, GivesTheAddressOfANameInTheHostsFile) {
    std::uint32_t address = kUntouched;
    ASSERT_TRUE(ForwardLookup("localhost", address));
    EXPECT_EQ(address, kLoopback);
}

TEST(ForwardLookup, RefusesANameWithAZeroByteWithoutLookingUpItsFirstPart) {
    std::uint32_t address = kUntouched;
    // The length is given because a view made from the pointer alone would end at the zero byte: 9
    // characters, the zero and 8 more make 18. A C lookup function would see just "localhost" and
    // succeed.
    EXPECT_FALSE(ForwardLookup(std::string_view("localhost\0.example", 18), address));
    EXPECT_EQ(address, kUntouched);
}

TEST(ReverseLookup, GivesTheNameOfAnAddressInTheHostsFile) {
    std::string name = "previous";
    EXPECT_TRUE(ReverseLookup("127.0.0.1", name, nullptr));
    EXPECT_EQ(name, "localhost");

    // A flag that is zero must behave like no flag at all.
    const std::atomic<int> running{0};
    name = "previous";
    EXPECT_TRUE(ReverseLookup("127.0.0.1", name, &running));
    EXPECT_EQ(name, "localhost");
}

TEST(ReverseLookup, DoesNothingButEmptyTheNameWhenTheScanIsStopping) {
    const std::atomic<int> stopping{1};
    std::string name = "previous";
    EXPECT_FALSE(ReverseLookup("127.0.0.1", name, &stopping));
    // Empty, not "Unknown", so a lookup that was stopped differs from one that found nothing.
    EXPECT_EQ(name, "");
}

TEST(ReverseLookup, SaysUnknownForTextThatIsNoAddress) {
    std::string name;
    // Three parts are refused, although the classic inet_aton would read them as 127.0.0.0.
    EXPECT_FALSE(ReverseLookup("127.0.0", name, nullptr));
    EXPECT_EQ(name, "Unknown");
}

// Runs checks in a child process with its own network (only a loopback that is down) and its
// own hosts and resolv.conf files, so that a missing name fails at once instead of waiting on
// the machine's DNS server. The checks return their failures as text.
struct IsolatedRun {
    // A reason here means the checks did not run and the test is skipped; both strings empty means
    // they ran and passed.
    std::string skipReason;
    std::string failures;
};

IsolatedRun RunWithPrivateResolver(const std::string& hostsContent,
                                   const std::function<std::string()>& checks) {
    if (geteuid() != 0) {
        return {"needs root for a private network and mount namespace", ""};
    }
    const test::TempFolder folder;
    const std::string hosts = folder.Write("hosts", hostsContent);
    const std::string resolvConf = folder.Write("resolv.conf", "nameserver 127.0.0.1\n");
    std::array<int, 2> pipeEnds{};
    if (pipe(pipeEnds.data()) != 0) {
        return {"", std::string("pipe: ") + std::strerror(errno)};
    }
    constexpr int kCannotIsolate = 77;
    const pid_t child = fork();
    if (child == 0) {
        close(pipeEnds[0]);
        // The calls stop at the first failure, so errno belongs to that one. Propagation is made
        // private before the bind mounts, which could otherwise cover the real files outside the
        // child too.
        if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount(hosts.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0 ||
            mount(resolvConf.c_str(), "/etc/resolv.conf", nullptr, MS_BIND, nullptr) != 0) {
            const std::string reason = std::string("cannot isolate: ") + std::strerror(errno);
            (void)!write(pipeEnds[1], reason.data(), reason.size());
            // This exit code tells the parent that the text in the pipe is a reason to skip, not a
            // list of failures.
            _exit(kCannotIsolate);
        }
        // The resolver settings may have been read before the fork.
        res_init();
        const std::string failures = checks();
        (void)!write(pipeEnds[1], failures.data(), failures.size());
        _exit(0);
    }
    // While the parent holds a write end, read would never report the end of the data.
    close(pipeEnds[1]);
    std::string output;
    std::array<char, 4096> buffer{};
    ssize_t got = 0;
    // The pipe is drained before waitpid; a child with more text than the pipe holds would
    // otherwise block in write while the parent waits for it.
    while ((got = read(pipeEnds[0], buffer.data(), buffer.size())) > 0) {
        output.append(buffer.data(), static_cast<std::size_t>(got));
    }
    close(pipeEnds[0]);
    int status = 0;
    // A failed fork also ends here: with no child the pipe is at its end at once, and the negative
    // pid is caught first.
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return {"", "the isolated child did not finish normally"};
    }
    if (WEXITSTATUS(status) == kCannotIsolate) {
        return {output, ""};
    }
    return {"", output};
}

TEST(Resolver, AnswersFromTheHostsFileAndFailsCleanlyForUnknownNamesAndAddresses) {
    const IsolatedRun run = RunWithPrivateResolver(
        "127.0.0.1 localhost\n198.51.100.7 lab-printer.test lab-printer\n", [] {
            std::string failures;
            std::uint32_t address = kUntouched;
            // 198, 51, 100 and 7 are C6, 33, 64 and 07 in hexadecimal.
            if (!ForwardLookup("lab-printer.test", address) || address != 0xC6336407U) {
                failures += "lab-printer.test did not give 198.51.100.7\n";
            }
            address = kUntouched;
            if (ForwardLookup("no-such-host.invalid", address) || address != kUntouched) {
                failures += "an unknown name resolved or changed the output\n";
            }
            std::string name;
            // The first name on the hosts line is the one returned; lab-printer after it is an
            // alias.
            if (!ReverseLookup("198.51.100.7", name, nullptr) || name != "lab-printer.test") {
                failures += "198.51.100.7 gave '" + name + "'\n";
            }
            name = "previous";
            if (ReverseLookup("192.0.2.1", name, nullptr) || name != "Unknown") {
                failures += "an address without a name gave '" + name + "'\n";
            }
            return failures;
        });
    if (!run.skipReason.empty()) {
        SKIP_ROOT_TEST() << run.skipReason;
    }
    EXPECT_EQ(run.failures, "");
}

}  // namespace
}  // namespace ordalis::platform
