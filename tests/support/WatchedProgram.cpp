/*
 * Starts a program with posix_spawnp in its own process group and collects its standard output and
 * error through one pipe. ReadSome is the one place that takes bytes from the pipe; WaitForOutput
 * and Wait call it in a loop against a deadline, so output gathers during either wait. The end of
 * the pipe is recorded by output_fd_ becoming -1 and the end of the process by reaped_, after
 * which Kill sends nothing.
 */
#include "tests/support/WatchedProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace ordalis::test {

namespace {

// Output kept, at most.
constexpr std::size_t kMaxOutput = 4 * 1024 * 1024;
// How often a wait for the program's end looks again.
constexpr std::chrono::milliseconds kReapInterval{10};

// For "A=b=c" the name is "A"; an entry without "=" is its own name.
std::string NameOf(const std::string& entry) {
    return entry.substr(0, entry.find('='));
}

}  // namespace

WatchedProgram::WatchedProgram(const std::vector<std::string>& argv,
                               const std::vector<std::string>& extraEnvironment) {
    if (argv.empty()) {
        throw std::runtime_error("WatchedProgram: no program given");
    }
    std::array<int, 2> pipeEnds{};
    // O_CLOEXEC keeps both original pipe ends out of the started program. The copies made by
    // adddup2 below do not carry the flag, so standard output and error stay open there.
    if (pipe2(pipeEnds.data(), O_CLOEXEC) != 0) {
        throw std::runtime_error(std::string("WatchedProgram: pipe: ") + std::strerror(errno));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Group 0 means a new group whose id is the program's pid, which is what lets kill(-pid_)
    // reach the program and its children.
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t signals;
    sigemptyset(&signals);
    // The attributes copy the set, so adding SIGPIPE to it afterwards changes only the
    // default-action list. The program starts with no signal blocked, whatever the test process
    // blocks.
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigaddset(&signals, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string name = NameOf(*entry);
        // An inherited entry is dropped when an extra one has its name, so the program does not
        // see the name twice.
        if (std::none_of(extraEnvironment.begin(), extraEnvironment.end(),
                         [&](const std::string& extra) { return NameOf(extra) == name; })) {
            environment.emplace_back(*entry);
        }
    }
    environment.insert(environment.end(), extraEnvironment.begin(), extraEnvironment.end());
    std::vector<char*> arguments;
    for (const std::string& argument : argv) {
        arguments.push_back(const_cast<char*>(argument.c_str()));
    }
    arguments.push_back(nullptr);
    std::vector<char*> environmentPointers;
    // The pointers lead into the strings of environment, which must not change until the program
    // is spawned.
    for (std::string& entry : environment) {
        environmentPointers.push_back(entry.data());
    }
    environmentPointers.push_back(nullptr);

    const int spawned = posix_spawnp(&pid_, arguments[0], &actions, &attributes, arguments.data(),
                                     environmentPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The write end has to be closed here too: while this process held it, read would never report
    // the end of the output.
    close(pipeEnds[1]);
    // posix_spawnp returns the error number instead of setting errno. The destructor does not run
    // for a constructor that throws, so the read end is closed here.
    if (spawned != 0) {
        close(pipeEnds[0]);
        throw std::runtime_error("WatchedProgram: cannot start " + argv[0] + ": " +
                                 std::strerror(spawned));
    }
    output_fd_ = pipeEnds[0];
}

WatchedProgram::~WatchedProgram() {
    if (!reaped_) {
        Kill(SIGKILL);
        Wait(std::chrono::seconds(30));
    }
    if (output_fd_ >= 0) {
        close(output_fd_);
    }
}

bool WatchedProgram::ReadSome(int waitMilliseconds) {
    if (output_fd_ < 0) {
        return false;
    }
    pollfd stream{output_fd_, POLLIN, 0};
    const int ready = poll(&stream, 1, waitMilliseconds);
    if (ready <= 0) {
        return true;  // nothing yet (or interrupted): still open
    }
    std::array<char, 65536> buffer{};
    const ssize_t got = read(output_fd_, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) {
        return true;
    }
    // Zero bytes mean that the last write end is closed; a read error other than an interruption
    // is treated the same way.
    if (got <= 0) {
        close(output_fd_);
        output_fd_ = -1;
        return false;
    }
    // Past the limit, output is still read but dropped, so the program does not block on a full
    // pipe. The last block kept may exceed the limit by less than one buffer.
    if (output_.size() < kMaxOutput) {
        output_.append(buffer.data(), static_cast<std::size_t>(got));
    }
    return true;
}

bool WatchedProgram::WaitForOutput(const std::function<bool(const std::string&)>& condition,
                                   std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        // Checked before the clock, so output read earlier can satisfy the condition even with a
        // zero time-out.
        if (condition(output_)) {
            return true;
        }
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (remaining.count() <= 0 || !ReadSome(static_cast<int>(remaining.count()))) {
            return condition(output_);
        }
    }
}

void WatchedProgram::Kill(int signal) {
    if (pid_ > 0 && !reaped_) {
        kill(-pid_, signal);
    }
}

int WatchedProgram::Wait(std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool timedOut = false;
    // The output closes when the program and whatever it started have ended.
    while (output_fd_ >= 0) {
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (remaining.count() <= 0) {
            timedOut = true;
            break;
        }
        ReadSome(static_cast<int>(remaining.count()));
    }
    if (timedOut) {
        kill(-pid_, SIGKILL);
    }
    while (!reaped_) {
        int status = 0;
        // After a time-out the group has been sent SIGKILL, so a blocking wait is enough. Before
        // that, WNOHANG lets the loop keep watching the deadline.
        const pid_t done = waitpid(pid_, &status, timedOut ? 0 : WNOHANG);
        if (done == pid_) {
            reaped_ = true;
            // Exit status 3 gives 3; an end by SIGKILL, signal 9, gives 128 + 9 = 137.
            status_ = WIFEXITED(status)     ? WEXITSTATUS(status)
                      : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                            : -1;
        } else if (done < 0 && errno != EINTR) {
            reaped_ = true;  // not our child any more: nothing to wait for
        } else if (done == 0 && std::chrono::steady_clock::now() >= deadline) {
            // Reached when the program closed its output but runs on past the deadline; the next
            // round then blocks until it is reaped.
            timedOut = true;
            kill(-pid_, SIGKILL);
        } else if (done == 0) {
            std::this_thread::sleep_for(kReapInterval);
        }
    }
    return timedOut ? -1 : status_;
}

}  // namespace ordalis::test
