/*
 * Checks the help and version answers at three levels: the text functions, RunInfoOption with its
 * output recorded, and the built binary run as a process. The expected version text is put
 * together here from the build's version and the date file in the source tree, and both levels of
 * version runs are held to it. The last test takes the usage block out of the manual page, undoes
 * its roff markup and compares it with the usage text the program prints.
 */
#include "app/InfoOptions.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "BuildConfig.h"
#include "app/Usage.h"
#include "tests/app/UsageText.h"
#include "tests/support/RecordingRoutes.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempFolder.h"

namespace ordalis {
namespace {

// The registries' date as scripts/make_manufacturers.py recorded it beside the list.
std::string RecordedRegistryDate() {
    std::string date = test::ReadFile(std::string(ORDALIS_SOURCE_DIR) + "/res/manufacturers.date");
    // The date is placed inside a longer text that adds its own line end, so the file's must go.
    while (!date.empty() && date.back() == '\n') {
        date.pop_back();
    }
    return date;
}

// Built without calling VersionText, so that comparing the two is a real check.
std::string ExpectedVersion() {
    return std::string("ordalis (Brevant Ordalis) ") + build::kVersion +
           "\nManufacturer list: IEEE MA-L, MA-M and MA-S registries of " + RecordedRegistryDate() +
           "\n";
}

TEST(UsageText, LinuxAndWindowsFormsDifferOnlyInProgramAndPaths) {
    EXPECT_EQ(UsageText(UsageStyle::kLinux), test::ExpectedLinuxUsageBody());
    EXPECT_EQ(UsageText(UsageStyle::kWindows), test::ExpectedWindowsUsageBody());
    // Holds for a Linux build only; the manual page test also relies on it through
    // NativeUsageStyle.
    EXPECT_EQ(NativeUsageStyle(), UsageStyle::kLinux);

    test::RecordingRoutes routes(true);
    PrintUsage(routes);
    EXPECT_EQ(routes.Transcript(), test::ExpectedUsage()) << "banner, then the Linux usage";
}

TEST(InfoOptions, HelpAndVersionAnswerAndEveryOtherFirstArgumentIsLeftToTheScan) {
    struct Case {
        std::vector<const char*> args;  // after the program name
        // No value means the arguments were not answered here and the run should go on to the
        // scan.
        std::optional<int> status;
        std::string printed;
    };
    // Only the first argument decides, and it must match whole and in case: "--version --help"
    // prints the version, while "-o --help" is left to the scan, as are "--help=x" and "--HELP".
    const std::vector<Case> cases = {
        {{"--help"}, 0, test::ExpectedUsage()},
        {{"--version"}, 0, ExpectedVersion()},
        {{"--help", "-o", "out.html", "-h", "10.0.0.1"}, 0, test::ExpectedUsage()},
        {{"--version", "--help"}, 0, ExpectedVersion()},
        {{}, std::nullopt, ""},
        {{"-o", "--help", "-h", "10.0.0.1"}, std::nullopt, ""},
        {{"-h"}, std::nullopt, ""},
        {{"--HELP"}, std::nullopt, ""},
        {{"--help=x"}, std::nullopt, ""},
        {{"-help"}, std::nullopt, ""},
        {{"--versions"}, std::nullopt, ""},
        {{"-v"}, std::nullopt, ""},
    };
    for (const Case& row : cases) {
        // The program name takes argv[0], so the empty case calls with a count of 1 and has no
        // first argument to look at.
        std::vector<const char*> argv = {"ordalis"};
        argv.insert(argv.end(), row.args.begin(), row.args.end());
        std::string label;
        for (const char* arg : row.args) {
            label += std::string(arg) + " ";
        }
        test::RecordingRoutes routes(true);
        EXPECT_EQ(RunInfoOption(static_cast<int>(argv.size()), argv.data(), routes), row.status)
            << label;
        EXPECT_EQ(routes.Transcript(), row.printed) << label;
        EXPECT_TRUE(routes.Errors().empty()) << label;
    }
}

TEST(InfoOptions, VersionNamesTheRecordedRegistryDate) {
    // Both sides of the comparison below use the date file, so a malformed date could pass it; the
    // shape is therefore checked on its own. regex_match must cover the whole string, which also
    // rules out trailing text.
    EXPECT_TRUE(std::regex_match(RecordedRegistryDate(), std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}")))
        << RecordedRegistryDate();
    EXPECT_EQ(VersionText(), ExpectedVersion());
}

// The real program: both options answer on standard output alone, end with 0 and touch no
// settings; the scan's refusals keep their texts and status.
TEST(InfoOptions, TheProgramAnswersHelpAndVersionOnStandardOutput) {
    const test::TempFolder home;
    // A fresh home folder for all the runs, so that whatever they leave in it shows up in the
    // emptiness check at the end.
    const std::vector<std::string> env = {"ORDALIS_HOME=" + home.Path().string(), "NO_COLOR=1"};
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string output;
    };
    // The last two rows are not info options: they reach the scan's own argument check, which
    // prints the same usage on standard output but ends with 1.
    const std::vector<Case> cases = {
        {{"--help"}, 0, test::ExpectedUsage()},
        {{"--version"}, 0, ExpectedVersion()},
        {{"-h"}, 1, test::ExpectedUsage()},
        {{"--HELP"}, 1, test::ExpectedUsage()},
    };
    for (const Case& row : cases) {
        std::vector<std::string> argv = {ORDALIS_BINARY};
        argv.insert(argv.end(), row.args.begin(), row.args.end());
        const test::ProgramResult result = test::RunProgram(argv, env);
        EXPECT_EQ(result.exitCode, row.status) << row.args[0];
        EXPECT_EQ(result.output, row.output) << row.args[0];
        EXPECT_EQ(result.errors, "") << row.args[0];
    }
    // Checked after the loop, so it covers the two refused runs as well as the two answered ones.
    EXPECT_TRUE(std::filesystem::is_empty(home.Path())) << "no settings file was made";
}

// The manual page's usage block is the program's usage, line for line: roff escapes undone,
// ".sp N" as N empty lines, spaces at the ends of lines not counted.
std::vector<std::string> ManualUsageLines() {
    std::istringstream page(
        test::ReadFile(std::string(ORDALIS_SOURCE_DIR) + "/packaging/ordalis.1"));
    std::vector<std::string> lines;
    bool inside = false;
    for (std::string line; std::getline(page, line);) {
        if (line == ".\\\" usage-begin") {
            // The markers are roff comments, invisible in the rendered page. Neither marker line
            // is kept, and reading stops at the end marker.
            inside = true;
            continue;
        }
        if (line == ".\\\" usage-end") {
            break;
        }
        if (!inside) {
            continue;
        }
        std::smatch space;
        // ".sp 2" gives two empty lines; a bare ".sp" leaves group 1 unmatched and gives one.
        if (std::regex_match(line, space, std::regex(R"(\.sp(?: ([0-9]+))?)"))) {
            const int count = space[1].matched ? std::stoi(space[1].str()) : 1;
            lines.insert(lines.end(), static_cast<std::size_t>(count), "");
            continue;
        }
        // Searching backwards from position 0 can only match at the start, so the result is 0
        // exactly when the line begins with a dot. A request other than ".sp" fails here instead
        // of being compared as text.
        EXPECT_NE(line.rfind('.', 0), 0U) << "an unexpected request in the block: " << line;
        line = std::regex_replace(line, std::regex(R"(\\-)"), "-");
        line = std::regex_replace(line, std::regex(R"(\\\(ti)"), "~");
        // This comes last because it produces a backslash: done first, "\e-" would become "\-" and
        // then be cut to "-".
        line = std::regex_replace(line, std::regex(R"(\\e)"), "\\");
        EXPECT_EQ(line.find('\\'), std::string::npos) << "an escape left in: " << line;
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::string> ProgramUsageLines() {
    std::string text = UsageText(NativeUsageStyle());
    // Only the newlines at both ends go, since the manual's block need not repeat them; empty
    // lines inside stay and must match the manual's.
    text.erase(0, text.find_first_not_of('\n'));
    text.erase(text.find_last_not_of('\n') + 1);
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

TEST(ManualPage, UsageBlockIsTheProgramsUsage) {
    const auto trimmed = [](std::vector<std::string> lines) {
        for (std::string& line : lines) {
            // On an empty or all-space line the search returns npos, and adding 1 wraps to 0, so
            // the whole line is erased.
            line.erase(line.find_last_not_of(' ') + 1);
        }
        return lines;
    };
    const std::vector<std::string> manual = trimmed(ManualUsageLines());
    const std::vector<std::string> program = trimmed(ProgramUsageLines());
    // Two empty lists would compare equal, so the program's side must have lines for the
    // comparison to mean anything.
    ASSERT_FALSE(program.empty());
    EXPECT_EQ(manual, program);
}

}  // namespace
}  // namespace ordalis
