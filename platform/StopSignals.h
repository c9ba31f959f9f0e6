#pragma once

#include <cstdio>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/Thread.h"

namespace ordalis::platform {

// Writing to a closed pipe or socket then fails with an error that the writer sees, instead
// of ending the whole process (a console run piped into `head` still writes its report).
void IgnoreBrokenPipe();

// Writes the text straight to the stream's descriptor, past the stream's buffer and lock: the
// last word of a process about to end at once, which must not wait for another thread's write.
void WriteAtOnce(std::FILE* stream, std::string_view text);

// While it lives, an interrupt (Ctrl+C) or a termination request asks the process to stop
// instead of ending it: the first such signal calls onStop with the signal number on a thread
// of its own; a second one calls onUrgentExit there and ends the process at once with the exit
// status 128 plus that signal's number, as a shell reports a process ended by it. The handlers
// only note the signal and wake that thread, so any thread may be interrupted anywhere. One
// instance at a time; the previous handling of both signals comes back when it ends. The
// watching thread comes from the starter.
// A descriptor that turns readable at the first stop signal that a StopSignals caught and stays
// readable while that instance lives: waits on outside peers and files watch it too, so that a
// stop request ends them at once. -1 while no StopSignals was ever set up.
int StopRequestDescriptor();

class StopSignals {
  public:
    StopSignals(std::function<void(int signal)> onStop, std::function<void()> onUrgentExit,
                ThreadStarter& threads = SystemThreadStarter());
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // False when the handlers or the watching thread could not be set up; the signals then
    // keep their previous handling.
    bool Active() const;
    // The number of the first stop signal caught, 0 while none came.
    int FirstSignal() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace ordalis::platform
