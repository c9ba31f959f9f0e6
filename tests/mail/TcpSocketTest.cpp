// The platform's TCP connection against the real test server on loopback.

#include "platform/TcpSocket.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "tests/mail/SmtpTestServer.h"

namespace ordalis::platform {
namespace {

using namespace std::chrono_literals;

Deadline In(std::chrono::milliseconds time) {
    return std::chrono::steady_clock::now() + time;
}

std::string ReadLine(TcpSocket& socket) {
    std::string text;
    char buffer[256];
    while (text.find("\r\n") == std::string::npos) {
        if (socket.Wait(true, false, In(10s)) != WaitStatus::Ready) {
            return text;
        }
        std::size_t received = 0;
        const TransferStatus status = socket.Receive(buffer, sizeof buffer, received);
        if (status == TransferStatus::Moved) {
            text.append(buffer, received);
        } else if (status != TransferStatus::WouldBlock) {
            return text;
        }
    }
    return text;
}

TEST(TcpSocketTest, ConnectsByNameAndByAddressAndTalks) {
    const test::SmtpTestServer server;
    ASSERT_TRUE(server.Running());
    for (const char* host : {"localhost", "127.0.0.1"}) {
        TcpSocket socket;
        ASSERT_EQ(socket.Connect(host, server.PlainPort(), 10s), ConnectStatus::Connected) << host;
        EXPECT_TRUE(socket.IsOpen());
        EXPECT_EQ(socket.PeerAddress(), "127.0.0.1");
        EXPECT_EQ(ReadLine(socket).substr(0, 4), "220 ") << host;
        const std::string quit = "QUIT\r\n";
        std::size_t sent = 0;
        ASSERT_EQ(socket.Wait(false, true, In(10s)), WaitStatus::Ready);
        EXPECT_EQ(socket.Send(quit.data(), quit.size(), sent), TransferStatus::Moved);
        EXPECT_EQ(sent, quit.size());
        EXPECT_EQ(ReadLine(socket).substr(0, 4), "221 ") << host;
        socket.Close();
        EXPECT_FALSE(socket.IsOpen());
        EXPECT_FALSE(socket.PeerAddress().has_value());
    }
}

TEST(TcpSocketTest, ClosedPeerIsReportedAndSendingRaisesNoSignal) {
    test::SmtpServerOptions options;
    options.mode = "close";
    const test::SmtpTestServer server(options);
    ASSERT_TRUE(server.Running());
    TcpSocket socket;
    ASSERT_EQ(socket.Connect("127.0.0.1", server.PlainPort(), 10s), ConnectStatus::Connected);
    ASSERT_EQ(socket.Wait(true, false, In(10s)), WaitStatus::Ready);
    char buffer[16];
    std::size_t received = 0;
    EXPECT_EQ(socket.Receive(buffer, sizeof buffer, received), TransferStatus::Closed);
    // Writing into a connection the peer closed fails instead of killing the process.
    const std::string data(4096, 'x');
    TransferStatus status = TransferStatus::Moved;
    for (int attempt = 0; attempt < 100 && status != TransferStatus::Failed; ++attempt) {
        std::size_t sent = 0;
        status = socket.Send(data.data(), data.size(), sent);
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(status, TransferStatus::Failed);
}

TEST(TcpSocketTest, WaitEndsAtTheDeadline) {
    test::SmtpServerOptions options;
    options.mode = "silent";
    const test::SmtpTestServer server(options);
    ASSERT_TRUE(server.Running());
    TcpSocket socket;
    ASSERT_EQ(socket.Connect("localhost", server.PlainPort(), 10s), ConnectStatus::Connected);
    EXPECT_EQ(socket.Wait(true, false, In(50ms)), WaitStatus::TimedOut);
    char buffer[16];
    std::size_t received = 0;
    EXPECT_EQ(socket.Receive(buffer, sizeof buffer, received), TransferStatus::WouldBlock);
}

TEST(TcpSocketTest, NothingToTalkTo) {
    TcpSocket socket;
    EXPECT_EQ(socket.Wait(true, true, In(10ms)), WaitStatus::Failed);
    std::size_t moved = 0;
    char buffer[4];
    EXPECT_EQ(socket.Send("x", 1, moved), TransferStatus::Failed);
    EXPECT_EQ(socket.Receive(buffer, sizeof buffer, moved), TransferStatus::Failed);
    EXPECT_EQ(socket.Connect("", 25, 1s), ConnectStatus::UnknownHost);
    EXPECT_FALSE(socket.IsOpen());
}

TEST(TcpSocketTest, MailServicePortComesFromTheServiceDatabase) {
    // Debian lists "mail" as an alias of smtp, 25/tcp; without the entry the answer is 25 too.
    EXPECT_EQ(MailServicePort(), 25);
}

}  // namespace
}  // namespace ordalis::platform
