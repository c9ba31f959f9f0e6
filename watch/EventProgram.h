#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace ordalis::watch {

// How one run of the --exec program ended.
struct EventProgramRun {
    bool ran = false;  // it started and ended by itself with status 0
    std::string
        failure;  // why not: "exited with status 3", "ended after its time limit of 30s", ...
};

// Runs argv (no shell; looked up in PATH) in a process group of its own, with the input on its
// standard input and its standard output sent to standard error (standard output carries the
// events). It is ended, with its group, at the time limit or when the wake descriptor (may be
// -1) turns readable. Never waits longer than the limit plus a moment for the ending. The caller
// ignores SIGPIPE (platform::IgnoreBrokenPipe): a program may leave its input unread.
EventProgramRun RunEventProgram(const std::vector<std::string>& argv, const std::string& input,
                                std::chrono::milliseconds limit, int wakeDescriptor);

// "the JSON document of a cycle": {"time":..,"time_text":"..","events":[..]}.
std::string CycleJsonDocument(long long time, const std::string& timeText,
                              const std::vector<std::string>& eventObjects);

}  // namespace ordalis::watch
