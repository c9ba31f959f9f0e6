// A scan run by an ordinary user whose process limit (RLIMIT_NPROC) refuses some of its worker
// threads: it says how many could not start, still probes every address with the others, and
// ends with the status of a slowed run instead of success.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/app/ReportChecks.h"
#include "tests/support/NamespaceLab.h"
#include "tests/support/TempFolder.h"

namespace ordalis {
namespace {

using test::NamespaceLab;

constexpr int kThreadCount = 16;

class RefusedThreadsLab : public ::testing::Test {
  protected:
    void SetUp() override {
        SKIP_WITHOUT_LAB();
        if (geteuid() != 0) {
            SKIP_ROOT_TEST() << "running as another user needs root";
        }
        lab_ = std::make_unique<NamespaceLab>();
        base_ = lab_->ScannerAddress().substr(0, lab_->ScannerAddress().rfind('.') + 1);
        // A user of its own, so that no other process counts against its limit.
        uid_ = std::to_string(61000 + getpid() % 3000);
        for (const test::TempFolder* folder : {&home_, &reports_}) {
            ASSERT_EQ(chown(folder->Path().c_str(), static_cast<uid_t>(std::stoi(uid_)),
                            static_cast<gid_t>(std::stoi(uid_))),
                      0);
        }
    }

    // The binary as that user, its processes and threads limited to nproc.
    int Scan(int nproc, const std::vector<std::string>& args, std::string* output) {
        std::vector<std::string> argv = {"prlimit",         "--nproc=" + std::to_string(nproc),
                                         "setpriv",         "--reuid=" + uid_,
                                         "--regid=" + uid_, "--clear-groups",
                                         ORDALIS_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        return lab_->RunInScanner(argv, output,
                                  {"ORDALIS_HOME=" + home_.Path().string(), "NO_COLOR=1"});
    }

    std::set<std::string> HostsInRange() const {
        std::set<std::string> hosts = {lab_->ScannerAddress()};
        for (const auto& host : lab_->Hosts()) {
            if (host.address.rfind(base_, 0) == 0) {
                const int last = std::stoi(host.address.substr(base_.size()));
                if (last >= 1 && last <= 20) {
                    hosts.insert(host.address);
                }
            }
        }
        return hosts;
    }

    test::TempFolder home_;
    test::TempFolder reports_;
    std::unique_ptr<NamespaceLab> lab_;
    std::string base_;
    std::string uid_;
};

TEST_F(RefusedThreadsLab, ALimitThatRefusesWorkerThreadsIsToldAndEveryAddressIsStillProbed) {
    std::string output;
    // A refused first run makes the settings file, then the scan asks for its threads.
    Scan(64, {"-o", reports_.File("x.html"), "-h", "10.0.0"}, &output);
    const std::string settings = home_.File("settings_ordalis.db");
    ASSERT_TRUE(std::filesystem::exists(settings)) << output;
    ASSERT_TRUE(test::StoreSetting(settings, "ThreadCount", kThreadCount));
    const std::string range = base_ + "1-" + base_ + "20";

    // Unlimited, the run succeeds: the limit below is what changes it.
    const std::string whole = reports_.File("whole.csv");
    ASSERT_EQ(Scan(4096, {"-o", whole, "-h", range}, &output), 0) << output;
    EXPECT_EQ(output.find("could not be started"), std::string::npos) << output;
    EXPECT_EQ(test::CsvAddresses(test::ReadFile(whole)), HostsInRange());

    // The threads the run needs besides its workers are not known to the test: the limit is
    // lowered until workers are refused while some still start.
    bool slowed = false;
    for (int nproc = 16; nproc >= 4 && !slowed; --nproc) {
        SCOPED_TRACE(nproc);
        for (const std::string& database : test::ScanDatabases(home_.Path())) {
            std::filesystem::remove(database);
        }
        const std::string report = reports_.File("limited.csv");
        const int status = Scan(nproc, {"-o", report, "-h", range}, &output);
        if (output.find("scan threads could not be started") == std::string::npos) {
            continue;  // no worker refused yet, or none at all started
        }
        slowed = true;
        EXPECT_EQ(status, 3) << "a slowed run is no success, and no failure: " << output;
        EXPECT_NE(output.find("\n Scan slowed: "), std::string::npos) << output;
        EXPECT_NE(output.find(" of 16 scan threads could not start"), std::string::npos) << output;
        EXPECT_NE(output.find("\n\n Finished scanning 20 hosts."), std::string::npos) << output;
        EXPECT_EQ(test::CsvAddresses(test::ReadFile(report)), HostsInRange())
            << "every address was probed by the threads that started";
        const std::vector<std::string> databases = test::ScanDatabases(home_.Path());
        ASSERT_EQ(databases.size(), 1U);
        EXPECT_EQ(test::QueryValue(databases[0],
                                   "SELECT Outcome || ' ' || ProbedAddresses || ' ' "
                                   "|| TargetAddresses FROM ScanOutcome"),
                  "complete 20 20");
    }
    EXPECT_TRUE(slowed) << "no limit refused some worker threads but not all: " << output;
}

}  // namespace
}  // namespace ordalis
