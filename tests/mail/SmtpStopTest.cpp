// A stop request (Ctrl+C, a termination request) ends an SMTP exchange with a server that says
// nothing at once, instead of after the step's time-out.

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "mail/SmtpError.h"
#include "platform/StopSignals.h"
#include "platform/TcpSocket.h"
#include "tests/mail/SmtpTestHelpers.h"

namespace ordalis::test {
namespace {

using namespace std::chrono_literals;

// The greeting step waits a minute; a stop that did not end the wait would give 402 then.
TEST(SmtpStopTest, AStopRequestEndsTheWaitForASilentServer) {
    SmtpServerOptions options;
    options.mode = "silent";
    const SmtpTestServer server(options);
    ASSERT_TRUE(server.Running());
    std::unique_ptr<CSmtp> client = MakeClient(server, SecurityNone);

    const platform::StopSignals signals([](int) {}, [] {});
    ASSERT_TRUE(signals.Active());
    auto result = std::async(std::launch::async, [&client] { return SendCode(*client); });
    ASSERT_TRUE(server.WaitForEvent("CONNECT plain", 30s));
    ASSERT_EQ(::kill(::getpid(), SIGINT), 0);
    ASSERT_EQ(result.wait_for(5min), std::future_status::ready);
    EXPECT_EQ(result.get(), kSmtpStopped);
    EXPECT_EQ(SmtpErrorText(kSmtpStopped), std::string("Stopped at a stop request"));
}

TEST(SmtpStopTest, TheStopRequestEndsWithItsStopSignals) {
    SmtpServerOptions options;
    options.mode = "silent";
    const SmtpTestServer server(options);
    ASSERT_TRUE(server.Running());
    {
        const platform::StopSignals signals([](int) {}, [] {});
        platform::TcpSocket socket;
        ASSERT_EQ(socket.Connect("127.0.0.1", server.PlainPort(), 30s),
                  platform::ConnectStatus::Connected);
        ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
        EXPECT_EQ(socket.Wait(true, false, std::chrono::steady_clock::now() + 5min),
                  platform::WaitStatus::Stopped);
    }
    // A later wait no longer sees the stop of an earlier run.
    platform::TcpSocket socket;
    ASSERT_EQ(socket.Connect("127.0.0.1", server.PlainPort(), 30s),
              platform::ConnectStatus::Connected);
    EXPECT_EQ(socket.Wait(true, false, std::chrono::steady_clock::now() + 50ms),
              platform::WaitStatus::TimedOut);
}

}  // namespace
}  // namespace ordalis::test
