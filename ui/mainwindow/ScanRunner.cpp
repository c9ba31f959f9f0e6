#include "ui/mainwindow/ScanRunner.h"

#include <future>

#include "scan/ScanDriver.h"
#include "scan/ScanWorkers.h"
#include "ui/mainwindow/GuiThreadCalls.h"

namespace ordalis::ui {

namespace {
// The driver runs the list parse, the database and the mail hand-over: the default stack.
constexpr std::size_t kDefaultStack = 0;
constexpr std::size_t kWaiterStack = 250000;
}  // namespace

ScanRunner::~ScanRunner() {
    stopFlag_ = 1;
    waiter_.Join();  // it joins the driver first
    driver_.Join();
}

bool ScanRunner::StartWaiter(std::function<void()> onIdle) {
    // The previous waiter has handed the window back already; this only collects it.
    waiter_.Join();
    driver_.Join();
    driverStarted_ = false;
    completion_ = std::make_unique<ScanCompletion>();
    ScanCompletion* completion = completion_.get();
    return waiter_.Start(
        [this, completion, onIdle = std::move(onIdle)] {
            completion->Wait();
            if (driverStarted_) {
                driver_.Join();
            }
            calls_.Run([this, &onIdle] {
                stopFlag_ = 0;
                onIdle();
            });
        },
        kWaiterStack);
}

bool ScanRunner::StartDriver(const ScanContext& context, const ScanTarget& target, bool listScan) {
    return StartJob(context, target, [this, listScan](ScanCompletion* completion) {
        if (listScan) {
            ListScanDriver(*context_, target_, completion);
        } else {
            RangeScanDriver(*context_, target_, completion);
        }
    });
}

bool ScanRunner::StartRescan(const ScanContext& context, const ScanTarget& target) {
    return StartJob(context, target, [this](ScanCompletion* completion) {
        RescanHost(*context_, target_);
        if (completion != nullptr) {
            completion->Signal();
        }
    });
}

bool ScanRunner::StartJob(const ScanContext& context, const ScanTarget& target,
                          std::function<void(ScanCompletion*)> job) {
    context_.emplace(context);
    target_ = target;
    target_.stopFlag = &stopFlag_;
    ScanCompletion* completion = completion_.get();
    // The driver begins only once its thread is recorded, so the waiter, woken by the
    // driver's last act, always sees the thread it must join.
    std::promise<void> recorded;
    std::shared_future<void> go = recorded.get_future().share();
    const bool started = driver_.Start(
        [completion, go, job = std::move(job)] {
            go.wait();
            job(completion);
        },
        kDefaultStack);
    driverStarted_ = started;
    recorded.set_value();
    if (!started && completion != nullptr) {
        completion->Signal();
    }
    return started;
}

}  // namespace ordalis::ui
