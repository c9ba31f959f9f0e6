#include "platform/StopSignals.h"

#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "tests/platform/RefusingThreadStarter.h"

namespace ordalis::platform {
namespace {

// What the stop callback saw, for a bounded wait on it.
class StopRecord {
  public:
    void Note(int signal) {
        std::lock_guard guard(lock_);
        signals_ += signal == SIGINT ? "INT " : signal == SIGTERM ? "TERM " : "other ";
        changed_.notify_all();
    }
    // The record once something was noted, or after ten seconds.
    std::string WaitForNote() {
        std::unique_lock guard(lock_);
        changed_.wait_for(guard, std::chrono::seconds(10), [this] { return !signals_.empty(); });
        return signals_;
    }
    std::string Now() {
        std::lock_guard guard(lock_);
        return signals_;
    }

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::string signals_;
};

std::atomic<int> earlierHandlerCalls{0};
extern "C" void EarlierHandler(int) {
    earlierHandlerCalls.fetch_add(1);
}

class StopSignalsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // A handler of the process's own that each test's StopSignals must put back.
        struct sigaction earlier {};
        earlier.sa_handler = &EarlierHandler;
        sigemptyset(&earlier.sa_mask);
        for (const int signal : {SIGINT, SIGTERM}) {
            ASSERT_EQ(::sigaction(signal, &earlier, &saved_[signal == SIGINT ? 0 : 1]), 0);
        }
        earlierHandlerCalls = 0;
    }
    void TearDown() override {
        ::sigaction(SIGINT, &saved_[0], nullptr);
        ::sigaction(SIGTERM, &saved_[1], nullptr);
    }
    struct sigaction saved_[2]{};
};

TEST_F(StopSignalsTest, TheFirstSignalAsksToStopAndTheProcessGoesOn) {
    const struct {
        int signal;
        const char* noted;
        const char* message;
    } cases[] = {
        {SIGINT, "INT ", "an interrupt (Ctrl+C)"},
        {SIGTERM, "TERM ", "a termination request"},
    };
    for (const auto& c : cases) {
        StopRecord record;
        bool urgent = false;
        {
            StopSignals signals([&record](int signal) { record.Note(signal); },
                                [&urgent] { urgent = true; });
            ASSERT_TRUE(signals.Active()) << c.message;
            EXPECT_EQ(signals.FirstSignal(), 0) << c.message;
            ASSERT_EQ(::kill(::getpid(), c.signal), 0);
            EXPECT_EQ(record.WaitForNote(), c.noted) << c.message;
            EXPECT_EQ(signals.FirstSignal(), c.signal) << c.message;
        }
        EXPECT_FALSE(urgent) << c.message;
        EXPECT_EQ(earlierHandlerCalls.load(), 0) << c.message << " reaches only the stop handler";
    }
}

TEST_F(StopSignalsTest, TheEarlierHandlingComesBackAndALaterInstanceStartsAfresh) {
    {
        StopRecord record;
        StopSignals signals([&record](int signal) { record.Note(signal); }, [] {});
        ASSERT_TRUE(signals.Active());
        ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
        EXPECT_EQ(record.WaitForNote(), "TERM ");
    }
    ASSERT_EQ(::raise(SIGINT), 0);  // handled on this thread before raise returns
    EXPECT_EQ(earlierHandlerCalls.load(), 1) << "the process's own handler is back";

    StopRecord record;
    StopSignals again([&record](int signal) { record.Note(signal); }, [] {});
    EXPECT_EQ(again.FirstSignal(), 0) << "no signal of the earlier instance is carried over";
    ASSERT_EQ(::kill(::getpid(), SIGINT), 0);
    EXPECT_EQ(record.WaitForNote(), "INT ") << "one stop, not a second signal";
    EXPECT_EQ(again.FirstSignal(), SIGINT);
}

// Without its watching thread nobody would act on a signal: the instance stays inactive and
// the signals keep the process's own handling, and a later instance starts as usual.
TEST_F(StopSignalsTest, ARefusedWatchingThreadLeavesTheSignalsAsTheyWere) {
    {
        test::RefusingThreadStarter refusing({}, true);
        StopRecord record;
        StopSignals signals([&record](int signal) { record.Note(signal); }, [] {}, refusing);
        EXPECT_EQ(refusing.Refused(), 1);
        EXPECT_FALSE(signals.Active());
        ASSERT_EQ(::raise(SIGINT), 0);  // handled on this thread before raise returns
        EXPECT_EQ(earlierHandlerCalls.load(), 1) << "the process's own handler still has it";
        EXPECT_EQ(signals.FirstSignal(), 0);
        EXPECT_EQ(record.Now(), "");
    }
    StopRecord record;
    StopSignals later([&record](int signal) { record.Note(signal); }, [] {});
    ASSERT_TRUE(later.Active());
    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
    EXPECT_EQ(record.WaitForNote(), "TERM ");
    EXPECT_EQ(earlierHandlerCalls.load(), 1);
}

// True once the thread sleeps in the kernel (state S in its stat line), within five seconds.
bool WaitUntilAsleep(pid_t thread) {
    const std::string path = "/proc/self/task/" + std::to_string(thread) + "/stat";
    for (int i = 0; i < 500; ++i) {
        std::FILE* file = std::fopen(path.c_str(), "r");
        char line[512] = {};
        const bool read = file != nullptr && std::fgets(line, sizeof line, file) != nullptr;
        if (file != nullptr) {
            std::fclose(file);
        }
        const char* close = read ? std::strrchr(line, ')') : nullptr;
        if (close != nullptr && close[1] == ' ' && close[2] == 'S') {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST_F(StopSignalsTest, ASignalOnAThreadInABlockingReadLetsTheReadGoOn) {
    // The handler runs on the reading thread itself; the read is restarted, not failed.
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer holds a signal back until the blocking read returns, so "
                    "the handler cannot run while the read waits";
#endif
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    StopRecord record;
    StopSignals signals([&record](int signal) { record.Note(signal); }, [] {});
    ssize_t got = 0;
    int readError = 0;
    std::atomic<pid_t> readerId{0};
    std::thread reader([&] {
        readerId = ::gettid();
        char byte = 0;
        got = ::read(fds[0], &byte, 1);
        readError = got < 0 ? errno : 0;
    });
    while (readerId.load() == 0) {
        std::this_thread::yield();
    }
    EXPECT_TRUE(WaitUntilAsleep(readerId.load())) << "the reader never blocked";
    ASSERT_EQ(::pthread_kill(reader.native_handle(), SIGINT), 0);
    EXPECT_EQ(record.WaitForNote(), "INT ");
    ASSERT_EQ(::write(fds[1], "x", 1), 1);
    reader.join();
    EXPECT_EQ(got, 1) << "the read was restarted, not failed (errno " << readError << ")";
    ::close(fds[0]);
    ::close(fds[1]);
}

// The process ends in a child of its own: gtest runs the statement in a fresh copy of the test
// program, so that ending it takes no other test along.
class StopSignalsDeathTest : public ::testing::Test {
  protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

void InterruptTwice(int first, int second) {
    std::atomic<int> stops{0};
    StopSignals signals([&stops](int) { stops.fetch_add(1); },
                        [] { std::fputs("urgent exit ran\n", stderr); });
    if (!signals.Active()) {
        std::exit(3);
    }
    ::kill(::getpid(), first);
    // The second signal ends the process; a stop that never comes ends it otherwise.
    for (int i = 0; i < 1000 && stops.load() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(::getpid(), second);
    std::this_thread::sleep_for(std::chrono::seconds(30));
    std::exit(4);
}

TEST_F(StopSignalsDeathTest, ASecondSignalEndsTheProcessAtOnceWithItsShellStatus) {
    EXPECT_EXIT(InterruptTwice(SIGINT, SIGINT), ::testing::ExitedWithCode(130), "urgent exit ran");
    EXPECT_EXIT(InterruptTwice(SIGINT, SIGTERM), ::testing::ExitedWithCode(143), "urgent exit ran");
}

TEST_F(StopSignalsDeathTest, ABrokenPipeIsAnErrorForTheWriterAndNotTheEndOfTheProcess) {
    const auto writeToClosedPipe = [] {
        IgnoreBrokenPipe();
        int fds[2];
        if (::pipe(fds) != 0) {
            std::exit(3);
        }
        ::close(fds[0]);
        const ssize_t written = ::write(fds[1], "x", 1);
        std::exit(written < 0 && errno == EPIPE ? 0 : 5);
    };
    EXPECT_EXIT(writeToClosedPipe(), ::testing::ExitedWithCode(0), "");
}

TEST(WriteAtOnce, WritesPastTheStreamsBufferAndItsLock) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::FILE* stream = ::fdopen(fds[1], "w");
    ASSERT_NE(stream, nullptr);
    std::fputs("buffered ", stream);  // stays in the stream's buffer
    ::flockfile(stream);              // as if another thread were inside a write
    WriteAtOnce(stream, "\033[0m");
    ::funlockfile(stream);
    char text[16] = {};
    ASSERT_EQ(::read(fds[0], text, sizeof text), 4);
    EXPECT_EQ(std::string(text, 4), "\033[0m");
    std::fclose(stream);
    ::close(fds[0]);
}

}  // namespace
}  // namespace ordalis::platform
