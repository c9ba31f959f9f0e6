// The trace shows the dialogue but never a credential, and neither does anything the test
// server wrote.

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdlib>

#include "tests/mail/SmtpTestHelpers.h"

namespace ordalis::test {
namespace {

// OpenSSL's encoder, independent of the client's.
std::string ReferenceBase64(const std::string& bytes) {
    // Base64 writes 4 characters for each 3 bytes begun, and EVP_EncodeBlock adds a NUL. The
    // 19-byte test password needs 4 * 7 + 1 = 29; the call returns 28, and the resize drops the
    // NUL.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// The login and password as they are and in Base64, plus the joined form that AUTH PLAIN sends:
// identity, NUL, login, NUL, password. The NULs are appended as single characters because a C
// string would end at the first one. The login differs from the sender address, which may appear
// in the trace.
std::vector<std::string> Secrets() {
    const std::string login = kTestLogin;
    const std::string password = kTestPassword;
    std::string plain = login;
    plain += '\0';
    plain += login;
    plain += '\0';
    plain += password;
    return {password, ReferenceBase64(password), login, ReferenceBase64(login),
            ReferenceBase64(plain)};
}

// Sets ORDALIS_SMTP_TRACE while it lives.
class TraceOn {
  public:
    TraceOn() { setenv("ORDALIS_SMTP_TRACE", "1", 1); }
    // Runs also when an ASSERT leaves the test early, so later tests start without the trace. It
    // removes the variable and does not bring back an earlier value.
    ~TraceOn() { unsetenv("ORDALIS_SMTP_TRACE"); }
};

TEST(SmtpTraceTest, ShowsTheDialogueButNoCredentials) {
    const TraceOn trace;
    struct Case {
        const char* mechanism;
        SmtpSecurity security;
        bool wrongPassword;
    } cases[] = {
        {"LOGIN", SecurityNone, false},     {"LOGIN", SecurityDirectTls, true},
        {"PLAIN", SecurityStartTls, false}, {"PLAIN", SecurityNone, true},
        {"CRAM-MD5", SecurityNone, false},  {"DIGEST-MD5", SecurityDirectTls, false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.mechanism) + " over " + SecurityName(row.security) +
                     (row.wrongPassword ? " with a wrong password" : ""));
        SmtpServerOptions options;
        // With a single mechanism on offer, the row decides which dialogue is traced.
        options.mechanisms = {row.mechanism};
        const SmtpTestServer server(options);
        ASSERT_TRUE(server.Running());
        testing::internal::CaptureStderr();
        {
            // The client is destroyed inside the capture, so anything it writes while ending is
            // checked too.
            auto client = MakeClient(server, row.security);
            if (row.wrongPassword) {
                // The wrong password is a credential too; it shares the real one's tail.
                client->SetPassword(std::string("x") + kTestPassword);
            }
            SendCode(*client);
        }
        const std::string output = testing::internal::GetCapturedStderr();
        EXPECT_NE(output.find("smtp> EHLO "), std::string::npos) << output;
        // PLAIN carries its credentials on the AUTH line itself. The other mechanisms send them on
        // later lines, so there the line must end right after the name.
        if (std::string(row.mechanism) == "PLAIN") {
            EXPECT_NE(output.find("smtp> AUTH PLAIN [credentials hidden]"), std::string::npos);
        } else {
            EXPECT_NE(output.find("smtp> AUTH " + std::string(row.mechanism) + "\n"),
                      std::string::npos);
            EXPECT_NE(output.find("smtp> [credentials hidden]"), std::string::npos);
        }
        if (!row.wrongPassword) {
            EXPECT_NE(output.find("smtp> MAIL FROM:<scanner@example.test>"), std::string::npos);
            EXPECT_NE(output.find("smtp< 250 Message accepted"), std::string::npos);
        }
        EXPECT_NE(output.find("smtp> QUIT"), std::string::npos);
        std::vector<std::string> secrets = Secrets();
        // Base64 works on groups of 3 bytes, so the added "x" shifts them all and gives a
        // different text: the first group is "xS3", not "S3c". The unencoded form needs no entry,
        // as it contains the real password.
        secrets.push_back(ReferenceBase64(std::string("x") + kTestPassword));
        const std::string written = server.EverythingWritten();
        for (const std::string& secret : secrets) {
            EXPECT_EQ(output.find(secret), std::string::npos) << "trace holds " << secret;
            EXPECT_EQ(written.find(secret), std::string::npos) << "server files hold " << secret;
        }
    }
}

TEST(SmtpTraceTest, AttachmentsGoInBlocksOfNinetyTwoLines) {
    const TraceOn trace;
    const SmtpTestServer server;
    ASSERT_TRUE(server.Running());
    const TempFolder files;
    // Two blocks of 92 full lines, then one full line and 46 bytes.
    const std::string content(54 * 92 * 2 + 100, 'z');
    const std::string path = files.Write("blocks.txt", content);
    testing::internal::CaptureStderr();
    {
        auto client = MakeClient(server, SecurityNone);
        client->AttachFile(path);
        ASSERT_EQ(SendCode(*client), 0);
    }
    const std::string output = testing::internal::GetCapturedStderr();
    // A full line is 54 bytes, or 72 Base64 characters plus CR LF, 74 in all; 92 of them make
    // 6808. The rest is one full line of 74 and 46 bytes as 64 characters plus CR LF: 74 + 66 =
    // 140. Searching for the three lines as one string also shows that nothing is traced between
    // them.
    const std::string full =
        "smtp> [message data, 6808 bytes]\nsmtp> [message data, 6808 bytes]\n"
        "smtp> [message data, 140 bytes]\n";
    EXPECT_NE(output.find(full), std::string::npos) << output;
    // The message text itself stays out of the trace.
    EXPECT_EQ(output.find("This is the body"), std::string::npos);
    const ParsedMessage mail = server.Parse(server.MessageFiles().at(0));
    ASSERT_EQ(mail.attachments.size(), 1u);
    // The content must come back whole, which shows that no byte is lost or doubled where two
    // blocks meet.
    EXPECT_EQ(mail.attachments[0].content, content);
}

// A server's text reaches the terminal with its control characters as visible escapes, so a
// hostile server cannot retitle, clear or recolour the terminal of whoever reads the trace.
TEST(SmtpTraceTest, ServerTextShowsControlCharactersAsEscapes) {
    const TraceOn trace;
    SmtpServerOptions options;
    options.mode = "escapes";
    const SmtpTestServer server(options);
    ASSERT_TRUE(server.Running());
    testing::internal::CaptureStderr();
    {
        auto client = MakeClient(server, SecurityNone);
        EXPECT_EQ(SendCode(*client), 300) << "the server refuses MAIL FROM";
    }
    const std::string output = testing::internal::GetCapturedStderr();
    // The doubled backslashes stand for visible text: four characters such as \x1b in place of the
    // one byte. \x9b is a control character above ASCII that some terminals read like ESC and '['.
    EXPECT_NE(
        output.find("smtp< 220 \\x1b]0;owned\\x07\\x1b[2J\\x1b[31mescape.example\\x9b0m ready\n"),
        std::string::npos)
        << output;
    EXPECT_NE(output.find("smtp< 250-escape.example \\x1b[5mblink\n"), std::string::npos) << output;
    for (const char c : output) {
        const auto byte = static_cast<unsigned char>(c);
        // LF is allowed as the end of a trace line, but CR is not, so the CR of a reply's CR LF
        // must not come through either. The upper bound shuts out DEL and all bytes from 0x80 up.
        EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte < 0x7f))
            << "raw byte " << static_cast<int>(byte) << " in the trace";
    }
}

}  // namespace
}  // namespace ordalis::test
