/*
 * Tests how programs, terminals and browsers are chosen and started, in two layers. The first
 * calls the pure rules with lambdas in place of the file system, so its results do not depend on
 * the machine. The second starts real processes: a test writes shell scripts into a temporary
 * folder, narrows PATH to it, launches, and compares the record that the started script left. A
 * launch may return before its program has finished, so such records end with a marker that
 * WaitForRecord looks for. Tests that start processes also compare the list of child processes
 * before and after, to prove that none is left unreaped.
 */
#include "platform/Launchers.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/portable/WindowsLaunchRules.h"
#include "tests/support/EnvironmentOverride.h"
#include "tests/support/TempFolder.h"

namespace ordalis::platform {
namespace {

using Argv = std::vector<std::string>;
using test::ReadFile;
using test::TempFolder;

// The scripts below print this same text as their last line, so both have to change together.
constexpr const char* kEnd = "<end>\n";

// ---------------------------------------------------------------------------------------------
// Pure rules

TEST(FindProgram, SearchesTheFoldersOfThePathInOrder) {
    // The whole file system as the rule sees it. "./local" is there so that an empty search entry
    // has something to find.
    const std::set<std::string> files = {"/usr/local/bin/tool", "/usr/bin/tool", "/bin/other",
                                         "./local"};
    const auto exists = [&files](const std::string& path) { return files.count(path) == 1; };
    struct Case {
        const char* name;
        const char* searchPath;
        const char* expected;
        const char* why;
    };
    // An entry ending in a slash gets no second one: "/usr/bin/" gives "/usr/bin/tool". A name
    // containing a slash skips the search and comes back unchecked, as "/opt/x/tool" does although
    // it is not among the files.
    const Case cases[] = {
        {"tool", "/usr/local/bin:/usr/bin", "/usr/local/bin/tool", "the first folder wins"},
        {"tool", "/opt:/usr/bin", "/usr/bin/tool", "a folder without it is skipped"},
        {"tool", "/usr/bin/:/bin", "/usr/bin/tool", "a folder ending in a slash"},
        {"local", "/bin::/usr/bin", "./local", "an empty entry is the current folder"},
        {"local", "/bin:", "./local", "a trailing colon is the current folder"},
        {"local", "", "./local", "an empty search path is the current folder"},
        {"missing", "/usr/local/bin:/usr/bin:/bin", "", "not in any folder"},
        {"other", "/usr/bin", "", "only the listed folders are searched"},
        {"/opt/x/tool", "/usr/bin", "/opt/x/tool", "an absolute path is used as it is"},
        {"sub/tool", "/usr/bin", "sub/tool", "a relative path with a slash is used as it is"},
        {"", "/usr/bin:/bin", "", "an empty name is nothing"},
    };
    for (const Case& c : cases) {
        // An empty result means that nothing was found.
        EXPECT_EQ(launch_rules::FindProgram(c.name, c.searchPath, exists), c.expected) << c.why;
    }
}

TEST(ChooseTerminal, TakesTheFirstAvailableInTheFixedOrder) {
    struct Case {
        std::set<std::string> available;
        const char* terminalVariable;
        const char* expected;
        const char* why;
    };
    // Each row takes away the winner of an earlier one, so the rows together fix the whole order:
    // the alternative, TERMINAL, gnome-terminal, konsole, xfce4-terminal, xterm. A terminal
    // outside that list, such as urxvt, is not chosen unless TERMINAL names it.
    const Case cases[] = {
        {{"x-terminal-emulator", "myterm", "xterm"},
         "myterm",
         "x-terminal-emulator",
         "the Debian alternative comes first"},
        {{"myterm", "gnome-terminal"}, "myterm", "myterm", "then the TERMINAL variable"},
        {{"/opt/t/myterm", "xterm"},
         "/opt/t/myterm",
         "/opt/t/myterm",
         "a TERMINAL path is kept as it is"},
        {{"gnome-terminal", "xterm"},
         "myterm",
         "gnome-terminal",
         "a TERMINAL program that is missing is skipped"},
        {{"gnome-terminal", "konsole", "xfce4-terminal", "xterm"},
         "",
         "gnome-terminal",
         "gnome-terminal before the others"},
        {{"konsole", "xfce4-terminal", "xterm"}, "", "konsole", "then konsole"},
        {{"xfce4-terminal", "xterm"}, "", "xfce4-terminal", "then xfce4-terminal"},
        {{"xterm"}, "", "xterm", "xterm last"},
        {{"urxvt"}, "", "", "no known terminal"},
        {{}, "", "", "nothing at all"},
    };
    for (const Case& c : cases) {
        // Matches the exact text asked for, so the TERMINAL path must reach the check whole, not
        // shortened to its last part.
        const auto available = [&c](const std::string& name) {
            return c.available.count(name) == 1;
        };
        EXPECT_EQ(launch_rules::ChooseTerminal(c.terminalVariable, available), c.expected) << c.why;
    }
}

TEST(TerminalCommand, PassesTheProgramAndEveryArgumentAsItsOwnWord) {
    // The last argument has a blank, which would show up as a split or quoted word if the command
    // were ever joined into one string.
    const Argv program = {"ping", "192.168.0.7", "two words"};
    struct Case {
        const char* terminal;
        Argv expected;
        const char* why;
    };
    // There are five forms: -e, -- and -x before the program, the program directly, and the "start
    // --" of wezterm. Choosing the wrong one would make the terminal read the program's words as
    // its own options or run nothing.
    const Case cases[] = {
        {"x-terminal-emulator",
         {"x-terminal-emulator", "-e", "ping", "192.168.0.7", "two words"},
         "the alternative takes xterm's -e"},
        {"xterm", {"xterm", "-e", "ping", "192.168.0.7", "two words"}, "xterm"},
        {"konsole", {"konsole", "-e", "ping", "192.168.0.7", "two words"}, "konsole"},
        {"gnome-terminal",
         {"gnome-terminal", "--", "ping", "192.168.0.7", "two words"},
         "gnome-terminal ends its options with --"},
        {"/usr/bin/gnome-terminal",
         {"/usr/bin/gnome-terminal", "--", "ping", "192.168.0.7", "two words"},
         "a path is recognised by its last part"},
        {"xfce4-terminal",
         {"xfce4-terminal", "-x", "ping", "192.168.0.7", "two words"},
         "xfce4-terminal's -e would split a single string again"},
        {"mate-terminal",
         {"mate-terminal", "-x", "ping", "192.168.0.7", "two words"},
         "mate-terminal"},
        {"terminator", {"terminator", "-x", "ping", "192.168.0.7", "two words"}, "terminator"},
        {"kitty", {"kitty", "ping", "192.168.0.7", "two words"}, "kitty takes the program"},
        {"foot", {"foot", "ping", "192.168.0.7", "two words"}, "foot takes the program"},
        {"wezterm", {"wezterm", "start", "--", "ping", "192.168.0.7", "two words"}, "wezterm"},
        {"/home/u/bin/myterm",
         {"/home/u/bin/myterm", "-e", "ping", "192.168.0.7", "two words"},
         "an unknown terminal gets -e"},
    };
    for (const Case& c : cases) {
        // Without a third argument only the terminal's own name decides the form.
        EXPECT_EQ(launch_rules::TerminalCommand(c.terminal, program), c.expected) << c.why;
    }
    // The alternative's real program decides the form.
    EXPECT_EQ(launch_rules::TerminalCommand("x-terminal-emulator", program, "/usr/bin/terminator"),
              Argv({"x-terminal-emulator", "-x", "ping", "192.168.0.7", "two words"}));
    // The last part is "gnome-terminal.wrapper", not "gnome-terminal", so the default -e applies.
    // In both calls the command still starts the alternative by its own name; the real program
    // only selects the options.
    EXPECT_EQ(launch_rules::TerminalCommand("x-terminal-emulator", program,
                                            "/usr/bin/gnome-terminal.wrapper"),
              Argv({"x-terminal-emulator", "-e", "ping", "192.168.0.7", "two words"}));
}

TEST(HoldOptions, OnlyTerminalsWithAHoldOptionGetOne) {
    struct Case {
        const char* terminal;
        const char* realProgram;
        Argv expected;
        const char* why;
    };
    // One dash or two depends on the terminal: xterm and urxvt take -hold, the others with the
    // feature take --hold. An empty list is the answer for an unknown terminal as well, since an
    // option it does not know could keep it from starting.
    const Case cases[] = {
        {"xterm", "", {"-hold"}, "xterm's resource"},
        {"/usr/bin/xterm", "", {"-hold"}, "a path is told by its last part"},
        {"urxvt", "", {"-hold"}, "rxvt-unicode"},
        {"konsole", "", {"--hold"}, "konsole"},
        {"xfce4-terminal", "", {"--hold"}, "xfce4-terminal"},
        {"kitty", "", {"--hold"}, "kitty"},
        {"foot", "", {"--hold"}, "foot"},
        {"alacritty", "", {"--hold"}, "alacritty"},
        {"gnome-terminal", "", {}, "gnome-terminal has none"},
        {"mate-terminal", "", {}, "mate-terminal has none"},
        {"wezterm", "", {}, "wezterm has none"},
        {"x-terminal-emulator", "", {}, "the alternative alone tells nothing"},
        {"x-terminal-emulator", "/usr/bin/xterm", {"-hold"}, "its real program decides"},
        {"x-terminal-emulator", "/usr/bin/konsole", {"--hold"}, "its real program decides"},
        {"x-terminal-emulator",
         "/usr/bin/xfce4-terminal.wrapper",
         {},
         "a Debian wrapper script passes no hold option on"},
        {"/home/u/bin/myterm", "", {}, "an unknown terminal"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(launch_rules::HoldOptions(c.terminal, c.realProgram), c.expected) << c.why;
    }
}

TEST(ChooseTerminal, AWindowThatStaysOpenPrefersATerminalThatCanHoldIt) {
    const std::set<std::string> holding = {"konsole", "xterm"};
    // Stands in for the question whether HoldOptions has something to offer, so this test fixes
    // only the order of preference.
    const auto canHold = [&holding](const std::string& name) { return holding.count(name) == 1; };
    struct Case {
        std::set<std::string> available;
        const char* terminalVariable;
        const char* expected;
        const char* why;
    };
    // The ability to hold comes before the usual order. With the alternative, gnome-terminal and
    // xterm present, the first two are passed over for xterm. If none qualifies, the choice falls
    // back to the ordinary one, because a window that closes is still better than none.
    const Case cases[] = {
        {{"x-terminal-emulator", "gnome-terminal", "xterm"},
         "",
         "xterm",
         "past the ones that cannot hold it"},
        {{"konsole", "xterm"}, "", "konsole", "the fixed order among those that can"},
        {{"x-terminal-emulator", "gnome-terminal"},
         "",
         "x-terminal-emulator",
         "none can: the usual first one, whose window closes"},
        {{"myterm", "xterm"}, "myterm", "xterm", "the TERMINAL program too"},
        {{}, "", "", "nothing at all"},
    };
    for (const Case& c : cases) {
        const auto available = [&c](const std::string& name) {
            return c.available.count(name) == 1;
        };
        // The third argument switches the preference on; the calls with two arguments further up
        // keep the plain order.
        EXPECT_EQ(launch_rules::ChooseTerminal(c.terminalVariable, available, canHold), c.expected)
            << c.why;
    }
}

TEST(TerminalCommand, AWindowThatStaysOpenGetsTheHoldOptionFirst) {
    // Stands for a tool that prints its result and ends, where a closing window would take the
    // output with it.
    const Argv program = {"traceroute", "192.168.0.7"};
    const auto open = TerminalWindow::kStaysOpen;
    // The hold option has to stand before -e, -x or the program, as whatever follows those belongs
    // to the program and would be passed on to it.
    EXPECT_EQ(launch_rules::TerminalCommand("xterm", program, {}, open),
              Argv({"xterm", "-hold", "-e", "traceroute", "192.168.0.7"}));
    EXPECT_EQ(launch_rules::TerminalCommand("xfce4-terminal", program, {}, open),
              Argv({"xfce4-terminal", "--hold", "-x", "traceroute", "192.168.0.7"}));
    EXPECT_EQ(launch_rules::TerminalCommand("kitty", program, {}, open),
              Argv({"kitty", "--hold", "traceroute", "192.168.0.7"}));
    EXPECT_EQ(
        launch_rules::TerminalCommand("x-terminal-emulator", program, "/usr/bin/konsole", open),
        Argv({"x-terminal-emulator", "--hold", "-e", "traceroute", "192.168.0.7"}));
    EXPECT_EQ(launch_rules::TerminalCommand("gnome-terminal", program, {}, open),
              Argv({"gnome-terminal", "--", "traceroute", "192.168.0.7"}))
        << "a terminal without a hold option gets none";
    // Leaving out the last two arguments means no known real program and a window that closes with
    // its program.
    EXPECT_EQ(launch_rules::TerminalCommand("xterm", program),
              Argv({"xterm", "-e", "traceroute", "192.168.0.7"}))
        << "a window that closes with its program gets none";
}

TEST(OpenUrlCommands, TriesTheDesktopHandlerThenBrowsersAndRefusesOptionLikeAddresses) {
    struct Case {
        const char* address;
        std::vector<Argv> expected;
        const char* why;
    };
    // An address starting with a dash gives an empty list, because the tools would take it for an
    // option. The address is otherwise passed on unchanged as a single word, blanks included.
    const Case cases[] = {
        {"http://192.168.0.7",
         {{"xdg-open", "http://192.168.0.7"},
          {"x-www-browser", "http://192.168.0.7"},
          {"sensible-browser", "http://192.168.0.7"}},
         "handler, then browser, then Debian's chooser"},
        {"smb://host/share name",
         {{"xdg-open", "smb://host/share name"},
          {"x-www-browser", "smb://host/share name"},
          {"sensible-browser", "smb://host/share name"}},
         "the address stays one word"},
        {"--help", {}, "an option of the tool"},
        {"-", {}, "a lone dash"},
        {"", {}, "nothing to open"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(launch_rules::OpenUrlCommands(c.address), c.expected) << c.why;
    }
}

TEST(WindowsBrowserFallback, UsesEdgeOnTheWindowsDriveElseInternetExplorer) {
    // These paths have no drive, because the rule has to take it from the Windows directory.
    const std::string edge86 = "Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe";
    const std::string edge = "Program Files\\Microsoft\\Edge\\Application\\msedge.exe";
    const std::string ie = "Program Files\\Internet Explorer\\iexplore.exe";
    struct Case {
        const char* windowsDirectory;
        bool wow64;
        std::set<std::string> files;
        std::string expected;
        const char* why;
    };
    // The process kind picks exactly one Edge path, and the Windows directory picks the drive.
    // With D:\Windows and an Edge only on C:, the answer is therefore Internet Explorer on D:. An
    // empty directory counts as drive C.
    const Case cases[] = {
        {"C:\\Windows",
         false,
         {"C:\\" + edge, "C:\\" + edge86},
         "C:\\" + edge,
         "a native process takes the 64-bit Edge"},
        {"C:\\Windows",
         true,
         {"C:\\" + edge, "C:\\" + edge86},
         "C:\\" + edge86,
         "a 32-bit process on 64-bit Windows takes the x86 Edge"},
        {"C:\\Windows",
         true,
         {"C:\\" + edge},
         "C:\\" + ie,
         "the path of the other kind is not tried"},
        {"D:\\Windows", false, {"D:\\" + edge}, "D:\\" + edge, "Edge under D:\\Program Files"},
        {"D:\\Windows",
         false,
         {"C:\\" + edge},
         "D:\\" + ie,
         "an Edge on another drive does not count"},
        {"D:\\Windows", true, {}, "D:\\" + ie, "no Edge: Internet Explorer on the same drive"},
        {"", false, {"C:\\" + edge}, "C:\\" + edge, "an unreadable directory counts as C:"},
        {"e:\\winnt", false, {}, "e:\\" + ie, "the letter is copied as it is"},
    };
    for (const Case& c : cases) {
        // Filled by the lambda with each path the rule asks about, since the result alone would
        // not reveal a needless second check.
        std::vector<std::string> asked;
        const auto exists = [&c, &asked](const std::string& path) {
            asked.push_back(path);
            return c.files.count(path) == 1;
        };
        EXPECT_EQ(windows_rules::FallbackBrowserCommandLine(c.windowsDirectory, c.wow64, exists,
                                                            "http://192.168.0.7"),
                  c.expected + " \"http://192.168.0.7\"")
            << c.why;
        // An assertion that stops the test, because front() on an empty vector below would be
        // undefined.
        ASSERT_EQ(asked.size(), 1U) << c.why << ": only the one Edge path is checked";
        // Dropping three characters removes the drive, as in "C:\", and leaves the part that
        // depends on the process kind.
        EXPECT_EQ(asked.front().substr(3), c.wow64 ? edge86 : edge) << c.why;
    }
}

TEST(WindowsBrowserFallback, PutsTheAddressInDoubleQuotesAfterABlank) {
    // With no Edge to be found, both command lines below start with Internet Explorer.
    const auto nothing = [](const std::string&) { return false; };
    EXPECT_EQ(windows_rules::FallbackBrowserCommandLine("C:\\Windows", false, nothing,
                                                        "http://10.0.0.1/a b"),
              "C:\\Program Files\\Internet Explorer\\iexplore.exe \"http://10.0.0.1/a b\"");
    // A quote from an outside name cannot close the argument.
    EXPECT_EQ(windows_rules::FallbackBrowserCommandLine("C:\\Windows", false, nothing,
                                                        "http://h\" --kiosk \"x/"),
              "C:\\Program Files\\Internet Explorer\\iexplore.exe \"http://h%22 --kiosk %22x/\"");
    // Only the drive changes: the C: of the path gives way to the D: of the Windows directory.
    EXPECT_EQ(windows_rules::OnWindowsDrive("C:\\Windows\\System32\\explorer.exe", "D:\\Windows"),
              "D:\\Windows\\System32\\explorer.exe");
}

// ---------------------------------------------------------------------------------------------
// Real processes

using test::EnvironmentOverride;

// Creates the folder as well, so callers need not.
std::string WriteExecutable(const std::filesystem::path& folder, const std::string& name,
                            const std::string& content, mode_t mode = 0755) {
    std::filesystem::create_directories(folder);
    const std::string path = (folder / name).string();
    // The temporary stream closes at the end of this statement. That matters because Linux refuses
    // to execute a file that is still open for writing.
    std::ofstream(path, std::ios::binary) << content;
    // Sets the exact mode whatever the umask is; 0644 makes a file that exists but cannot be
    // executed.
    chmod(path.c_str(), mode);
    return path;
}

// A script that adds its own name and each argument in brackets to `record`; a run that
// should not have happened shows up there too.
std::string RecorderScript(const std::string& record) {
    return "#!/bin/sh\n"
           "{ printf 'name=%s\\n' \"${0##*/}\"; for a; do printf '[%s]\\n' \"$a\"; done; "
           "printf '<end>\\n'; } >> '" +
           record + "'\n";
}

// Builds the text that RecorderScript writes: the name xterm with the argument -e gives
// "name=xterm", "[-e]" and "<end>" on three lines. The brackets make empty arguments and outer
// blanks visible.
std::string Recorded(const std::string& name, const Argv& arguments) {
    std::string text = "name=" + name + "\n";
    for (const std::string& argument : arguments) {
        text += "[" + argument + "]\n";
    }
    return text + kEnd;
}

// The file once its writer has finished it, or what was there when the wait ran out.
std::string WaitForRecord(const std::string& path) {
    // Only a limit for a launch that went wrong; normally the loop ends as soon as the marker
    // appears.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    std::string content;
    while (std::chrono::steady_clock::now() < deadline) {
        content = ReadFile(path);
        // The length is checked first because the subtraction below would wrap around for a
        // shorter text and compare would throw. An absent or half-written record just leads to
        // another turn.
        if (content.size() >= std::string(kEnd).size() &&
            content.compare(content.size() - std::string(kEnd).size(), std::string::npos, kEnd) ==
                0) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Returning the incomplete text, not an error, lets the caller's comparison show how far the
    // program got.
    return content;
}

// Our children as the kernel lists them, zombies included; empty when it cannot tell.
std::optional<std::set<pid_t>> OurChildren() {
    // Children are listed for each thread, so the sets of all threads are merged. Callers compare
    // two such sets instead of expecting an empty one, since the test process may have children
    // from elsewhere.
    std::set<pid_t> children;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        std::ifstream list(task.path() / "children");
        // The kernel may not offer this list. Callers then skip the check instead of reading the
        // result as "no children".
        if (!list) {
            return std::nullopt;
        }
        pid_t child = 0;
        while (list >> child) {
            children.insert(child);
        }
    }
    // If the folder could not be opened, the loop had no turns, and the empty set would be a false
    // answer.
    if (error) {
        return std::nullopt;
    }
    return children;
}

// Gives each test its own folder, a record path in it and control over the two variables that
// steer the launchers.
class Launchers : public testing::Test {
  protected:
    // The machine's own TERMINAL must not take part in choosing a terminal.
    Launchers() { terminal_.Unset(); }

    // Only the given folders are searched for programs.
    void SearchOnly(const std::string& searchPath) const { path_.Set(searchPath); }

    // Declared before bin_ and record_, which are initialised from it; members are initialised in
    // the order of declaration.
    TempFolder folder_;
    std::filesystem::path bin_ = folder_.Path() / "bin";
    // Only a path at first: the started script creates the file, so its absence means that nothing
    // ran.
    std::string record_ = folder_.File("record");

  private:
    EnvironmentOverride path_{"PATH"};
    EnvironmentOverride terminal_{"TERMINAL"};
};

TEST_F(Launchers, RunHiddenPassesEveryArgumentByteForByteWithoutAShell) {
    // Each entry would change if a shell or a format string touched it: quotes, substitutions,
    // redirections, an empty word, wildcards, line breaks, percent signs. The UTF-8 literal is
    // split in two because its last hex escape would otherwise take the following letter e as
    // another digit.
    const Argv arguments = {"arg with 'quotes' and $x",
                            "double \"quotes\", `cmd`, $(cmd); | & > < 2>&1",
                            "",
                            "  blanks around  ",
                            "star * ? [a] ~",
                            "back\\slash\\n",
                            "line\nbreak",
                            "tab\there",
                            "Gr\xC3\xBC\xC3\x9F"
                            "e \xE6\x9D\xB1\xE4\xBA\xAC",
                            "-e",
                            "%s %d"};
    // With sh -c, the word after the script becomes $0 and the next one $1. So "$0 stays $0"
    // serves as the name, the record path is taken from $1 and shifted away, and just the
    // arguments under test are left for the loop.
    Argv argv = {"/bin/sh", "-c",
                 "out=$1; shift; { printf 'name=%s\\n' \"$0\"; for a; do printf '[%s]\\n' \"$a\"; "
                 "done; printf '<end>\\n'; } > \"$out\"",
                 "$0 stays $0", record_};
    argv.insert(argv.end(), arguments.begin(), arguments.end());

    // The result 1 means that the program was started; it says nothing about how it ends.
    ASSERT_EQ(RunHidden(argv), 1);
    EXPECT_EQ(WaitForRecord(record_), Recorded("$0 stays $0", arguments));
}

TEST_F(Launchers, RunHiddenDetachesTheProgramFromUsAndOurDescriptors) {
    // Taken before the launch, so that the later comparison finds only what the launch added.
    const auto childrenBefore = OurChildren();
    // A descriptor of ours without close-on-exec must still not reach the program.
    const int leaky = open("/dev/null", O_RDONLY);
    ASSERT_GE(leaky, 0);
    // The shell reports on itself in four lines: its open descriptors, those of 0 to 2 that are
    // /dev/null, its process id and its stat line. The id in $$ is that of the shell itself, so
    // the /proc paths describe the started program and not a helper of it.
    const Argv argv = {
        "/bin/sh", "-c",
        // The listing's own directory descriptor is gone once the list is made.
        "set -- /proc/$$/fd/*; fds=''; for f; do [ -e \"$f\" ] && fds=\"$fds ${f##*/}\"; done; "
        "nulls=''; for n in 0 1 2; do [ /proc/$$/fd/$n -ef /dev/null ] && nulls=\"$nulls $n\"; "
        "done; read -r stat < /proc/$$/stat; "
        "{ printf 'fds=%s\\nnull=%s\\npid=%s\\nstat=%s\\n' \"$fds\" \"$nulls\" $$ \"$stat\"; "
        "printf '<end>\\n'; } > \"$0\"",
        record_};
    const int started = RunHidden(argv);
    // Closed before the assertion, which would leave the function on failure and leak the
    // descriptor.
    close(leaky);
    ASSERT_EQ(started, 1);

    if (childrenBefore) {
        // The detached program must not appear among our children either, or it would become a
        // zombie when it ends.
        EXPECT_EQ(OurChildren(), childrenBefore) << "the intermediate process was reaped";
    }
    std::istringstream lines(WaitForRecord(record_));
    std::string fds;
    std::string nulls;
    std::string pidLine;
    std::string stat;
    std::getline(lines, fds);
    std::getline(lines, nulls);
    std::getline(lines, pidLine);
    std::getline(lines, stat);
    // The script puts a blank before each number, hence the one after the equals sign. The
    // descriptor opened above would appear here as a further number.
    EXPECT_EQ(fds, "fds= 0 1 2") << "no descriptor of ours is open in the program";
    EXPECT_EQ(nulls, "null= 0 1 2") << "standard streams go to /dev/null";

    ASSERT_EQ(pidLine.rfind("pid=", 0), 0U) << pidLine;
    const pid_t pid = std::stoi(pidLine.substr(4));
    // Fields after the command name: state, parent, process group, session, terminal.
    const auto close = stat.rfind(')');
    // The command name stands in parentheses and may itself contain blanks or a parenthesis, so
    // the fields are counted from the last closing one.
    ASSERT_NE(close, std::string::npos) << stat;
    std::istringstream fields(stat.substr(close + 1));
    char state = 0;
    pid_t parent = 0;
    pid_t group = 0;
    pid_t session = 0;
    // Starts at -1 so that a line which ends too early does not pass for "no terminal", which is
    // 0.
    int terminal = -1;
    fields >> state >> parent >> group >> session >> terminal;
    // The process between us and the program has ended, so the program has been handed to another
    // parent.
    EXPECT_NE(parent, getpid());
    EXPECT_NE(session, getsid(0)) << "a session of its own";
    // Only a session leader can gain a controlling terminal by opening one, so the program must be
    // a member of the new session and not its leader.
    EXPECT_NE(session, pid) << "not a session leader, so it cannot take a terminal";
    EXPECT_EQ(terminal, 0) << "no controlling terminal";

    int status = 0;
    // Cleared so that the value checked below surely comes from waitpid.
    errno = 0;
    // For a process that is not our child, waitpid fails with ECHILD whether it still runs or not,
    // so the check does not depend on timing.
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), -1) << "the program is not our child";
    EXPECT_EQ(errno, ECHILD);
}

TEST_F(Launchers, RunHiddenFindsTheProgramOnThePath) {
    WriteExecutable(folder_.Path() / "first", "ordalis-fake-tool", RecorderScript(record_));
    // A silent program of the same name in a later folder: if the search picked this one, no
    // record would appear.
    WriteExecutable(bin_, "ordalis-fake-tool", "#!/bin/sh\nexit 0\n");
    // The missing folder in front must be passed over without ending the search.
    SearchOnly("/nonexistent-folder:" + (folder_.Path() / "first").string() + ":" + bin_.string());

    ASSERT_EQ(RunHidden({"ordalis-fake-tool", "one two", "-three"}), 1);
    EXPECT_EQ(WaitForRecord(record_), Recorded("ordalis-fake-tool", {"one two", "-three"}));
}

TEST_F(Launchers, RunHiddenGivesZeroWhenNothingCouldBeExecuted) {
    // The kernel refuses a text file without #!, but execvp would then hand it to a shell. The
    // expected 0 shows that no such second attempt is made.
    WriteExecutable(bin_, "plain-text", "echo this would need a shell\n");
    WriteExecutable(bin_, "not-executable", "#!/bin/sh\nexit 0\n", 0644);
    // The file itself is present and executable; the fault shows only when the kernel tries to
    // start the interpreter.
    WriteExecutable(bin_, "bad-interpreter", "#!/nonexistent/interpreter\n");
    std::filesystem::create_directories(bin_ / "a-folder");
    SearchOnly(bin_.string());
    struct Case {
        Argv argv;
        const char* why;
    };
    // The plain text and the non-executable file appear both by name and by path, because the two
    // take different ways: one through the search, the other directly.
    const Case cases[] = {
        {{}, "an empty vector"},
        {{""}, "an empty program name"},
        {{"ordalis-no-such-program", "x"}, "a name that is on no folder of the path"},
        {{"/nonexistent-folder/program"}, "a path that does not exist"},
        {{(bin_ / "plain-text").string()}, "a file without #! is not handed to a shell"},
        {{"plain-text"}, "the same file found on the path"},
        {{"not-executable"}, "a file without execute permission"},
        {{(bin_ / "not-executable").string()}, "the same file by its path"},
        {{"bad-interpreter"}, "a script whose interpreter is missing"},
        {{"a-folder"}, "a folder"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RunHidden(c.argv), 0) << c.why;
    }
}

TEST_F(Launchers, RunInConsoleHandsTheProgramToTheChosenTerminal) {
    // The program has a full path, so it is found although the search path below holds nothing but
    // fake terminals.
    const Argv program = {"/bin/sh", "-c", "exit 0", "arg 'two' $x"};
    struct Case {
        std::vector<std::string> terminalsOnPath;
        std::string terminalVariable;  // a file made outside the searched folder
        std::string expectedName;
        Argv expectedBefore;
        const char* why;
    };
    const Case cases[] = {
        {{"x-terminal-emulator", "gnome-terminal", "xterm"},
         "myterm",
         "x-terminal-emulator",
         {"-e"},
         "the Debian alternative first"},
        {{"gnome-terminal", "xterm"}, "myterm", "myterm", {"-e"}, "then the TERMINAL variable"},
        {{"gnome-terminal", "xterm"}, "", "gnome-terminal", {"--"}, "then gnome-terminal"},
        {{"xfce4-terminal", "xterm"}, "", "xfce4-terminal", {"-x"}, "xfce4-terminal"},
        {{"xterm"}, "", "xterm", {"-e"}, "xterm"},
    };
    for (const Case& c : cases) {
        // A new folder for each case, since the scripts append and an earlier record would spoil
        // the comparison.
        TempFolder caseFolder;
        const std::string record = caseFolder.File("record");
        const auto bin = caseFolder.Path() / "bin";
        std::filesystem::create_directories(bin);
        for (const std::string& terminal : c.terminalsOnPath) {
            WriteExecutable(bin, terminal, RecorderScript(record));
        }
        // Placed outside the searched folder, so it can be reached only through the full path in
        // TERMINAL. It is written in each case, which shows that its mere existence changes
        // nothing.
        const std::string own =
            WriteExecutable(caseFolder.Path() / "own", "myterm", RecorderScript(record));
        SearchOnly(bin.string());
        // The text in the case only says whether to set the variable; the value used is the full
        // path of the script.
        if (c.terminalVariable.empty()) {
            unsetenv("TERMINAL");
        } else {
            setenv("TERMINAL", own.c_str(), 1);
        }

        ASSERT_EQ(RunInConsole(program), 1) << c.why;
        // The fake terminal does not run the program but records the words it was given. For
        // gnome-terminal that is "--" followed by the four words of the program, each in brackets
        // of its own.
        Argv expected = c.expectedBefore;
        expected.insert(expected.end(), program.begin(), program.end());
        EXPECT_EQ(WaitForRecord(record), Recorded(c.expectedName, expected)) << c.why;
    }
}

TEST_F(Launchers, RunInConsoleGivesZeroWithoutATerminalOrProgram) {
    SearchOnly(bin_.string());
    // The folder exists but is empty, so the first call fails for lack of a terminal, not for lack
    // of a folder.
    std::filesystem::create_directories(bin_);
    EXPECT_EQ(RunInConsole({"/bin/sh", "-c", "exit 0"}), 0) << "no terminal at all";

    WriteExecutable(bin_, "x-terminal-emulator", RecorderScript(record_));
    // The terminal itself would start here, so the missing program has to be noticed before the
    // launch; otherwise a window would open only to show an error.
    EXPECT_EQ(RunInConsole({"ordalis-no-such-program"}), 0) << "a program that is missing";
    EXPECT_EQ(RunInConsole({}), 0) << "an empty vector";
    // After the terminal's own -e, a name with a leading dash could be taken for another option,
    // so it is refused.
    EXPECT_EQ(RunInConsole({"-e", "/bin/sh"}), 0) << "a program name the terminal would misread";
    // Had any call above reached the terminal, the record would hold its run too.
    ASSERT_EQ(RunInConsole({"/bin/sh", "marker"}), 1);
    // The record must equal exactly one run, the one with the marker.
    EXPECT_EQ(WaitForRecord(record_), Recorded("x-terminal-emulator", {"-e", "/bin/sh", "marker"}));
}

TEST_F(Launchers, OpenUrlUsesTheFirstToolThatStarts) {
    struct Case {
        std::vector<std::string> recorders;
        // Found and executable, but without #!, so the failure comes only from the attempt to
        // start it. The next tool must then be tried, just as for a missing one.
        std::vector<std::string> broken;  // executable but not startable
        const char* expected;
        const char* why;
    };
    const Case cases[] = {
        {{"xdg-open", "x-www-browser", "sensible-browser"},
         {},
         "xdg-open",
         "the desktop's handler first"},
        {{"x-www-browser", "sensible-browser"},
         {},
         "x-www-browser",
         "the browser when xdg-open is missing"},
        {{"x-www-browser"},
         {"xdg-open"},
         "x-www-browser",
         "the browser when xdg-open cannot start"},
        {{"sensible-browser"}, {"x-www-browser"}, "sensible-browser", "the chooser last"},
    };
    for (const Case& c : cases) {
        TempFolder caseFolder;
        const std::string record = caseFolder.File("record");
        const auto bin = caseFolder.Path() / "bin";
        // WriteExecutable creates the folder with the first tool; each case has at least one
        // recorder.
        for (const std::string& tool : c.recorders) {
            WriteExecutable(bin, tool, RecorderScript(record));
        }
        for (const std::string& tool : c.broken) {
            WriteExecutable(bin, tool, "not a program\n");
        }
        SearchOnly(bin.string());

        OpenUrl("http://192.168.0.7");
        // The record must hold a single run with the address as its only argument, so a tool that
        // started ends the search.
        EXPECT_EQ(WaitForRecord(record), Recorded(c.expected, {"http://192.168.0.7"})) << c.why;
    }
}

TEST_F(Launchers, RunInConsoleKeepsTheWindowOpenWithATerminalThatCanHoldIt) {
    const Argv program = {"/bin/sh", "-c", "exit 0", "arg 'two' $x"};
    struct Case {
        std::vector<std::string> terminalsOnPath;
        // Must not be combined with an x-terminal-emulator in the list above: creating the link
        // would fail on the existing file.
        std::string linkedTerminal;  // x-terminal-emulator leads there, when given
        std::string expectedName;
        Argv expectedBefore;
        const char* why;
    };
    // The expected words begin with the hold option, then the form of the terminal. In the last
    // case x-terminal-emulator is a plain script and leads nowhere, so nothing tells that it could
    // hold a window and the ordinary choice stands.
    const Case cases[] = {
        {{"x-terminal-emulator", "gnome-terminal", "xterm"},
         "",
         "xterm",
         {"-hold", "-e"},
         "the first terminal that can hold the window"},
        {{"gnome-terminal", "konsole"}, "", "konsole", {"--hold", "-e"}, "konsole"},
        {{"xfce4-terminal"}, "", "xfce4-terminal", {"--hold", "-x"}, "xfce4-terminal"},
        {{"gnome-terminal", "konsole"},
         "konsole",
         "x-terminal-emulator",
         {"--hold", "-e"},
         "the alternative, told by the terminal it leads to"},
        {{"x-terminal-emulator", "gnome-terminal"},
         "",
         "x-terminal-emulator",
         {"-e"},
         "none can hold it: the usual terminal, without a hold option"},
    };
    for (const Case& c : cases) {
        TempFolder caseFolder;
        const std::string record = caseFolder.File("record");
        const auto bin = caseFolder.Path() / "bin";
        std::filesystem::create_directories(bin);
        for (const std::string& terminal : c.terminalsOnPath) {
            WriteExecutable(bin, terminal, RecorderScript(record));
        }
        // The link is started under its own name, so the record says x-terminal-emulator, while
        // --hold can only come from following it to konsole.
        if (!c.linkedTerminal.empty()) {
            std::filesystem::create_symlink(bin / c.linkedTerminal, bin / "x-terminal-emulator");
        }
        SearchOnly(bin.string());

        // Apart from the window argument this is the call of the earlier console test; that
        // argument alone brings in the preference and the hold option.
        ASSERT_EQ(RunInConsole(program, TerminalWindow::kStaysOpen), 1) << c.why;
        Argv expected = c.expectedBefore;
        expected.insert(expected.end(), program.begin(), program.end());
        EXPECT_EQ(WaitForRecord(record), Recorded(c.expectedName, expected)) << c.why;
    }
}

TEST_F(Launchers, StartProgramWaitsForTheProgramAndGivesItsExitStatus) {
    const auto childrenBefore = OurChildren();
    struct Case {
        Argv argv;
        int expected;
        const char* why;
    };
    // An exit code is given as it is, and an end by signal as 128 plus its number, as shells do:
    // SIGTERM is 15 and gives 143, SIGKILL is 9 and gives 137. A program that exits with 143 by
    // itself looks the same.
    const Case cases[] = {
        {{"/bin/sh", "-c", "exit 0"}, 0, "success"},
        {{"/bin/sh", "-c", "exit 3"}, 3, "an exit code"},
        {{"/bin/sh", "-c", "exit 255"}, 255, "the highest exit code"},
        {{"/bin/sh", "-c", "kill -TERM $$"}, 128 + SIGTERM, "ended by a signal"},
        {{"/bin/sh", "-c", "kill -KILL $$"}, 128 + SIGKILL, "killed"},
    };
    for (const Case& c : cases) {
        // The minute is only an upper limit; the call returns when the program ends.
        const ProgramRun run = StartProgram(c.argv, std::chrono::seconds(60));
        EXPECT_TRUE(run.started) << c.why;
        EXPECT_EQ(run.exitStatus, c.expected) << c.why;
    }
    if (childrenBefore) {
        // StartProgram waits for its child itself, so no zombie may be left once it returns.
        EXPECT_EQ(OurChildren(), childrenBefore) << "every program was reaped";
    }
}

TEST_F(Launchers, StartProgramEndsAProgramThatOutlastsTheWait) {
    const auto childrenBefore = OurChildren();
    // The program would sleep for ten minutes, so only being killed after 100 ms explains a quick
    // return.
    const ProgramRun run = StartProgram({"/bin/sleep", "600"}, std::chrono::milliseconds(100));
    EXPECT_TRUE(run.started);
    // The same coding as for any signal, here 137. It was still started, so running out of time is
    // told apart from a failed start.
    EXPECT_EQ(run.exitStatus, 128 + SIGKILL);
    if (childrenBefore) {
        EXPECT_EQ(OurChildren(), childrenBefore) << "killed and reaped";
    }
}

TEST_F(Launchers, StartProgramPassesTheArgumentsAndCleanStreamsToAWaitedProgram) {
    // A shorter choice of the awkward arguments used for RunHidden, including one with a line
    // break that needs care when it is read back.
    const Argv arguments = {"arg with 'quotes' and $x", "$(cmd); | & > <", "", "line\nbreak", "-e"};
    // The program's own view: its arguments, which of its descriptors are open and /dev/null,
    // and whether it leads a session of its own.
    Argv argv = {"/bin/sh", "-c",
                 "out=$1; shift; for a; do printf '[%s]\\n' \"$a\"; done > \"$out\"; "
                 "set -- /proc/$$/fd/*; fds=''; for f; do [ -e \"$f\" ] && fds=\"$fds ${f##*/}\"; "
                 "done; nulls=''; for n in 0 1 2; do [ /proc/$$/fd/$n -ef /dev/null ] && "
                 "nulls=\"$nulls $n\"; done; read -r stat < /proc/$$/stat; "
                 "printf 'fds=%s\\nnull=%s\\npid=%s\\nstat=%s\\n' \"$fds\" \"$nulls\" $$ "
                 "\"$stat\" >> \"$out\"",
                 "name", record_};
    // Appended after the record path, which the script shifts away, so its loop sees only these.
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const int leaky = open("/dev/null", O_RDONLY);  // without close-on-exec
    ASSERT_GE(leaky, 0);
    const ProgramRun run = StartProgram(argv, std::chrono::seconds(60));
    // Closed before the assertion, which could leave the function early.
    close(leaky);
    ASSERT_TRUE(run.started);
    EXPECT_EQ(run.exitStatus, 0);

    std::istringstream lines(ReadFile(record_));  // complete: the program has ended
    for (const std::string& argument : arguments) {
        std::string line;
        std::getline(lines, line);
        // This argument takes up two lines of the record, "[line" and "break]", so the second is
        // read and joined before comparing. Without that, each later line would be compared with
        // the wrong argument.
        if (argument == "line\nbreak") {
            std::string rest;
            std::getline(lines, rest);
            line += "\n" + rest;
        }
        EXPECT_EQ(line, "[" + argument + "]");
    }
    std::string fds;
    std::string nulls;
    std::string pidLine;
    std::string stat;
    std::getline(lines, fds);
    std::getline(lines, nulls);
    std::getline(lines, pidLine);
    std::getline(lines, stat);
    // The listing is made inside the program, so a descriptor passed on by mistake would appear
    // behind the 2.
    EXPECT_EQ(fds, "fds= 0 1 2") << "no descriptor of ours is open in the program";
    EXPECT_EQ(nulls, "null= 0 1 2") << "standard streams go to /dev/null";
    ASSERT_EQ(pidLine.rfind("pid=", 0), 0U) << pidLine;
    const pid_t pid = std::stoi(pidLine.substr(4));
    // As in the RunHidden test, the fields are counted from the last parenthesis because the
    // command name may contain one.
    const auto close = stat.rfind(')');
    ASSERT_NE(close, std::string::npos) << stat;
    std::istringstream fields(stat.substr(close + 1));
    char state = 0;
    pid_t parent = 0;
    pid_t group = 0;
    pid_t session = 0;
    // The -1 keeps a stat line that is too short from passing as terminal 0.
    int terminal = -1;
    fields >> state >> parent >> group >> session >> terminal;
    // Differs from RunHidden on purpose: only a direct child can be waited for and give its exit
    // status.
    EXPECT_EQ(parent, getpid()) << "our own child, waited for";
    // Here the program leads its session itself, as no further process stands between it and us.
    EXPECT_EQ(session, pid) << "a session of its own";
    EXPECT_EQ(terminal, 0) << "no controlling terminal";
}

TEST_F(Launchers, StartProgramTellsAProgramThatCouldNotBeExecuted) {
    WriteExecutable(bin_, "plain-text", "echo this would need a shell\n");
    WriteExecutable(bin_, "bad-interpreter", "#!/nonexistent/interpreter\n");
    SearchOnly(bin_.string());
    const auto childrenBefore = OurChildren();
    for (const Argv& argv :
         {Argv{}, Argv{"ordalis-no-such-program"}, Argv{"plain-text"}, Argv{"bad-interpreter"}}) {
        // Each program is tried with no wait given and with one of a minute, since a failed start
        // must be reported the same way whether or not the caller wants the exit status.
        for (const std::optional<std::chrono::milliseconds> wait :
             {std::optional<std::chrono::milliseconds>(),
              std::optional<std::chrono::milliseconds>(std::chrono::seconds(60))}) {
            const ProgramRun run = StartProgram(argv, wait);
            // The message avoids front() for the empty vector, where it would be undefined.
            EXPECT_FALSE(run.started) << (argv.empty() ? "" : argv.front());
            // The value -1 lies outside the range of exit codes, 0 to 255, so it cannot be
            // mistaken for the result of a program.
            EXPECT_EQ(run.exitStatus, -1) << (argv.empty() ? "" : argv.front());
        }
    }
    if (childrenBefore) {
        EXPECT_EQ(OurChildren(), childrenBefore) << "nothing is left to reap";
    }
}

TEST_F(Launchers, StartProgramGivesTheOutputOfAWaitedProgram) {
    const auto childrenBefore = OurChildren();
    struct Case {
        Argv argv;
        int status;
        std::string output;
        const char* why;
    };
    // The first output has a zero byte, so its length is given: 4 for "out" with its line end, 4
    // for "err", and 4 for x, escape, zero and y make 12. The last case prints 300000 bytes. If
    // reading stopped at the limit, the pipe would fill and the program would hang instead of
    // reaching exit 2.
    const Case cases[] = {
        {{"/bin/sh", "-c", "echo out; echo err >&2; printf 'x\\033\\000y'; exit 5"},
         5,
         std::string("out\nerr\nx\033\0y", 12),
         "output and error as they came"},
        {{"/bin/sh", "-c", "exit 0"}, 0, "", "nothing printed"},
        {{"/bin/sh", "-c", "/usr/bin/head -c 300000 /dev/zero | /usr/bin/tr '\\0' x; exit 2"},
         2,
         std::string(kMaxProgramOutput, 'x'),
         "more than the limit: the rest is read and dropped, the program is not held"},
    };
    for (const Case& c : cases) {
        // The old content must be gone afterwards, even when the program prints nothing.
        std::string output = "old";
        const ProgramRun run = StartProgram(c.argv, std::chrono::seconds(60), &output);
        EXPECT_TRUE(run.started) << c.why;
        EXPECT_EQ(run.exitStatus, c.status) << c.why;
        // Both streams share one string, so this also checks that the error text stands between
        // the two outputs where it was printed.
        EXPECT_EQ(output, c.output) << c.why;
    }
    if (childrenBefore) {
        EXPECT_EQ(OurChildren(), childrenBefore) << "every program was reaped";
    }
}

// A program that leaves another behind with its output: its own end is what counts.
TEST_F(Launchers, StartProgramDoesNotWaitForWhatAProgramLeftBehind) {
    std::string output;
    // The sleep inherits the output, so its end of file would come only after ten minutes.
    // StartProgram has to go by the end of the shell. The sleep's process id is printed first so
    // that the test can end it.
    const ProgramRun run = StartProgram({"/bin/sh", "-c", "/bin/sleep 600 & echo $!; echo done"},
                                        std::chrono::seconds(20), &output);
    EXPECT_TRUE(run.started);
    // Waiting for the end of the output would run into the limit of 20 seconds and give 137
    // instead.
    EXPECT_EQ(run.exitStatus, 0) << "not killed at the end of the wait";
    std::istringstream lines(output);
    std::string pid;
    std::string done;
    std::getline(lines, pid);
    std::getline(lines, done);
    EXPECT_EQ(done, "done");
    // Stops here if no id was read, as stoi would throw on an empty text.
    ASSERT_FALSE(pid.empty());
    // Nobody else ends the sleep, which would otherwise outlive the test.
    kill(std::stoi(pid), SIGKILL);
}

// The watcher's exit status once it has ended, waited for on its end descriptor as an event
// loop would (or by looking again where there is none); nothing when it outlasts the wait.
std::optional<int> AwaitWatcher(int watcher) {
    // Taken before the first WatcherEnd: once that has reaped the watcher, its number no longer
    // names a process. A negative value means that there is no such descriptor.
    const int descriptor = ChildEndDescriptor(watcher);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::optional<int> status;
    // The status is asked for before the clock, so a watcher that has already ended is reported
    // without waiting, and one that ends during the last pause is still noticed.
    while (!(status = WatcherEnd(watcher)) && std::chrono::steady_clock::now() < deadline) {
        if (descriptor >= 0) {
            // The descriptor becomes readable when the watcher ends. The limit of one second lets
            // the loop return to its deadline if that never happens.
            pollfd entry{descriptor, POLLIN, 0};
            poll(&entry, 1, 1000);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // The descriptor belongs to the caller of ChildEndDescriptor, so it is closed whether the
    // watcher ended or not.
    if (descriptor >= 0) {
        close(descriptor);
    }
    return status;
}

TEST_F(Launchers, AWatchedProgramTellsAnEarlyEndWithItsStatus) {
    WriteExecutable(bin_, "plain-text", "echo this would need a shell\n");
    WriteExecutable(bin_, "bad-interpreter", "#!/nonexistent/interpreter\n");
    // Starts properly and then fails, as an opener does that finds no program for an address.
    WriteExecutable(bin_, "opener", "#!/bin/sh\nexit 3\n");
    SearchOnly(bin_.string());
    const auto childrenBefore = OurChildren();
    struct Case {
        Argv argv;
        bool started;
        int error;   // when not started
        int status;  // the watcher's, when started
        const char* why;
    };
    // A failed start is told by its errno value. The script with a missing interpreter gives
    // ENOENT like a missing file, because the kernel reports the absent interpreter that way,
    // while the plain text gives ENOEXEC. The status column counts only for the started ones,
    // where the watcher passes on the program's result.
    const Case cases[] = {
        {{"/bin/sh", "-c", "exit 0"}, true, 0, 0, "success"},
        {{"opener", "http://192.168.0.7"}, true, 0, 3, "an opener that fails, found on the path"},
        {{"/bin/sh", "-c", "exit 255"}, true, 0, 255, "the highest exit code"},
        {{"/bin/sh", "-c", "kill -TERM $$"}, true, 0, 128 + SIGTERM, "ended by a signal"},
        {{"ordalis-no-such-program"}, false, ENOENT, 0, "not found"},
        {{"xdg-open", "http://192.168.0.7"}, false, ENOENT, 0, "not on this path"},
        {{"plain-text"}, false, ENOEXEC, 0, "no program"},
        {{"bad-interpreter"}, false, ENOENT, 0, "its interpreter is missing"},
        {{}, false, ENOENT, 0, "nothing to start"},
    };
    for (const Case& c : cases) {
        const WatchedStart start = StartWatchedProgram(c.argv, std::chrono::seconds(60));
        EXPECT_EQ(start.started, c.started) << c.why;
        // No watcher exists after a failed start, so there is nothing to wait for.
        if (!c.started) {
            EXPECT_EQ(start.error, c.error) << c.why;
            EXPECT_EQ(start.watcher, -1) << c.why;
            continue;
        }
        // Asserted because AwaitWatcher needs the number of a real process.
        ASSERT_GT(start.watcher, 0) << c.why;
        EXPECT_EQ(AwaitWatcher(start.watcher), c.status) << c.why;
    }
    if (childrenBefore) {
        // Failed starts are covered as well: they must not leave a process behind either.
        EXPECT_EQ(OurChildren(), childrenBefore) << "every watcher was reaped";
    }
}

// A browser the opener became runs on after the watch: the watcher says nothing failed and
// leaves it running, outside our session and without our descriptors.
TEST_F(Launchers, AWatchedProgramThatRunsOnOutlivesItsWatcher) {
    const int leaky = open("/dev/null", O_RDONLY);  // without close-on-exec
    ASSERT_GE(leaky, 0);
    // The program runs until this file appears, so the test decides when it ends and needs no
    // guess about timing.
    const std::string release = folder_.File("release");
    // Here $0 is the record and $1 the release file. The loop looks 600 times with pauses of 0.1
    // seconds, so the program ends after about a minute even if the test stops early. Its exit
    // code 7 cannot be confused with the 0 expected from the watcher.
    const Argv argv = {"/bin/sh", "-c",
                       "release=$1; set -- /proc/$$/fd/*; fds=''; for f; do [ -e \"$f\" ] && "
                       "fds=\"$fds ${f##*/}\"; done; "
                       "{ printf 'fds=%s\\npid=%s\\n' \"$fds\" $$; printf '<end>\\n'; } > \"$0\"; "
                       "i=0; while [ ! -e \"$release\" ] && [ $i -lt 600 ]; do sleep 0.1; "
                       "i=$((i+1)); done; exit 7",
                       record_, release};
    // The watch lasts 200 ms, far less than the program runs, so its end finds the program still
    // in the loop.
    const WatchedStart start = StartWatchedProgram(argv, std::chrono::milliseconds(200));
    close(leaky);
    ASSERT_TRUE(start.started);
    // Waiting for the record first ensures that the program has really begun and has told its id.
    std::istringstream lines(WaitForRecord(record_));
    // The watcher gives 0 for a program it leaves running. Had it waited for the end instead, the
    // status would be the program's 7.
    EXPECT_EQ(AwaitWatcher(start.watcher), 0) << "still running when the watch ended";
    std::string fds;
    std::string pidLine;
    std::getline(lines, fds);
    std::getline(lines, pidLine);
    EXPECT_EQ(fds, "fds= 0 1 2") << "no descriptor of ours is open in the program";
    ASSERT_EQ(pidLine.rfind("pid=", 0), 0U) << pidLine;
    const pid_t pid = std::stoi(pidLine.substr(4));
    // Signal 0 sends nothing and only asks whether the process exists.
    EXPECT_EQ(kill(pid, 0), 0) << "the program runs on";
    EXPECT_NE(getsid(pid), getsid(0)) << "in a session of its own";
    // Creates the file the program looks for, so it leaves its loop at the next turn.
    std::ofstream(release).put('x');
}

TEST(EnableShutdownPrivilege, IsHarmless) {
    // There is no result to compare: the test passes when the call returns.
    EnableShutdownPrivilege();
}

}  // namespace
}  // namespace ordalis::platform
