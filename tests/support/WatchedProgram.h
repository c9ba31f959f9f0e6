#pragma once

#include <sys/types.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace ordalis::test {

// A program running in the background whose output a test reads while it runs, and which the
// test may kill at a moment of its choosing (RunProgram only returns once the program ended).
// The program runs in a process group of its own, with standard input from /dev/null and
// standard output and error together in one pipe. The destructor kills a program that still
// runs, with its group, and waits for it.
class WatchedProgram {
  public:
    // Starts argv (no shell; the program is looked up in PATH) with the extra "NAME=value"
    // environment entries, which replace inherited ones of the same name. Throws
    // std::runtime_error when it cannot start.
    WatchedProgram(const std::vector<std::string>& argv,
                   const std::vector<std::string>& extraEnvironment = {});
    ~WatchedProgram();
    WatchedProgram(const WatchedProgram&) = delete;
    WatchedProgram& operator=(const WatchedProgram&) = delete;

    // Reads output until the condition holds for the output so far, the program closes its
    // output, or the time-out passes; true when the condition held.
    bool WaitForOutput(const std::function<bool(const std::string&)>& condition,
                       std::chrono::milliseconds timeout);

    // Sends the signal to the program's process group.
    void Kill(int signal);

    // Reads the rest of the output and waits for the program to end: its exit status, 128
    // plus the signal for a killed program, -1 after the time-out (it is then killed).
    int Wait(std::chrono::milliseconds timeout);

    const std::string& Output() const { return output_; }
    pid_t Pid() const { return pid_; }

  private:
    // Reads what is there within the wait; false once the output is closed.
    bool ReadSome(int waitMilliseconds);

    pid_t pid_ = -1;
    int output_fd_ = -1;
    bool reaped_ = false;
    int status_ = -1;
    std::string output_;
};

}  // namespace ordalis::test
