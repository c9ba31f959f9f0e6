#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/Text.h"
#include "tests/app/HeldNameServer.h"
#include "tests/app/ReportChecks.h"
#include "tests/app/RunningProgram.h"
#include "tests/support/NamespaceLab.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempFolder.h"

namespace ordalis {
namespace {

using std::chrono::seconds;
using test::NamespaceLab;
using test::RunningProgram;

constexpr char kPrevious[] = "IP Address,Host Name,MAC Address,Manufacturer\n10.9.9.9,old,,\"\"\n";

// Command-line scans of the namespace lab that the test interrupts, or whose console goes
// away, while they run.
class Interrupt : public ::testing::Test {
  protected:
    void SetUp() override {
        SKIP_WITHOUT_LAB();
        lab_ = std::make_unique<NamespaceLab>();
        base_ = lab_->ScannerAddress().substr(0, lab_->ScannerAddress().rfind('.') + 1);
        // A refused first run makes the settings file.
        test::RunProgram({ORDALIS_BINARY, "-o", reports_.File("x.html"), "-h", "10.0.0"},
                         {"ORDALIS_HOME=" + home_.Path().string()});
        ASSERT_TRUE(std::filesystem::exists(SettingsFile()));
    }

    std::string SettingsFile() const { return home_.File("settings_ordalis.db"); }

    // One worker, which takes the addresses in order: the first, the scanner's own address,
    // is found at once and then stays in its name lookup, held by the name server.
    void OneWorker() { ASSERT_TRUE(test::StoreSetting(SettingsFile(), "ThreadCount", 1)); }

    std::unique_ptr<test::HeldNameServer> HoldTheScannersName() {
        auto server = std::make_unique<test::HeldNameServer>(*lab_, lab_->ScannerAddress());
        std::string whyNot;
        EXPECT_TRUE(server->Started(&whyNot)) << whyNot;
        return server;
    }

    std::unique_ptr<RunningProgram> Start(const std::vector<std::string>& args,
                                          RunningProgram::Console console,
                                          std::vector<std::string> env = {"NO_COLOR=1"}) {
        std::vector<std::string> argv = {"ip", "netns", "exec", lab_->ScannerNamespace(),
                                         ORDALIS_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        env.push_back("ORDALIS_HOME=" + home_.Path().string());
        return std::make_unique<RunningProgram>(argv, env, console);
    }

    std::string Range() const { return base_ + "1-" + base_ + "20"; }
    std::string Announced(int last) const {
        return "\n Scanning the host " + base_ + std::to_string(last);
    }

    // The lab's hosts in the range, the scanner's own address among them.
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
    std::string base_;  // the scanner's /24, up to its last dot
};

TEST_F(Interrupt, AStopSignalEndsTheScanWithTheReportOfTheHostsFoundSoFar) {
    OneWorker();
    const struct {
        int signal;
        int exitCode;
        const char* message;
    } cases[] = {
        {SIGINT, 130, "Ctrl+C"},
        {SIGTERM, 143, "a termination request"},
    };
    for (const auto& c : cases) {
        const std::string report = reports_.Write("report.csv", kPrevious);
        for (const std::string& database : test::ScanDatabases(home_.Path())) {
            std::filesystem::remove(database);
        }
        const auto nameServer = HoldTheScannersName();
        // The held lookup ends after three seconds: the stop has long been asked for by then.
        const auto run = Start({"-o", report, "-h", Range()}, RunningProgram::Console::kPipe,
                               {"NO_COLOR=1", "RES_OPTIONS=timeout:3 attempts:1"});
        ASSERT_TRUE(run->Started()) << run->Output();
        ASSERT_TRUE(nameServer->WaitForHeldQuery(seconds(60))) << run->Output();
        run->Signal(c.signal);
        EXPECT_EQ(run->Wait(seconds(60)), c.exitCode) << c.message << run->Output();
        const std::string& output = run->Output();

        EXPECT_EQ(output.find(Announced(2)), std::string::npos)
            << c.message << ": no address was taken up after the stop" << output;
        EXPECT_NE(output.find("\n\n Scan interrupted: the report holds the hosts found until "
                              "then.\n"),
                  std::string::npos)
            << c.message << output;
        // The scan says it was stopped, with what it probed: never the finish of a whole scan.
        EXPECT_EQ(output.find("Finished scanning"), std::string::npos) << c.message << output;
        EXPECT_NE(output.find("\n\n Scan stopped: 1 of 20 hosts scanned. Found 1 Hosts"),
                  std::string::npos)
            << c.message << output;
        EXPECT_NE(output.find("\n Scan stopped before its end: 1 of 20 addresses probed"),
                  std::string::npos)
            << c.message << output;
        EXPECT_NE(output.find("\n Scan Report File:   " + report + " "), std::string::npos)
            << c.message << output;
        const std::set<std::string> expected = {lab_->ScannerAddress()};
        EXPECT_EQ(test::CsvAddresses(test::ReadFile(report)), expected) << c.message;
        EXPECT_EQ(test::FolderNames(reports_.Path()), std::vector<std::string>{"report.csv"})
            << c.message;

        // The scan database was finished: its row of the scan and the hosts found so far.
        const std::vector<std::string> databases = test::ScanDatabases(home_.Path());
        ASSERT_EQ(databases.size(), 1U) << c.message;
        EXPECT_EQ(test::QueryValue(databases[0], "PRAGMA integrity_check"), "ok") << c.message;
        EXPECT_EQ(test::QueryValue(databases[0], "SELECT TotalFoundHosts FROM ScanReport"), "1")
            << c.message;
        EXPECT_EQ(test::QueryValue(databases[0], "SELECT group_concat(HostAddress) FROM ScanData"),
                  lab_->ScannerAddress())
            << c.message;
        EXPECT_FALSE(std::filesystem::exists(databases[0] + "-journal")) << c.message;
        EXPECT_EQ(test::QueryValue(databases[0],
                                   "SELECT Outcome || ' ' || ProbedAddresses || ' ' "
                                   "|| TargetAddresses FROM ScanOutcome"),
                  "stopped 1 20")
            << c.message;
    }
}

// True once a thread of the process waits in opening a named pipe for its reader (the
// kernel's wait_for_partner), within a minute.
bool WaitsForThePipesReader(pid_t pid) {
    const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
    for (int tries = 0; tries < 600; ++tries) {
        std::error_code error;
        for (const auto& task : std::filesystem::directory_iterator(tasks, error)) {
            if (test::ReadFile((task.path() / "wchan").string()) == "wait_for_partner") {
                return true;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// A stop signal that comes while the report is written ends the run as the signal asks, the
// report finished first. The report is a named pipe, which is written in place: the run waits
// there until the test reads it, so the signal comes in the report's write.
TEST_F(Interrupt, AStopSignalWhileTheReportIsWrittenStillEndsWithItsStatus) {
    const struct {
        int signal;
        int exitCode;
    } cases[] = {{SIGINT, 130}, {SIGTERM, 143}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.exitCode);
        const std::string report = reports_.File("report.csv");
        std::filesystem::remove(report);
        ASSERT_EQ(mkfifo(report.c_str(), 0600), 0);
        const auto run = Start({"-o", report, "-h", Range()}, RunningProgram::Console::kPipe);
        ASSERT_TRUE(run->Started()) << run->Output();
        ASSERT_TRUE(run->WaitForOutput("Summary of MAC IP Scan Report", seconds(120)))
            << run->Output();
        ASSERT_TRUE(WaitsForThePipesReader(run->Pid())) << run->Output();
        run->Signal(c.signal);
        ASSERT_TRUE(run->WaitUntilTaken(c.signal, seconds(10)));
        std::string written;
        {
            std::ifstream pipe(report, std::ios::binary);  // the run's write goes on now
            written.assign(std::istreambuf_iterator<char>(pipe), {});
        }
        EXPECT_EQ(run->Wait(seconds(60)), c.exitCode) << run->Output();
        EXPECT_EQ(test::CsvAddresses(written), HostsInRange()) << "the whole report: " << written;
        EXPECT_NE(run->Output().find("\n\n Interrupted after the scan: the report was finished "
                                     "before the run ended.\n"),
                  std::string::npos)
            << run->Output();
    }
}

// A list file that is a FIFO nobody writes to: the run waits for the writer, and the first stop
// request ends that wait, as it ends a scan.
TEST_F(Interrupt, AStopSignalEndsTheWaitForAListFileWithoutWriter) {
    const std::string fifo = reports_.File("list.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string report = reports_.Write("report.csv", kPrevious);
    const auto run = Start({"-o", report, "-f", fifo}, RunningProgram::Console::kPipe);
    ASSERT_TRUE(run->Started()) << run->Output();
    ASSERT_TRUE(
        run->WaitForOutput(" Processing IP List from input file (" + fifo + ")\n", seconds(60)))
        << run->Output();
    run->Signal(SIGTERM);
    EXPECT_EQ(run->Wait(seconds(60)), 143) << run->Output();
    EXPECT_NE(run->Output().find("Error: Reading the file was stopped: " + fifo), std::string::npos)
        << run->Output();
    EXPECT_EQ(test::ReadFile(report), kPrevious);
}

TEST_F(Interrupt, ASecondCtrlCEndsTheRunAtOnceAndLeavesThePreviousReport) {
    OneWorker();
    const auto nameServer = HoldTheScannersName();
    const std::string report = reports_.Write("report.csv", kPrevious);
    // On a terminal, so that the run uses colours and must give the terminal its own back.
    // The held lookup alone would take a minute.
    const auto run = Start({"-o", report, "-h", Range()}, RunningProgram::Console::kTerminal,
                           {"NO_COLOR=", "TERM=xterm", "RES_OPTIONS=timeout:60 attempts:1"});
    ASSERT_TRUE(run->Started()) << run->Output();
    ASSERT_TRUE(nameServer->WaitForHeldQuery(seconds(60))) << run->Output();
    run->Signal(SIGINT);
    ASSERT_TRUE(run->WaitUntilTaken(SIGINT, seconds(10)));
    run->Signal(SIGINT);
    EXPECT_EQ(run->Wait(seconds(20)), 130) << run->Output();
    const std::string& output = run->Output();
    EXPECT_EQ(output.find("Finished scanning"), std::string::npos) << output;
    EXPECT_EQ(output.find("Scan Report File"), std::string::npos) << output;
    EXPECT_NE(output.find("\033[97m"), std::string::npos) << "the run did use colours";
    // Other threads may still print plain text between the reset and the end of the process;
    // no colour may follow the reset.
    const std::size_t lastColour = output.rfind("\033[");
    ASSERT_NE(lastColour, std::string::npos);
    EXPECT_EQ(output.compare(lastColour, 4, "\033[0m"), 0)
        << "the terminal's own colours come back last: "
        << VisibleControlCharacters(output.substr(output.size() > 300 ? output.size() - 300 : 0));
    EXPECT_EQ(test::ReadFile(report), kPrevious);
    EXPECT_EQ(test::FolderNames(reports_.Path()), std::vector<std::string>{"report.csv"});
}

TEST_F(Interrupt, AConsoleThatWentAwayEndsTheOutputAndNotTheRun) {
    // As `ordalis ... | head -1` once head has read its line: every console write fails.
    const std::string report = reports_.Write("report.csv", kPrevious);
    const auto run = Start({"-o", report, "-h", Range()}, RunningProgram::Console::kClosedPipe);
    ASSERT_TRUE(run->Started()) << run->Output();
    EXPECT_EQ(run->Wait(seconds(120)), 0) << run->Output();
    EXPECT_EQ(run->Output(), "") << "nothing on standard error";
    EXPECT_EQ(test::CsvAddresses(test::ReadFile(report)), HostsInRange());
    EXPECT_EQ(test::FolderNames(reports_.Path()), std::vector<std::string>{"report.csv"});
    const std::vector<std::string> databases = test::ScanDatabases(home_.Path());
    ASSERT_EQ(databases.size(), 1U);
    EXPECT_EQ(test::QueryValue(databases[0], "SELECT TotalFoundHosts FROM ScanReport"),
              std::to_string(HostsInRange().size()));
}

}  // namespace
}  // namespace ordalis
