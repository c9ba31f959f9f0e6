/*
 * Starts a program without a shell, collects its output through pipes under a time-out and reports
 * how it ended. Both RunProgram forms go through Run: one keeps standard output and error apart,
 * the other sends them into one pipe so that their order is kept. Run prepares the pipes, signals
 * and environment, spawns the program, reads until both pipes end or time runs out, and then reaps
 * the child.
 */
#include "tests/support/RunProgram.h"

#include <algorithm>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>

extern char** environ;

namespace ordalis::test {

namespace {

// Output kept of one stream, at most.
constexpr std::size_t kMaxOutput = 4 * 1024 * 1024;

ProgramResult Run(const std::vector<std::string>& argv,
                  const std::vector<std::string>& extraEnvironment, std::chrono::seconds timeout,
                  bool joinStreams) {
    ProgramResult result;
    if (argv.empty()) {
        return result;
    }
    std::array<int, 2> out{};
    std::array<int, 2> err{};
    // Close-on-exec keeps these descriptors out of other programs started meanwhile, whose copy of
    // a write end would hold back the end of the stream. The dup2 copies made for the child do not
    // carry the flag.
    if (pipe2(out.data(), O_CLOEXEC) != 0) {
        return result;
    }
    if (pipe2(err.data(), O_CLOEXEC) != 0) {
        close(out[0]);
        close(out[1]);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, joinStreams ? out[1] : err[1], STDERR_FILENO);
    // A program that reads its input sees the end at once instead of waiting on the test's
    // terminal.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A group of its own, so that a time-out can end the program and whatever it started.
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t signals;
    sigemptyset(&signals);
    // The child starts with no signal blocked, whatever the calling thread blocks. This must come
    // before SIGPIPE joins the set, or the child would start with SIGPIPE blocked.
    posix_spawnattr_setsigmask(&attributes, &signals);
    sigaddset(&signals, SIGPIPE);
    // An ignored signal stays ignored across exec, so SIGPIPE is put back to its default action.
    posix_spawnattr_setsigdefault(&attributes, &signals);
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    // An extra entry replaces the inherited one of the same name ("NAME=" empties it).
    const auto nameOf = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> environment;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string name = nameOf(*entry);
        const bool replaced =
            std::any_of(extraEnvironment.begin(), extraEnvironment.end(),
                        [&](const std::string& extra) { return nameOf(extra) == name; });
        if (!replaced) {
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
    // The pointers refer to the strings' own storage, so environment must be complete by now and
    // stay unchanged until the spawn.
    for (std::string& entry : environment) {
        environmentPointers.push_back(entry.data());
    }
    environmentPointers.push_back(nullptr);

    pid_t child = -1;
    const int spawned = posix_spawnp(&child, arguments[0], &actions, &attributes, arguments.data(),
                                     environmentPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // The parent must drop its write ends, or the reads below would never see the end of a stream.
    close(out[1]);
    close(err[1]);
    if (spawned != 0) {
        close(out[0]);
        close(err[0]);
        // posix_spawnp returns the error number itself, so errno is not consulted.
        result.errors = "cannot start " + argv[0] + ": " + std::strerror(spawned);
        return result;
    }

    const auto deadline = std::chrono::steady_clock::now() + timeout;
    std::array<pollfd, 2> streams = {pollfd{out[0], POLLIN, 0}, pollfd{err[0], POLLIN, 0}};
    int open = 2;
    bool timedOut = false;
    std::array<char, 65536> buffer{};
    // A stream ends only when the last process holding its write end closes it, so a background
    // process left by the program can keep this loop going until the time-out. With joined streams
    // the error pipe has no writer and ends at once.
    while (open > 0) {
        const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (remaining.count() <= 0) {
            timedOut = true;
            break;
        }
        const int ready = poll(streams.data(), streams.size(), static_cast<int>(remaining.count()));
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready <= 0) {
            timedOut = ready == 0;
            break;
        }
        for (std::size_t i = 0; i < streams.size(); ++i) {
            // A hang-up is answered by reading on, as the pipe may still hold data; the end shows
            // as a read of 0.
            if (streams[i].fd < 0 || (streams[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) {
                continue;
            }
            const ssize_t got = read(streams[i].fd, buffer.data(), buffer.size());
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                close(streams[i].fd);
                // poll skips negative descriptors, which takes the finished stream out of the next
                // rounds.
                streams[i].fd = -1;
                --open;
                continue;
            }
            std::string& text = i == 0 ? result.output : result.errors;
            // Past the limit the data is still read but dropped, so that the program does not
            // block on a full pipe.
            if (text.size() < kMaxOutput) {
                text.append(buffer.data(), static_cast<std::size_t>(got));
            }
        }
    }
    for (const pollfd& stream : streams) {
        if (stream.fd >= 0) {
            close(stream.fd);
        }
    }
    if (timedOut) {
        // The negative id addresses the whole process group. The child is not reaped yet, so its
        // id cannot have passed to another process.
        kill(-child, SIGKILL);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Tested first, because the kill above would otherwise show as 128 + 9 = 137.
    if (timedOut) {
        result.errors += "\n[timed out and killed]";
        result.exitCode = -1;
    } else if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    } else {
        result.exitCode = WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
    }
    return result;
}

}  // namespace

ProgramResult RunProgram(const std::vector<std::string>& argv,
                         const std::vector<std::string>& extraEnvironment, int timeoutSeconds) {
    return Run(argv, extraEnvironment, std::chrono::seconds(timeoutSeconds), false);
}

int RunProgram(const std::vector<std::string>& argv, std::string* output,
               const std::vector<std::string>& env, std::chrono::seconds timeout) {
    ProgramResult result = Run(argv, env, timeout, true);
    // With joined streams, errors holds only the notes Run adds itself, such as a failed start or
    // a time-out, and they follow the program's text.
    if (output != nullptr) {
        *output = result.output + result.errors;
    }
    return result.exitCode;
}

}  // namespace ordalis::test
