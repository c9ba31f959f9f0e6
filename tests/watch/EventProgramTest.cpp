/*
 * Runs small real programs through RunEventProgram and checks both the outcome and the exact
 * failure text of each way a run can end: success, a bad exit status, a time limit, a failed start
 * and a stop request. A last test fixes the text of the JSON document built from a cycle's events.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "platform/StopSignals.h"
#include "tests/support/TempFolder.h"
#include "watch/EventProgram.h"

namespace ordalis::watch {
namespace {

using std::chrono::milliseconds;

TEST(EventProgramTest, HowARunEnds) {
    // As the watch does: a program that leaves its input unread must not end the watch.
    platform::IgnoreBrokenPipe();
    const test::TempFolder folder;
    // Passed as the argument after the script, which sh -c makes $0, so the path needs no quoting
    // inside the script.
    const std::string copy = folder.File("copy");
    // One mebibyte, more than a Linux pipe holds by default, so the input cannot be handed over
    // unless the program reads it.
    const std::string big(1 << 20, 'e');
    struct Case {
        const char* what;
        std::vector<std::string> argv;
        std::string input;
        milliseconds limit;
        bool ran;
        std::string failure;
    };
    // The limits are generous where the program ends by itself and short where it hangs. They also
    // cover both forms of the text: 300 ms reads "300ms", 1000 ms reads "1s".
    const std::vector<Case> cases = {
        {"a program that succeeds", {"true"}, "{}", milliseconds(20000), true, ""},
        {"one that fails",
         {"sh", "-c", "exit 3"},
         "{}",
         milliseconds(20000),
         false,
         "it exited with status 3"},
        {"one that reads its input whole",
         {"sh", "-c", "cat > \"$0\"", copy},
         big,
         milliseconds(20000),
         true,
         ""},
        {"one that leaves a large input unread", {"true"}, big, milliseconds(20000), true, ""},
        {"one that hangs without reading",
         {"sleep", "60"},
         big,
         milliseconds(300),
         false,
         "it was ended after its time limit of 300ms"},
        {"one that hangs after reading",
         {"sh", "-c", "cat >/dev/null; sleep 60"},
         "{}",
         milliseconds(1000),
         false,
         "it was ended after its time limit of 1s"},
        {"one that is not there",
         {folder.File("missing")},
         "{}",
         milliseconds(1000),
         false,
         "it cannot be started: No such file or directory"},
    };
    for (const Case& c : cases) {
        // The last argument is where the next test passes its pipe; -1 means no stop request can
        // arrive here.
        const EventProgramRun run = RunEventProgram(c.argv, c.input, c.limit, -1);
        EXPECT_EQ(run.ran, c.ran) << c.what << ": " << run.failure;
        EXPECT_EQ(run.failure, c.failure) << c.what;
    }
    // The third case wrote this file; equality shows that the large input arrived whole.
    EXPECT_EQ(test::ReadFile(copy), big);
}

TEST(EventProgramTest, AStopRequestEndsTheProgram) {
    int wake[2];
    ASSERT_EQ(pipe(wake), 0);
    // Written before the run, so the request is already waiting when the program starts.
    ASSERT_EQ(write(wake[1], "s", 1), 1);
    const EventProgramRun run =
        RunEventProgram({"sleep", "60"}, "{}", milliseconds(60000), wake[0]);
    close(wake[0]);
    close(wake[1]);
    EXPECT_FALSE(run.ran);
    EXPECT_EQ(run.failure, "it was ended as the watch stops");
}

TEST(EventProgramTest, TheCycleDocumentIsOneJsonObject) {
    // The events go in as finished JSON, in their order and without further quoting, and a newline
    // ends the document.
    EXPECT_EQ(CycleJsonDocument(5, "1970-01-01 00:00:05 UTC", {"{\"event\":\"new\"}", "{}"}),
              "{\"time\":5,\"time_text\":\"1970-01-01 00:00:05 UTC\",\"events\":[{\"event\":"
              "\"new\"},{}]}\n");
}

}  // namespace
}  // namespace ordalis::watch
