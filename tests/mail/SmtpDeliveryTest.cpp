// Mails sent by CSmtp to the real test server arrive intact over every security mode and
// with every login mechanism; the server checks each mechanism with Python's own digests.

#include <gtest/gtest.h>

#include <random>

#include "tests/mail/SmtpTestHelpers.h"

namespace ordalis::test {
namespace {

// Each test starts its own server, builds a client with MakeClient and sends, then judges the
// result mainly by what the server stored and logged, so a client that merely believes it
// succeeded does not pass. Running() is asserted before a client is made. Where QUIT is checked,
// the client has been closed or destroyed first, because that is what ends the dialogue. A server
// keeps its messages and events for its whole life, so counts grow across the sends in one test.
// RandomBytes gives the same attachment bytes on every run for a given seed.
std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        // The mask keeps the low 8 bits of each draw, so zero bytes, CR, LF and values above 127
        // can all occur in the attachment.
        c = static_cast<char>(random() & 0xff);
    }
    return bytes;
}

TEST(SmtpDeliveryTest, EveryMechanismOverEverySecurityMode) {
    const TempFolder files;
    const std::string html = files.Write("Scan_Report.html", "<html><body>hosts</body></html>\n");
    // At 54 bytes to a base64 line, 20,000 bytes make 370 full lines and a last one of 20 bytes,
    // so both kinds are decoded.
    const std::string binary = files.Write("data.bin", RandomBytes(20000, 7));
    for (const char* mechanism : {"LOGIN", "PLAIN", "CRAM-MD5", "DIGEST-MD5"}) {
        SmtpServerOptions options;
        // Offering one mechanism forces the client to use it; with all four on offer it would take
        // LOGIN each time.
        options.mechanisms = {mechanism};
        const SmtpTestServer server(options);
        ASSERT_TRUE(server.Running());
        for (const SmtpSecurity security : {SecurityNone, SecurityStartTls, SecurityDirectTls}) {
            SCOPED_TRACE(std::string(mechanism) + " over " + SecurityName(security));
            // The three modes share one server, which already holds 0, 1 or 2 messages here, so
            // the test compares with this count instead of expecting one file.
            const std::size_t before = server.MessageFiles().size();
            {
                // The inner block destroys the client before the server's files are read, and the
                // QUIT expected after the loop comes from that destructor.
                auto client = MakeClient(server, security);
                client->AttachFile(html);
                client->AttachFile(binary);
                // A failed ASSERT leaves the whole test, so the remaining modes and mechanisms are
                // not tried.
                ASSERT_EQ(SendCode(*client), 0);
            }
            const auto messages = server.MessageFiles();
            ASSERT_EQ(messages.size(), before + 1);
            const ParsedMessage mail = server.Parse(messages.back());
            EXPECT_EQ(mail.meta.at("mechanism"), mechanism);
            EXPECT_EQ(mail.meta.at("tls"), security == SecurityNone ? "0" : "1");
            EXPECT_EQ(mail.meta.at("mail_from"), kSender);
            ASSERT_EQ(mail.rcptTos.size(), 1u);
            EXPECT_EQ(mail.rcptTos[0], kRecipient);
            EXPECT_EQ(mail.defects, 0);
            EXPECT_TRUE(mail.multipart);
            EXPECT_EQ(mail.headers.at("Subject"), "Test subject");
            // The parser gives line feeds, and the last line break belongs to the boundary.
            EXPECT_EQ(mail.body, "Hello, \n\nThis is the body.\n\n");
            ASSERT_EQ(mail.attachments.size(), 2u);
            EXPECT_EQ(mail.attachments[0].fileName, "Scan_Report.html");
            EXPECT_EQ(mail.attachments[0].content, ReadFile(html));
            EXPECT_EQ(mail.attachments[1].fileName, "data.bin");
            // The type does not follow the file extension: the wire test expects the same one for
            // an HTML report.
            EXPECT_EQ(mail.attachments[1].contentType, "application/x-msdownload");
            EXPECT_EQ(mail.attachments[1].content, ReadFile(binary));
        }
        // The events of all three modes are in one log by now; STARTTLS comes from the second
        // pass.
        EXPECT_TRUE(server.HasEvent("STARTTLS")) << mechanism;
        EXPECT_TRUE(server.HasEvent("QUIT")) << "the destructor ends the dialogue";
    }
}

TEST(SmtpDeliveryTest, LoginMechanismIsChosenByItsOwnOrder) {
    // The first three rows each leave out the winner of the row before, which pins the full order
    // LOGIN, PLAIN, CRAM-MD5, DIGEST-MD5.
    struct Case {
        std::vector<std::string> offered;
        bool equalsForm;
        const char* chosen;
        const char* why;
    } cases[] = {
        {{"PLAIN", "LOGIN"}, false, "LOGIN", "LOGIN comes before PLAIN whatever the announcement"},
        {{"DIGEST-MD5", "CRAM-MD5", "PLAIN"}, false, "PLAIN", "PLAIN before the digests"},
        {{"DIGEST-MD5", "CRAM-MD5"}, false, "CRAM-MD5", "CRAM-MD5 before DIGEST-MD5"},
        {{"DIGEST-MD5"}, false, "DIGEST-MD5", "DIGEST-MD5 alone"},
        {{"LOGIN"}, true, "LOGIN", "a mechanism after AUTH= is found"},
    };
    for (const auto& row : cases) {
        SmtpServerOptions options;
        options.mechanisms = row.offered;
        options.authEqualsForm = row.equalsForm;
        const SmtpTestServer server(options);
        ASSERT_TRUE(server.Running());
        {
            auto client = MakeClient(server, SecurityDirectTls);
            ASSERT_EQ(SendCode(*client), 0) << row.why;
        }
        // The "ok" matters: it shows that the login succeeded with this mechanism, where a
        // delivered mail alone would not tell which one was used.
        EXPECT_TRUE(server.HasEvent(std::string("AUTH ") + row.chosen + " ok")) << row.why;
        EXPECT_EQ(server.MessageFiles().size(), 1u) << row.why;
    }
}

TEST(SmtpDeliveryTest, DigestWithoutRealmAndConnectionByAddress) {
    SmtpServerOptions options;
    options.mechanisms = {"DIGEST-MD5"};
    options.realm = "";
    const SmtpTestServer server(options);
    ASSERT_TRUE(server.Running());
    // By address: the certificate's IP entry is checked, and the digest URI names it.
    auto client = MakeClient(server, SecurityDirectTls, "127.0.0.1");
    EXPECT_EQ(SendCode(*client), 0);
    client.reset();
    EXPECT_TRUE(server.HasEvent("AUTH DIGEST-MD5 ok"));
}

TEST(SmtpDeliveryTest, ServerWithoutAuthTakesTheMailWithoutLogin) {
    SmtpServerOptions options;
    options.mechanisms = {};
    const SmtpTestServer server(options);
    ASSERT_TRUE(server.Running());
    auto client = MakeClient(server, SecurityStartTls);
    // Against a server that offers AUTH, an empty login ends in 204 and an empty password in 205;
    // here neither may be missed.
    client->SetLogin("");
    client->SetPassword("");
    EXPECT_EQ(SendCode(*client), 0);
    client.reset();
    const auto messages = server.MessageFiles();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(server.Parse(messages[0]).meta.at("mechanism"), "");
}

TEST(SmtpDeliveryTest, OpenConnectionStaysOpenForTheNextMail) {
    const SmtpTestServer server;
    ASSERT_TRUE(server.Running());
    auto client = MakeClient(server, SecurityDirectTls);
    ASSERT_EQ(SendCode(*client), 0);
    EXPECT_TRUE(client->IsConnected());
    ASSERT_EQ(SendCode(*client), 0);
    // Closing here, before the events are copied, makes the expected QUIT count exactly 1 and
    // leaves the third mail's connection out of both counts.
    client->CloseConnection();
    EXPECT_FALSE(client->IsConnected());
    const auto events = server.Events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "CONNECT tls"), 1);
    EXPECT_EQ(std::count(events.begin(), events.end(), "QUIT"), 1);
    EXPECT_EQ(server.MessageFiles().size(), 2u);
    // A closed client opens a new connection for the next mail.
    ASSERT_EQ(SendCode(*client), 0);
    client.reset();
    EXPECT_EQ(server.MessageFiles().size(), 3u);
}

TEST(SmtpDeliveryTest, SeveralRecipientsInOrder) {
    const SmtpTestServer server;
    ASSERT_TRUE(server.Running());
    auto client = MakeClient(server, SecurityNone);
    // MakeClient has already added kRecipient, so these two become the second and third
    // recipients.
    client->AddTo("second@example.test");
    client->AddTo("third@example.test");
    ASSERT_EQ(SendCode(*client), 0);
    client.reset();
    const ParsedMessage mail = server.Parse(server.MessageFiles().at(0));
    EXPECT_EQ(mail.rcptTos,
              (std::vector<std::string>{kRecipient, "second@example.test", "third@example.test"}));
    // The line breaks at both ends prove that the three addresses form one complete header line,
    // with nothing before or after them.
    EXPECT_NE(mail.raw.find(
                  "\r\nTo: <admin@example.test>,<second@example.test>,<third@example.test>\r\n"),
              std::string::npos);
}

}  // namespace
}  // namespace ordalis::test
