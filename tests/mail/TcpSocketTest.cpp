// The platform's TCP connection against the real test server on loopback.

#include "platform/TcpSocket.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <string>
#include <thread>

#include "tests/mail/SmtpTestServer.h"
#include "tests/support/NamespaceLab.h"
#include "tests/support/TempFolder.h"

namespace ordalis::platform {
namespace {

using namespace std::chrono_literals;

// A deadline is a fixed point on the steady clock, so setting the wall clock does not move it. The
// limit starts to run at this call: a loop that should allow the full time for each wait has to
// call In again on each pass.
Deadline In(std::chrono::milliseconds time) {
    return std::chrono::steady_clock::now() + time;
}

// Gathers bytes until CR LF has arrived, the connection ends or a wait runs out, and returns
// whatever came in by then. A timeout therefore reaches the caller as short or empty text, which
// fails the caller's comparison instead of hanging the test. Receive takes what is there, so the
// text may run past the first line; callers compare the leading characters.
std::string ReadLine(TcpSocket& socket) {
    std::string text;
    char buffer[256];
    while (text.find("\r\n") == std::string::npos) {
        // The deadline is renewed on each pass, so the limit is ten seconds of silence and not ten
        // seconds for the whole line.
        if (socket.Wait(true, false, In(10s)) != WaitStatus::Ready) {
            return text;
        }
        std::size_t received = 0;
        const TransferStatus status = socket.Receive(buffer, sizeof buffer, received);
        if (status == TransferStatus::Moved) {
            // Adds exactly the received bytes; the buffer has no terminating zero. A WouldBlock
            // after a Ready wait is no error and simply leads back to the wait.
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
        // The peer is reported as a numeric address even when the connection was made by name, so
        // both passes expect the same text.
        EXPECT_EQ(socket.PeerAddress(), "127.0.0.1");
        // Four characters cover the reply code and the blank after it. In SMTP that blank marks
        // the last line of a reply, where "220-" would announce more lines. On an empty text
        // substr(0, 4) gives an empty string, so a timeout fails here without an exception.
        EXPECT_EQ(ReadLine(socket).substr(0, 4), "220 ") << host;
        const std::string quit = "QUIT\r\n";
        std::size_t sent = 0;
        // Send does not wait for room by itself, so the test first waits until the socket is
        // writable.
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
    // The end of the stream counts as readable: the wait reports Ready, and the Receive below then
    // tells Closed apart from received data.
    ASSERT_EQ(socket.Wait(true, false, In(10s)), WaitStatus::Ready);
    char buffer[16];
    std::size_t received = 0;
    EXPECT_EQ(socket.Receive(buffer, sizeof buffer, received), TransferStatus::Closed);
    // Writing into a connection the peer closed fails instead of killing the process.
    const std::string data(4096, 'x');
    // The kernel may accept the first writes after the peer has closed, because the error appears
    // once the peer's reset has come back. The loop therefore retries up to 100 times with 5 ms
    // pauses, about half a second in all. A SIGPIPE raised by one of these sends would end the
    // process before the final check.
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
    // Nothing has arrived, so Receive has to return at once with WouldBlock. A blocking receive
    // would hang the test here.
    EXPECT_EQ(socket.Receive(buffer, sizeof buffer, received), TransferStatus::WouldBlock);
}

// A socket that was never connected answers with a status from each call. Wait gives Failed and
// not TimedOut, so a caller can tell a missing connection from a slow peer, and an empty host name
// ends as UnknownHost with the socket still closed.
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

// The port MailServicePort gives in a child process that sees the services text as its
// service database: in a mount namespace of its own, the text and a name-service
// configuration that reads only that file are bound over /etc/services and
// /etc/nsswitch.conf. Empty, with the reason, when that cannot be arranged.
std::optional<std::uint16_t> MailServicePortWith(const std::string& services, std::string* whyNot) {
    // The files have to exist before the fork, since the child binds them by path. The child
    // leaves through _exit, which runs no destructors, so its copy of this object never acts on
    // the folder the parent still uses.
    const test::TempFolder folder;
    const std::string servicesFile = folder.Write("services", services);
    const std::string nsswitchFile = folder.Write("nsswitch.conf", "services: files\n");
    int channel[2];
    if (::pipe(channel) != 0) {
        *whyNot = "no pipe";
        return std::nullopt;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        // Only the child's view of the files changes; the exit status names the failed step.
        ::close(channel[0]);
        if (::unshare(CLONE_NEWNS) != 0) {
            _exit(1);
        }
        // The root mount is often shared between namespaces, and then the binds below would spread
        // back to the host's own /etc. Making the whole tree private first prevents that, so this
        // step has to stay ahead of the two binds.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            _exit(2);
        }
        if (::mount(servicesFile.c_str(), "/etc/services", nullptr, MS_BIND, nullptr) != 0) {
            _exit(3);
        }
        if (::mount(nsswitchFile.c_str(), "/etc/nsswitch.conf", nullptr, MS_BIND, nullptr) != 0) {
            _exit(4);
        }
        const std::uint16_t port = MailServicePort();
        // The port travels through the pipe because an exit status keeps just 8 bits: 2626 would
        // come back as 66.
        _exit(::write(channel[1], &port, sizeof port) == sizeof port ? 0 : 5);
    }
    ::close(channel[1]);
    std::uint16_t port = 0;
    // The parent has closed its own write end by now, so a child that exits early makes this read
    // return 0 at the end of the pipe. With that end still open, the read would block forever.
    const ssize_t got = child > 0 ? ::read(channel[0], &port, sizeof port) : -1;
    ::close(channel[0]);
    int status = 0;
    if (child > 0) {
        ::waitpid(child, &status, 0);
    }
    if (got != sizeof port) {
        *whyNot = "the service database could not be replaced in a mount namespace (step " +
                  std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : -1) + ")";
        return std::nullopt;
    }
    return port;
}

// The port must come from the service database, so the database here names ports other than
// 25: a lookup that always gave its fallback, or read the port in the wrong byte order, fails.
TEST(TcpSocketTest, MailServicePortComesFromTheServiceDatabase) {
    if (::geteuid() != 0) {
        SKIP_ROOT_TEST() << "replacing /etc/services in a mount namespace needs root";
    }
    // The ports also show a byte-order mistake: 2626 is 0x0A42, and with its bytes swapped it
    // would read as 16906.
    struct Case {
        const char* services;
        std::uint16_t port;
        const char* why;
    } cases[] = {
        {"smtp\t\t2626/tcp\t\tmail\n", 2626, "mail as an alias of smtp, as Debian lists it"},
        {"mail 2727/tcp\n", 2727, "mail as the service's own name"},
        {"echo 7/tcp\nmail 2828/udp\n", 2828, "any protocol"},
        {"# mail 3030/tcp\nsmtp 2929/tcp\n", 25, "no mail entry: the fallback"},
        {"", 25, "an empty database: the fallback"},
    };
    for (const auto& row : cases) {
        std::string whyNot;
        const std::optional<std::uint16_t> port = MailServicePortWith(row.services, &whyNot);
        ASSERT_TRUE(port.has_value()) << whyNot;
        EXPECT_EQ(*port, row.port) << row.why;
    }
}

}  // namespace
}  // namespace ordalis::platform
