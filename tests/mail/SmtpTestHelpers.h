#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "mail/Smtp.h"
#include "tests/mail/SmtpTestServer.h"

namespace ordalis::test {

inline constexpr char kSender[] = "scanner@example.test";
inline constexpr char kRecipient[] = "admin@example.test";

// The server's listener for a security mode.
inline std::uint16_t PortFor(const SmtpTestServer& server, SmtpSecurity security) {
    switch (security) {
        case SecurityStartTls:
            return server.StartTlsPort();
        case SecurityDirectTls:
            return server.TlsPort();
        default:
            return server.PlainPort();
    }
}

inline const char* SecurityName(SmtpSecurity security) {
    switch (security) {
        case SecurityStartTls:
            return "STARTTLS";
        case SecurityDirectTls:
            return "TLS";
        default:
            return "plain";
    }
}

// A client with the test server's login and a small text mail.
inline std::unique_ptr<CSmtp> MakeClient(const SmtpTestServer& server, SmtpSecurity security,
                                         const std::string& host = "localhost") {
    auto client = std::make_unique<CSmtp>();
    client->SetServerName(host);
    client->SetServerPort(PortFor(server, security));
    client->SetSecurity(security);
    client->SetLogin(kTestLogin);
    client->SetPassword(kTestPassword);
    client->SetSenderAddress(kSender);
    client->SetReplyTo(kSender);
    client->AddTo(kRecipient);
    client->SetMailerName("Ordalis");
    client->SetSubject("Test subject");
    client->AddBodyLine("Hello, \n\nThis is the body.\n\n");
    return client;
}

// 0 when the mail was sent, else the code of the error.
inline std::int32_t SendCode(CSmtp& client) {
    try {
        client.SendMail();
        return 0;
    } catch (const ECSmtp& error) {
        return error.Code();
    }
}

// SendCode on another thread, waiting at most the limit. When the client has not ended by
// then, stop runs (stopping the server ends every wait of the client), the client is waited
// for, and the result is empty.
inline std::optional<std::int32_t> SendCodeWithin(CSmtp& client, std::chrono::seconds limit,
                                                  const std::function<void()>& stop) {
    auto result = std::async(std::launch::async, [&client] { return SendCode(client); });
    if (result.wait_for(limit) == std::future_status::ready) {
        return result.get();
    }
    stop();
    result.wait();
    return std::nullopt;
}

}  // namespace ordalis::test
