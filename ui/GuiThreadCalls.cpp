/*
 * Lets any thread run a function on the thread this object belongs to and wait until it has
 * finished. A worker queues an entry, signals wakeup_ and sleeps on finished_; the notifier then
 * makes the owning thread empty the queue in order through RunPending. mutex_ guards the queue and
 * the flags of its entries, and Close refuses whatever is still waiting.
 */
#include "ui/GuiThreadCalls.h"

#include <QSocketNotifier>
#include <QThread>

namespace ordalis::ui {

GuiThreadCalls::GuiThreadCalls(QObject* parent) : QObject(parent) {
    if (wakeup_.Valid()) {
        notifier_ = new QSocketNotifier(static_cast<qintptr>(wakeup_.Descriptor()),
                                        QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, [this] {
            // Drained before the queue is run, so a signal that comes during the run stays pending
            // and wakes the thread again.
            wakeup_.Drain();
            RunPending();
        });
    }
}

GuiThreadCalls::~GuiThreadCalls() { Close(); }

bool GuiThreadCalls::OnGuiThread() const { return QThread::currentThread() == thread(); }

bool GuiThreadCalls::Run(const std::function<void()>& call) {
    if (OnGuiThread()) {
        {
            std::lock_guard lock(mutex_);
            if (closed_) {
                return false;
            }
        }
        call();
        return true;
    }
    // The queue holds a pointer to this stack object, which is sound because the wait below ends
    // only once it is done or refused.
    Pending pending;
    pending.call = &call;
    std::unique_lock lock(mutex_);
    if (closed_ || notifier_ == nullptr) {
        return false;
    }
    queue_.push_back(&pending);
    wakeup_.Signal();
    finished_.wait(lock, [&pending] { return pending.done || pending.refused; });
    return pending.done;
}

void GuiThreadCalls::RunPending() {
    for (;;) {
        Pending* pending = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) {
                return;
            }
            pending = queue_.front();
            queue_.pop_front();
            if (!queue_.empty() && !followUpPosted_) {
                // Should this call open a nested event loop, the calls behind it still run.
                followUpPosted_ = true;
                QMetaObject::invokeMethod(
                    this,
                    [this] {
                        followUpPosted_ = false;
                        RunPending();
                    },
                    Qt::QueuedConnection);
            }
        }
        (*pending->call)();
        {
            std::lock_guard lock(mutex_);
            // From here the waiting thread may return and its entry vanish, so pending is not
            // touched again.
            pending->done = true;
        }
        finished_.notify_all();
    }
}

void GuiThreadCalls::Close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        for (Pending* pending : queue_) {
            // A call already taken off the queue is not refused; it still ends as done.
            pending->refused = true;
        }
        queue_.clear();
    }
    finished_.notify_all();
}

}  // namespace ordalis::ui
