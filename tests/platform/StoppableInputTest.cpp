// Reading a list file that is a FIFO: it waits for a writer without blocking the process, and
// a stop request ends the wait.

#include "platform/StoppableInput.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <future>
#include <string>
#include <thread>

#include "platform/PrivateTempFolder.h"
#include "platform/StopSignals.h"
#include "tests/support/TempFolder.h"

namespace ordalis::platform {
namespace {

using namespace std::chrono_literals;

// Joins the pieces of successive reads until Read reports something other than Data. That final
// status stays in last, so a caller can tell a file read to its end from a wait that was stopped.
std::string ReadAll(StoppableInput& input, StoppableInput::Status& last) {
    std::string text;
    // Kept smaller than the texts read here, so the pieces must join without loss: the 18 bytes of
    // the two-line list need at least three reads, such as 7, 7 and 4.
    char buffer[7];
    std::size_t got = 0;
    while ((last = input.Read(buffer, sizeof buffer, got)) == StoppableInput::Status::Data) {
        text.append(buffer, got);
    }
    return text;
}

TEST(StoppableInputTest, ReadsFilesAndRefusesFoldersAndMissingFiles) {
    const test::TempFolder folder;
    StoppableInput input;
    ASSERT_TRUE(input.Open(folder.Write("list.txt", "10.0.0.1\n10.0.0.2\n")));
    StoppableInput::Status last{};
    EXPECT_EQ(ReadAll(input, last), "10.0.0.1\n10.0.0.2\n");
    EXPECT_EQ(last, StoppableInput::Status::End);
    // The same object is opened again after it reached the end of a file, so a refusal must show
    // even after an earlier success.
    EXPECT_FALSE(input.Open(folder.Path().string()));
    EXPECT_FALSE(input.Open(folder.File("missing.txt")));
}

TEST(StoppableInputTest, AFifoOpensAtOnceAndWaitsForItsWriter) {
    const test::TempFolder folder;
    const std::string fifo = folder.File("list.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    StoppableInput input;
    ASSERT_TRUE(input.Open(fifo)) << "opening does not wait for a writer";
    // Reading needs a thread of its own because this one plays the writer. The future is declared
    // after input and so destroyed first. Its destructor waits for the task, which keeps the
    // captured reference valid even when an assertion returns early.
    auto reading = std::async(std::launch::async, [&input] {
        StoppableInput::Status last{};
        std::string text = ReadAll(input, last);
        return std::make_pair(text, last);
    });
    // The writer comes after the reader began to wait: no end of file before it.
    const int writer = ::open(fifo.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(writer, 0);
    // Nine bytes do not fit the seven-byte buffer, so ReadAll needs more than one read. End can
    // follow only once the sole writing end is closed.
    ASSERT_EQ(::write(writer, "10.0.0.1\n", 9), 9);
    ::close(writer);
    const auto [text, last] = reading.get();
    EXPECT_EQ(text, "10.0.0.1\n");
    EXPECT_EQ(last, StoppableInput::Status::End);
}

// The window's Stop is no signal: the reader asks the caller's own check while it waits.
TEST(StoppableInputTest, TheCallersOwnStopEndsTheWaitForAWriter) {
    const test::TempFolder folder;
    const std::string fifo = folder.File("list.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    std::atomic<bool> stop{false};
    // Atomic because the reading thread runs the check while this thread polls the count. Both
    // variables are declared before the future, so they outlive the task that uses them.
    std::atomic<int> checks{0};
    StoppableInput input;
    input.SetStopCheck([&] {
        ++checks;
        return stop.load();
    });
    ASSERT_TRUE(input.Open(fifo));
    auto reading = std::async(std::launch::async, [&input] {
        char buffer[16];
        std::size_t got = 0;
        return input.Read(buffer, sizeof buffer, got);
    });
    while (checks.load() < 2) {  // the reader is waiting, and asked again after a wait
        std::this_thread::sleep_for(10ms);
    }
    // A zero wait only looks at the future's state. Without this line, a Read that gave up early
    // for another reason could pass for one ended by the stop.
    EXPECT_EQ(reading.wait_for(0s), std::future_status::timeout) << "no writer, no stop yet";
    stop = true;
    EXPECT_EQ(reading.get(), StoppableInput::Status::Stopped);
}

TEST(StoppableInputTest, AStopRequestEndsTheWaitForAWriter) {
    const test::TempFolder folder;
    const std::string fifo = folder.File("list.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The input is given neither this object nor a stop check, so the request has to reach it
    // through state shared by the process. The empty callbacks show that they play no part in it.
    // The object must live until the read is over, as SIGTERM would by default end the test
    // program.
    const StopSignals signals([](int) {}, [] {});
    ASSERT_TRUE(signals.Active());
    StoppableInput input;
    ASSERT_TRUE(input.Open(fifo));
    auto reading = std::async(std::launch::async, [&input] {
        char buffer[16];
        std::size_t got = 0;
        return input.Read(buffer, sizeof buffer, got);
    });
    // Nothing makes sure that the reader is already waiting here. Stopped is expected in both
    // orders, also when the signal comes before Read is entered.
    ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
    ASSERT_EQ(reading.wait_for(5min), std::future_status::ready);
    EXPECT_EQ(reading.get(), StoppableInput::Status::Stopped);
}

TEST(PrivateTempFolderTest, RemovedAtOnceWithItsFilesForAnUrgentExit) {
    const test::TempFolder parent;
    auto folder = PrivateTempFolder::Make(parent.Path().string() + "/");
    ASSERT_TRUE(folder);
    // The name is appended without a separator, so the report lies inside the folder only if
    // Path() ends in one.
    const std::string report = folder->Path() + "Scan_Report.html";
    ASSERT_TRUE(std::filesystem::exists(folder->Path()));
    {
        // An empty file is enough: a directory with an entry in it cannot be removed until that
        // entry is gone.
        std::FILE* file = std::fopen(report.c_str(), "w");
        ASSERT_NE(file, nullptr);
        std::fclose(file);
    }
    // Takes no argument, so it must know the existing folders by itself. The object in folder
    // lives on while its directory goes, which is why its path can still be asked below.
    RemovePrivateTempFoldersNow();
    EXPECT_FALSE(std::filesystem::exists(folder->Path()));
    folder.reset();  // its own removal finds nothing left and does no harm
    EXPECT_TRUE(std::filesystem::exists(parent.Path())) << "nothing outside it goes";
}

}  // namespace
}  // namespace ordalis::platform
