#include <gtest/gtest.h>
#include <QEventLoop>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <thread>
#include <vector>

#include "ui/mainwindow/GuiThreadCalls.h"

namespace ordalis::ui {
namespace {

// Many threads at once: every call runs on the GUI thread, each thread's calls in its order,
// and every caller returns once its call has run.
TEST(GuiThreadCalls, CallsFromManyThreadsRunOnTheGuiThreadInOrder) {
    GuiThreadCalls calls;
    QThread* gui = QThread::currentThread();
    constexpr int kThreads = 8;
    constexpr int kCallsEach = 200;
    std::vector<int> last(kThreads, -1);  // touched on the GUI thread only
    std::atomic<int> wrongThread{0};
    std::atomic<int> outOfOrder{0};
    std::atomic<int> finished{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kCallsEach; ++i) {
                const bool ran = calls.Run([&, t, i] {
                    wrongThread += QThread::currentThread() != gui ? 1 : 0;
                    outOfOrder += last[static_cast<std::size_t>(t)] != i - 1 ? 1 : 0;
                    last[static_cast<std::size_t>(t)] = i;
                });
                EXPECT_TRUE(ran);
            }
            ++finished;
        });
    }
    EXPECT_TRUE(QTest::qWaitFor([&] { return finished == kThreads; }, 60000));
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrongThread, 0);
    EXPECT_EQ(outOfOrder, 0);
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(last[static_cast<std::size_t>(t)], kCallsEach - 1) << t;
    }
}

// A call that opens a nested event loop (a message box raised by a scan thread) does not hold
// up the calls of other threads: the box waits here for one of them.
TEST(GuiThreadCalls, NestedEventLoopStillServesOtherCallers) {
    GuiThreadCalls calls;
    std::atomic<bool> otherRan{false};
    std::atomic<bool> boxSawOther{false};
    std::thread box([&] {
        calls.Run([&] {
            QEventLoop loop;
            QTimer poll;
            QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
                if (otherRan) {
                    loop.quit();
                }
            });
            poll.start(5);
            QTimer::singleShot(20000, &loop, &QEventLoop::quit);
            loop.exec();
            boxSawOther = otherRan.load();
        });
    });
    // Comes while the box is open: the GUI thread is inside the box's loop by then.
    std::thread other([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        calls.Run([&] { otherRan = true; });
    });
    EXPECT_TRUE(QTest::qWaitFor([&] { return boxSawOther.load(); }, 30000));
    other.join();
    box.join();
}

// On the GUI thread a call runs at once; once closed, callers waiting are released unrun and
// later calls are refused.
TEST(GuiThreadCalls, DirectOnTheGuiThreadAndCloseReleasesWaitingCallers) {
    GuiThreadCalls calls;
    bool ran = false;
    EXPECT_TRUE(calls.Run([&] { ran = true; }));
    EXPECT_TRUE(ran);

    std::atomic<int> result{-1};
    std::atomic<bool> callRan{false};
    // No event loop runs here while the caller waits.
    std::thread caller([&] { result = calls.Run([&] { callRan = true; }) ? 1 : 0; });
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    calls.Close();
    caller.join();
    EXPECT_EQ(result, 0);
    EXPECT_FALSE(callRan);
    EXPECT_FALSE(calls.Run([&] { callRan = true; }));
    QTest::qWait(20);
    EXPECT_FALSE(callRan);
}

}  // namespace
}  // namespace ordalis::ui
