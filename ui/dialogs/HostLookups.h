#pragma once

#include <functional>
#include <memory>

#include "platform/Thread.h"

namespace ordalis::ui {

// Owns the threads of the host-name lookups the window starts: whoever asked for a lookup may
// go away while it runs, since the thread stays here until it has ended. The destructor waits
// for the lookups still under way; the resolver's own time-outs bound that wait. Start and the
// destructor belong to one thread at a time; Running may be called from any.
class HostLookups {
  public:
    // The lookups' threads come from the starter.
    explicit HostLookups(platform::ThreadStarter& threads = platform::SystemThreadStarter());
    ~HostLookups();
    HostLookups(const HostLookups&) = delete;
    HostLookups& operator=(const HostLookups&) = delete;

    // Runs the lookup on a thread of its own and returns at once; false when the system
    // refused the thread, and the lookup then never runs.
    bool Start(std::function<void()> lookup);

    // How many lookups are under way.
    int Running() const;

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace ordalis::ui
