/*
 * Checks that raw socket availability and the fallback notice follow the CAP_NET_RAW capability of
 * the calling thread, not its user id. The first test runs as root, drops the capability on a
 * short-lived thread and compares the answers given there with those of the main thread. The
 * second checks the notice text alone, so it needs no privileges.
 */
#include "platform/RawSockets.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/NamespaceLab.h"

namespace ordalis {
namespace {

// Capabilities belong to threads: the raw capset call changes only the calling thread, so a
// thread of this test can drop CAP_NET_RAW while the rest of the process keeps it.
bool DropRawSocketCapabilityOfThisThread() {
    // A pid of 0 means the calling thread. Version 3 sets are 64 bits wide, held in two 32-bit
    // elements.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
    if (::syscall(SYS_capget, &header, data) != 0) {
        return false;
    }
    // CAP_NET_RAW is 13, so the bit is 0x2000 in data[0], which covers capabilities 0 to 31;
    // data[1] goes back as it was read.
    const unsigned bit = 1U << CAP_NET_RAW;
    data[0].effective &= ~bit;
    // The effective set must stay within the permitted one, so both lose the bit together; were it
    // left permitted, the thread could raise it again.
    data[0].permitted &= ~bit;
    data[0].inheritable &= ~bit;
    return ::syscall(SYS_capset, &header, data) == 0;
}

TEST(RawSockets, AvailabilityFollowsTheCapability) {
    if (::geteuid() != 0) {
        SKIP_ROOT_TEST() << "needs root, whose threads hold CAP_NET_RAW";
    }
    EXPECT_TRUE(platform::RawSocketsAvailable()) << "root may open link-layer sockets";
    EXPECT_EQ(platform::RawSocketFallbackNotice(), "") << "no notice with the capability";

    // Both flags start at the opposite of what is expected, so a value the thread never sets fails
    // the test.
    bool dropped = false;
    bool available = true;
    std::string notice;
    std::thread([&] {
        dropped = DropRawSocketCapabilityOfThisThread();
        available = platform::RawSocketsAvailable();
        notice = platform::RawSocketFallbackNotice();
    }).join();
    ASSERT_TRUE(dropped);
    EXPECT_FALSE(available) << "without CAP_NET_RAW, even root's thread is refused";
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    EXPECT_EQ(notice, platform::RawSocketFallbackText(self));
    EXPECT_TRUE(platform::RawSocketsAvailable()) << "the other threads keep the capability";
}

TEST(RawSockets, NoticeNamesTheSlowerMethodAndTheGrantingCommand) {
    struct Case {
        const char* path;
        const char* word;
    };
    // A plain path stays bare and a space brings single quotes. A quote inside closes the string,
    // adds \' and opens it again, so it's becomes 'it'\''s'.
    const Case cases[] = {
        {"/usr/bin/ordalis", "/usr/bin/ordalis"},
        {"/home/ana/My Tools/ordalis", "'/home/ana/My Tools/ordalis'"},
        {"/tmp/it's/ordalis", "'/tmp/it'\\''s/ordalis'"},
    };
    for (const Case& row : cases) {
        EXPECT_EQ(platform::RawSocketFallbackText(row.path),
                  std::string("\n\n Note: Without root or the CAP_NET_RAW capability, MAC "
                              "addresses are found through the kernel's neighbour table, which "
                              "is slower.\n To scan faster without root, grant the capability "
                              "once: sudo setcap cap_net_raw+ep ") +
                      row.word)
            << row.path;
    }
}

}  // namespace
}  // namespace ordalis
