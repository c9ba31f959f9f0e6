/*
 * Runs the SMTP dialogue from connecting to QUIT. SendMail opens a connection when none is open,
 * checks the attachments, then sends the envelope, the message and the final dot. Command carries
 * most steps: it looks up the step's rule, fills SendBuffer, writes it and reads the reply, and a
 * failure anywhere surfaces as ECSmtp. Connected turns true only after an accepted EHLO and
 * decides whether closing sends QUIT first. OpenConnection and SendMail both close the connection
 * before they pass an error on.
 */
#include "mail/Smtp.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "mail/SecureText.h"
#include "mail/SmtpError.h"
#include "mail/SmtpReply.h"
#include "platform/Adapters.h"

namespace ordalis {

namespace {

// The connection wait and each TLS handshake wait: a server that has not answered by then is
// not coming, and a command-line run must not be held for minutes.
constexpr std::int32_t kConnectTimeoutSeconds = 30;
// The longest computer name EHLO carries: what a 255-byte buffer holds.
constexpr std::size_t kMaxClientNameLength = 254;
// 25 MiB: the most the attachments of one mail may hold.
constexpr std::uint64_t kMaxAttachmentBytes = 25ull * 1024 * 1024;

double TimeoutScaleFromEnvironment() {
    const char* text = std::getenv("ORDALIS_SMTP_TIMEOUT_SCALE");
    if (text == nullptr) {
        return 1.0;
    }
    char* end = nullptr;
    const double factor = std::strtod(text, &end);
    // Text that does not start with a number leaves end at text and gives 1.0, as do 0, 2 and a
    // NaN; "0.5x" still gives 0.5.
    return end != text && factor > 0.0 && factor <= 1.0 ? factor : 1.0;
}

ECSmtp ConnectError(platform::ConnectStatus status) {
    switch (status) {
        case platform::ConnectStatus::NoSocket:
            return ECSmtp(106);
        case platform::ConnectStatus::UnknownHost:
            return ECSmtp(105);
        case platform::ConnectStatus::NonBlockingFailed:
            return ECSmtp(108);
        case platform::ConnectStatus::Refused:
            return ECSmtp(104);
        case platform::ConnectStatus::TimedOut:
            return ECSmtp(403);
        case platform::ConnectStatus::Stopped:
            return ECSmtp(kSmtpStopped);
        // OpenConnection asks for an error only when the status is not Connected, so in practice
        // 109 stands for a failed wait.
        case platform::ConnectStatus::WaitFailed:
        case platform::ConnectStatus::Connected:
            break;
    }
    return ECSmtp(109);
}

bool HasLineBreak(std::string_view text) {
    // The explicit length 3 keeps the NUL in the search set; a plain literal would end before it.
    // Addresses are pasted into MAIL FROM and RCPT TO, where a line break would start a command of
    // its own.
    return text.find_first_of(std::string_view("\r\n\0", 3)) != std::string_view::npos;
}

bool IsReadable(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return false;
    }
    std::fclose(file);
    return true;
}

}  // namespace

CSmtp::CSmtp() : timeoutScale_(TimeoutScaleFromEnvironment()) {
    ClientName = platform::LocalHostName();
    if (ClientName.empty()) {
        throw ECSmtp(107);
    }
    if (ClientName.size() > kMaxClientNameLength) {
        ClientName.resize(kMaxClientNameLength);
    }
}

CSmtp::~CSmtp() {
    if (Connected) {
        try {
            CloseConnection();
        } catch (...) {
            // The destructor ignores every error of its QUIT exchange.
        }
    }
    // CloseConnection has done this already when a dialogue was open; the repeat covers a
    // connection that never got past EHLO.
    ShutdownTls();
    Socket.Close();
    WipeText(Password);
    // A credential write that throws leaves Command before its own wipe, so the buffer may still
    // hold the login.
    WipeText(SendBuffer);
}

void CSmtp::SetPassword(std::string password) {
    // The old password is overwritten first, since the move alone could release its memory with
    // the text still in it.
    WipeText(Password);
    Password = std::move(password);
}

void CSmtp::SetTimeoutScale(double factor) {
    timeoutScale_ = factor > 0.0 && factor <= 1.0 ? factor : 1.0;
}

std::chrono::milliseconds CSmtp::Scaled(std::int32_t seconds) const {
    // 30 seconds at a scale of 0.01 become 300 ms. A product below one millisecond is raised to 1,
    // so that no wait shrinks to zero.
    const auto milliseconds = static_cast<std::int64_t>(seconds * 1000.0 * timeoutScale_);
    return std::chrono::milliseconds(milliseconds > 0 ? milliseconds : 1);
}

void CSmtp::AddTo(std::string_view address) {
    if (address.empty() || HasLineBreak(address)) {
        throw ECSmtp(209);
    }
    ToList.emplace_back(address);
}

bool CSmtp::OpenConnection(const std::string& server, std::uint16_t port, SmtpSecurity security,
                           bool authenticate) {
    try {
        // Any earlier connection is dropped first, TLS before the socket it runs over. Clearing
        // ReceiveBuffer matters for the 530 test below, which must not see a reply from the
        // previous dialogue.
        ShutdownTls();
        Socket.Close();
        Connected = false;
        ReceiveBuffer.clear();
        RefusedReply.clear();
        // Port 0 means the system's own mail service port.
        const std::uint16_t servicePort = port != 0 ? port : platform::MailServicePort();
        const platform::ConnectStatus status =
            Socket.Connect(server, servicePort, Scaled(kConnectTimeoutSeconds));
        if (status != platform::ConnectStatus::Connected) {
            throw ConnectError(status);
        }
        if (security != SecurityKeep) {
            Security = security;
        }
        connectedHost_ = server;
        if (Security == SecurityStartTls || Security == SecurityDirectTls) {
            // The context is prepared before the greeting in both TLS modes, so a failure to set
            // it up comes before any SMTP command. With STARTTLS the handshake itself waits for
            // SwitchToTls.
            MakeTlsContext();
            if (Security == SecurityDirectTls) {
                TlsHandshake();
            }
        }
        ReadReply(FindStepRule(StepGreeting));
        SendEhlo();
        if (Security == SecurityStartTls) {
            SwitchToTls();
        }
        // ReceiveBuffer holds the latest EHLO reply, after STARTTLS the one received inside TLS.
        // Where it announces no AUTH, the connection is used without a login.
        if (!authenticate || !ReplyHasKeyword(ReceiveBuffer, "AUTH")) {
            return true;
        }
        Authenticate();
        return true;
    } catch (const ECSmtp&) {
        // A 530 reply ends the dialogue on the server's side: no QUIT follows it.
        if (ReceiveBuffer.compare(0, 3, "530") == 0) {
            Connected = false;
        }
        CloseQuietly();
        throw;
    }
}

void CSmtp::SendEhlo() {
    Command(StepEhlo, "EHLO " + ClientName + "\r\n");
    // Set only once the reply is accepted: a failure before this point closes the socket without
    // QUIT.
    Connected = true;
}

void CSmtp::SwitchToTls() {
    if (!ReplyHasKeyword(ReceiveBuffer, "STARTTLS")) {
        // Going on in plain text would send the login in the clear (RFC 3207 6 and 7).
        trace_.Note("the server offers no STARTTLS: nothing is sent in plain text\r\n");
        throw ECSmtp(416);
    }
    // Command is not used here because it drops the count of surplus bytes that ReadReply returns,
    // and that count is needed below.
    SendBuffer = "STARTTLS\r\n";
    const StepRule& rule = FindStepRule(StepStartTls);
    WriteBuffer(rule);
    // Bytes after the 220 were sent before the handshake and so could have been injected by
    // anyone on the path (RFC 3207 5): refuse them.
    if (ReadReply(rule) != 0) {
        throw ECSmtp(414);
    }
    TlsHandshake();
    // The first EHLO reply no longer counts after the handshake (RFC 3207), so the server is asked
    // again and AUTH is looked up in the new answer.
    SendEhlo();
}

void CSmtp::Command(SmtpStep step, std::string text, TraceAs traceAs, std::string_view label) {
    const StepRule& rule = FindStepRule(step);
    SendBuffer = std::move(text);
    WriteBuffer(rule, traceAs, label);
    if (traceAs == TraceAs::Credentials) {
        // Wiped before the wait for the reply, so the credentials do not stay in the send buffer
        // during it.
        WipeText(SendBuffer);
    }
    ReadReply(rule);
}

// Runs before MAIL FROM, so a missing, unreadable or oversized file stops the mail before its
// transaction starts.
void CSmtp::CheckAttachments() const {
    std::uint64_t total = 0;
    for (const std::string& path : Attachments) {
        std::error_code error;
        if (!std::filesystem::is_regular_file(path, error) || !IsReadable(path)) {
            throw ECSmtp(404);
        }
        const std::uintmax_t size = std::filesystem::file_size(path, error);
        if (error) {
            throw ECSmtp(404);
        }
        total += size;
        // The total is rounded down to whole KiB before the comparison: 26,215,423 bytes round to
        // exactly 26,214,400 and pass, one byte more gives 405.
        if (total / 1024 * 1024 > kMaxAttachmentBytes) {
            throw ECSmtp(405);
        }
    }
}

void CSmtp::SendMail() {
    RefusedReply.clear();
    try {
        // An open connection is reused as it stands; server, port, security and login settings
        // changed since then take effect only at the next opening.
        if (!Socket.IsOpen() &&
            !OpenConnection(ServerName, ServerPort, Security, UseAuthentication)) {
            throw ECSmtp(106);
        }
        CheckAttachments();
        if (SenderAddress.empty() || HasLineBreak(SenderAddress)) {
            throw ECSmtp(201);
        }
        Command(StepMailFrom, "MAIL FROM:<" + SenderAddress + ">\r\n");
        if (ToList.empty()) {
            throw ECSmtp(203);
        }
        // Each recipient must be accepted: one refused RCPT TO abandons the mail for all of them.
        for (const std::string& address : ToList) {
            Command(StepRcptTo, "RCPT TO:<" + address + ">\r\n");
        }
        Command(StepData, "DATA\r\n");
        WriteMessage();
        // The leading CR LF puts the dot on a line of its own whatever was written last.
        Command(StepDataEnd, "\r\n.\r\n");
    } catch (const ECSmtp&) {
        CloseQuietly();
        throw;
    }
}

void CSmtp::CloseConnection() {
    std::optional<ECSmtp> failure;
    if (Connected) {
        // Cleared before QUIT is sent, so that a failing QUIT is not tried again by a later close.
        Connected = false;
        try {
            Command(StepQuit, "QUIT\r\n");
        } catch (const ECSmtp& error) {
            // Kept until TLS and the socket are closed, since throwing at once would leave them
            // open.
            failure = error;
        }
    }
    ShutdownTls();
    Socket.Close();
    if (failure) {
        throw *failure;
    }
}

void CSmtp::CloseQuietly() noexcept {
    try {
        CloseConnection();
    } catch (...) {
        // The error that ended the dialogue is the one the caller sees.
    }
    // Needed when CloseConnection was left by an exception other than ECSmtp, which skips its own
    // closing steps.
    ShutdownTls();
    Socket.Close();
    Connected = false;
}

}  // namespace ordalis
