/*
 * Runs the built program in a network namespace lab while the place for its scan database,
 * settings or report is full, read-only, too small or damaged, then checks the exit status, the
 * messages and the files left behind. Typically a test has MakeSettings create the settings file,
 * may redirect the database folder with StoreSetting, and then mounts and scans within one
 * InsideTheLab body. Two tests start the program in the background instead, to act while it runs
 * or to overlap several runs. Status 2 is expected when something was not stored or written, even
 * if a report was made.
 */
#include <sqlite3.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "tests/app/HeldNameServer.h"
#include "tests/app/ReportChecks.h"
#include "tests/app/RunningProgram.h"
#include "tests/app/SmallDisk.h"
#include "tests/support/NamespaceLab.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempFolder.h"

namespace ordalis {
namespace {

using test::NamespaceLab;

// Stands for an earlier report: the same bytes afterwards mean it was kept, the same bytes as a
// prefix mean it was appended to.
constexpr char kPrevious[] = "IP Address,Host Name,MAC Address,Manufacturer\n10.9.9.9,old,,\"\"\n";
constexpr char kDatabaseNotCreated[] = "Failed to create Database file for storing scan results.";

std::string ReportFailed(const std::string& path) {
    return "\n\nFailed to generate scan report file [" + path +
           "].\nMake sure you have proper permissions or try running as Administrator";
}

// A failed ASSERT returns from this helper only, so the calling test goes on. The result of fclose
// counts because buffered text may reach the disk only there, which is where a lack of room would
// show.
void WriteText(const std::string& path, const std::string& text) {
    std::FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr) << path << ": " << std::strerror(errno);
    std::fputs(text.c_str(), file);
    ASSERT_EQ(std::fclose(file), 0);
}

// Command-line scans of the namespace lab whose scan database or report cannot be written
// or read: each ends with a message, a non-zero status, and no report claimed or half-made.
class ReportSafetyLab : public ::testing::Test {
  protected:
    // A failed ASSERT here keeps the test body from running, so the tests use host_ without
    // checking it.
    void SetUp() override {
        SKIP_WITHOUT_LAB();
        if (::geteuid() != 0) {
            SKIP_ROOT_TEST() << "mounting small file systems needs root";
        }
        lab_ = std::make_unique<NamespaceLab>();
        for (const auto& host : lab_->Hosts()) {
            if (host.isGateway) {
                host_ = host.address;
            }
        }
        ASSERT_FALSE(host_.empty());
    }

    // Runs the program inside the lab, from a thread whose own mounts the body made first.
    test::ProgramResult Scan(const std::string& home, const std::vector<std::string>& args) {
        std::vector<std::string> argv = {ORDALIS_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        return test::RunProgram(argv, {"ORDALIS_HOME=" + home, "NO_COLOR=1"});
    }

    // Makes the settings file of a home (a refused run writes it and scans nothing).
    void MakeSettings(const std::string& home) {
        // StoreSetting opens the file without the create flag and only updates rows, so a test has
        // to call this before it changes a setting.
        Scan(home, {"-o", reports_.File("x.html"), "-h", "10.0.0"});
        ASSERT_TRUE(std::filesystem::exists(home + "/settings_ordalis.db")) << home;
    }

    // An ASSERT that fails inside the body leaves the body, not the test around it; code after
    // this call still runs.
    void InsideTheLab(const std::function<void()>& body) {
        std::string whyNot;
        ASSERT_TRUE(lab_->RunInside(body, &whyNot)) << whyNot;
    }

    test::TempFolder home_;
    test::TempFolder reports_;
    // Created in SetUp only after the root check, so a run without root builds no lab.
    std::unique_ptr<NamespaceLab> lab_;
    std::string host_;  // a lab host that always answers
};

// Each case gets a new home and a newly mounted disk, so neither settings nor files carry over.
// The earlier report has to be written before FillDisk, as there would be no room for it
// afterwards.
TEST_F(ReportSafetyLab, AFullDiskFailsTheReportAndKeepsThePreviousOne) {
    const std::string disk = reports_.File("disk");
    std::filesystem::create_directory(disk);
    const struct {
        bool databaseOnDisk;  // the scan database folder is on the full disk too
        const char* option;
        const char* file;
        const char* message;
    } cases[] = {
        {true, "-o", "report.csv", "scan database and report on the full disk"},
        {false, "-o", "report.csv", "a CSV report"},
        {false, "-oo", "report.csv", "a CSV report appended to"},
        {false, "-o", "report.html", "an HTML report"},
        {false, "-o", "report.db", "the SQLite copy"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const test::TempFolder home;
        MakeSettings(home.Path().string());
        if (c.databaseOnDisk) {
            ASSERT_TRUE(test::StoreSetting(home.File("settings_ordalis.db"), "DatabaseFolderPath",
                                           disk + "/"));
        }
        InsideTheLab([&] {
            ASSERT_TRUE(test::MountSmallDisk(disk)) << std::strerror(errno);
            const std::string report = disk + "/" + c.file;
            WriteText(report, kPrevious);
            ASSERT_TRUE(test::FillDisk(disk));

            const test::ProgramResult result =
                Scan(home.Path().string(), {c.option, report, "-h", host_});
            EXPECT_EQ(result.exitCode, 2) << result.output;
            EXPECT_NE(result.output.find(ReportFailed(report)), std::string::npos) << result.output;
            EXPECT_EQ(result.output.find("Scan Report File"), std::string::npos) << result.output;
            // Compares two truth values: the database message has to appear when the database
            // folder is on the full disk too, and has to be absent in the four cases where only
            // the report is there.
            EXPECT_EQ(result.output.find(kDatabaseNotCreated) != std::string::npos,
                      c.databaseOnDisk)
                << result.output;
            EXPECT_EQ(test::ReadFile(report), kPrevious);
            for (const std::string& name : test::FolderNames(disk)) {
                // The search is tied to position 0, so ".report" plus any ending fails, while
                // "report.csv" itself gives npos and passes.
                EXPECT_NE(name.rfind(".report", 0), 0U) << "a temporary file is left: " << name;
            }
            // The next case mounts at the same path and needs the plain folder back.
            ASSERT_EQ(::umount(disk.c_str()), 0);
        });
    }
}

// Scans twice with the home on a read-only mount: first with the database folder in that home,
// then with it in a writable folder outside. The settings have to be made before the mount turns
// read-only.
TEST_F(ReportSafetyLab, AReadOnlySettingsFileIsEnoughToScan) {
    const std::string home = reports_.File("home");
    const std::string scans = reports_.File("scans");
    std::filesystem::create_directory(home);
    std::filesystem::create_directory(scans);
    InsideTheLab([&] {
        ASSERT_TRUE(test::MountSmallDisk(home)) << std::strerror(errno);
        MakeSettings(home);
        const std::string settings = home + "/settings_ordalis.db";
        ASSERT_TRUE(test::MakeReadOnly(home)) << std::strerror(errno);
        const std::string settingsBytes = test::ReadFile(settings);

        // Its scan database folder is the read-only home: the database cannot be made. The
        // scan is not lost: its report comes from what it found, and the run says that it
        // could not be stored.
        const std::string report = reports_.File("report.csv");
        WriteText(report, kPrevious);
        test::ProgramResult result = Scan(home, {"-o", report, "-h", host_});
        EXPECT_EQ(result.exitCode, 2) << result.output;
        EXPECT_NE(result.output.find(kDatabaseNotCreated), std::string::npos) << result.output;
        // Together with the check before it, this tells the two failures apart: the database was
        // refused, the report was not.
        EXPECT_EQ(result.output.find(ReportFailed(report)), std::string::npos) << result.output;
        EXPECT_NE(result.output.find("\n Scan Report File:   " + report + " "), std::string::npos)
            << result.output;
        EXPECT_EQ(result.output.find("Scan Database File"), std::string::npos)
            << "no file of this scan to name: " << result.output;
        const std::string unstoredReport = test::ReadFile(report);
        EXPECT_EQ(test::CsvAddresses(unstoredReport), std::set<std::string>{host_});
        EXPECT_TRUE(test::ScanDatabases(home).empty());

        // With a writable scan folder the run needs no write to the settings at all.
        ASSERT_EQ(::mount(nullptr, home.c_str(), nullptr, MS_REMOUNT, nullptr), 0);
        // Changing the setting writes to the file, so it has to happen between the remount as
        // writable and the second MakeReadOnly.
        ASSERT_TRUE(test::StoreSetting(settings, "DatabaseFolderPath", scans + "/"));
        // Taken after the setting was changed, so that a later difference can only come from the
        // scan.
        const std::string storedBytes = test::ReadFile(settings);
        ASSERT_TRUE(test::MakeReadOnly(home));
        result = Scan(home, {"-o", report, "-h", host_});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        EXPECT_NE(result.output.find("\n Scan Report File:   " + report + " "), std::string::npos)
            << result.output;
        EXPECT_EQ(test::ReadFile(report), unstoredReport)
            << "the report of a stored scan has the same bytes";
        EXPECT_EQ(test::ScanDatabases(scans).size(), 1U);
        EXPECT_EQ(test::ReadFile(settings), storedBytes) << "the settings file is only read";
        EXPECT_NE(settingsBytes, "");
    });
}

// Overwrites the ScanData table's root page with bytes that are no page at all, and moves
// the file's change counter on, so that a connection that has the page in its cache reads it
// again.
void DamageScanDataPage(const std::string& path) {
    // The table's root page differs with the schema, so it is asked from the database instead of
    // being assumed.
    const long rootPage = std::stol(
        test::QueryValue(path, "SELECT rootpage FROM sqlite_schema WHERE name='ScanData'"));
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(file, nullptr) << path;
    unsigned char header[100] = {};
    ASSERT_EQ(std::fread(header, 1, sizeof header, file), sizeof header);
    // The page size is a big-endian number in bytes 16 and 17: 0x10 0x00 gives 16 * 256 + 0 =
    // 4096. The size 65536 does not fit in two bytes and is stored as 1.
    long pageSize = header[16] * 256 + header[17];
    pageSize = pageSize == 1 ? 65536 : pageSize;
    // The page has to lie within the file already; otherwise the write below would lengthen the
    // file instead of damaging the table.
    ASSERT_GE(std::filesystem::file_size(path), static_cast<std::uintmax_t>(rootPage * pageSize));
    // Pages are numbered from 1, so root page 3 with 4096-byte pages starts at offset 8192.
    ASSERT_EQ(std::fseek(file, (rootPage - 1) * pageSize, SEEK_SET), 0);
    const std::string garbage(static_cast<std::size_t>(pageSize), '\xff');
    ASSERT_EQ(std::fwrite(garbage.data(), 1, garbage.size(), file), garbage.size());
    // Byte 27 is the lowest byte of the big-endian counter in bytes 24 to 27. At 255 it becomes 0
    // without a carry, which still differs from the old value, and a difference is enough.
    header[27] = static_cast<unsigned char>(header[27] + 1);
    ASSERT_EQ(std::fseek(file, 24, SEEK_SET), 0);
    ASSERT_EQ(std::fwrite(header + 24, 1, 4, file), 4U);
    ASSERT_EQ(std::fclose(file), 0);
}

// The order matters: the name server has to be up before the program starts, and the damage has to
// fall between the held query and the storing of the host.
TEST_F(ReportSafetyLab, ADamagedScanDatabaseStillGivesTheReportOfTheHostFound) {
    // The scan's database is damaged while the scan waits in the name lookup of the one host
    // it found: storing that host fails, so the report comes from what the scan found rather
    // than from the damaged file.
    MakeSettings(home_.Path().string());
    test::HeldNameServer nameServer(*lab_, lab_->ScannerAddress());
    std::string whyNot;
    ASSERT_TRUE(nameServer.Started(&whyNot)) << whyNot;
    const std::string report = reports_.Write("report.csv", kPrevious);
    // The program is started in the background because Scan returns only once the run has ended.
    // The resolver options allow one attempt of five seconds, so a lookup without an answer ends
    // by itself.
    test::RunningProgram run({"ip", "netns", "exec", lab_->ScannerNamespace(), ORDALIS_BINARY, "-o",
                              report, "-h", lab_->ScannerAddress()},
                             {"ORDALIS_HOME=" + home_.Path().string(), "NO_COLOR=1",
                              "RES_OPTIONS=timeout:5 attempts:1"});
    ASSERT_TRUE(run.Started()) << run.Output();
    ASSERT_TRUE(nameServer.WaitForHeldQuery(std::chrono::seconds(60))) << run.Output();
    const std::vector<std::string> databases = test::ScanDatabases(home_.Path());
    ASSERT_EQ(databases.size(), 1U);
    DamageScanDataPage(databases[0]);

    EXPECT_EQ(run.Wait(std::chrono::seconds(60)), 2) << "the scan was not stored" << run.Output();
    const std::string& output = run.Output();
    EXPECT_EQ(output.find("Failed to generate scan report file"), std::string::npos) << output;
    EXPECT_NE(output.find("\n Scan Report File:   " + report + " "), std::string::npos) << output;
    EXPECT_EQ(test::CsvAddresses(test::ReadFile(report)),
              std::set<std::string>{lab_->ScannerAddress()});
    // FolderNames lists hidden files too, so a temporary file left beside the report would fail
    // this.
    EXPECT_EQ(test::FolderNames(reports_.Path()), std::vector<std::string>{"report.csv"});
}

// How many rows of the CSV report hold the address.
std::size_t CsvRowsOf(const std::string& report, const std::string& address) {
    std::size_t rows = 0;
    for (std::size_t at = report.find("\n" + address + ","); at != std::string::npos;
         at = report.find("\n" + address + ",", at + 1)) {
        ++rows;
    }
    return rows;
}

// A scan folder with room for the empty scan file but not for its hosts: the report comes
// from what the scan found, and a folder without room for the tables keeps no empty file.
TEST_F(ReportSafetyLab, AScanFolderThatRefusesTheHostsOrTheTablesStillGivesAWholeReport) {
    const std::string disk = reports_.File("scans");
    std::filesystem::create_directory(disk);
    const struct {
        const char* size;
        const char* option;
        const char* message;
        bool scanFileLeft;
    } cases[] = {
        {"28k", "-o", "room for the tables, not for the hosts", true},
        {"28k", "-oo", "appended, room for the tables, not for the hosts", true},
        {"8k", "-o", "no room for the tables", false},
    };
    // One home serves all three cases, because the stored folder path stays the same and only the
    // disk mounted there changes.
    const test::TempFolder home;
    MakeSettings(home.Path().string());
    ASSERT_TRUE(
        test::StoreSetting(home.File("settings_ordalis.db"), "DatabaseFolderPath", disk + "/"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        InsideTheLab([&] {
            ASSERT_TRUE(test::MountSmallDisk(disk, c.size)) << std::strerror(errno);
            const std::string report = reports_.File("report.csv");
            WriteText(report, kPrevious);
            const test::ProgramResult result =
                Scan(home.Path().string(), {c.option, report, "-h", host_});
            EXPECT_EQ(result.exitCode, 2) << result.output;
            EXPECT_NE(result.output.find("\n Scan Report File:   " + report + " "),
                      std::string::npos)
                << result.output;
            const std::string written = test::ReadFile(report);
            EXPECT_EQ(CsvRowsOf(written, host_), 1U) << written;
            // The old row has to lead the report with -oo and be gone with -o, so both sides are
            // compared as truth values.
            EXPECT_EQ(written.starts_with(kPrevious), std::string(c.option) == "-oo") << written;
            EXPECT_EQ(test::ScanDatabases(disk).size(), c.scanFileLeft ? 1U : 0U);
            if (!c.scanFileLeft) {
                EXPECT_TRUE(test::FolderNames(disk).empty()) << "no empty scan file";
            }
            // Takes the scan file of this case away with the disk, so the next case counts its own
            // files only.
            ASSERT_EQ(::umount(disk.c_str()), 0);
        });
    }
}

TEST_F(ReportSafetyLab, RunsAppendingToOneReportAtOnceKeepEveryRow) {
    const test::TempFolder home;
    MakeSettings(home.Path().string());
    const std::string report = reports_.File("shared.csv");
    WriteText(report, kPrevious);
    constexpr int kRuns = 3;
    InsideTheLab([&] {
        std::vector<std::unique_ptr<test::RunningProgram>> runs;
        // All the runs are started before the first is waited for, so that they can overlap. If a
        // start fails, the destructors of the earlier entries kill their programs.
        for (int i = 0; i < kRuns; ++i) {
            runs.push_back(std::make_unique<test::RunningProgram>(
                std::vector<std::string>{ORDALIS_BINARY, "-oo", report, "-h", host_},
                std::vector<std::string>{"ORDALIS_HOME=" + home.Path().string(), "NO_COLOR=1"}));
            ASSERT_TRUE(runs.back()->Started()) << runs.back()->Output();
        }
        for (const auto& run : runs) {
            EXPECT_EQ(run->Wait(std::chrono::seconds(120)), 0) << run->Output();
        }
    });
    const std::string written = test::ReadFile(report);
    EXPECT_TRUE(written.starts_with(kPrevious)) << written;
    // One row for each run, here 3: a run that wrote back an older copy of the report would lose
    // another run's row.
    EXPECT_EQ(CsvRowsOf(written, host_), static_cast<std::size_t>(kRuns)) << written;
    EXPECT_EQ(test::FolderNames(reports_.Path()), std::vector<std::string>{"shared.csv"});
}

}  // namespace
}  // namespace ordalis
