#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ordalis::platform {

// Programs are always started from an argument vector, never through a shell, so no text a
// user or a peer gave can change what runs.

// What became of a program that StartProgram started.
struct ProgramRun {
    bool started = false;  // the program itself was executed
    // When it was waited for: its exit code, or 128 plus the number of the signal that ended
    // it, as a shell reports it. -1 otherwise.
    int exitStatus = -1;
};

// The one way this program starts another. argv[0] names the program (a name is looked for in
// the folders of PATH, a name with a '/' is used as it is) and argv is its argument vector,
// each word passed on as it is. The program gets /dev/null as its standard streams, none of
// our descriptors, the default handling of every signal and a session of its own. Without a
// wait limit it is detached (init adopts it, it is never our zombie) and only its start is
// known; with one it is waited for that long at most, then killed and reaped.
// With `output` (only with a wait limit) the program's standard output and error go to it
// instead, as they came, at most kMaxProgramOutput bytes; what came after is dropped.
inline constexpr std::size_t kMaxProgramOutput = 64 * 1024;
ProgramRun StartProgram(const std::vector<std::string>& argv,
                        std::optional<std::chrono::milliseconds> waitLimit = std::nullopt,
                        std::string* output = nullptr);

// A program started on its own whose first moments are watched (see StartWatchedProgram).
struct WatchedStart {
    bool started = false;  // the program itself was executed
    int error = 0;         // why it was not: an errno value, ENOENT when it is not found
    int watcher = -1;      // our child that watches it, while started
};

// Starts the program as StartProgram without a wait limit does, detached and in a session of
// its own, and leaves beside it a watcher process of ours for at most `watchTime`: the
// watcher ends with the program's exit status (128 plus the signal) when the program ends
// within that time, and with 0 once the time is up, the program then running on without it.
// Only the start is waited for here; the watcher's end is collected with WatcherEnd.
WatchedStart StartWatchedProgram(const std::vector<std::string>& argv,
                                 std::chrono::milliseconds watchTime);

// The watcher's exit status once it has ended, collecting it; nothing while it runs. Never
// waits.
std::optional<int> WatcherEnd(int watcher);

// A descriptor that turns readable once our child has ended, for an event loop to wait on;
// -1 where the system gives none. The caller closes it.
int ChildEndDescriptor(int child);

// What becomes of a terminal window once its program has ended.
enum class TerminalWindow {
    kClosesWithProgram,
    // Stays open for the user to read, where a terminal can keep it: one with a hold option
    // is chosen before the others; when none is installed the window closes all the same.
    kStaysOpen,
};

// Starts the program in a new window of the user's terminal emulator; 1 when a process was
// created, 0 otherwise.
int RunInConsole(const std::vector<std::string>& argv,
                 TerminalWindow window = TerminalWindow::kClosesWithProgram);

// Starts the program detached, without a terminal; 1 when a process was created.
int RunHidden(const std::vector<std::string>& argv);

// Opens the address with the desktop's handler, else with a browser.
void OpenUrl(const std::string& address);

// Nothing to enable on this platform: remote shutdown asks for credentials instead.
void EnableShutdownPrivilege();

// The rules behind the launchers on a freedesktop system, kept free of system calls so that
// tests can table them.
namespace launch_rules {

// Tells whether a program (a name or a path) can be used.
using ProgramPredicate = std::function<bool(const std::string&)>;

// The file that runs `name`: a name holding a '/' is used as it is; otherwise the first
// folder of the colon-separated search path (an empty entry is the current folder) whose
// entry passes `isExecutable`. Empty when there is none.
std::string FindProgram(const std::string& name, const std::string& searchPath,
                        const ProgramPredicate& isExecutable);

// The terminal emulator to open: x-terminal-emulator, then the TERMINAL variable's program,
// then gnome-terminal, konsole, xfce4-terminal and xterm; the first one `isAvailable`
// accepts, or empty. With `canHold` (for a window that must stay open) the first available
// one that it accepts goes before them all; without any such, the order above holds.
std::string ChooseTerminal(const std::string& terminalVariable, const ProgramPredicate& isAvailable,
                           const ProgramPredicate& canHold = {});

// The options that keep the terminal's window open once its program has ended, for the
// terminals that have one: xterm's and rxvt-unicode's -hold; konsole's, xfce4-terminal's,
// kitty's, foot's and alacritty's --hold. Empty for every other terminal, gnome-terminal and
// the Debian wrapper scripts among them. Told by the last part of realProgram when given
// (see TerminalCommand), else of the terminal.
std::vector<std::string> HoldOptions(std::string_view terminal, std::string_view realProgram = {});

// The argument vector that makes `terminal` (a name or a path) run `argv` in a new window,
// each argument passed on as its own word. The form follows realProgram when given: the
// file a name such as x-terminal-emulator leads to once its links are followed. A window
// that stays open gets the terminal's hold options first, when it has any.
std::vector<std::string> TerminalCommand(
    const std::string& terminal, const std::vector<std::string>& argv,
    std::string_view realProgram = {}, TerminalWindow window = TerminalWindow::kClosesWithProgram);

// The commands that may open the address, tried in order until one starts. None for an
// empty address or one beginning with '-': xdg-open refuses every such argument, even "--",
// and a browser would read it as an option.
std::vector<std::vector<std::string>> OpenUrlCommands(const std::string& address);

}  // namespace launch_rules

}  // namespace ordalis::platform
