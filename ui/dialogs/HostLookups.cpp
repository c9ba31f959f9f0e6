/*
 * Runs each lookup on a thread of its own and keeps the thread object in a list until it can be
 * joined. A thread cannot join itself, so it just marks its entry as ended; the next Start or the
 * destructor does the joining. One mutex guards the list, the flags and the running count.
 */
#include "ui/dialogs/HostLookups.h"

#include <condition_variable>
#include <list>
#include <mutex>
#include <utility>

namespace ordalis::ui {

struct HostLookups::State {
    struct Lookup {
        platform::Thread thread;
        bool started = false;  // the starter has returned, so the thread may be joined
        bool ended = false;
    };

    explicit State(platform::ThreadStarter& starter) : threads(starter) {}

    // Joins the threads of the lookups that have ended; under lock.
    void JoinEnded() {
        for (auto lookup = lookups.begin(); lookup != lookups.end();) {
            if (lookup->started && lookup->ended) {
                lookup->thread.Join();
                lookup = lookups.erase(lookup);
            } else {
                ++lookup;
            }
        }
    }

    platform::ThreadStarter& threads;
    mutable std::mutex lock;
    std::condition_variable changed;
    // A list, because each thread holds the address of its entry while others are added and
    // erased.
    std::list<Lookup> lookups;
    int running = 0;
};

HostLookups::HostLookups(platform::ThreadStarter& threads)
    : state_(std::make_unique<State>(threads)) {}

HostLookups::~HostLookups() {
    std::unique_lock guard(state_->lock);
    // The threads use State through a raw pointer, so it must outlive their last access.
    state_->changed.wait(guard, [this] { return state_->running == 0; });
    state_->JoinEnded();
}

bool HostLookups::Start(std::function<void()> lookup) {
    std::list<State::Lookup>::iterator entry;
    {
        const std::lock_guard guard(state_->lock);
        state_->JoinEnded();
        // The entry and the count exist before the thread does, as a short lookup may finish
        // before Start returns.
        entry = state_->lookups.emplace(state_->lookups.end());
        ++state_->running;
    }
    State* const state = state_.get();
    State::Lookup* const own = &*entry;
    const bool started = state->threads.Start(
        entry->thread,
        [state, own, body = std::move(lookup)] {
            body();
            const std::lock_guard guard(state->lock);
            own->ended = true;
            --state->running;
            state->changed.notify_all();
        },
        0);
    const std::lock_guard guard(state_->lock);
    if (started) {
        entry->started = true;
        return true;
    }
    state_->lookups.erase(entry);
    --state_->running;
    state_->changed.notify_all();
    return false;
}

int HostLookups::Running() const {
    const std::lock_guard guard(state_->lock);
    return state_->running;
}

}  // namespace ordalis::ui
