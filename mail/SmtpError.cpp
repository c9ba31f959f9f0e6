/*
 * Turns the numeric code carried by an ECSmtp exception into fixed English text. The codes and
 * texts sit in one constant table, which a free function searches and the exception's own method
 * wraps in a string. Nothing here changes after start-up, so lookups from several threads need no
 * lock.
 */
#include "mail/SmtpError.h"

namespace ordalis {

namespace {

struct ErrorTextEntry {
    // Must equal the number thrown: StepRules gives 413 for StepStartTls, and that row's text is
    // what ErrorText then reports. A new code without a row still works but loses its wording.
    std::int32_t code;
    // Never null, since ErrorText builds a std::string straight from it.
    const char* text;
};

// 109 and 403 have no text of their own and fall to the default.
constexpr ErrorTextEntry kErrorTexts[] = {
    {0, ""},
    {100, "Unable to initialise winsock2"},
    {101, "Wrong version of the winsock2"},
    {102, "Function send() failed"},
    {103, "Function recv() failed"},
    {104, "Function connect failed"},
    {105, "Unable to determine remote server"},
    {106, "Invalid winsock2 socket"},
    {107, "Function hostname() failed"},
    {108, "Function ioctlsocket() failed"},
    {110, "Improper IPv4 address"},
    {200, "Undefined message header"},
    {201, "Undefined mail sender"},
    {202, "Undefined message subject"},
    {203, "Undefined at least one reciepent"},
    {204, "Undefined user login"},
    {205, "Undefined user password"},
    {206, "Invalid user login or password"},
    {207, "Server returned a bad digest MD5 response"},
    {208, "Unable to determine server name for digest MD5 response"},
    {209, "Undefined recipent mail"},
    {300, "Server returned error after sending MAIL FROM"},
    {301, "Server returned error after sending EHLO"},
    {302, "Server returned error after sending AUTH PLAIN"},
    {303, "Server returned error after sending AUTH LOGIN"},
    {304, "Server returned error after sending AUTH CRAM-MD5"},
    {305, "Server returned error after sending AUTH DIGEST-MD5"},
    {306, "Server returned error after sending MD5 DIGEST"},
    {307, "Server returned error after sending DATA"},
    {308, "Server returned error after sending QUIT"},
    {309, "Server returned error after sending RCPT TO"},
    {310, "Error in message body"},
    {400, "Server has closed the connection"},
    {401, "Server is not ready"},
    {402, "Server not responding"},
    {404, "Attachment file does not exist"},
    {405, "Message is too big"},
    {406, "Bad login or password"},
    {407, "Undefined xyz SMTP response"},
    {408, "Lack of memory"},
    {409, "time() error"},
    {410, "RecvBuf is empty"},
    {411, "SendBuf is empty"},
    {412, "Specified line number is out of message size"},
    {413, "Server returned error after sending STARTTLS"},
    {414, "SSL problem"},
    {415, "Failed to send data block"},
    {416, "The STARTTLS command is not supported by the server"},
    {417, "AUTH LOGIN is not supported by the server"},
    {418, "Stopped at a stop request"},
};

}  // namespace

// Scans from the top and returns the first match, so row order is free but a repeated code would
// hide its later row. The pointer refers to a string literal: it stays valid for the whole run and
// must not be freed.
const char* SmtpErrorText(std::int32_t code) {
    for (const auto& entry : kErrorTexts) {
        if (entry.code == code) {
            return entry.text;
        }
    }
    // Reached, for example, by the 109 that TlsHandshake throws when waiting on the socket fails.
    return "Undefined error id";
}

// Returns a copy, which may outlive the exception.
std::string ECSmtp::ErrorText() const {
    return SmtpErrorText(code_);
}

}  // namespace ordalis
