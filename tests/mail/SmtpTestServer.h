#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tests/support/TempFolder.h"

namespace ordalis::test {

// The login and password the test server expects. The password holds characters that must
// pass unchanged: a caret, a colon, a blank, a double quote.
inline constexpr char kTestLogin[] = "relay-user@example.test";
inline constexpr char kTestPassword[] = "S3cr^t:pass word\"42";

// Certificates made with the openssl tool once per test process: a test authority that the
// process trusts through SSL_CERT_FILE, and three server certificates.
struct TestCertificates {
    std::string authority;  // the trusted test CA
    std::string goodCert;   // for localhost and 127.0.0.1, by the test CA
    std::string goodKey;
    std::string otherNameCert;  // for other.example only, by the test CA
    std::string otherNameKey;
    std::string untrustedCert;  // for localhost and 127.0.0.1, by an authority nobody trusts
    std::string untrustedKey;
};

// Makes the certificates on the first call and sets SSL_CERT_FILE to the test authority.
const TestCertificates& Certificates();

enum class ServerCertificate { Good, OtherName, Untrusted };

// A loopback address of this process's own for a listener on the standard implicit-TLS port
// 465, so that neither another service nor another test process is in the way on that port;
// the good certificate names it.
std::string ImplicitTlsAddress();

struct SmtpServerOptions {
    // normal, reject-mail (550 to MAIL FROM), auth-530, greet554, close (closes at once),
    // silent (never answers), drip (the greeting one byte a second), endless-line (a greeting
    // line that never ends), endless-lines (continuation lines that never end), long-line (a
    // complete greeting line of 20,004 bytes, then silence), escapes
    // (replies full of terminal control sequences), drop-data (drops the connection once the
    // message text has begun).
    std::string mode = "normal";
    // MAIL FROM is answered only once ReleaseMail was called (or after a minute).
    bool holdMail = false;
    // Where the TLS listener listens: 465 needs root and an address of its own.
    std::string tlsAddress = "127.0.0.1";
    std::uint16_t tlsPort = 0;
    // Offered in this order on the AUTH line; none leaves the line out.
    std::vector<std::string> mechanisms = {"LOGIN", "PLAIN", "CRAM-MD5", "DIGEST-MD5"};
    bool authEqualsForm = false;  // "250-AUTH=LOGIN" instead of "250-AUTH LOGIN"
    bool offerStartTls = true;
    std::string realm = "localhost";  // empty: the DIGEST-MD5 challenge has no realm
    ServerCertificate certificate = ServerCertificate::Good;
};

// What Python's email package read from one received message.
struct ParsedMessage {
    std::string raw;  // the message as received, after the server undid the dot-stuffing
    std::map<std::string, std::string> meta;  // mail_from, tls, listener, mechanism
    std::vector<std::string> rcptTos;
    std::map<std::string, std::string> headers;  // by name, last one wins
    bool multipart = false;
    int parts = 0;
    int defects = 0;
    std::string body;
    struct Attachment {
        std::string fileName;
        std::string contentType;
        std::string content;
    };
    std::vector<Attachment> attachments;
};

// The Python SMTP server of tests/mail/smtp_test_server.py, on loopback, with its plain,
// STARTTLS and TLS listeners on ports the system picked; stopped and reaped on destruction.
class SmtpTestServer {
  public:
    explicit SmtpTestServer(SmtpServerOptions options = {});
    ~SmtpTestServer();
    SmtpTestServer(const SmtpTestServer&) = delete;
    SmtpTestServer& operator=(const SmtpTestServer&) = delete;

    bool Running() const { return pid_ > 0 && plainPort_ != 0; }
    std::uint16_t PlainPort() const { return plainPort_; }
    std::uint16_t StartTlsPort() const { return startTlsPort_; }
    std::uint16_t TlsPort() const { return tlsPort_; }

    // The event lines so far: CONNECT, EHLO, STARTTLS, AUTH <mechanism> ok, MAIL FROM, ...
    std::vector<std::string> Events() const;
    bool HasEvent(const std::string& line) const;
    // The received message files, oldest first.
    std::vector<std::string> MessageFiles() const;
    ParsedMessage Parse(const std::string& messageFile) const;
    // Every file the server wrote (events, messages, its own output), for leak checks.
    std::string EverythingWritten() const;
    // Waits until the event line has been logged, at most the limit; true when it was.
    bool WaitForEvent(const std::string& line, std::chrono::milliseconds limit) const;
    // Lets a held MAIL FROM be answered.
    void ReleaseMail() const;

  private:
    TempFolder folder_;
    pid_t pid_ = -1;
    std::uint16_t plainPort_ = 0;
    std::uint16_t startTlsPort_ = 0;
    std::uint16_t tlsPort_ = 0;
};

}  // namespace ordalis::test
