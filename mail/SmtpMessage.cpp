/*
 * Builds the text that follows DATA and writes it in blocks. WriteMessage sends the header from
 * BuildHeader, then the body entries, then each file through WriteAttachment, and closes a
 * multipart message with the final boundary. All of them pass their text through SendBuffer, so
 * each block must be written before the next one replaces it. No reply is read in between; the
 * server answers only after the final dot, which SendMail sends.
 */
#include <cstdio>
#include <ctime>
#include <memory>

#include "base/Format.h"
#include "mail/Base64.h"
#include "mail/Smtp.h"
#include "store/FileStream.h"

namespace ordalis {

namespace {

// 54 input bytes make one base64 line of exactly 72 characters.
constexpr std::size_t kAttachmentReadLength = 54;
// A block of attachment lines is written once its line counter reaches this.
constexpr std::size_t kAttachmentBlockLength = 5120;

// A header value stays on its own line: line breaks inside it become blanks.
std::string OneLine(std::string text) {
    // Each CR and LF is replaced on its own, so "Hi\r\nBcc: x" becomes "Hi  Bcc: x" with two
    // blanks and cannot start a header line.
    for (char& c : text) {
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    return text;
}

const char* PriorityLine(std::int32_t priority) {
    switch (priority) {
        case 2:
            return "X-Priority: 2 (High)\r\n";
        case 4:
            return "X-Priority: 4 (Low)\r\n";
        // Any value but 2 and 4, including 1 and 5, is sent as normal.
        default:
            return "X-Priority: 3 (Normal)\r\n";
    }
}

}  // namespace

std::string FormatDateLine(const std::tm& localTime) {
    // tm_year counts from 1900, so 124 gives 2024; a time of 09:07:03 is written 9:7:3.
    return "Date: " + std::to_string(localTime.tm_mday) + " " +
           MonthAbbreviation(localTime.tm_mon) + " " + std::to_string(localTime.tm_year + 1900) +
           " " + std::to_string(localTime.tm_hour) + ":" + std::to_string(localTime.tm_min) + ":" +
           std::to_string(localTime.tm_sec) + "\r\n";
}

std::string EncodedFileName(std::string_view path) {
    // Both separators count on every platform: "C:\docs\a.txt" leaves "a.txt" and gives
    // "=?UTF-8?B?YS50eHQ=?=". A path that ends in a separator gives an empty name.
    const std::size_t separator = path.find_last_of("/\\");
    const std::string_view name =
        separator == std::string_view::npos ? path : path.substr(separator + 1);
    return "=?UTF-8?B?" + Base64Encode(name) + "?=";
}

// The text ".a\n.b" becomes "..a\r\n..b". Only the first dot of a line is doubled, and the
// receiver removes it again; without this a line holding a single dot would end the message early.
// No line end is added after the last line, which is left to the caller.
std::string ToDataText(std::string_view text) {
    std::string data;
    data.reserve(text.size() + text.size() / 16 + 2);
    bool lineStart = true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n') {
            // The LF of a CR LF pair is skipped so that the pair makes one line break, not two.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
            data += "\r\n";
            lineStart = true;
            continue;
        }
        if (lineStart && c == '.') {
            data += '.';
        }
        data += c;
        lineStart = false;
    }
    return data;
}

void CSmtp::BuildHeader() {
    const std::time_t now = std::time(nullptr);
    if (now <= 0) {
        throw ECSmtp(409);
    }
    std::tm localTime{};
    localtime_r(&now, &localTime);

    if (ToList.empty()) {
        throw ECSmtp(203);
    }
    std::string to;
    for (const std::string& address : ToList) {
        if (!to.empty()) {
            to += ',';
        }
        // Recipients need no OneLine, because AddTo has already refused line breaks. Two of them
        // give "<one>,<two>".
        to += "<" + address + ">";
    }

    std::string header = FormatDateLine(localTime);
    if (SenderAddress.empty()) {
        throw ECSmtp(201);
    }
    header += "From: " + OneLine(SenderName) + " <" + OneLine(SenderAddress) + ">\r\n";
    if (!MailerName.empty()) {
        header += "X-Mailer: " + OneLine(MailerName) + "\r\n";
    }
    if (!ReplyTo.empty()) {
        header += "Reply-To: " + OneLine(ReplyTo) + "\r\n";
    }
    header += PriorityLine(Priority);
    header += "To: " + to + "\r\n";
    header +=
        Subject.empty() ? std::string("Subject:  \r\n") : "Subject: " + OneLine(Subject) + "\r\n";
    header += "MIME-Version: 1.0\r\n";
    const std::string charset = OneLine(Charset);
    // With attachments the message header ends at the blank line below, and the first boundary
    // opens the part that holds the body. The transfer encoding and blank line after this branch
    // then close that part's header; without attachments they close the message's own.
    if (Attachments.empty()) {
        header += HtmlBody ? "Content-Type: text/html; charset=\""
                           : "Content-type: text/plain; charset=\"";
        header += charset + "\"\r\n";
    } else {
        header +=
            std::string("Content-Type: multipart/mixed; boundary=\"") + MessageBoundary + "\"\r\n";
        header += "\r\n";
        header += std::string("--") + MessageBoundary + "\r\n";
        header +=
            HtmlBody ? "Content-type: text/html; charset=" : "Content-type: text/plain; charset=";
        header += charset + "\r\n";
    }
    header += "Content-Transfer-Encoding: 7bit\r\n";
    header += "\r\n";
    // The buffer is replaced only here, so a header that fails with 409, 203 or 201 leaves its
    // former content alone.
    SendBuffer = std::move(header);
}

void CSmtp::WriteMessage() {
    const StepRule& rule = FindStepRule(StepDataBlock);
    BuildHeader();
    // The header goes out without ToDataText: its lines start with fixed text and so never with a
    // dot.
    WriteBuffer(rule, TraceAs::MessageData);

    if (BodyLines.empty()) {
        // A mail without body entries still gets one line, holding a single blank.
        SendBuffer = " \r\n";
        WriteBuffer(rule, TraceAs::MessageData);
    }
    for (const std::string& line : BodyLines) {
        // Each block before this one ended in CR LF, so every entry begins at the start of a line,
        // as ToDataText requires.
        SendBuffer = ToDataText(line) + "\r\n";
        WriteBuffer(rule, TraceAs::MessageData);
    }

    for (const std::string& path : Attachments) {
        WriteAttachment(path);
    }
    if (!Attachments.empty()) {
        // The two dashes after the boundary mark the end of the last part.
        SendBuffer = std::string("\r\n--") + MessageBoundary + "--\r\n";
        WriteBuffer(rule, TraceAs::MessageData);
    }
}

void CSmtp::WriteAttachment(const std::string& path) {
    const StepRule& rule = FindStepRule(StepDataBlock);
    const std::string name = EncodedFileName(path);
    SendBuffer = std::string("--") + MessageBoundary + "\r\n";
    SendBuffer += "Content-Type: application/x-msdownload; name=\"" + name + "\"\r\n";
    SendBuffer += "Content-Transfer-Encoding: base64\r\n";
    SendBuffer += "Content-Disposition: attachment; filename=\"" + name + "\"\r\n";
    SendBuffer += "\r\n";
    WriteBuffer(rule, TraceAs::MessageData);

    const FileStream file(std::fopen(path.c_str(), "rb"));
    // The file is measured by seeking to its end, then rewound for the reads. CheckAttachments
    // opened it earlier, but it may have vanished since, hence a second 404.
    if (!file || std::fseek(file.get(), 0, SEEK_END) != 0) {
        throw ECSmtp(404);
    }
    const long size = std::ftell(file.get());
    if (size < 0 || std::fseek(file.get(), 0, SEEK_SET) != 0) {
        throw ECSmtp(404);
    }

    // One more read than there are whole blocks: the last one takes the rest, which is
    // empty when the size is a multiple of 54, and still gives a (then empty) line.
    const std::size_t reads = static_cast<std::size_t>(size) / kAttachmentReadLength + 1;
    std::size_t lineCounter = 0;
    // SendBuffer still belongs to the part's header, already sent, so the first line must replace
    // it instead of being appended.
    bool bufferWritten = true;
    for (std::size_t i = 0; i < reads; ++i) {
        const std::size_t got = std::fread(readBlock_.data(), 1, kAttachmentReadLength, file.get());
        std::string line = Base64Encode(readBlock_.data(), got) + "\r\n";
        if (bufferWritten) {
            SendBuffer = std::move(line);
            bufferWritten = false;
        } else {
            SendBuffer += line;
        }
        // Counts bytes read plus the CR LF, not base64 characters: a full line counts 56 but adds
        // 74 to the buffer. The limit of 5120 is reached after 92 lines (5152), in a block of 6808
        // bytes.
        lineCounter += got + 2;
        if (lineCounter >= kAttachmentBlockLength) {
            WriteBuffer(rule, TraceAs::MessageData);
            lineCounter = 0;
            bufferWritten = true;
        }
    }
    // The counter is zero only when the last line has just completed a block; otherwise the
    // remaining lines are still unsent.
    if (lineCounter != 0) {
        WriteBuffer(rule, TraceAs::MessageData);
    }
}

}  // namespace ordalis
