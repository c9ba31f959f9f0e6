#include "platform/Launchers.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string_view>
#include <thread>

#include "platform/linux/UniqueFd.h"

extern char** environ;

namespace ordalis::platform {

namespace launch_rules {

namespace {

std::string_view BaseName(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string FindProgram(const std::string& name, const std::string& searchPath,
                        const ProgramPredicate& isExecutable) {
    if (name.empty()) {
        return {};
    }
    if (name.find('/') != std::string::npos) {
        return name;
    }
    std::string_view rest = searchPath;
    while (true) {
        const auto colon = rest.find(':');
        std::string folder(rest.substr(0, colon));
        if (folder.empty()) {
            folder = ".";
        }
        if (folder.back() != '/') {
            folder += '/';
        }
        std::string candidate = folder + name;
        if (isExecutable(candidate)) {
            return candidate;
        }
        if (colon == std::string_view::npos) {
            return {};
        }
        rest.remove_prefix(colon + 1);
    }
}

std::string ChooseTerminal(const std::string& terminalVariable, const ProgramPredicate& isAvailable,
                           const ProgramPredicate& canHold) {
    std::vector<std::string> candidates = {"x-terminal-emulator"};
    if (!terminalVariable.empty()) {
        candidates.push_back(terminalVariable);
    }
    for (const char* common : {"gnome-terminal", "konsole", "xfce4-terminal", "xterm"}) {
        candidates.emplace_back(common);
    }
    if (canHold) {
        for (const std::string& candidate : candidates) {
            if (isAvailable(candidate) && canHold(candidate)) {
                return candidate;
            }
        }
    }
    for (const std::string& candidate : candidates) {
        if (isAvailable(candidate)) {
            return candidate;
        }
    }
    return {};
}

std::vector<std::string> HoldOptions(std::string_view terminal, std::string_view realProgram) {
    struct Hold {
        std::string_view terminal;
        std::string_view option;
    };
    static const std::array<Hold, 7> kHolds = {{
        {"xterm", "-hold"},
        {"urxvt", "-hold"},
        {"konsole", "--hold"},
        {"xfce4-terminal", "--hold"},
        {"kitty", "--hold"},
        {"foot", "--hold"},
        {"alacritty", "--hold"},
    }};
    const std::string_view name = BaseName(realProgram.empty() ? terminal : realProgram);
    for (const Hold& hold : kHolds) {
        if (hold.terminal == name) {
            return {std::string(hold.option)};
        }
    }
    return {};
}

std::vector<std::string> TerminalCommand(const std::string& terminal,
                                         const std::vector<std::string>& argv,
                                         std::string_view realProgram, TerminalWindow window) {
    // What comes between the terminal and the program; every one of these takes the rest of
    // the line as the program and its arguments, word by word (xfce4-terminal's and
    // mate-terminal's -e would re-split a single string, their -x does not).
    struct Form {
        std::string_view terminal;
        std::vector<std::string_view> before;
    };
    static const std::array<Form, 7> kForms = {{
        {"gnome-terminal", {"--"}},
        {"xfce4-terminal", {"-x"}},
        {"mate-terminal", {"-x"}},
        {"terminator", {"-x"}},
        {"kitty", {}},
        {"foot", {}},
        {"wezterm", {"start", "--"}},
    }};
    std::vector<std::string> command = {terminal};
    if (window == TerminalWindow::kStaysOpen) {
        const std::vector<std::string> hold = HoldOptions(terminal, realProgram);
        command.insert(command.end(), hold.begin(), hold.end());
    }
    // A Debian ".wrapper" script exists to take xterm's -e, so it keeps the default form.
    const std::string_view name = BaseName(realProgram.empty() ? terminal : realProgram);
    bool known = false;
    for (const Form& form : kForms) {
        if (form.terminal == name) {
            command.insert(command.end(), form.before.begin(), form.before.end());
            known = true;
            break;
        }
    }
    if (!known) {
        command.emplace_back("-e");  // xterm's form, which x-terminal-emulator must accept
    }
    command.insert(command.end(), argv.begin(), argv.end());
    return command;
}

std::vector<std::vector<std::string>> OpenUrlCommands(const std::string& address) {
    if (address.empty() || address.front() == '-') {
        return {};
    }
    return {{"xdg-open", address}, {"x-www-browser", address}, {"sensible-browser", address}};
}

}  // namespace launch_rules

namespace {

using linux_detail::UniqueFd;

// How often a child is looked at while waiting for it without a pidfd.
constexpr std::chrono::milliseconds kChildPoll{10};

bool IsExecutableFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
           access(path.c_str(), X_OK) == 0;
}

std::string SearchPath() {
    if (const char* path = std::getenv("PATH"); path != nullptr) {
        return path;
    }
    std::string fallback(confstr(_CS_PATH, nullptr, 0), '\0');
    if (!fallback.empty()) {
        confstr(_CS_PATH, fallback.data(), fallback.size());
        fallback.pop_back();  // the terminating zero
    }
    return fallback;
}

std::string ResolveProgram(const std::string& name) {
    return launch_rules::FindProgram(name, SearchPath(), IsExecutableFile);
}

bool ProgramAvailable(const std::string& name) {
    const std::string path = ResolveProgram(name);
    return !path.empty() && IsExecutableFile(path);
}

// Keeps a descriptor clear of standard input, output and error, which the child replaces.
UniqueFd AboveStandardStreams(int fd) {
    UniqueFd owned(fd);
    if (fd < 0 || fd > STDERR_FILENO) {
        return owned;
    }
    return UniqueFd(fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1));
}

// Everything the started program needs, built before fork: a child of a threaded process
// may only make async-signal-safe calls until it executes.
struct ExecPlan {
    std::string path;
    std::vector<char*> argv;
    int devNull = -1;
    int outputPipe = -1;  // standard output and error, when they are captured
    int errorPipe = -1;
    int highestFd = 0;
};

[[noreturn]] void WriteErrorAndExit(int errorPipe, int error) {
    const char* bytes = reinterpret_cast<const char*>(&error);
    std::size_t left = sizeof error;
    while (left > 0) {
        const ssize_t written = write(errorPipe, bytes, left);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            break;
        }
        bytes += written;
        left -= static_cast<std::size_t>(written);
    }
    _exit(127);
}

// Runs in the grandchild: a clean signal state, /dev/null for the standard streams, none of
// our descriptors past exec, then the program itself.
void ResetSignals() {
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
        sigaction(signalNumber, &defaultAction, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
}

[[noreturn]] void ExecuteProgram(const ExecPlan& plan) {
    ResetSignals();
    for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
        const int source =
            stream != STDIN_FILENO && plan.outputPipe >= 0 ? plan.outputPipe : plan.devNull;
        if (dup2(source, stream) < 0) {
            WriteErrorAndExit(plan.errorPipe, errno);
        }
    }
    if (close_range(STDERR_FILENO + 1, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
        for (int fd = STDERR_FILENO + 1; fd <= plan.highestFd; ++fd) {
            if (fd != plan.errorPipe) {
                close(fd);
            }
        }
    }
    execve(plan.path.c_str(), plan.argv.data(), environ);
    WriteErrorAndExit(plan.errorPipe, errno);
}

int HighestPossibleFd() {
    struct rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
        limit.rlim_cur > 1048576) {
        return 1048575;
    }
    return static_cast<int>(limit.rlim_cur) - 1;
}

// The error number the child wrote before it gave up, or 0 once the pipe closed without one:
// it closes on a successful exec.
int ChildError(int errorRead) {
    int childError = 0;
    std::size_t received = 0;
    while (received < sizeof childError) {
        const ssize_t count = read(errorRead, reinterpret_cast<char*>(&childError) + received,
                                   sizeof childError - received);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        received += static_cast<std::size_t>(count);
    }
    return received == 0 ? 0 : (childError != 0 ? childError : EIO);
}

int WaitForChild(pid_t child) {
    int status = 0;
    pid_t waited = -1;
    do {
        waited = waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    return waited == child ? status : -1;
}

// The status once the child has ended, or nothing when the deadline came first. A pidfd
// wakes the wait at its end; without one the child is looked at every few milliseconds.
std::optional<int> WaitForChildUntil(pid_t child, std::chrono::steady_clock::time_point deadline) {
    const UniqueFd exited(static_cast<int>(syscall(SYS_pidfd_open, child, 0)));
    for (;;) {
        int status = 0;
        const pid_t waited = waitpid(child, &status, WNOHANG);
        if (waited == child) {
            return status;
        }
        if (waited < 0 && errno != EINTR) {
            return -1;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return std::nullopt;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        if (exited) {
            pollfd entry{exited.Get(), POLLIN, 0};
            poll(&entry, 1, static_cast<int>(std::min<std::int64_t>(left.count(), 60000)));
        } else {
            std::this_thread::sleep_for(std::min<std::chrono::milliseconds>(left, kChildPoll));
        }
    }
}

// Reads what is there without waiting; false once the writers have all closed it.
bool ReadAvailable(int fd, std::string& output) {
    std::array<char, 4096> buffer{};
    for (;;) {
        const ssize_t count = read(fd, buffer.data(), buffer.size());
        if (count > 0) {
            const std::size_t room = kMaxProgramOutput - std::min(output.size(), kMaxProgramOutput);
            output.append(buffer.data(), std::min(static_cast<std::size_t>(count), room));
            continue;
        }
        if (count < 0 && errno == EINTR) {
            continue;
        }
        return count < 0;  // EAGAIN: open, nothing more yet; 0: closed
    }
}

// As WaitForChildUntil, reading the child's output meanwhile; what a program it left behind
// writes later is not waited for.
std::optional<int> WaitCapturingUntil(pid_t child, std::chrono::steady_clock::time_point deadline,
                                      int outputRead, std::string& output) {
    const UniqueFd exited(static_cast<int>(syscall(SYS_pidfd_open, child, 0)));
    bool reading = true;
    for (;;) {
        int status = 0;
        const pid_t waited = waitpid(child, &status, WNOHANG);
        if (waited == child || (waited < 0 && errno != EINTR)) {
            if (reading) {
                ReadAvailable(outputRead, output);
            }
            return waited == child ? status : -1;
        }
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) {
            return std::nullopt;
        }
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
        std::array<pollfd, 2> entries{};
        nfds_t count = 0;
        if (reading) {
            entries[count++] = pollfd{outputRead, POLLIN, 0};
        }
        if (exited) {
            entries[count++] = pollfd{exited.Get(), POLLIN, 0};
        }
        const auto limit = exited
                               ? std::min<std::chrono::milliseconds>(left, std::chrono::seconds(60))
                               : std::min<std::chrono::milliseconds>(left, kChildPoll);
        poll(entries.data(), count, static_cast<int>(limit.count()));
        if (reading && entries[0].revents != 0) {
            reading = ReadAvailable(outputRead, output);
        }
    }
}

int ExitStatusOf(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return 128 + WTERMSIG(status);
    }
    return -1;
}

std::int64_t MonotonicNanoseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

// Runs in the watcher beside the program it started; async-signal-safe calls only. It keeps
// none of our descriptors, so the start pipe closes once the program runs and nobody reading
// our output waits for the watcher.
[[noreturn]] void WatchProgram(pid_t program, const ExecPlan& plan,
                               std::chrono::milliseconds watchTime) {
    for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
        dup2(plan.devNull, stream);
    }
    if (close_range(STDERR_FILENO + 1, ~0U, 0) != 0) {
        for (int fd = STDERR_FILENO + 1; fd <= plan.highestFd; ++fd) {
            close(fd);
        }
    }
    const std::int64_t deadline =
        MonotonicNanoseconds() +
        std::chrono::duration_cast<std::chrono::nanoseconds>(watchTime).count();
    for (;;) {
        int status = 0;
        const pid_t waited = waitpid(program, &status, WNOHANG);
        if (waited == program) {
            const int exitStatus = ExitStatusOf(status);
            _exit(exitStatus < 0 ? 0 : exitStatus & 0xff);
        }
        if ((waited < 0 && errno != EINTR) || MonotonicNanoseconds() >= deadline) {
            _exit(0);
        }
        const timespec pause{0, 20 * 1000 * 1000};
        nanosleep(&pause, nullptr);
    }
}

// What one start needs, made before fork; the plan points into `arguments`, so a Start is
// never moved.
struct Start {
    ExecPlan plan;
    std::vector<std::string> arguments;  // execve takes non-const strings
    UniqueFd devNull;
    UniqueFd errorRead;
    UniqueFd errorWrite;
};

// 0 once everything is ready, else an errno value: ENOENT for a program that is not found.
int PrepareStart(const std::vector<std::string>& argv, Start& start) {
    if (argv.empty()) {
        return ENOENT;
    }
    start.plan.path = ResolveProgram(argv.front());
    if (start.plan.path.empty()) {
        return ENOENT;
    }
    start.arguments = argv;
    for (std::string& argument : start.arguments) {
        start.plan.argv.push_back(argument.data());
    }
    start.plan.argv.push_back(nullptr);

    start.devNull = AboveStandardStreams(open("/dev/null", O_RDWR | O_CLOEXEC));
    std::array<int, 2> pipeEnds{-1, -1};
    if (!start.devNull || pipe2(pipeEnds.data(), O_CLOEXEC) != 0) {
        return errno != 0 ? errno : EIO;
    }
    start.errorRead = AboveStandardStreams(pipeEnds[0]);
    start.errorWrite = AboveStandardStreams(pipeEnds[1]);
    if (!start.errorRead || !start.errorWrite) {
        return errno != 0 ? errno : EIO;
    }
    start.plan.devNull = start.devNull.Get();
    start.plan.errorPipe = start.errorWrite.Get();
    start.plan.highestFd = HighestPossibleFd();
    return 0;
}

}  // namespace

ProgramRun StartProgram(const std::vector<std::string>& argv,
                        std::optional<std::chrono::milliseconds> waitLimit, std::string* output) {
    ProgramRun run;
    Start start;
    if (PrepareStart(argv, start) != 0) {
        return run;
    }
    UniqueFd outputRead;
    UniqueFd outputWrite;
    if (output != nullptr && waitLimit) {
        output->clear();
        std::array<int, 2> pipeEnds{-1, -1};
        if (pipe2(pipeEnds.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
            return run;
        }
        outputRead = AboveStandardStreams(pipeEnds[0]);
        outputWrite = AboveStandardStreams(pipeEnds[1]);
        if (!outputRead || !outputWrite) {
            return run;
        }
        // The program's end of the pipe blocks as usual; only our end does not.
        fcntl(outputWrite.Get(), F_SETFL, 0);
        start.plan.outputPipe = outputWrite.Get();
    }
    const ExecPlan& plan = start.plan;
    const auto startTime = std::chrono::steady_clock::now();

    // Detached: a double fork, so the program is the child of a child that ends at once, init
    // adopts it and it never waits as our zombie. Either way a session of its own keeps it off
    // our terminal.
    const pid_t child = fork();
    if (child < 0) {
        return run;
    }
    if (child == 0) {
        setsid();
        if (waitLimit) {
            ExecuteProgram(plan);
        }
        const pid_t program = fork();
        if (program < 0) {
            WriteErrorAndExit(plan.errorPipe, errno);
        }
        if (program == 0) {
            ExecuteProgram(plan);
        }
        _exit(0);
    }

    start.errorWrite.Reset();
    outputWrite.Reset();
    const int childError = ChildError(start.errorRead.Get());
    if (!waitLimit) {
        const int status = WaitForChild(child);
        run.started =
            childError == 0 && status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
        return run;
    }
    if (childError != 0) {
        WaitForChild(child);
        return run;
    }
    run.started = true;
    std::optional<int> status =
        outputRead ? WaitCapturingUntil(child, startTime + *waitLimit, outputRead.Get(), *output)
                   : WaitForChildUntil(child, startTime + *waitLimit);
    if (!status) {
        kill(child, SIGKILL);
        status = WaitForChild(child);
        if (outputRead) {
            ReadAvailable(outputRead.Get(), *output);
        }
    }
    run.exitStatus = *status >= 0 ? ExitStatusOf(*status) : -1;
    return run;
}

WatchedStart StartWatchedProgram(const std::vector<std::string>& argv,
                                 std::chrono::milliseconds watchTime) {
    WatchedStart result;
    Start start;
    result.error = PrepareStart(argv, start);
    if (result.error != 0) {
        return result;
    }
    const ExecPlan& plan = start.plan;
    const pid_t watcher = fork();
    if (watcher < 0) {
        result.error = errno;
        return result;
    }
    if (watcher == 0) {
        setsid();
        ResetSignals();  // our handlers must not reap the program before the watcher does
        const pid_t program = fork();
        if (program < 0) {
            WriteErrorAndExit(plan.errorPipe, errno);
        }
        if (program == 0) {
            ExecuteProgram(plan);
        }
        WatchProgram(program, plan, watchTime);
    }

    start.errorWrite.Reset();
    const int childError = ChildError(start.errorRead.Get());
    if (childError != 0) {
        WaitForChild(watcher);  // it ends as soon as it sees the program's failed start
        result.error = childError;
        return result;
    }
    result.started = true;
    result.watcher = watcher;
    return result;
}

std::optional<int> WatcherEnd(int watcher) {
    if (watcher <= 0) {
        return -1;
    }
    int status = 0;
    pid_t waited = -1;
    do {
        waited = waitpid(watcher, &status, WNOHANG);
    } while (waited < 0 && errno == EINTR);
    if (waited == 0) {
        return std::nullopt;
    }
    return waited == watcher ? ExitStatusOf(status) : -1;
}

int ChildEndDescriptor(int child) {
    if (child <= 0) {
        return -1;
    }
    return static_cast<int>(syscall(SYS_pidfd_open, child, 0));  // closed on exec
}

int RunHidden(const std::vector<std::string>& argv) {
    return StartProgram(argv).started ? 1 : 0;
}

int RunInConsole(const std::vector<std::string>& argv, TerminalWindow window) {
    // The program must exist here, as the system refuses a missing one, rather than leave a
    // terminal window that closes at once.
    if (argv.empty() || argv.front().empty() || argv.front().front() == '-' ||
        !ProgramAvailable(argv.front())) {
        return 0;
    }
    // x-terminal-emulator may be terminator or another terminal itself, through links.
    const auto realProgram = [](const std::string& terminal) {
        std::error_code error;
        const std::filesystem::path real =
            std::filesystem::canonical(ResolveProgram(terminal), error);
        return error ? std::string() : real.string();
    };
    launch_rules::ProgramPredicate canHold;
    if (window == TerminalWindow::kStaysOpen) {
        canHold = [&realProgram](const std::string& terminal) {
            return !launch_rules::HoldOptions(terminal, realProgram(terminal)).empty();
        };
    }
    const char* terminalVariable = std::getenv("TERMINAL");
    const std::string terminal = launch_rules::ChooseTerminal(
        terminalVariable == nullptr ? std::string() : std::string(terminalVariable),
        ProgramAvailable, canHold);
    if (terminal.empty()) {
        return 0;
    }
    return RunHidden(launch_rules::TerminalCommand(terminal, argv, realProgram(terminal), window));
}

void OpenUrl(const std::string& address) {
    for (const std::vector<std::string>& command : launch_rules::OpenUrlCommands(address)) {
        if (RunHidden(command) == 1) {
            return;
        }
    }
}

void EnableShutdownPrivilege() {}

}  // namespace ordalis::platform
