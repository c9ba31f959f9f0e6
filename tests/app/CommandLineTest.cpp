/*
 * Runs the ordalis program as a child process and compares what it prints and how it exits with
 * fixed texts, then tests the host argument check and the console output class inside the test
 * process. The CommandLine fixture gives the program a temporary home folder, so its settings file
 * and reports stay away from real ones. Refused arguments are expected to exit with 1, and a run
 * that cannot go on for lack of a display, settings or a database with 2. The last part starts the
 * program below a process with a chosen name and talks to it through pipes, to see when the usage
 * text waits for a key.
 */
#include <poll.h>
#include <sqlite3.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "app/CommandLineArgs.h"
#include "app/ConsoleRoutes.h"
#include "app/Usage.h"
#include "tests/app/UsageText.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempFolder.h"

namespace ordalis {
namespace {

using test::ExpectedUsage;

// The %s is filled in by WithPath; the texts are compared whole, so spaces and line breaks count.
constexpr char kOutputFileError[] =
    "\n\n Error: Failed to create specified Output Report file (-o) [%s]. \n Please verify the "
    "file path/permissions or try running this application from cmd.exe (your script) as "
    "Administrator.";
constexpr char kInvalidAddress[] = "\n\n Error: Invalid IP address is specified.";
constexpr char kInvalidRange[] = "\n\n Error: Invalid IP address range is specified.";

// Replaces the first %s only, and the format must contain one: otherwise find gives npos and
// replace throws std::out_of_range. The path goes in as plain text, so a percent sign in it does
// no harm.
std::string WithPath(const char* format, const std::string& path) {
    std::string text = format;
    text.replace(text.find("%s"), 2, path);
    return text;
}

// GoogleTest builds a new fixture object for each test, so each test starts with its own home
// folder. Within one test the folder stays between runs, which the disabled database test relies
// on.
class CommandLine : public ::testing::Test {
  protected:
    // Takes the arguments by value because the program's path is put in front of them. NO_COLOR
    // keeps colour sequences out of the output, which is compared character by character.
    test::ProgramResult Run(std::vector<std::string> args) {
        args.insert(args.begin(), ORDALIS_BINARY);
        return test::RunProgram(args, {"ORDALIS_HOME=" + home_.Path().string(), "NO_COLOR=1"});
    }
    test::TempFolder home_;
};

TEST_F(CommandLine, TooFewArgumentsPrintTheBannerAndTheUsage) {
    // One, two and three arguments: even the last list lacks the value after -h. The settings file
    // must not appear, so the usage has to be printed before settings are created. A complete
    // command line with a bad address, such as 10.0.0, does leave the file behind.
    const std::vector<std::vector<std::string>> argumentLists = {
        {"-o"}, {"-o", "out.html"}, {"-o", "out.html", "-h"}};
    for (const auto& args : argumentLists) {
        const test::ProgramResult result = Run(args);
        EXPECT_EQ(result.output, ExpectedUsage()) << args.size() << " arguments";
        EXPECT_EQ(result.exitCode, 1) << args.size() << " arguments";
        EXPECT_FALSE(std::filesystem::exists(home_.File("settings_ordalis.db")));
    }
}

// Without arguments the window opens; with no display to open it on, one clear line says so
// and how to scan from the command line, instead of an abort inside the toolkit.
TEST_F(CommandLine, NoArgumentsAndNoDisplaySaysSoInOneLine) {
    // The first case names no display at all, the second names one that nothing serves.
    // QT_QPA_PLATFORM is emptied so that a value such as offscreen cannot let the window open
    // without a display.
    const std::vector<std::vector<std::string>> environments = {
        {"DISPLAY=", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="},
        {"DISPLAY=:9317", "WAYLAND_DISPLAY=", "QT_QPA_PLATFORM="},  // no server there
    };
    for (const auto& environment : environments) {
        std::vector<std::string> env = environment;
        env.push_back("ORDALIS_HOME=" + home_.Path().string());
        env.push_back("NO_COLOR=1");
        const test::ProgramResult result = test::RunProgram({ORDALIS_BINARY}, env);
        EXPECT_EQ(result.exitCode, 2) << environment[0];
        // Position 0 means that the output begins with this text, with nothing printed before it.
        EXPECT_EQ(result.output.find("\n Error: The Ordalis window cannot open: "), 0U)
            << result.output;
        EXPECT_NE(result.output.find("ordalis -o report.html -h "), std::string::npos);
        // Counting starts after the leading newline, so a count of one means a single line of
        // text.
        EXPECT_EQ(std::count(result.output.begin() + 1, result.output.end(), '\n'), 1)
            << result.output;
        // Qt's own logging categories start with "qt.", so this finds the toolkit's messages on
        // standard error.
        EXPECT_EQ(result.errors.find("qt."), std::string::npos) << result.errors;
        EXPECT_FALSE(std::filesystem::exists(home_.File("settings_ordalis.db")));
    }
}

TEST_F(CommandLine, RefusedArgumentsPrintTheirMessagesAndExitOne) {
    const std::string out = home_.File("out.html");
    const std::string missingFolder = home_.File("no/such/folder/out.html");
    const std::string missingList = home_.File("missing-list.txt");
    struct Case {
        std::vector<std::string> args;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {{"-x", out, "-h", "10.0.0.1"}, WithPath(kOutputFileError, out)},
        {{"-o", missingFolder, "-h", "10.0.0.1"}, WithPath(kOutputFileError, missingFolder)},
        {{"-o", out, "-z", "10.0.0.1"},
         "\n\n Error: Output file is not specified with -o option" + ExpectedUsage()},
        {{"-o", out, "-h", "10.0.0"}, kInvalidAddress + ExpectedUsage()},
        {{"-o", out, "-h", "router"}, kInvalidAddress + ExpectedUsage()},
        {{"-o", out, "-h", "10.0.0.1-10.0.0.2-10.0.0.3"}, kInvalidAddress + ExpectedUsage()},
        {{"-o", out, "-h", "10.0.0.100-10.000.000.100"}, kInvalidRange + ExpectedUsage()},
        {{"-o", out, "-h", "10-0.0.0.1"}, kInvalidAddress + ExpectedUsage()},
        {{"-o", out, "-h", "10.0.0.300"}, kInvalidAddress + ExpectedUsage()},
        {{"-o", out, "-h", "255.255.255.255"}, kInvalidAddress + ExpectedUsage()},
        {{"-o", out, "-h", "0.0.0.0"}, kInvalidAddress + ExpectedUsage()},
        {{"-o", out, "-h", "10.0.0.1-10.0.0.300"}, kInvalidRange + ExpectedUsage()},
        {{"-o", out, "-h", "10.0.0.1-255.255.255.255"}, kInvalidRange + ExpectedUsage()},
        {{"-o", out, "-h", "10.0.0.1-11.0.0.1"}, kInvalidRange + ExpectedUsage()},
        {{"-o", out, "-h", "10.0.0.9-10.0.0.1"},
         "\n\n Error: 'Start IP address' should not be greater than 'End IP address'."},
        {{"-o", out, "-f", missingList},
         WithPath("\n\n Error: Specified input file (%s) does not exist. Please check & specify "
                  "full file path.",
                  missingList)},
        {{"-o", out, "-f", home_.Path().string()},
         WithPath("\n\n Error: Specified input file (%s) does not exist. Please check & specify "
                  "full file path.",
                  home_.Path().string())},
    };
    for (const Case& c : cases) {
        const test::ProgramResult result = Run(c.args);
        std::string joined;
        for (const auto& arg : c.args) {
            joined += arg + " ";
        }
        EXPECT_EQ(result.output, c.expected) << joined;
        EXPECT_EQ(result.exitCode, 1) << joined;
    }
}

TEST_F(CommandLine, HostArgumentOfThirtyTwoCharactersIsRefused) {
    // This has the shape of a range, and a bad range end normally gives the range message. The
    // address message expected here shows that the text is refused before its ends are looked at.
    // The assertion holds the length at exactly 32 if the text is edited.
    const std::string longText = "10.0.0.1-10.0.0.2000000000000000";
    ASSERT_EQ(longText.size(), 32U);
    const test::ProgramResult result = Run({"-o", home_.File("a.html"), "-h", longText});
    EXPECT_EQ(result.output, kInvalidAddress + ExpectedUsage());
    EXPECT_EQ(result.exitCode, 1);
}

TEST_F(CommandLine, SettingsThatCannotBeCreatedStopTheRunWithExitTwo) {
    // The folder is named but not created, and the program is expected not to create it. The
    // arguments themselves are valid, so the run gets as far as the settings. Run cannot be used
    // here because it always passes the existing home folder.
    const std::string home = home_.File("missing-home");
    const test::ProgramResult result =
        test::RunProgram({ORDALIS_BINARY, "-o", home_.File("a.html"), "-h", "10.0.0.1"},
                         {"ORDALIS_HOME=" + home, "NO_COLOR=1"});
    EXPECT_EQ(result.output,
              "Unable to create new Settings_***.db file for saving Settings. Please make sure "
              "the current application folder is writable and you have necessary permissions. "
              "\n\nIf nothing works, please try running this application as Administrator");
    EXPECT_EQ(result.exitCode, 2);
}

TEST_F(CommandLine, DisabledDatabaseStopsTheRunWithExitTwo) {
    // A first run creates the settings file; then storing is switched off in it.
    Run({"-o", home_.File("a.html"), "-h", "10.0.0"});
    const std::string settings = home_.File("settings_ordalis.db");
    // sqlite3_open would create a missing file, and the failure would then show up later as a
    // missing table.
    ASSERT_TRUE(std::filesystem::exists(settings));
    sqlite3* connection = nullptr;
    ASSERT_EQ(sqlite3_open(settings.c_str(), &connection), SQLITE_OK);
    // An UPDATE that matches no row also returns SQLITE_OK, so this proves only that the statement
    // ran. The message expected from the second run shows that the setting took effect.
    ASSERT_EQ(
        sqlite3_exec(connection, "UPDATE Settings SET ValueInt=0 WHERE Name='IsDatabaseEnabled'",
                     nullptr, nullptr, nullptr),
        SQLITE_OK);
    // Closed before the program starts, so that the test holds no connection to the file the
    // program opens.
    sqlite3_close(connection);
    const test::ProgramResult result = Run({"-o", home_.File("a.html"), "-h", "10.0.0.1"});
    EXPECT_EQ(result.output,
              "\n\n Error: Failed to initialize Database. Either Database is not enabled or "
              "folder location is not set. \n\n Database storage is required. Please launch the "
              "Velmora GUI version and click on Settings to enable Database options.\n\n");
    EXPECT_EQ(result.exitCode, 2);
}

TEST(IsValidHostArgument, ChecksCharactersDotsAndHyphens) {
    struct Case {
        const char* text;
        bool valid;
    };
    const Case cases[] = {
        {"10.0.0.1", true},    {"10.0.0.1-10.0.0.9", true},
        {"10.0.0.300", true},  // the characters pass; the address check refuses it later
        {"", false},           {"10.0.0", false},
        {"10.0.0.1.1", false}, {"10.0.0.1-10.0.0", false},
        {"10-0.0.0.1", false}, {"10.0.0.1 ", false},
        {"a.b.c.d", false},    {"10.0.0.1-10.0.0.2000000000000000", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsValidHostArgument(c.text), c.valid) << "'" << c.text << "'";
    }
}

TEST(ConsoleRoutes, ColoursErrorsAndRestoresTheSavedColour) {
    test::TempFolder folder;
    const std::string path = folder.File("console.txt");
    std::FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    {
        // The second argument turns colours on. The expected bytes are green (92), red (91) around
        // the error, green again because ConsoleError puts back the colour set before it, and the
        // reset (0).
        ConsoleRoutes console(file, true);
        console.SetConsoleColour(kConsoleBrightGreen);
        console.ConsoleError("bad");
        console.ConsolePrint("ok");
        console.SetConsoleColour(kConsoleDefault);
    }
    std::fclose(file);
    // Read only after fclose, which writes out whatever the stream still buffers.
    EXPECT_EQ(test::ReadFile(path), "\033[92m\033[91mbad\033[92mok\033[0m");
}

TEST(ConsoleRoutes, PlainOutputHasNoEscapesAndErrorsAreCutToTheBuffer) {
    test::TempFolder folder;
    const std::string path = folder.File("console.txt");
    std::FILE* file = std::fopen(path.c_str(), "w");
    ASSERT_NE(file, nullptr);
    {
        ConsoleRoutes console(file, false);
        console.SetConsoleColour(kConsoleBrightWhite);
        // Of the 60000 characters 49999 are expected in the file. The calls after it add only "m",
        // the two summary lines and one closing newline: the empty status, the progress and the
        // colour leave no trace.
        console.ConsoleError(std::string(60000, 'e'));
        EXPECT_EQ(console.ShowStatus(""), 1);
        EXPECT_EQ(console.ShowMessage("m", MessageIcon::Error), 0);
        EXPECT_EQ(console.ShowProgress(50), 0);
        console.ShowAfterSummary({"\n w1", "\n w2"});
    }
    std::fclose(file);
    EXPECT_EQ(test::ReadFile(path), std::string(49999, 'e') + "m\n w1\n w2\n");
}

// A console whose reader went away: every write fails, as on a closed pipe.
struct GoneConsole {
    // Counts the attempts, so that the test can tell a write that failed from one that was never
    // tried.
    int writes = 0;
    static ssize_t Write(void* cookie, const char*, size_t) {
        ++static_cast<GoneConsole*>(cookie)->writes;
        errno = EPIPE;
        return -1;
    }
};

TEST(ConsoleRoutes, OutputEndsAtTheFirstFailedWriteAndTheRunGoesOn) {
    GoneConsole gone;
    cookie_io_functions_t functions{};
    functions.write = &GoneConsole::Write;
    std::FILE* file = fopencookie(&gone, "w", functions);
    ASSERT_NE(file, nullptr);
    {
        ConsoleRoutes console(file, true);
        console.ConsolePrint("first");
        // The number of calls for one print is up to the stream, so it is recorded rather than
        // fixed. It must be at least one already, which means the text does not wait in a buffer
        // after ConsolePrint returns.
        const int afterFirst = gone.writes;
        EXPECT_GE(afterFirst, 1);
        console.ConsolePrint("second");
        console.ConsoleError("an error");
        console.SetConsoleColour(kConsoleDefault);
        EXPECT_EQ(gone.writes, afterFirst) << "nothing more is tried once the reader is gone";
    }
    std::fclose(file);
}

TEST(ConsoleRoutes, TheColourResetAtOnceGoesPastTheStreamAndItsLock) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::FILE* file = ::fdopen(fds[1], "w");
    ASSERT_NE(file, nullptr);
    {
        ConsoleRoutes colours(file, true);
        ConsoleRoutes plain(file, false);
        ::flockfile(file);  // as if another thread were inside a write
        plain.ResetColourAtOnce();
        colours.ResetColourAtOnce();
        ::funlockfile(file);
    }
    // Closing the only write end before the read makes the read return 0 when nothing was written,
    // instead of blocking.
    std::fclose(file);
    // Sixteen bytes leave room beyond the four of one reset, so a second one would show in the
    // comparison.
    std::string text(16, '\0');
    const ssize_t got = ::read(fds[0], text.data(), text.size());
    ::close(fds[0]);
    // A failed read counts as empty text; -1 converted to an unsigned size would take the whole
    // buffer.
    EXPECT_EQ(text.substr(0, got < 0 ? 0 : static_cast<std::size_t>(got)), "\033[0m")
        << "once, from the console that uses colours";
}

// Runs "ordalis -i" (too few arguments: the usage) as the child of a process named
// parentName, with a standard input that stays open until the test writes a key. Gives what
// it printed before the key, whether it was still running then, and its exit status after.
struct KeyWaitRun {
    std::string beforeKey;
    bool runningAtKey = false;
    // Stays -1 when the pipes cannot be made, and is -1 when the parent process is ended by a
    // signal.
    int status = -1;
};

// Forks twice: the test starts a process that takes parentName, and that process starts ordalis
// and passes on its exit status. The test then collects output up to the prompt or the end, gives
// a newline if the program waits, and collects the status.
KeyWaitRun RunUsageUnderParent(const char* parentName) {
    KeyWaitRun run;
    int input[2];
    int output[2];
    if (::pipe(input) != 0 || ::pipe(output) != 0) {
        ADD_FAILURE() << "pipe: " << std::strerror(errno);
        return run;
    }
    const pid_t parent = ::fork();
    // The name is set before the second fork, so it is in place when ordalis looks at its parent.
    // Linux keeps at most 15 characters of it, and a longer parentName would be cut; explorer.exe
    // has 12.
    if (parent == 0) {
        // The parent process that ordalis sees: only its name matters.
        ::prctl(PR_SET_NAME, parentName);
        const pid_t child = ::fork();
        if (child == 0) {
            ::dup2(input[0], STDIN_FILENO);
            ::dup2(output[1], STDOUT_FILENO);
            ::dup2(output[1], STDERR_FILENO);
            // The originals are closed after dup2. A copy of input[1] kept here would stop the
            // program from ever seeing the end of its own input.
            for (const int fd : {input[0], input[1], output[0], output[1]}) {
                ::close(fd);
            }
            ::execl(ORDALIS_BINARY, "ordalis", "-i", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // This process must let go of the pipes too: its copy of input[1] would keep the program's
        // input open after the test closes its end.
        for (const int fd : {input[0], input[1], output[0], output[1]}) {
            ::close(fd);
        }
        // 126 stands for a program ended by a signal and 127 for a failed exec; neither can be
        // mistaken for the 1 that the usage gives.
        int status = 0;
        ::waitpid(child, &status, 0);
        ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 126);
    }
    ::close(input[0]);
    ::close(output[1]);
    // Reads until the prompt shows or the output ends; a run that waits for nothing ends by
    // itself, one that waits shows the prompt and stays.
    const std::string prompt = "Press any key to continue....\n";
    for (;;) {
        pollfd watched{output[0], POLLIN, 0};
        // The 30 seconds apply to each wait for output, not to the whole run.
        if (::poll(&watched, 1, 30000) <= 0) {
            ADD_FAILURE() << "no output for 30 s: " << run.beforeKey;
            break;
        }
        char buffer[4096];
        const ssize_t got = ::read(output[0], buffer, sizeof buffer);
        // The end of the output without the prompt means that the program waited for nothing, so
        // runningAtKey stays false.
        if (got <= 0) {
            break;
        }
        run.beforeKey.append(buffer, static_cast<std::size_t>(got));
        // The prompt can arrive in pieces over several reads, so the collected text is checked and
        // not just the last buffer.
        if (run.beforeKey.ends_with(prompt)) {
            // Still there a moment later: it waits for the key, not for anything else.
            ::usleep(200 * 1000);
            // With WNOHANG, 0 means that the process has not ended. It lives as long as ordalis
            // does, so it answers for the program.
            run.runningAtKey = ::waitpid(parent, nullptr, WNOHANG) == 0;
            break;
        }
    }
    if (run.runningAtKey && ::write(input[1], "\n", 1) != 1) {
        ADD_FAILURE() << "cannot give the key: " << std::strerror(errno);
    }
    ::close(input[1]);  // a run that waits for a key in error ends on the closed input
    int status = 0;
    ::waitpid(parent, &status, 0);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    ::close(output[0]);
    return run;
}

TEST(UsageKeyWait, StartedFromTheDesktopShellTheUsageWaitsForAKeyElseItEndsAtOnce) {
    // The name is matched whatever its case, but it must be complete: explorer without .exe does
    // not wait.
    const struct {
        const char* parent;
        bool waits;
    } cases[] = {
        {"explorer.exe", true},
        {"EXPLORER.EXE", true},
        {"bash", false},
        {"explorer", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parent);
        const KeyWaitRun run = RunUsageUnderParent(c.parent);
        EXPECT_NE(run.beforeKey.find("Usage"), std::string::npos) << run.beforeKey;
        EXPECT_EQ(run.beforeKey.find("Press any key") != std::string::npos, c.waits)
            << run.beforeKey;
        // Checked apart from the prompt, so that a program that prints it and then ends without
        // waiting fails here.
        EXPECT_EQ(run.runningAtKey, c.waits);
        EXPECT_EQ(run.status, 1) << "the usage refuses the run";
    }
}

}  // namespace
}  // namespace ordalis
