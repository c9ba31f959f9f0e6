#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "mail/SmtpError.h"
#include "mail/SmtpSteps.h"
#include "mail/SmtpTrace.h"
#include "platform/TcpSocket.h"

// OpenSSL's types, so that users of the client need not include its headers.
struct ssl_ctx_st;
struct ssl_st;

namespace ordalis {

enum SmtpSecurity : std::int32_t {
    SecurityNone = 0,       // plain TCP for the whole dialogue
    SecurityStartTls = 1,   // plain TCP switched to TLS by STARTTLS after the first EHLO
    SecurityDirectTls = 2,  // TLS from the first byte, before the greeting
    SecurityKeep = 3,       // only as an argument of OpenConnection: keep the current mode
};

// The boundary of every multipart message.
inline constexpr char MessageBoundary[] = "__MESSAGE__ID__54yg6f6h6y456345";

// The system's SMTP client. One object carries one mail at a time: the connection settings,
// the login, the message and the state of one dialogue. Every failure throws ECSmtp; every
// wait on the network is bounded by the step table. The TLS modes verify the server's
// certificate chain against the system's trusted authorities (OpenSSL's default paths) and
// its name or address against the server name.
class CSmtp {
  public:
    CSmtp();           // throws 107 when the local computer name cannot be read
    virtual ~CSmtp();  // ends an open dialogue with QUIT; never throws
    CSmtp(const CSmtp&) = delete;
    CSmtp& operator=(const CSmtp&) = delete;

    // Connection fields: plain assignments, tested when they are used.
    void SetServerName(std::string name) { ServerName = std::move(name); }
    void SetServerPort(std::uint16_t port) { ServerPort = port; }
    void SetSecurity(SmtpSecurity security) { Security = security; }
    void SetUseAuthentication(bool use) { UseAuthentication = use; }
    void SetLogin(std::string login) { Login = std::move(login); }
    void SetPassword(std::string password);

    // Message fields.
    void SetSenderAddress(std::string address) { SenderAddress = std::move(address); }
    void SetSenderName(std::string name) { SenderName = std::move(name); }
    void SetReplyTo(std::string address) { ReplyTo = std::move(address); }
    void SetMailerName(std::string name) { MailerName = std::move(name); }
    void SetSubject(std::string subject) { Subject = std::move(subject); }
    void SetPriority(std::int32_t priority) { Priority = priority; }
    void SetCharset(std::string charset) { Charset = std::move(charset); }
    void SetHtmlBody(bool html) { HtmlBody = html; }

    // Appends a recipient; an empty address, or one holding a line break, throws 209.
    void AddTo(std::string_view address);
    // Appends a file to attach; it is not touched until SendMail.
    void AttachFile(std::string path) { Attachments.push_back(std::move(path)); }
    // Appends one body entry; it may hold line breaks of its own.
    void AddBodyLine(std::string text) { BodyLines.push_back(std::move(text)); }

    // Connects, sets up TLS as the mode asks, reads the greeting, sends EHLO, switches to
    // TLS and logs in as needed. True or throws; on a failure the connection is closed.
    bool OpenConnection(const std::string& server, std::uint16_t port, SmtpSecurity security,
                        bool authenticate);
    // One mail transaction, opening the connection first when none is open. The connection
    // stays open on success; on a failure it is closed and the error is thrown.
    void SendMail();
    // QUIT when the dialogue is open, then closes the connection; throws the QUIT error.
    void CloseConnection();

    // Formats the header (and the first part's header of a multipart message) into the
    // send buffer. Throws 409, 203, 201.
    void BuildHeader();

    const std::string& GetClientName() const { return ClientName; }
    const std::string& GetServerName() const { return ServerName; }
    std::uint16_t GetServerPort() const { return ServerPort; }
    SmtpSecurity GetSecurity() const { return Security; }
    bool GetUseAuthentication() const { return UseAuthentication; }
    const std::string& GetLogin() const { return Login; }
    const std::string& GetSenderAddress() const { return SenderAddress; }
    const std::string& GetReplyTo() const { return ReplyTo; }
    const std::string& GetMailerName() const { return MailerName; }
    const std::string& GetSubject() const { return Subject; }
    std::int32_t GetPriority() const { return Priority; }
    const std::vector<std::string>& GetToList() const { return ToList; }
    const std::vector<std::string>& GetAttachments() const { return Attachments; }
    const std::vector<std::string>& GetBodyLines() const { return BodyLines; }
    const std::string& GetSendBuffer() const { return SendBuffer; }
    const std::string& GetReceiveBuffer() const { return ReceiveBuffer; }
    bool IsConnected() const { return Connected; }
    // The server's reply that ended the last dialogue with an error, as received (one or more
    // lines); empty when no reply was refused (a connection failure, a time-out, a TLS fault).
    const std::string& GetRefusedReply() const { return RefusedReply; }
    // The system's error number of the last failed connection attempt, 0 when none.
    int GetConnectError() const { return Socket.ConnectError(); }

    // Tests only: every time-out of the table is multiplied by the factor (0 < factor <= 1).
    // The environment variable ORDALIS_SMTP_TIMEOUT_SCALE sets it at construction.
    void SetTimeoutScale(double factor);

  private:
    enum class TraceAs { Text, Credentials, MessageData };

    struct TlsContextDeleter {
        void operator()(ssl_ctx_st* context) const;
    };
    struct TlsConnectionDeleter {
        void operator()(ssl_st* connection) const;
    };

    void SendEhlo();
    void SwitchToTls();
    void MakeTlsContext();
    void TlsHandshake();
    void ShutdownTls();
    void Authenticate();
    void AuthLogin();
    void AuthPlain();
    void AuthCramMd5();
    void AuthDigestMd5();
    void CheckAttachments() const;
    void WriteMessage();
    void WriteAttachment(const std::string& path);

    // Writes the whole send buffer within the rule's send time-out.
    // A credential write shows only the label in the trace.
    void WriteBuffer(const StepRule& rule, TraceAs traceAs = TraceAs::Text,
                     std::string_view label = {});
    // Reads what has arrived, waiting at most until the deadline (the step's receive
    // time-out); the text read also becomes the receive buffer.
    std::string ReadChunk(platform::Deadline deadline);
    // Reads one complete reply within the rule's receive time-out and checks its code.
    // Returns the number of bytes that followed the reply's last line.
    std::size_t ReadReply(const StepRule& rule);
    // Sets the send buffer, writes it and reads the step's reply.
    void Command(SmtpStep step, std::string text, TraceAs traceAs = TraceAs::Text,
                 std::string_view label = {});
    void CloseQuietly() noexcept;
    std::chrono::milliseconds Scaled(std::int32_t seconds) const;

    std::string ClientName;
    std::string ServerName;
    std::uint16_t ServerPort = 0;
    SmtpSecurity Security = SecurityNone;
    bool UseAuthentication = true;
    std::string Login;
    std::string Password;

    std::string SenderAddress;
    std::string SenderName;
    std::string ReplyTo;
    std::string MailerName;
    std::string Subject;
    std::int32_t Priority = 3;
    std::string Charset = "US-ASCII";
    bool HtmlBody = false;
    std::vector<std::string> ToList;
    std::vector<std::string> Attachments;
    std::vector<std::string> BodyLines;

    std::string SendBuffer;
    std::string ReceiveBuffer;
    std::string RefusedReply;
    platform::TcpSocket Socket;
    bool Connected = false;
    std::unique_ptr<ssl_ctx_st, TlsContextDeleter> TlsContext;
    std::unique_ptr<ssl_st, TlsConnectionDeleter> TlsConnection;
    bool tlsWantsWrite_ = false;  // the last TLS read asked for writability
    std::string connectedHost_;   // the name or address the certificate must be issued for
    std::array<unsigned char, 55> readBlock_{};  // attachment reads, 54 bytes at a time
    double timeoutScale_ = 1.0;
    SmtpTrace trace_;
};

// The attachment name of a path as an RFC 2047 encoded word: "=?UTF-8?B?", the base64 of
// the part after the last '/' or '\' (the whole path without one), "?=".
std::string EncodedFileName(std::string_view path);

// "Date: %d %s %d %d:%d:%d\r\n" of a local calendar time, without leading zeros.
std::string FormatDateLine(const std::tm& localTime);

// Message text made fit for DATA (RFC 5321 4.5.2): every CR, LF or CR LF becomes CR LF and a
// line that begins with '.' gets one more. The text must begin at the start of a line.
std::string ToDataText(std::string_view text);

}  // namespace ordalis
