#pragma once

#include <QObject>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "platform/WakeupSignal.h"

class QSocketNotifier;

namespace ordalis::ui {

// Runs calls from any thread on the GUI thread and waits until each has run, as a window
// operation of the scan threads must. A call made on the GUI thread runs at once (a queued
// call to itself would wait forever). The calls pass through a queue under our own lock and
// the GUI thread is woken through a descriptor, so no data crosses threads inside Qt.
// The GUI thread never waits here for another thread.
class GuiThreadCalls : public QObject {
    Q_OBJECT
  public:
    // Created on the GUI thread, which it then serves.
    explicit GuiThreadCalls(QObject* parent = nullptr);
    ~GuiThreadCalls() override;

    // True once the call has run; false when the calls are closed and it did not run.
    bool Run(const std::function<void()>& call);

    // Refuses every later call and releases callers still waiting; before the window goes.
    void Close();

    bool OnGuiThread() const;

  private:
    struct Pending {
        const std::function<void()>* call = nullptr;
        bool done = false;
        bool refused = false;
    };

    // Runs the calls queued so far, one at a time, so a call that opens a nested event loop
    // (a message box) lets the calls behind it run meanwhile.
    void RunPending();

    platform::WakeupSignal wakeup_;
    QSocketNotifier* notifier_ = nullptr;
    std::mutex mutex_;
    std::condition_variable finished_;
    std::deque<Pending*> queue_;
    bool closed_ = false;
};

}  // namespace ordalis::ui
