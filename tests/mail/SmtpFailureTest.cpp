// Every way the dialogue can fail ends in its own error code, with the connection closed,
// and QUIT sent exactly when the EHLO had been accepted and no 530 had come.

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "tests/mail/SmtpTestHelpers.h"

namespace ordalis::test {
namespace {

struct FailureCase {
    const char* why;
    SmtpServerOptions options;
    SmtpSecurity security;
    std::int32_t code;
    bool quitSent;
    std::function<void(CSmtp&, const TempFolder&)> prepare = nullptr;
    const char* host = "localhost";
};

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

void WrongPassword(CSmtp& client, const TempFolder&) {
    client.SetPassword("not the password");
}

void SparseAttachment(CSmtp& client, const TempFolder& folder, std::uintmax_t size) {
    const std::string path = folder.Write("big.bin", "");
    std::filesystem::resize_file(path, size);
    client.AttachFile(path);
}

TEST(SmtpFailureTest, EachFailureEndsWithItsCode) {
    SmtpServerOptions noStartTls;
    noStartTls.offerStartTls = false;
    SmtpServerOptions auth530 = Mode("auth-530");
    auth530.mechanisms = {"LOGIN"};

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
             client.AttachFile(folder.File("missing.html"));
         }},
        {"a folder as attachment",
         {},
         SecurityNone,
         404,
         true,
         [](CSmtp& client, const TempFolder& folder) {
             client.AttachFile(folder.Path().string());
         }},
        {"attachments of 26,215,424 bytes",
         {},
         SecurityNone,
         405,
         true,
         [](CSmtp& client, const TempFolder& folder) {
             SparseAttachment(client, folder, 26215424);
         }},
        {"26,215,423 bytes pass the size test and reach MAIL FROM", Mode("reject-mail"),
         SecurityNone, 300, true,
         [](CSmtp& client, const TempFolder& folder) {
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
        EXPECT_FALSE(client->IsConnected());
        client.reset();
        EXPECT_EQ(server.HasEvent("QUIT"), row.quitSent);
        EXPECT_TRUE(server.MessageFiles().empty());
        if (row.code == 405 || row.code == 404) {
            for (const std::string& event : server.Events()) {
                EXPECT_EQ(event.rfind("MAIL FROM", 0), std::string::npos)
                    << "the attachments are checked before the envelope";
            }
        }
    }
}

TEST(SmtpFailureTest, NoRecipientsEndsBeforeRcpt) {
    const SmtpTestServer server;
    ASSERT_TRUE(server.Running());
    CSmtp client;
    client.SetServerName("localhost");
    client.SetServerPort(server.PlainPort());
    client.SetSecurity(SecurityNone);
    client.SetUseAuthentication(false);
    client.SetSenderAddress(kSender);
    EXPECT_EQ(SendCode(client), 203);
    EXPECT_TRUE(server.HasEvent("MAIL FROM:<scanner@example.test>"));
}

TEST(SmtpFailureTest, SilentServerEndsInTheTimeOut) {
    SmtpServerOptions options;
    options.mode = "silent";
    const SmtpTestServer server(options);
    ASSERT_TRUE(server.Running());
    for (const SmtpSecurity security : {SecurityNone, SecurityDirectTls}) {
        SCOPED_TRACE(SecurityName(security));
        auto client = MakeClient(server, security);
        // The greeting wait of 300 s and the handshake wait of 180 s shrink to 3 s and 1.8 s.
        client->SetTimeoutScale(0.01);
        EXPECT_EQ(SendCode(*client), 402);
        EXPECT_FALSE(client->IsConnected());
    }
}

TEST(SmtpFailureTest, ErrorTexts) {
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
    for (const char* address : {"", "a@b\r\nDATA", "a@b\n"}) {
        try {
            client.AddTo(address);
            ADD_FAILURE() << "accepted \"" << address << "\"";
        } catch (const ECSmtp& error) {
            EXPECT_EQ(error.Code(), 209);
        }
    }
    EXPECT_TRUE(client.GetToList().empty());
}

}  // namespace
}  // namespace ordalis::test
