#pragma once

#include <memory>

namespace ordalis::platform {

// A file descriptor that becomes readable when any thread signals it, so an event loop can
// watch it. Signals before the reader drains them merge into one.
class WakeupSignal {
  public:
    WakeupSignal();
    ~WakeupSignal();
    WakeupSignal(const WakeupSignal&) = delete;
    WakeupSignal& operator=(const WakeupSignal&) = delete;

    // False when the system gave no descriptor.
    bool Valid() const;
    // The descriptor to watch for reading.
    int Descriptor() const;
    void Signal();
    // Consumes every signal so far.
    void Drain();

  private:
    int fd_ = -1;
};

}  // namespace ordalis::platform
