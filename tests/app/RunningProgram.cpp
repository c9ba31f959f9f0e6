/*
 * Starts a program in its own process group, gathers its output from a pipe or pseudo-terminal,
 * and lets a test signal it and wait for its end. Output is read only while WaitForOutput or Wait
 * runs, both through ReadSome, so a program that fills the pipe is held up until one of them is
 * called. Once Wait has collected the process, reaped_ keeps Signal and the destructor away from a
 * process id that may belong to another process by then.
 */
#include "tests/app/RunningProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <fstream>

extern char** environ;

namespace ordalis::test {

// Failures do not throw: where a reason is recorded, it is put in output_, so a test can print
// Output() when Started() is false.
RunningProgram::RunningProgram(const std::vector<std::string>& argv,
                               const std::vector<std::string>& env, Console console) {
    if (argv.empty()) {
        return;
    }
    int readFd = -1;
    int writeFd = -1;
    int closedWriteFd = -1;
    if (console == Console::kTerminal) {
        readFd = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (readFd < 0 || ::grantpt(readFd) != 0 || ::unlockpt(readFd) != 0) {
            output_ = std::string("no pseudo-terminal: ") + std::strerror(errno);
            return;
        }
        writeFd = ::open(::ptsname(readFd), O_RDWR | O_NOCTTY | O_CLOEXEC);
    } else {
        std::array<int, 2> fds{};
        // Close-on-exec keeps this pipe out of other programs started meanwhile; a write end held
        // by one of them would keep the output from ending.
        if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
            return;
        }
        readFd = fds[0];
        writeFd = fds[1];
        if (console == Console::kClosedPipe) {
            // Its reader is gone before the program writes anything.
            if (::pipe2(fds.data(), O_CLOEXEC) != 0) {
                return;
            }
            ::close(fds[0]);
            closedWriteFd = fds[1];
        }
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // With a closed pipe only standard output is broken; errors still reach the readable pipe.
    posix_spawn_file_actions_adddup2(&actions, closedWriteFd >= 0 ? closedWriteFd : writeFd,
                                     STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, writeFd, STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Group 0 makes the program the leader of a new group, so kill(-pid_) reaches its children but
    // not the test.
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t signals;
    sigemptyset(&signals);
    // The set is stored while still empty, so that no signal starts out blocked; only then is the
    // same variable filled for the default handling.
    posix_spawnattr_setsigmask(&attributes, &signals);
    // The program starts with the default handling of every signal the test sends or causes.
    for (const int signal : {SIGPIPE, SIGINT, SIGTERM}) {
        sigaddset(&signals, signal);
    }
    posix_spawnattr_setsigdefault(&attributes, &signals);
    // Without its flag, each attribute set above would be ignored.
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    const auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string name = nameOf(*entry);
        // An inherited entry is dropped when env names the same variable: with "NO_COLOR=1" in
        // env, an inherited "NO_COLOR=0" is left out, so the name occurs once.
        if (std::none_of(env.begin(), env.end(),
                         [&](const std::string& extra) { return nameOf(extra) == name; })) {
            environment.emplace_back(*entry);
        }
    }
    environment.insert(environment.end(), env.begin(), env.end());
    std::vector<char*> arguments;
    for (const std::string& argument : argv) {
        arguments.push_back(const_cast<char*>(argument.c_str()));
    }
    arguments.push_back(nullptr);
    std::vector<char*> environmentPointers;
    // Pointers are taken only when the list is complete, since adding entries could move the
    // strings.
    for (std::string& entry : environment) {
        environmentPointers.push_back(entry.data());
    }
    environmentPointers.push_back(nullptr);

    // Returns the error number itself instead of setting errno, hence strerror(spawned) below.
    const int spawned = ::posix_spawnp(&pid_, arguments[0], &actions, &attributes, arguments.data(),
                                       environmentPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(writeFd);
    // The parent has to give up its write ends, or reading would never come to an end.
    if (closedWriteFd >= 0) {
        ::close(closedWriteFd);
    }
    outputFd_ = readFd;
    if (spawned != 0) {
        pid_ = -1;
        output_ = "cannot start " + argv[0] + ": " + std::strerror(spawned);
    }
}

RunningProgram::~RunningProgram() {
    if (pid_ > 0 && !reaped_) {
        ::kill(-pid_, SIGKILL);
        int status = 0;
        // Collects the killed process so that no zombie remains; a wait cut short by a signal is
        // repeated.
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (outputFd_ >= 0) {
        ::close(outputFd_);
    }
}

// False means that no more output can come. True means only that more may follow, also after a
// timeout or an interrupted call, so callers check the clock themselves.
bool RunningProgram::ReadSome(std::chrono::steady_clock::time_point deadline) {
    if (outputEnded_ || outputFd_ < 0) {
        return false;
    }
    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (remaining.count() <= 0) {
        return true;
    }
    pollfd entry{outputFd_, POLLIN, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(remaining.count()));
    if (ready <= 0) {
        return true;  // time is up, or EINTR: the caller looks at the clock
    }
    std::array<char, 65536> buffer{};
    const ssize_t got = ::read(outputFd_, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) {
        return true;
    }
    // A pseudo-terminal whose last writer closed reads as EIO.
    if (got <= 0) {
        outputEnded_ = true;
        return false;
    }
    output_.append(buffer.data(), static_cast<std::size_t>(got));
    return true;
}

bool RunningProgram::WaitForOutput(const std::string& text, std::chrono::seconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (output_.find(text) == std::string::npos) {
        if (!ReadSome(deadline) || std::chrono::steady_clock::now() >= deadline) {
            // Looks once more, because the last read may have brought the text just as the time
            // ran out.
            return output_.find(text) != std::string::npos;
        }
    }
    return true;
}

void RunningProgram::Signal(int signal) const {
    if (pid_ > 0 && !reaped_) {
        ::kill(pid_, signal);
    }
}

bool RunningProgram::WaitUntilTaken(int signal, std::chrono::seconds timeout) const {
    const std::string path = "/proc/" + std::to_string(pid_) + "/status";
    // Signal n is bit n - 1 of the mask: SIGINT, 2, gives the value 2.
    const unsigned long long bit = 1ULL << (signal - 1);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        std::ifstream status(path);
        bool pending = false;
        bool read = false;
        for (std::string line; std::getline(status, line);) {
            // Pending for the whole process (kill) or for one of its threads.
            if (line.rfind("ShdPnd:", 0) == 0 || line.rfind("SigPnd:", 0) == 0) {
                read = true;
                pending = pending || (std::stoull(line.substr(7), nullptr, 16) & bit) != 0;
            }
        }
        // Without a readable status nothing is known about the signal, so that does not count as
        // taken.
        if (read && !pending) {
            return true;
        }
        ::usleep(10000);
    }
    return false;
}

// Returns the exit status, 128 plus the signal number for a killed program (SIGINT gives 130), or
// -1 on a timeout or error. A second call after the process was collected gives -1.
int RunningProgram::Wait(std::chrono::seconds timeout) {
    if (pid_ <= 0) {
        return -1;
    }
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Reading comes first, so that a program with much output is not stuck on a full pipe while it
    // is waited for.
    while (ReadSome(deadline) && std::chrono::steady_clock::now() < deadline) {
    }
    // The output of a program on a terminal may still be open in a child; look at the
    // process itself until the deadline.
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid_, &status, WNOHANG);
        if (done == pid_) {
            break;
        }
        if (done < 0 && errno != EINTR) {
            return -1;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            ::kill(-pid_, SIGKILL);
            while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
            }
            reaped_ = true;
            output_ += "\n[timed out and killed]";
            return -1;
        }
        ::usleep(10000);
    }
    reaped_ = true;
    // Whatever the program wrote last is still in the pipe or terminal.
    const auto drained = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    // Limited to two seconds, since a surviving child may hold the output open.
    while (ReadSome(drained) && std::chrono::steady_clock::now() < drained) {
    }
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

}  // namespace ordalis::test
