#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace ordalis::test {

// A program that runs while the test acts on it: the test reads its output as it comes, sends
// it signals and then waits for its end. Started with an argument vector (no shell), extra
// "NAME=value" environment entries, standard input from /dev/null, in a process group of its
// own; a program still running when the object ends is killed with its group.
class RunningProgram {
  public:
    enum class Console {
        kPipe,        // standard output and error into one pipe that the test reads
        kClosedPipe,  // standard output into a pipe nobody reads any more (as `| head -1`
                      // once head has ended); standard error into the test's pipe
        kTerminal,    // both on a pseudo-terminal, so the program sees a console
    };

    RunningProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                   Console console = Console::kPipe);
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    // False (with the reason in Output()) when the program could not be started.
    bool Started() const { return pid_ > 0; }
    pid_t Pid() const { return pid_; }

    // Reads output until it holds the text; false when the program ended or the time ran out
    // first.
    bool WaitForOutput(const std::string& text, std::chrono::seconds timeout);
    // Sends the signal to the program itself (not its group).
    void Signal(int signal) const;
    // True once no signal of that number waits for the program any more (it was taken by a
    // handler or ignored), within the time. A second signal sent earlier could merge with the
    // first, as signals of one number do not queue.
    bool WaitUntilTaken(int signal, std::chrono::seconds timeout) const;
    // Reads the rest of the output and waits for the program's end: its exit status, 128 plus
    // the signal for a program ended by one, -1 when the time ran out (it is then killed).
    int Wait(std::chrono::seconds timeout);

    // Everything read so far.
    const std::string& Output() const { return output_; }

  private:
    // Reads what is there within the time; false once the output has ended.
    bool ReadSome(std::chrono::steady_clock::time_point deadline);

    pid_t pid_ = -1;
    int outputFd_ = -1;
    bool outputEnded_ = false;
    bool reaped_ = false;
    std::string output_;
};

}  // namespace ordalis::test
