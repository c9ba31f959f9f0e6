#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace ordalis::platform {

// A file read from start to end in pieces, whose waits end at a stop request (see
// StopRequestDescriptor): a FIFO without a writer waits for one, or for the stop, but never
// holds a process that was asked to stop.
class StoppableInput {
  public:
    enum class Status {
        Data,     // at least one byte was read
        End,      // the end of the file (a FIFO: every writer has gone)
        Stopped,  // a stop request came first
        Failed,
    };

    StoppableInput() = default;
    ~StoppableInput();
    StoppableInput(const StoppableInput&) = delete;
    StoppableInput& operator=(const StoppableInput&) = delete;

    // False when the path cannot be opened for reading or names a folder. Opening never waits,
    // not even for the writer of a FIFO.
    bool Open(const std::string& path);

    // A stop of the caller's own (the window's Stop), asked a few times a second while a read
    // waits, beside the stop signals.
    void SetStopCheck(std::function<bool()> stopRequested) {
        stopRequested_ = std::move(stopRequested);
    }

    // Reads at most size bytes, waiting as long as needed unless a stop is requested.
    Status Read(char* buffer, std::size_t size, std::size_t& got);

  private:
    int fd_ = -1;
    std::function<bool()> stopRequested_;
};

}  // namespace ordalis::platform
