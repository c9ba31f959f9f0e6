/*
 * Checks how the local address, its network, the host name and the system description are worked
 * out, from fixed input up to a real kernel. Hand-built adapter lists and version records go
 * straight into the picking and describing steps, so those expectations are exact. The gathering
 * call then runs against the machine itself, where only loose checks are possible, and again
 * inside a temporary network namespace whose address and gateway are known beforehand. That last
 * part needs root, and its worker thread hands the results back through captured locals that are
 * read only after the join.
 */
#include "net/LocalHostInfo.h"

#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <thread>

#include "net/Address.h"
#include "tests/support/NamespaceLab.h"

namespace ordalis {
namespace {

using platform::AdapterRecord;

// The record is filled by position and begins with the loopback flag, while this helper takes the
// flag last so that it can default to false. A change to the order of the record's fields must be
// followed here.
AdapterRecord Adapter(const char* description, const char* address, const char* mask,
                      const char* gateway, bool loopback = false) {
    return AdapterRecord{loopback, description, address, mask, gateway};
}

TEST(PickLocalAdapter, TakesFirstAdapterThatPassesEveryTest) {
    struct Case {
        const char* what;
        std::vector<AdapterRecord> adapters;
        const char* expectedAddress;
    };
    const Case cases[] = {
        {"virtual and VPN adapters are passed over, case ignored",
         {Adapter("VMware Virtual Ethernet Adapter", "192.168.56.1", "255.255.255.0",
                  "192.168.56.254"),
          Adapter("Contoso VPN Client", "10.8.0.2", "255.255.255.0", "10.8.0.1"),
          Adapter("eth0 (e1000e)", "192.168.1.20", "255.255.255.0", "192.168.1.1")},
         "192.168.1.20"},
        {"every skip word",
         {Adapter("VirtualBox Host-Only", "192.168.57.1", "255.255.255.0", "192.168.57.2"),
          Adapter("Bluetooth PAN", "192.168.44.1", "255.255.255.0", "192.168.44.2"),
          Adapter("TAP-Windows Adapter V9", "10.9.0.2", "255.255.255.0", "10.9.0.1"),
          Adapter("wlan0", "172.16.0.9", "255.255.0.0", "172.16.0.1")},
         "172.16.0.9"},
        {"no gateway does not qualify",
         {Adapter("eth0", "192.168.1.20", "255.255.255.0", "0.0.0.0"),
          Adapter("eth1", "10.0.0.5", "255.0.0.0", "10.0.0.1")},
         "10.0.0.5"},
        {"loopback flag, loopback address, no address and no mask are passed over",
         {Adapter("lo", "127.0.0.1", "255.0.0.0", "127.0.0.2", true),
          Adapter("odd", "127.0.0.1", "255.0.0.0", "127.0.0.2"),
          Adapter("down", "0.0.0.0", "0.0.0.0", "0.0.0.0"),
          Adapter("nomask", "10.1.1.1", "0.0.0.0", "10.1.1.254"),
          Adapter("eth2", "10.1.2.3", "255.255.0.0", "10.1.0.1")},
         "10.1.2.3"},
        {"two qualifying adapters: the first in list order",
         {Adapter("eth0", "192.168.1.20", "255.255.255.0", "192.168.1.1"),
          Adapter("eth1", "10.0.0.5", "255.0.0.0", "10.0.0.1")},
         "192.168.1.20"},
        {"none qualifies", {Adapter("eth0", "192.168.1.20", "255.255.255.0", "0.0.0.0")}, ""},
    };
    for (const Case& c : cases) {
        LocalHostInfo info;
        // The result tells whether the list could be read, not whether an adapter was found: it is
        // 1 even for the case where none qualifies. Only the missing list further down gives 0.
        EXPECT_EQ(PickLocalAdapter(info, c.adapters), 1) << c.what;
        EXPECT_EQ(info.LocalHostAddress, c.expectedAddress) << c.what;
        // Without a chosen adapter the network must stay unset as well, or callers would see a
        // range that belongs to no address.
        if (*c.expectedAddress == '\0') {
            EXPECT_EQ(info.network.firstHost, 0U) << c.what;
            EXPECT_EQ(info.network.broadcastText, "") << c.what;
        }
    }
}

TEST(PickLocalAdapter, ComputesTheLocalNetworkOfTheChosenAdapter) {
    LocalHostInfo info;
    PickLocalAdapter(info, std::vector{Adapter("eth0", "10.1.2.3", "255.255.0.0", "10.1.0.1")});
    EXPECT_EQ(NumberToAddress(info.network.firstHost), "10.1.0.1");
    EXPECT_EQ(NumberToAddress(info.network.lastHost), "10.1.255.254");
    EXPECT_EQ(info.network.broadcastText, "10.1.255.255");
}

TEST(PickLocalAdapter, UnreadableListGivesZeroAndLeavesAddressEmpty) {
    LocalHostInfo info;
    EXPECT_EQ(PickLocalAdapter(info, std::nullopt), 0);
    EXPECT_EQ(info.LocalHostAddress, "");
}

TEST(DescribeWindows, NamesEveryVersionOfTheTable) {
    struct Case {
        WindowsVersion version;
        // For version 10 servers a release id, when present, outranks the build: build 20348 is
        // named 2022 with "2009" but 2016 with "21H2". Without an id the build decides.
        std::optional<std::string> releaseId;
        const char* expected;
    };
    // The server rows without a release id sit on both sides of each build limit: 14393 is still
    // 2016, 14394 to 17763 is 2019, and 17764 is already 2022. The service pack text stands
    // between two blanks, so both blanks remain when there is none.
    const Case cases[] = {
        {{10, 0, 19045, 0, 0, 0, 1}, std::nullopt, "Windows 10  (v10.0.19045)"},
        {{10, 0, 22631, 0, 0, 0, 1}, std::nullopt, "Windows 11  (v10.0.22631)"},
        {{10, 0, 17763, 0, 0, 0, 3}, "1809", "Windows Server 2019  (v10.0.17763)"},
        {{10, 0, 17134, 0, 0, 0, 3}, "1803", "Windows Server 2019  (v10.0.17134)"},
        {{10, 0, 20348, 0, 0, 0, 3}, "2009", "Windows Server 2022  (v10.0.20348)"},
        {{10, 0, 14393, 0, 0, 0, 2}, "1607", "Windows Server 2016  (v10.0.14393)"},
        {{10, 0, 20348, 0, 0, 0, 3}, "21H2", "Windows Server 2016  (v10.0.20348)"},
        {{10, 0, 20348, 0, 0, 0, 3}, std::nullopt, "Windows Server 2022  (v10.0.20348)"},
        {{10, 0, 17764, 0, 0, 0, 3}, std::nullopt, "Windows Server 2022  (v10.0.17764)"},
        {{10, 0, 17763, 0, 0, 0, 3}, std::nullopt, "Windows Server 2019  (v10.0.17763)"},
        {{10, 0, 14394, 0, 0, 0, 3}, std::nullopt, "Windows Server 2019  (v10.0.14394)"},
        {{10, 0, 14393, 0, 0, 0, 3}, std::nullopt, "Windows Server 2016  (v10.0.14393)"},
        {{6, 1, 7601, 1, 0, 0, 1}, std::nullopt, "Windows 7 SP1 (v6.1.7601)"},
        {{6, 1, 7601, 1, 0, 0, 3}, std::nullopt, "Windows Server 2008 R2 SP1 (v6.1.7601)"},
        {{6, 0, 6002, 2, 1, 0, 1}, std::nullopt, "Windows Vista SP2.1 (v6.0.6002)"},
        {{6, 0, 6001, 0, 0, 0, 3}, std::nullopt, "Windows Server 2008  (v6.0.6001)"},
        {{6, 2, 9200, 0, 0, 0, 1}, std::nullopt, "Windows 8  (v6.2.9200)"},
        {{6, 2, 9200, 0, 0, 0, 3}, std::nullopt, "Windows Server 2012  (v6.2.9200)"},
        {{6, 3, 9600, 0, 0, 0, 1}, std::nullopt, "Windows 8.1  (v6.3.9600)"},
        {{6, 3, 9600, 0, 0, 0, 3}, std::nullopt, "Windows Server 2012 R2  (v6.3.9600)"},
        {{5, 0, 2195, 4, 0, 0, 1}, std::nullopt, "Windows 2000 Workstation SP4 (v5.0.2195)"},
        {{5, 0, 2195, 4, 0, 0, 3}, std::nullopt, "Windows 2000 Server SP4 (v5.0.2195)"},
        {{5, 1, 2600, 3, 0, 0x200, 1}, std::nullopt, "Windows XP Home Edition SP3 (v5.1.2600)"},
        {{5, 1, 2600, 3, 0, 0, 1}, std::nullopt, "Windows XP Professional SP3 (v5.1.2600)"},
        {{5, 1, 2600, 3, 0, 0, 3}, std::nullopt, "Windows XP Professional SP3 (v5.1.2600)"},
        {{5, 2, 3790, 2, 0, 0, 1}, std::nullopt, "Windows XP 64-bit Edition SP2 (v5.2.3790)"},
        {{5, 2, 3790, 2, 0, 0, 3}, std::nullopt, "Windows Server 2003 SP2 (v5.2.3790)"},
        {{4, 0, 1381, 6, 0, 0, 1}, std::nullopt, "Windows SP6 (v4.0.1381)"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(DescribeWindows(c.version, c.releaseId), c.expected)
            << c.version.major << "." << c.version.minor << "." << c.version.build << " type "
            << c.version.productType;
    }
}

TEST(GatherLocalHostInfo, DescribesThisMachine) {
    LocalHostInfo info;
    EXPECT_EQ(GatherLocalHostInfo(info), 1);
    // The zeroed buffer is one byte longer than the size passed on, so the name ends in a zero
    // byte even if gethostname cuts it without writing one.
    char hostName[256] = {};
    ASSERT_EQ(gethostname(hostName, sizeof hostName - 1), 0);
    EXPECT_EQ(info.LocalHostName, hostName);
    // "NAME  (vKERNEL)": no service-pack text, so two blanks before the version.
    EXPECT_NE(info.OsDescription.find("  (v"), std::string::npos) << info.OsDescription;
    EXPECT_EQ(info.OsDescription.back(), ')');
    // A machine without a qualifying adapter is a valid place to run this, so the address is
    // checked only when there is one.
    if (!info.LocalHostAddress.empty()) {
        EXPECT_NE(AddressToNumber(info.LocalHostAddress), 0U);
        EXPECT_NE(info.LocalHostAddress, "127.0.0.1");
    }
}

// A namespace holding one veth end with a known address and default gateway; the facts are
// gathered on a thread that has entered it.
class LocalHostInNamespace : public ::testing::Test {
  protected:
    void SetUp() override {
        if (geteuid() != 0) {
            SKIP_ROOT_TEST() << "Test requires root to create a network namespace";
        }
        // The process id keeps simultaneous runs apart. The interface names built from it must
        // stay within Linux's 15 characters: a seven-digit id gives "v" + "olh" + 7 digits + "a",
        // which is 12.
        name_ = "olh" + std::to_string(getpid());
        if (!Run("ip netns add " + name_)) {
            SKIP_ROOT_TEST() << "Test requires network namespaces (ip netns add failed)";
        }
        // Set before the assertions below, because TearDown also runs after a failed SetUp and
        // must then remove the half-built namespace.
        created_ = true;
        const std::string in = "ip -n " + name_ + " ";
        ASSERT_TRUE(Run(in + "link add v" + name_ + "a type veth peer name v" + name_ + "b"));
        ASSERT_TRUE(Run(in + "link set v" + name_ + "a address 02:00:00:aa:bb:01 up"));
        // A veth end has carrier only while its peer is up too.
        ASSERT_TRUE(Run(in + "link set v" + name_ + "b up"));
        ASSERT_TRUE(Run(in + "link set lo up"));
        ASSERT_TRUE(Run(in + "addr add 10.77.5.20/22 dev v" + name_ + "a"));
        ASSERT_TRUE(Run(in + "route add default via 10.77.4.1 dev v" + name_ + "a"));
    }
    void TearDown() override {
        if (created_) {
            Run("ip netns del " + name_);
        }
    }
    static bool Run(const std::string& command) {
        return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
    }

    std::string name_;
    bool created_ = false;
};

TEST_F(LocalHostInNamespace, PicksTheVethAddressWithItsGateway) {
    LocalHostInfo info;
    int result = -1;
    bool entered = false;
    // setns moves only the calling thread, so a thread of its own enters the namespace and the
    // test runner's network stays as it was. The outcome is stored in "entered" and asserted after
    // the join, since a fatal assertion in here would leave only the lambda.
    std::thread inside([&] {
        const int fd = open(("/run/netns/" + name_).c_str(), O_RDONLY | O_CLOEXEC);
        entered = fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
        if (fd >= 0) {
            close(fd);
        }
        if (entered) {
            result = GatherLocalHostInfo(info);
        }
    });
    inside.join();
    ASSERT_TRUE(entered) << "could not enter the namespace";
    EXPECT_EQ(result, 1);
    EXPECT_EQ(info.LocalHostAddress, "10.77.5.20");
    EXPECT_EQ(NumberToAddress(info.network.firstHost), "10.77.4.1");
    EXPECT_EQ(NumberToAddress(info.network.lastHost), "10.77.7.254");
    EXPECT_EQ(info.network.broadcastText, "10.77.7.255");
}

}  // namespace
}  // namespace ordalis
