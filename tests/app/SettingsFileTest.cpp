/*
 * Starts the real program with its home set to a temporary folder, after putting a settings file
 * there in a chosen state: garbage, a symbolic link, writable by the group, or named as the
 * report. Each test then checks the exit code, the exact message and that the files kept their
 * bytes. The exit code tells the stages apart: 1 for a refused argument or report path, 2 for a
 * refused settings file.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/RunProgram.h"
#include "tests/support/TempFolder.h"

namespace ordalis {
namespace {

// Every run here ends before a probe is sent: the host argument is refused after the settings
// are loaded, or the report path before the scan.
class SettingsFile : public ::testing::Test {
  protected:
    // ORDALIS_HOME makes the program use the file that SettingsPath() names, and NO_COLOR keeps
    // colour codes out of the texts compared.
    test::ProgramResult Run(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {ORDALIS_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        return test::RunProgram(argv, {"ORDALIS_HOME=" + home_.Path().string(), "NO_COLOR=1"});
    }
    // A refused host argument: the settings are loaded (and made) and nothing is scanned.
    test::ProgramResult LoadOnly() { return Run({"-o", reports_.File("r.csv"), "-h", "10.0.0"}); }

    std::string SettingsPath() const { return home_.File("settings_ordalis.db"); }

    // GoogleTest builds a new fixture for each test, so no settings file carries over from one to
    // the next.
    test::TempFolder home_;
    test::TempFolder reports_;
};

TEST_F(SettingsFile, AFileThatIsNotSettingsIsNamedOnceOnStandardErrorAndKept) {
    const std::string garbage(3000, 'g');
    home_.Write("settings_ordalis.db", garbage);
    ::chmod(SettingsPath().c_str(), 0600);
    const test::ProgramResult result = LoadOnly();
    // The 1 comes from the refused host argument, so the run went on past the unreadable settings.
    EXPECT_EQ(result.exitCode, 1) << result.output << result.errors;
    // Comparing the whole of standard error, not searching it, also proves that the warning comes
    // only once.
    EXPECT_EQ(result.errors, "Warning: the settings file [" + SettingsPath() +
                                 "] cannot be read as settings (file is not a database); the "
                                 "defaults are used and the file is left as it is. Remove or "
                                 "replace it to store settings again.\n");
    EXPECT_EQ(test::ReadFile(SettingsPath()), garbage);
}

TEST_F(SettingsFile, ALinkOrAFileOthersMayWriteIsRefusedBeforeAnythingElse) {
    const std::string target = home_.File("target.db");
    ASSERT_EQ(LoadOnly().exitCode, 1);  // makes a real settings file
    // With 0644 only the owner may write, which leaves the link as the one reason to refuse.
    std::filesystem::rename(SettingsPath(), target);
    ::chmod(target.c_str(), 0644);
    const std::string before = test::ReadFile(target);

    std::filesystem::create_symlink(target, SettingsPath());
    test::ProgramResult result = LoadOnly();
    // Had the program gone on to the host argument, this would be 1 as above.
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.output.find("The settings file [" + SettingsPath() +
                                 "] is a symbolic link, which is not followed."),
              std::string::npos)
        << result.output;
    struct stat status {};
    ASSERT_EQ(::stat(target.c_str(), &status), 0);
    // The mask drops the file type bits: 0100644 & 07777 is 0644.
    EXPECT_EQ(status.st_mode & 07777, 0644U) << "the link's target is not re-moded";
    EXPECT_EQ(test::ReadFile(target), before);

    // This removes the link, not its target; copy_file would fail on an existing path.
    std::filesystem::remove(SettingsPath());
    std::filesystem::copy_file(target, SettingsPath());
    ::chmod(SettingsPath().c_str(), 0620);
    // The copy is a regular file with valid content, so only the group's write bit (020 of 0620)
    // is left to object to.
    result = LoadOnly();
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_NE(result.output.find("The settings file [" + SettingsPath() +
                                 "] is not trusted: its group or other users may write it."),
              std::string::npos)
        << result.output;
}

TEST_F(SettingsFile, AReportPathNamingTheSettingsOrAScanFileIsRefusedBeforeTheScan) {
    // The links below need an existing settings file; create_hard_link throws without one, or when
    // the two folders are on different file systems.
    ASSERT_EQ(LoadOnly().exitCode, 1);
    const std::string settingsBefore = test::ReadFile(SettingsPath());
    const std::string scanFile = home_.Write("scan_db_01_jan_2026_00_00_00.db", "older scan");
    std::filesystem::create_symlink(SettingsPath(), reports_.File("link-to-settings.db"));
    std::filesystem::create_hard_link(SettingsPath(), reports_.File("hard-link.db"));
    // The same file is reached by its own path, a "/./" spelling, a symbolic link and a hard link,
    // so comparing path strings would not be enough. The last path names a file that does not
    // exist yet.
    const struct {
        std::string path;
        const char* message;
    } cases[] = {
        {SettingsPath(), "is the settings file"},
        {home_.Path().string() + "/./settings_ordalis.db", "is the settings file"},
        {reports_.File("link-to-settings.db"), "is the settings file"},
        {reports_.File("hard-link.db"), "is the settings file"},
        {scanFile, "is a scan database file of the database folder"},
        {home_.File("scan_db_18_dec_2026_03_00_00.db"),
         "is a scan database file of the database folder"},
    };
    for (const auto& c : cases) {
        for (const char* option : {"-o", "-oo"}) {
            // The host is valid here, unlike in LoadOnly(), so only the report path can stop the
            // scan.
            const test::ProgramResult result = Run({option, c.path, "-h", "127.0.0.1"});
            EXPECT_EQ(result.exitCode, 1) << option << " " << c.path << result.output;
            EXPECT_NE(result.output.find("Error: The Output Report file (-o) [" + c.path + "] " +
                                         c.message),
                      std::string::npos)
                << result.output;
            EXPECT_EQ(result.output.find("Scanning"), std::string::npos) << "no scan";
        }
    }
    EXPECT_EQ(test::ReadFile(SettingsPath()), settingsBefore);
    EXPECT_EQ(test::ReadFile(scanFile), "older scan");
    // The refused path must not even be left behind as an empty file.
    EXPECT_FALSE(std::filesystem::exists(home_.File("scan_db_18_dec_2026_03_00_00.db")));
}

}  // namespace
}  // namespace ordalis
