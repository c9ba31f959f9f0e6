/*
 * Starts a program with posix_spawn, feeds it one text through a pipe and watches it in a single
 * poll loop until it exits, its time runs out or the caller wakes the loop. The loop waits on the
 * process descriptor, the pipe's write end and the wake descriptor at once. The exit status is
 * fetched by waitpid inside the loop, or after it when the program had to be ended. A separate
 * helper joins already serialized events into the JSON document of a cycle.
 */
#include "watch/EventProgram.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/Format.h"
#include "store/ReportEscaping.h"

extern char** environ;

namespace ordalis::watch {
namespace {

// Owns one descriptor, with -1 for none. Copying is deleted because two owners would close the
// same number twice. The -1 that Close leaves behind also makes poll skip the entry in
// RunEventProgram.
struct Descriptor {
    int fd = -1;
    Descriptor() = default;
    explicit Descriptor(int value) : fd(value) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { Close(); }
    void Close() {
        if (fd >= 0) {
            close(fd);
            fd = -1;
        }
    }
};

std::string SecondsText(std::chrono::milliseconds limit) {
    const long long ms = limit.count();
    return ms % 1000 == 0 ? std::to_string(ms / 1000) + "s" : std::to_string(ms) + "ms";
}

// Ends the program's group: a polite request, then the kill a moment later.
void EndGroup(pid_t pid, int pidDescriptor) {
    // The program has not been reaped when this is called, so its pid cannot have been reused and
    // -pid still names its group. Without a process descriptor there is nothing to wait on, and
    // the kill follows at once.
    kill(-pid, SIGTERM);
    pollfd ended{pidDescriptor, POLLIN, 0};
    if (pidDescriptor < 0 || poll(&ended, 1, 1000) <= 0) {
        kill(-pid, SIGKILL);
    }
}

}  // namespace

EventProgramRun RunEventProgram(const std::vector<std::string>& argv, const std::string& input,
                                std::chrono::milliseconds limit, int wakeDescriptor) {
    EventProgramRun run;
    if (argv.empty()) {
        run.failure = "no program given";
        return run;
    }
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        run.failure = std::string("no pipe: ") + std::strerror(errno);
        return run;
    }
    Descriptor readEnd(pipeEnds[0]);
    Descriptor writeEnd(pipeEnds[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // dup2 leaves the copy without the close-on-exec flag, so standard input survives the exec
    // while both original pipe ends close. A write end left open in the program would keep it from
    // seeing the end of its input.
    posix_spawn_file_actions_adddup2(&actions, readEnd.fd, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // Group 0 means a new group numbered like the child's pid, which EndGroup relies on. Blocked
    // and ignored signals pass through exec, so the mask is emptied and SIGPIPE, which the caller
    // ignores, is set back to its default.
    posix_spawnattr_setflags(
        &attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    posix_spawnattr_setpgroup(&attributes, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGINT);
    sigaddset(&defaults, SIGTERM);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    std::vector<char*> args;
    for (const std::string& word : argv) {
        args.push_back(const_cast<char*>(word.c_str()));
    }
    args.push_back(nullptr);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // With no reader left on this side, a write after the program has closed its input fails with
    // EPIPE instead of filling a pipe nobody reads.
    readEnd.Close();
    if (spawned != 0) {
        run.failure = std::string("it cannot be started: ") + std::strerror(spawned);
        return run;
    }
    Descriptor pidDescriptor(static_cast<int>(syscall(SYS_pidfd_open, pid, 0)));
    // A blocking write could stall on a full pipe past the time limit. The flag affects the write
    // end alone, so the program's own reads still block normally.
    fcntl(writeEnd.fd, F_SETFL, fcntl(writeEnd.fd, F_GETFL) | O_NONBLOCK);

    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::size_t written = 0;
    if (input.empty()) {
        writeEnd.Close();
    }
    bool ended = false;
    while (!ended) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            EndGroup(pid, pidDescriptor.fd);
            run.failure = "it was ended after its time limit of " + SecondsText(limit);
            break;
        }
        pollfd waits[3] = {
            {pidDescriptor.fd, POLLIN, 0}, {writeEnd.fd, POLLOUT, 0}, {wakeDescriptor, POLLIN, 0}};
        // Without a process descriptor, the end is looked for every tenth of a second.
        const int wait = pidDescriptor.fd < 0 ? 100 : static_cast<int>(left.count());
        const int ready = poll(waits, 3, wait);
        if (ready < 0 && errno != EINTR) {
            EndGroup(pid, pidDescriptor.fd);
            run.failure = std::string("waiting for it failed: ") + std::strerror(errno);
            break;
        }
        if (waits[2].revents != 0) {
            EndGroup(pid, pidDescriptor.fd);
            run.failure = "it was ended as the watch stops";
            break;
        }
        if (waits[1].revents != 0) {
            // A pipe may take just part of the input: if 65536 of 100000 bytes go through, the
            // next write sends the remaining 34464 from that offset.
            const ssize_t sent = write(writeEnd.fd, input.data() + written, input.size() - written);
            if (sent > 0) {
                written += static_cast<std::size_t>(sent);
            }
            // A program that closed its input before reading it all still runs to its end.
            if (written == input.size() || (sent < 0 && errno != EAGAIN && errno != EINTR) ||
                (waits[1].revents & (POLLERR | POLLHUP)) != 0) {
                writeEnd.Close();
            }
        }
        int status = 0;
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid) {
            ended = true;
            if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
                run.ran = true;
            } else if (WIFEXITED(status)) {
                run.failure = Format("it exited with status %d", WEXITSTATUS(status));
            } else if (WIFSIGNALED(status)) {
                run.failure = Format("it was ended by signal %d", WTERMSIG(status));
            }
        }
    }
    // The loop was left by a break, so the program is still unreaped; collecting it here keeps a
    // zombie from staying behind.
    if (!ended) {
        int status = 0;
        waitpid(pid, &status, 0);
    }
    return run;
}

// Only timeText is escaped here. The event objects are pasted in unchanged and must already be
// valid JSON; an empty list gives "events":[].
std::string CycleJsonDocument(long long time, const std::string& timeText,
                              const std::vector<std::string>& eventObjects) {
    std::string json = "{\"time\":" + std::to_string(time) + ",\"time_text\":\"" +
                       EscapeJson(timeText) + "\",\"events\":[";
    for (std::size_t i = 0; i < eventObjects.size(); ++i) {
        json += (i == 0 ? "" : ",") + eventObjects[i];
    }
    return json + "]}\n";
}

}  // namespace ordalis::watch
