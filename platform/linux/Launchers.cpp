#include "platform/Launchers.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string_view>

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

std::string ChooseTerminal(const std::string& terminalVariable,
                           const ProgramPredicate& isAvailable) {
    std::vector<std::string> candidates = {"x-terminal-emulator"};
    if (!terminalVariable.empty()) {
        candidates.push_back(terminalVariable);
    }
    for (const char* common : {"gnome-terminal", "konsole", "xfce4-terminal", "xterm"}) {
        candidates.emplace_back(common);
    }
    for (const std::string& candidate : candidates) {
        if (isAvailable(candidate)) {
            return candidate;
        }
    }
    return {};
}

std::vector<std::string> TerminalCommand(const std::string& terminal,
                                         const std::vector<std::string>& argv,
                                         std::string_view realProgram) {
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
[[noreturn]] void ExecuteProgram(const ExecPlan& plan) {
    struct sigaction defaultAction {};
    defaultAction.sa_handler = SIG_DFL;
    for (int signalNumber = 1; signalNumber < NSIG; ++signalNumber) {
        sigaction(signalNumber, &defaultAction, nullptr);
    }
    sigset_t none;
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);

    for (int stream = STDIN_FILENO; stream <= STDERR_FILENO; ++stream) {
        if (dup2(plan.devNull, stream) < 0) {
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

}  // namespace

int RunHidden(const std::vector<std::string>& argv) {
    if (argv.empty()) {
        return 0;
    }
    ExecPlan plan;
    plan.path = ResolveProgram(argv.front());
    if (plan.path.empty()) {
        return 0;
    }
    std::vector<std::string> arguments = argv;  // execve takes non-const strings
    for (std::string& argument : arguments) {
        plan.argv.push_back(argument.data());
    }
    plan.argv.push_back(nullptr);

    const UniqueFd devNull = AboveStandardStreams(open("/dev/null", O_RDWR | O_CLOEXEC));
    std::array<int, 2> pipeEnds{-1, -1};
    if (!devNull || pipe2(pipeEnds.data(), O_CLOEXEC) != 0) {
        return 0;
    }
    const UniqueFd errorRead = AboveStandardStreams(pipeEnds[0]);
    UniqueFd errorWrite = AboveStandardStreams(pipeEnds[1]);
    if (!errorRead || !errorWrite) {
        return 0;
    }
    plan.devNull = devNull.Get();
    plan.errorPipe = errorWrite.Get();
    plan.highestFd = HighestPossibleFd();

    // A double fork: the program is the child of a child that ends at once, so init adopts
    // it and it never waits as our zombie; its own session keeps it off our terminal.
    const pid_t intermediate = fork();
    if (intermediate < 0) {
        return 0;
    }
    if (intermediate == 0) {
        setsid();
        const pid_t program = fork();
        if (program < 0) {
            WriteErrorAndExit(plan.errorPipe, errno);
        }
        if (program == 0) {
            ExecuteProgram(plan);
        }
        _exit(0);
    }

    errorWrite.Reset();
    int status = 0;
    pid_t waited = -1;
    do {
        waited = waitpid(intermediate, &status, 0);
    } while (waited < 0 && errno == EINTR);
    const bool intermediateFine =
        waited == intermediate && WIFEXITED(status) && WEXITSTATUS(status) == 0;

    // The pipe closes on a successful exec; an error number in it means the exec failed.
    int childError = 0;
    std::size_t received = 0;
    while (received < sizeof childError) {
        const ssize_t count = read(errorRead.Get(), reinterpret_cast<char*>(&childError) + received,
                                   sizeof childError - received);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count <= 0) {
            break;
        }
        received += static_cast<std::size_t>(count);
    }
    return intermediateFine && received == 0 ? 1 : 0;
}

int RunInConsole(const std::vector<std::string>& argv) {
    // The program must exist here, as the system refuses a missing one, rather than leave a
    // terminal window that closes at once.
    if (argv.empty() || argv.front().empty() || argv.front().front() == '-' ||
        !ProgramAvailable(argv.front())) {
        return 0;
    }
    const char* terminalVariable = std::getenv("TERMINAL");
    const std::string terminal = launch_rules::ChooseTerminal(
        terminalVariable == nullptr ? std::string() : std::string(terminalVariable),
        ProgramAvailable);
    if (terminal.empty()) {
        return 0;
    }
    // x-terminal-emulator may be terminator or another terminal itself, through links.
    std::error_code error;
    const std::filesystem::path real = std::filesystem::canonical(ResolveProgram(terminal), error);
    return RunHidden(
        launch_rules::TerminalCommand(terminal, argv, error ? std::string() : real.string()));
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
