/*
 * Runs the program with bad input, unusable output paths, missing settings or a disabled database,
 * and checks that it stops with the right status and leaves an existing report byte for byte as it
 * was. The cases are mostly tables run with both -o and -oo, since replacing and appending must
 * refuse alike. Status 1 is expected for refused arguments and status 2 for settings or database
 * trouble. The two tests that need a mount or another user's link skip without root.
 */
#include <sqlite3.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/app/ReportChecks.h"
#include "tests/app/SmallDisk.h"
#include "tests/app/UsageText.h"
#include "tests/support/NamespaceLab.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempFolder.h"

namespace ordalis {
namespace {

constexpr char kPrevious[] = "IP Address,Host Name,MAC Address,Manufacturer\n10.9.9.9,old,,\"\"\n";

// Compared with the program's whole output, so a refused run may print nothing else. The text says
// (-o) for -oo as well.
std::string OutputFileError(const std::string& path) {
    return "\n\n Error: Failed to create specified Output Report file (-o) [" + path +
           "]. \n Please verify the file path/permissions or try running this application "
           "from cmd.exe (your script) as Administrator.";
}

// The names in a folder, hidden ones included.
std::vector<std::string> Names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    // A directory iterator promises no order, and the tests compare with fixed lists.
    std::sort(names.begin(), names.end());
    return names;
}

// Runs without any network: every run here ends before a probe is sent.
class ReportSafety : public ::testing::Test {
  protected:
    // The arguments are taken by value, so putting the binary in front leaves the caller's list
    // alone.
    test::ProgramResult Run(std::vector<std::string> args, const std::string& home) {
        args.insert(args.begin(), ORDALIS_BINARY);
        return test::RunProgram(args, {"ORDALIS_HOME=" + home, "NO_COLOR=1"});
    }
    test::ProgramResult Run(const std::vector<std::string>& args) {
        // All runs of a test that use this form share home_, so settings made by one run are there
        // for the next.
        return Run(args, home_.Path().string());
    }
    test::TempFolder home_;
    test::TempFolder reports_;
};

TEST_F(ReportSafety, APreviousReportSurvivesARefusedRunOrAFailedScan) {
    // Only the path is made here; no file is written to it.
    const std::string missingList = home_.File("missing-list.txt");
    // The range ends below its start, so the file can be read but its content is refused.
    const std::string badList = home_.Write("bad-list.txt", "10.0.0.9-10.0.0.1\n");
    const struct {
        std::vector<std::string> input;
        int exitCode;
        const char* message;
    } cases[] = {
        {{"-h", "10.0.0"}, 1, "an invalid address"},
        {{"-z", "10.0.0.1"}, 1, "an unknown input switch"},
        {{"-h", "10.0.0.9-10.0.0.1"}, 1, "a reversed range"},
        {{"-f", missingList}, 1, "a missing list file"},
        {{"-f", badList}, 1, "a list file the scan refuses"},
    };
    for (const char* option : {"-o", "-oo"}) {
        for (const auto& c : cases) {
            // Written anew for each run, so that damage done by one case cannot show up as the
            // failure of the next.
            const std::string report = reports_.Write("report.csv", kPrevious);
            std::vector<std::string> args = {option, report};
            args.insert(args.end(), c.input.begin(), c.input.end());
            const test::ProgramResult result = Run(args);
            EXPECT_EQ(result.exitCode, c.exitCode) << option << ", " << c.message << result.output;
            EXPECT_EQ(test::ReadFile(report), kPrevious) << option << ", " << c.message;
            // Hidden names count too, so a temporary file with a leading dot would be noticed.
            EXPECT_EQ(Names(reports_.Path()), std::vector<std::string>{"report.csv"})
                << option << ", " << c.message << ": no temporary file is left";
        }
    }
    EXPECT_TRUE(test::ScanDatabases(home_.Path()).empty())
        << "a refused list file leaves no empty scan file";

    // Settings that cannot be made, and a disabled database: the run fails before the scan.
    const std::string report = reports_.Write("report.html", kPrevious);
    // The address is valid here, so the run gets past the input checks and fails on the home
    // folder, with 2 instead of 1.
    EXPECT_EQ(Run({"-o", report, "-h", "10.0.0.1"}, home_.File("missing-home")).exitCode, 2);
    EXPECT_EQ(test::ReadFile(report), kPrevious) << "settings that cannot be made";
    sqlite3* connection = nullptr;
    // Relies on the runs above having made the settings file in home_. Opening alone would create
    // an empty file, but the update would then fail for want of the table.
    ASSERT_EQ(sqlite3_open(home_.File("settings_ordalis.db").c_str(), &connection), SQLITE_OK);
    ASSERT_EQ(
        sqlite3_exec(connection, "UPDATE Settings SET ValueInt=0 WHERE Name='IsDatabaseEnabled'",
                     nullptr, nullptr, nullptr),
        SQLITE_OK);
    // Closed before the next run, so that the test holds nothing open on the settings file.
    sqlite3_close(connection);
    EXPECT_EQ(Run({"-o", report, "-h", "10.0.0.1"}).exitCode, 2);
    EXPECT_EQ(test::ReadFile(report), kPrevious) << "a disabled database";
}

TEST_F(ReportSafety, AnOutputPathThatCannotTakeAReportIsRefusedFirst) {
    std::filesystem::create_directory(reports_.Path() / "a-folder");
    // A plain file used below as if it were a folder, which makes the path impossible rather than
    // just missing.
    const std::string aFile = reports_.Write("plain", "x");
    const struct {
        std::string path;
        const char* message;
    } cases[] = {
        {reports_.File("a-folder"), "a folder"},
        {reports_.File("no/such/folder/report.html"), "a missing folder"},
        {aFile + "/report.html", "a file where a folder should be"},
    };
    for (const auto& c : cases) {
        for (const char* option : {"-o", "-oo"}) {
            const test::ProgramResult result = Run({option, c.path, "-h", "10.0.0.1"});
            EXPECT_EQ(result.output, OutputFileError(c.path)) << option << ", " << c.message;
            EXPECT_EQ(result.exitCode, 1) << option << ", " << c.message;
        }
    }
    // Also shows that the missing folders of "no/such/folder" were not created on the way to the
    // refusal.
    EXPECT_EQ(Names(reports_.Path()), (std::vector<std::string>{"a-folder", "plain"}));
    EXPECT_TRUE(std::filesystem::is_empty(reports_.Path() / "a-folder"));
    // Holds only because each test starts with a new home_ and no earlier run here gets as far as
    // the settings.
    EXPECT_FALSE(std::filesystem::exists(home_.File("settings_ordalis.db")))
        << "refused before the settings are touched";
}

TEST_F(ReportSafety, AReadOnlyReportFolderIsRefusedAndLeftAsItWas) {
    if (::geteuid() != 0) {
        SKIP_ROOT_TEST() << "mounting a read-only file system needs root";
    }
    const std::string disk = reports_.File("disk");
    std::filesystem::create_directory(disk);
    std::string whyNot;
    const bool ran = test::InOwnMountNamespace(
        [&] {
            ASSERT_TRUE(test::MountSmallDisk(disk)) << std::strerror(errno);
            const std::string previous = disk + "/report.csv";
            {
                // The file is closed before the disk turns read-only, since a remount as read-only
                // fails while a file on it is open for writing.
                std::FILE* file = std::fopen(previous.c_str(), "w");
                ASSERT_NE(file, nullptr);
                std::fputs(kPrevious, file);
                std::fclose(file);
            }
            ASSERT_TRUE(test::MakeReadOnly(disk)) << std::strerror(errno);
            // Covers both an existing report and a new name, which a read-only folder has to
            // refuse in the same way.
            for (const std::string& path : {previous, disk + "/new.html"}) {
                for (const char* option : {"-o", "-oo"}) {
                    const test::ProgramResult result = Run({option, path, "-h", "10.0.0.1"});
                    EXPECT_EQ(result.output, OutputFileError(path)) << option << " " << path;
                    EXPECT_EQ(result.exitCode, 1) << option << " " << path;
                }
            }
            EXPECT_EQ(test::ReadFile(previous), kPrevious);
            EXPECT_EQ(Names(disk), std::vector<std::string>{"report.csv"});
        },
        &whyNot);
    // When the body could not be run, its checks were not made either, so the test counts as
    // skipped rather than passed.
    if (!ran) {
        SKIP_ROOT_TEST() << whyNot;
    }
}

// A report path whose link someone else put in a shared sticky folder (as /tmp) could point
// the report at any file: such a link is refused as the kernel would refuse to follow it.
TEST_F(ReportSafety, AnotherUsersLinkInASharedStickyFolderIsRefusedByName) {
    if (::geteuid() != 0) {
        SKIP_ROOT_TEST() << "a link of another user is made by root";
    }
    const std::string victim = home_.Write("victim.csv", kPrevious);
    const std::string shared = reports_.File("shared");
    std::filesystem::create_directory(shared);
    // The mode is set separately because the umask would take bits away from a newly created
    // folder.
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const std::string link = shared + "/report.csv";
    std::filesystem::create_symlink(victim, link);
    // Changes the owner of the link itself; chown would follow it and change the victim file.
    ASSERT_EQ(::lchown(link.c_str(), 65534, 65534), 0);  // nobody's link
    for (const char* option : {"-o", "-oo"}) {
        const test::ProgramResult result = Run({option, link, "-h", "127.0.0.1"});
        EXPECT_EQ(result.exitCode, 1) << option;
        // The link is the last part of the path, so the report path and the link named in the
        // message are the same text.
        EXPECT_EQ(result.output,
                  "\n\n Error: The Output Report file (-o) [" + link +
                      "] leads through the symbolic link [" + link +
                      "], which is not followed: it lies in a folder that everybody may write "
                      "and belongs to another user. Please give the path of the file itself.")
            << option;
        EXPECT_EQ(test::ReadFile(victim), kPrevious);
    }
    // The link counts as an entry: it has to be still there, with nothing beside it.
    EXPECT_EQ(Names(shared), std::vector<std::string>{"report.csv"});
}

}  // namespace
}  // namespace ordalis
