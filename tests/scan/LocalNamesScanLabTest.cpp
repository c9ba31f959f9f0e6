// A real command-line scan of the namespace lab names hosts that only name themselves: nmbd
// (NetBIOS, with a workgroup), avahi-daemon and a device that answers only multicast mDNS,
// each on a lab host that the lab's DNS does not name.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "net/Address.h"
#include "net/HostNameLookups.h"
#include "tests/support/LabNameServers.h"
#include "tests/support/NamespaceLab.h"
#include "tests/support/TempFolder.h"

namespace ordalis {
namespace {

using namespace std::chrono_literals;
using test::LabNameServers;
using test::NamespaceLab;

// Extra lab hosts without a name in the lab's DNS (see scripts/lab.sh: odd extra hosts have
// none): the servers run on three of them, the fourth answers neither protocol.
const std::string kNetbiosHost = "10.213.2.100";
const std::string kAvahiHost = "10.213.4.100";
const std::string kMulticastOnlyHost = "10.213.6.100";
const std::string kSilentHost = "10.213.2.101";
// A host that DNS names: its own name never replaces that one.
const std::string kDnsNamedHost = "10.213.2.30";
const std::string kDnsName = "printer.lab";
constexpr int kExtraHosts = 16;
const std::string kRange = "10.213.2.1-10.213.6.254";

class LocalNamesScanLab : public ::testing::Test {
  protected:
    void SetUp() override {
        SKIP_WITHOUT_LAB();
        std::string whyNot;
        if (!LabNameServers::CanRun(&whyNot)) {
            if (test::LabRequired()) {
                FAIL() << whyNot;
            }
            GTEST_SKIP() << whyNot;
        }
        lab_ = std::make_unique<NamespaceLab>(std::string(), kExtraHosts);
        servers_ =
            std::make_unique<LabNameServers>(*lab_, kNetbiosHost, kAvahiHost, kMulticastOnlyHost);
        // nmbd answers node status only once its names are registered, seconds after start.
        bool ready = false;
        ASSERT_TRUE(lab_->RunInside([&ready] {
            const auto deadline = std::chrono::steady_clock::now() + 30s;
            while (!ready && std::chrono::steady_clock::now() < deadline) {
                ready = !LookUpLocalName(AddressToNumber(kNetbiosHost), 500ms).name.empty();
            }
        }));
        ASSERT_TRUE(ready) << "nmbd never answered:\n" << servers_->Output();
    }

    // Runs the binary on the range into a CSV report; the report's rows by address.
    std::map<std::string, std::string> Scan(const std::string& report,
                                            const std::vector<std::string>& env,
                                            std::string* output) {
        std::vector<std::string> environment = {"ORDALIS_HOME=" + home_.Path().string(),
                                                "NO_COLOR=1"};
        environment.insert(environment.end(), env.begin(), env.end());
        const int status =
            lab_->RunInScanner({ORDALIS_BINARY, "-o", report, "-h", kRange}, output, environment);
        EXPECT_EQ(status, 0) << *output;
        std::map<std::string, std::string> rows;
        std::istringstream in(test::ReadFile(report));
        for (std::string line; std::getline(in, line);) {
            rows[line.substr(0, line.find(','))] = line;
        }
        return rows;
    }

    // The stored host name and workgroup by address, from the scan database the output names.
    static std::map<std::string, std::pair<std::string, std::string>> Stored(
        const std::string& output) {
        const std::string marker = "\n Scan Database File: ";
        const std::size_t at = output.find(marker);
        std::map<std::string, std::pair<std::string, std::string>> hosts;
        if (at == std::string::npos) {
            ADD_FAILURE() << "no scan database in the output:\n" << output;
            return hosts;
        }
        const std::size_t start = at + marker.size();
        const std::string path = output.substr(start, output.find(' ', start) - start);
        sqlite3* db = nullptr;
        sqlite3_stmt* rows = nullptr;
        if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(db,
                               "SELECT HostAddress, HostName, ifnull(Workgroup, '') FROM ScanData",
                               -1, &rows, nullptr) == SQLITE_OK) {
            while (sqlite3_step(rows) == SQLITE_ROW) {
                auto text = [rows](int column) {
                    const unsigned char* value = sqlite3_column_text(rows, column);
                    return std::string(value != nullptr ? reinterpret_cast<const char*>(value)
                                                        : "");
                };
                hosts[text(0)] = {text(1), text(2)};
            }
        } else {
            ADD_FAILURE() << "cannot read " << path;
        }
        sqlite3_finalize(rows);
        sqlite3_close(db);
        return hosts;
    }

    // The CSV line's host name field.
    static std::string NameIn(const std::string& line) {
        const std::size_t first = line.find(',');
        return line.substr(first + 1, line.find(',', first + 1) - first - 1);
    }

    test::TempFolder home_;
    std::unique_ptr<NamespaceLab> lab_;
    std::unique_ptr<LabNameServers> servers_;
};

TEST_F(LocalNamesScanLab, HostsWithoutDnsNamesAreNamedByThemselvesInTheReportAndStore) {
    struct Expected {
        std::string address, name, workgroup, why;
    };
    const std::vector<Expected> expected = {
        {kNetbiosHost, LabNameServers::kNetbiosName, LabNameServers::kNetbiosGroup, "nmbd"},
        {kAvahiHost, LabNameServers::kAvahiName, "", "avahi-daemon"},
        {kMulticastOnlyHost, LabNameServers::kMulticastOnlyName, "", "multicast-only device"},
        {kSilentHost, "Unknown", "", "answers neither"},
        {kDnsNamedHost, kDnsName, "", "named by DNS"},
    };
    std::string output;
    const auto start = std::chrono::steady_clock::now();
    const auto rows = Scan(home_.File("named.csv"), {}, &output);
    const auto named = std::chrono::steady_clock::now() - start;
    const auto stored = Stored(output);
    for (const Expected& e : expected) {
        ASSERT_EQ(rows.count(e.address), 1U) << e.why << "\n" << output;
        EXPECT_EQ(NameIn(rows.at(e.address)), e.name) << e.why << ": " << rows.at(e.address);
        ASSERT_EQ(stored.count(e.address), 1U) << e.why;
        EXPECT_EQ(stored.at(e.address).first, e.name) << e.why;
        EXPECT_EQ(stored.at(e.address).second, e.workgroup) << e.why;
    }

    // Without the lookups (the benchmark's switch) the same hosts stay "Unknown".
    const auto before = std::chrono::steady_clock::now();
    const auto plain = Scan(home_.File("plain.csv"), {"ORDALIS_NO_LOCAL_NAMES=1"}, &output);
    const auto unnamed = std::chrono::steady_clock::now() - before;
    const auto plainStored = Stored(output);
    for (const std::string& address : {kNetbiosHost, kAvahiHost, kMulticastOnlyHost}) {
        ASSERT_EQ(plain.count(address), 1U) << address;
        EXPECT_EQ(NameIn(plain.at(address)), "Unknown") << address;
        EXPECT_EQ(plainStored.at(address).second, "") << address;
    }
    RecordProperty(
        "scan_ms_with_local_names",
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(named).count()));
    RecordProperty(
        "scan_ms_without_local_names",
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(unnamed).count()));
}

}  // namespace
}  // namespace ordalis
