// Every way the dialogue can fail ends in its own error code, with the connection closed,
// and QUIT sent exactly when the EHLO had been accepted and no 530 had come.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "tests/mail/SmtpTestHelpers.h"

namespace ordalis::test {
namespace {

// One table drives most of these tests: a row sets up the server and the security mode, may alter
// the client, and names the error code and whether QUIT must be seen. The loop starts the server,
// makes the client, applies the row's change and sends, then checks the closed connection before
// it destroys the client and reads the server's log. Stalling and flooding peers have a table of
// their own, because they need shortened time-outs and a limit on the wait. The last tests check
// error texts and refused addresses without a server.
struct FailureCase {
    const char* why;
    SmtpServerOptions options;
    SmtpSecurity security;
    std::int32_t code;
    bool quitSent;
    // Rows that need no change to the client leave this out; the loop must test it, since calling
    // an empty std::function throws.
    std::function<void(CSmtp&, const TempFolder&)> prepare = nullptr;
    const char* host = "localhost";
};

// This helper and the two after it change a single option and keep the other defaults, so a table
// row can build its server settings in place.
SmtpServerOptions Mode(const char* mode) {
    SmtpServerOptions options;
    options.mode = mode;
    return options;
}

SmtpServerOptions Certificate(ServerCertificate certificate) {
    SmtpServerOptions options;
    options.certificate = certificate;
    return options;
}

SmtpServerOptions OnlyMechanism(const char* mechanism) {
    SmtpServerOptions options;
    options.mechanisms = {mechanism};
    return options;
}

// It runs after MakeClient and so replaces the password set there. The code depends on the
// mechanism: 406 for LOGIN and CRAM-MD5, 302 for PLAIN, 306 for DIGEST-MD5.
void WrongPassword(CSmtp& client, const TempFolder&) {
    client.SetPassword("not the password");
}

// Growing an empty file with resize_file gives the wanted length, reading as zeros, without
// writing megabytes of data. The folder must outlive the send, because the file is examined only
// then.
void SparseAttachment(CSmtp& client, const TempFolder& folder, std::uintmax_t size) {
    const std::string path = folder.Write("big.bin", "");
    std::filesystem::resize_file(path, size);
    client.AttachFile(path);
}

TEST(SmtpFailureTest, EachFailureEndsWithItsCode) {
    SmtpServerOptions noStartTls;
    noStartTls.offerStartTls = false;
    // With LOGIN as the only mechanism, it is certain which AUTH command meets the 530.
    SmtpServerOptions auth530 = Mode("auth-530");
    auth530.mechanisms = {"LOGIN"};

    // The code shows how far the dialogue got. A peer that closes at once gives 400 in plain text
    // but 414 under direct TLS, because there the handshake is what fails; a 554 greeting gives
    // 402 in both, because it is read after the handshake. The bad sender rows expect a QUIT, so
    // that check comes after the EHLO.
    const FailureCase cases[] = {
        {"a certificate from an authority nobody trusts", Certificate(ServerCertificate::Untrusted),
         SecurityDirectTls, 414, false},
        {"the same after STARTTLS: no plain-text QUIT after a failed handshake",
         Certificate(ServerCertificate::Untrusted), SecurityStartTls, 414, false},
        {"a certificate for another name", Certificate(ServerCertificate::OtherName),
         SecurityDirectTls, 414, false},
        {"a certificate for another name, reached by address",
         Certificate(ServerCertificate::OtherName), SecurityDirectTls, 414, false, nullptr,
         "127.0.0.1"},
        {"a server without STARTTLS", noStartTls, SecurityStartTls, 416, true},
        {"a 554 greeting", Mode("greet554"), SecurityNone, 402, false},
        {"a 554 greeting over TLS", Mode("greet554"), SecurityDirectTls, 402, false},
        {"a connection closed at once", Mode("close"), SecurityNone, 400, false},
        {"a connection closed before the handshake", Mode("close"), SecurityDirectTls, 414, false},
        {"550 after MAIL FROM", Mode("reject-mail"), SecurityNone, 300, true},
        {"a wrong password with LOGIN", OnlyMechanism("LOGIN"), SecurityDirectTls, 406, true,
         WrongPassword},
        {"a wrong password with PLAIN", OnlyMechanism("PLAIN"), SecurityDirectTls, 302, true,
         WrongPassword},
        {"a wrong password with CRAM-MD5", OnlyMechanism("CRAM-MD5"), SecurityDirectTls, 406, true,
         WrongPassword},
        {"a wrong password with DIGEST-MD5", OnlyMechanism("DIGEST-MD5"), SecurityDirectTls, 306,
         true, WrongPassword},
        {"no mechanism the client knows", OnlyMechanism("XOAUTH2"), SecurityDirectTls, 417, true},
        {"530 to AUTH: no QUIT", auth530, SecurityNone, 303, false},
        {"no login while the server asks for one",
         {},
         SecurityDirectTls,
         204,
         true,
         [](CSmtp& client, const TempFolder&) { client.SetLogin(""); }},
        {"no password while the server asks for one",
         {},
         SecurityDirectTls,
         205,
         true,
         [](CSmtp& client, const TempFolder&) { client.SetPassword(""); }},
        {"no sender",
         {},
         SecurityNone,
         201,
         true,
         [](CSmtp& client, const TempFolder&) { client.SetSenderAddress(""); }},
        {"a sender holding a line break",
         {},
         SecurityNone,
         201,
         true,
         [](CSmtp& client, const TempFolder&) { client.SetSenderAddress("a@b>\r\nRSET"); }},
        {"a missing attachment",
         {},
         SecurityNone,
         404,
         true,
         [](CSmtp& client, const TempFolder& folder) {
             // AttachFile takes a path that does not exist without an error; the 404 comes from
             // the send.
             client.AttachFile(folder.File("missing.html"));
         }},
        {"a folder as attachment",
         {},
         SecurityNone,
         404,
         true,
         [](CSmtp& client, const TempFolder& folder) {
             // The path exists, so this row shows that existence alone does not make an attachment
             // acceptable.
             client.AttachFile(folder.Path().string());
         }},
        {"attachments of 26,215,424 bytes",
         {},
         SecurityNone,
         405,
         true,
         [](CSmtp& client, const TempFolder& folder) {
             // This is exactly 25,601 KiB, or 25 MiB and 1,024 bytes. Together with the next row
             // it pins the limit to the byte.
             SparseAttachment(client, folder, 26215424);
         }},
        {"26,215,423 bytes pass the size test and reach MAIL FROM", Mode("reject-mail"),
         SecurityNone, 300, true,
         [](CSmtp& client, const TempFolder& folder) {
             // One byte less is let through. The server then refuses MAIL FROM, so the 300 proves
             // that the size test passed while no 25 MiB have to be sent.
             SparseAttachment(client, folder, 26215423);
         }},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.why);
        const SmtpTestServer server(row.options);
        ASSERT_TRUE(server.Running());
        const TempFolder folder;
        auto client = MakeClient(server, row.security, row.host);
        if (row.prepare) {
            row.prepare(*client, folder);
        }
        EXPECT_EQ(SendCode(*client), row.code);
        // This must come before the client is destroyed, to show that the failed send itself
        // closed the connection.
        EXPECT_FALSE(client->IsConnected());
        // Destroying the client before the log is read means that a QUIT sent by the destructor
        // would be seen too, and would fail the rows that expect none.
        client.reset();
        EXPECT_EQ(server.HasEvent("QUIT"), row.quitSent);
        EXPECT_TRUE(server.MessageFiles().empty());
        if (row.code == 405 || row.code == 404) {
            for (const std::string& event : server.Events()) {
                // Searching backwards from position 0 can match only at the start of the event, so
                // this is a test for a prefix.
                EXPECT_EQ(event.rfind("MAIL FROM", 0), std::string::npos)
                    << "the attachments are checked before the envelope";
            }
        }
    }
}

TEST(SmtpFailureTest, NoRecipientsEndsBeforeRcpt) {
    const SmtpTestServer server;
    ASSERT_TRUE(server.Running());
    // This client is set up by hand because MakeClient would add a recipient.
    CSmtp client;
    client.SetServerName("localhost");
    client.SetServerPort(server.PlainPort());
    client.SetSecurity(SecurityNone);
    // With authentication on, the missing login would end the dialogue with 204 before the
    // recipients mattered.
    client.SetUseAuthentication(false);
    client.SetSenderAddress(kSender);
    EXPECT_EQ(SendCode(client), 203);
    // The sender has already gone out when the missing recipients are noticed, unlike a bad
    // attachment, which stops the dialogue before MAIL FROM.
    EXPECT_TRUE(server.HasEvent("MAIL FROM:<scanner@example.test>"));
}

// Peers that stall or misbehave: each dialogue ends within the step's time-out (scaled down
// here) or at the reply caps, with its error, and nothing keeps growing.
TEST(SmtpFailureTest, HostilePeersEndWithinTheTimeOutsAndCaps) {
    struct Case {
        const char* why;
        const char* mode;
        SmtpSecurity security;
        std::int32_t code;
        const char* text;
        bool longMessage = false;
    };
    // The "drip" rows need a time-out that covers the whole greeting: a byte arrives each second,
    // so a 3 s limit restarted at every byte would never expire. The endless rows send data all
    // the time and are ended by the size caps with 408. A connection lost while writing gives 102
    // in plain text and 414 under TLS.
    const Case cases[] = {
        {"accepts, then never answers", "silent", SecurityNone, 402, "Server not responding"},
        {"accepts, then never answers the handshake", "silent", SecurityDirectTls, 402,
         "Server not responding"},
        {"accepts, then never greets before STARTTLS", "silent", SecurityStartTls, 402,
         "Server not responding"},
        {"greets one byte a second", "drip", SecurityNone, 402, "Server not responding"},
        {"greets one byte a second over TLS", "drip", SecurityDirectTls, 402,
         "Server not responding"},
        {"a greeting line that never ends", "endless-line", SecurityNone, 408, "Lack of memory"},
        {"a greeting line that never ends, over TLS", "endless-line", SecurityDirectTls, 408,
         "Lack of memory"},
        {"a complete greeting line twice as long as the cap", "long-line", SecurityNone, 408,
         "Lack of memory"},
        {"continuation lines that never end", "endless-lines", SecurityNone, 408, "Lack of memory"},
        {"continuation lines that never end, over TLS", "endless-lines", SecurityDirectTls, 408,
         "Lack of memory"},
        {"drops the connection in the middle of the message", "drop-data", SecurityNone, 102,
         "Function send() failed", true},
        {"drops the TLS connection in the middle of the message", "drop-data", SecurityDirectTls,
         414, "SSL problem", true},
        {"drops the connection after STARTTLS in the middle of the message", "drop-data",
         SecurityStartTls, 414, "SSL problem", true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.why) + " (" + SecurityName(row.security) + ")");
        SmtpServerOptions options;
        options.mode = row.mode;
        // LOGIN alone makes the "AUTH LOGIN ok" event expected below certain.
        options.mechanisms = {"LOGIN"};
        // The server is held by pointer so that the lambda passed to SendCodeWithin can destroy it
        // before the end of the scope.
        auto server = std::make_unique<SmtpTestServer>(options);
        ASSERT_TRUE(server->Running());
        const TempFolder folder;
        auto client = MakeClient(*server, row.security);
        // 60 s for a reply and 30 s for the handshake become 3 s and 1.5 s.
        client->SetTimeoutScale(0.05);
        if (row.longMessage) {
            // Far more than the socket buffers hold, so the client is still writing when the
            // connection goes.
            SparseAttachment(*client, folder, 20u * 1024 * 1024);
        }
        // The lambda leaves the server pointer null, so has_value() has to be asserted before the
        // server is used again below. The 60 s are far above the scaled limits of 3 s and 1.5 s,
        // so a slow machine does not fail the test.
        const std::optional<std::int32_t> code =
            SendCodeWithin(*client, std::chrono::seconds(60), [&server] { server.reset(); });
        ASSERT_TRUE(code.has_value()) << "the client was still waiting after a minute";
        EXPECT_EQ(*code, row.code);
        EXPECT_EQ(ECSmtp(*code).ErrorText(), row.text);
        EXPECT_FALSE(client->IsConnected());
        // This holds for every row, so the endless replies too leave no more than this in the
        // buffer.
        EXPECT_LE(client->GetReceiveBuffer().size(), 10239u) << "what is kept of a reply";
        if (row.longMessage) {
            // The event shows that the server cut the connection on purpose, so the error code
            // does not stem from some earlier failure.
            EXPECT_TRUE(server->HasEvent("DROPPED"));
            EXPECT_TRUE(server->HasEvent("AUTH LOGIN ok")) << "it got as far as the message";
        }
        EXPECT_TRUE(server->MessageFiles().empty());
    }
}

TEST(SmtpFailureTest, ErrorTexts) {
    // The undefined codes include 403, which lies between 402 and 404, both used above, so a mere
    // range check in the lookup would not pass.
    struct Case {
        std::int32_t code;
        const char* text;
    } cases[] = {
        {0, ""},
        {109, "Undefined error id"},
        {403, "Undefined error id"},
        {999, "Undefined error id"},
        {203, "Undefined at least one reciepent"},
        {402, "Server not responding"},
        {414, "SSL problem"},
        {416, "The STARTTLS command is not supported by the server"},
        {417, "AUTH LOGIN is not supported by the server"},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(ECSmtp(row.code).ErrorText(), row.text) << row.code;
    }
}

TEST(SmtpFailureTest, AddToWithoutAnAddress) {
    CSmtp client;
    // A line break inside an address would end the SMTP command early and start another; the last
    // value shows that a single trailing line feed is enough to be refused.
    for (const char* address : {"", "a@b\r\nDATA", "a@b\n"}) {
        try {
            client.AddTo(address);
            // ADD_FAILURE records the error and goes on, so the remaining addresses are still
            // tried.
            ADD_FAILURE() << "accepted \"" << address << "\"";
        } catch (const ECSmtp& error) {
            EXPECT_EQ(error.Code(), 209);
        }
    }
    // A refused address must leave the list as it was, so the check has to come before the
    // insertion.
    EXPECT_TRUE(client.GetToList().empty());
}

}  // namespace
}  // namespace ordalis::test
