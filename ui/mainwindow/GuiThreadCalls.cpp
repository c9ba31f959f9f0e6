#include "ui/mainwindow/GuiThreadCalls.h"

#include <QSocketNotifier>
#include <QThread>

namespace ordalis::ui {

GuiThreadCalls::GuiThreadCalls(QObject* parent) : QObject(parent) {
    if (wakeup_.Valid()) {
        notifier_ = new QSocketNotifier(static_cast<qintptr>(wakeup_.Descriptor()),
                                        QSocketNotifier::Read, this);
        // The notifier only posts the work: Qt does not activate a notifier again while its
        // handler runs, and a call may open a nested event loop (a message box) during
        // which later calls must still run. Posted events are served by nested loops too.
        connect(notifier_, &QSocketNotifier::activated, this, [this] {
            wakeup_.Drain();
            QMetaObject::invokeMethod(this, &GuiThreadCalls::RunPending, Qt::QueuedConnection);
        });
    }
}

GuiThreadCalls::~GuiThreadCalls() {
    Close();
    delete notifier_;  // before the descriptor it watches is closed
    notifier_ = nullptr;
}

bool GuiThreadCalls::OnGuiThread() const {
    return QThread::currentThread() == thread();
}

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
    if (notifier_ == nullptr) {
        // Without a descriptor to wake the GUI thread, Qt's own blocking call does the job.
        {
            std::lock_guard lock(mutex_);
            if (closed_) {
                return false;
            }
        }
        return QMetaObject::invokeMethod(
            this, [&call] { call(); }, Qt::BlockingQueuedConnection);
    }
    Pending pending;
    pending.call = &call;
    std::unique_lock lock(mutex_);
    if (closed_) {
        return false;
    }
    queue_.push_back(&pending);
    wakeup_.Signal();
    finished_.wait(lock, [&pending] { return pending.done || pending.refused; });
    return pending.done;
}

void GuiThreadCalls::RunPending() {
    // Only the calls queued so far: callers that queue again at once must not keep the GUI
    // thread from painting and from taking input.
    std::size_t budget = 0;
    {
        std::lock_guard lock(mutex_);
        budget = queue_.size();
    }
    for (; budget > 0; --budget) {
        Pending* pending = nullptr;
        {
            std::lock_guard lock(mutex_);
            if (queue_.empty()) {
                return;
            }
            pending = queue_.front();
            queue_.pop_front();
            if (!queue_.empty()) {
                // Should this call open a nested event loop, the calls behind it run there.
                wakeup_.Signal();
            }
        }
        (*pending->call)();
        {
            std::lock_guard lock(mutex_);
            pending->done = true;
        }
        finished_.notify_all();
    }
    std::lock_guard lock(mutex_);
    if (!queue_.empty()) {
        wakeup_.Signal();  // the rest after the events waiting meanwhile
    }
}

void GuiThreadCalls::Close() {
    {
        std::lock_guard lock(mutex_);
        closed_ = true;
        for (Pending* pending : queue_) {
            pending->refused = true;
        }
        queue_.clear();
    }
    finished_.notify_all();
}

}  // namespace ordalis::ui
