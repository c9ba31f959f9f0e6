// The message text as the server received it, byte for byte.

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "tests/mail/SmtpTestHelpers.h"

namespace ordalis::test {
namespace {

// The expected message is put together here independently of the client: base64 comes from
// OpenSSL, and part headers and line breaks are written out. SendAndReceive sends one mail and
// returns the raw bytes of the newest stored message. The varying Date line is removed where a
// whole message is compared, while the file size test compares only the end of the message.
// Keeping the boundary as a std::string lets it be joined to literals with +.
const std::string kBoundary = MessageBoundary;

std::string ReferenceBase64(const std::string& bytes) {
    // EVP_EncodeBlock writes 4 characters for every 3 bytes begun, and a closing zero byte. For 54
    // bytes the buffer is 4 * 18 + 1 = 73 characters; the returned length is 72, and the resize
    // drops the zero.
    std::string text(4 * ((bytes.size() + 2) / 3) + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()),
                                       reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<int>(bytes.size()));
    text.resize(static_cast<std::size_t>(length));
    return text;
}

// The message without its first line, the Date line (checked on its own).
std::string WithoutDateLine(const std::string& raw) {
    EXPECT_EQ(raw.rfind("Date: ", 0), 0u) << raw;
    return raw.substr(raw.find("\r\n") + 2);
}

std::string SendAndReceive(CSmtp& client, const SmtpTestServer& server) {
    // EXPECT lets the function go on after a failed send, and the empty result then fails the
    // caller's comparison.
    EXPECT_EQ(SendCode(client), 0);
    const auto files = server.MessageFiles();
    // The rows of a test share one server, so the message just sent is taken from the end of the
    // list.
    return files.empty() ? std::string() : server.Parse(files.back()).raw;
}

// The encoded name appears twice, as name and as filename, and both must be the same. The text
// ends with the blank line that closes the part header, so the base64 lines can follow directly.
std::string PartHeader(const std::string& name) {
    const std::string encoded = "=?UTF-8?B?" + ReferenceBase64(name) + "?=";
    return "--" + kBoundary + "\r\nContent-Type: application/x-msdownload; name=\"" + encoded +
           "\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; "
           "filename=\"" +
           encoded + "\"\r\n\r\n";
}

TEST(SmtpMessageWireTest, WholeMessageWithOneAttachment) {
    const SmtpTestServer server;
    ASSERT_TRUE(server.Running());
    const TempFolder files;
    // 100 bytes split into a full line of 54 bytes and a rest of 46, which shows where the encoder
    // breaks the line.
    const std::string content(100, 'q');
    const std::string path = files.Write("Scan_Report_05_Mar_2024_09_07.html", content);
    auto client = MakeClient(server, SecurityNone);
    client->AttachFile(path);
    const std::string raw = SendAndReceive(*client, server);
    const std::string expected =
        "From:  <scanner@example.test>\r\n"
        "X-Mailer: Ordalis\r\n"
        "Reply-To: scanner@example.test\r\n"
        "X-Priority: 3 (Normal)\r\n"
        "To: <admin@example.test>\r\n"
        "Subject: Test subject\r\n"
        "MIME-Version: 1.0\r\n"
        "Content-Type: multipart/mixed; boundary=\"" +
        kBoundary +
        "\"\r\n"
        "\r\n"
        "--" +
        kBoundary +
        "\r\n"
        "Content-type: text/plain; charset=US-ASCII\r\n"
        "Content-Transfer-Encoding: 7bit\r\n"
        "\r\n"
        "Hello, \r\n\r\nThis is the body.\r\n\r\n\r\n" +
        PartHeader("Scan_Report_05_Mar_2024_09_07.html") + ReferenceBase64(content.substr(0, 54)) +
        "\r\n" + ReferenceBase64(content.substr(54)) +
        "\r\n"
        "\r\n--" +
        kBoundary +
        "--\r\n"
        // The end-of-data line "\r\n.\r\n" adds one empty line after the last one.
        "\r\n";
    EXPECT_EQ(WithoutDateLine(raw), expected);
    // The rest of 46 bytes makes 16 groups of 4 characters, the last one padded, against 72
    // characters for the full line.
    EXPECT_EQ(ReferenceBase64(content.substr(54)).size(), 64u);
}

TEST(SmtpMessageWireTest, AttachmentLinesByFileSize) {
    const SmtpTestServer server;
    ASSERT_TRUE(server.Running());
    const TempFolder files;
    struct Case {
        std::size_t size;
        const char* why;
    } cases[] = {
        {0, "an empty file gives exactly one empty line"},
        {54, "a multiple of 54 ends with an empty line"},
        {53, "a short file gives one line"},
        {108, "two full lines and an empty one"},
    };
    for (const auto& row : cases) {
        std::string content(row.size, '\0');
        for (std::size_t i = 0; i < row.size; ++i) {
            // The step of 31 is odd, so no value repeats within 256 bytes, and a lost or swapped
            // line would change the text.
            content[i] = static_cast<char>(i * 31 + 5);
        }
        const std::string path = files.Write("part.bin", content);
        auto client = MakeClient(server, SecurityNone);
        client->AttachFile(path);
        const std::string raw = SendAndReceive(*client, server);
        std::string lines;
        std::size_t offset = 0;
        // The loop runs once more when the size is a multiple of 54. Size 54 encodes offsets 0 and
        // 54, the second giving an empty line; size 53 stops after one line; size 0 gives one
        // empty line. The offset never passes the size, where substr would throw.
        do {
            lines += ReferenceBase64(content.substr(offset, 54)) + "\r\n";
            offset += 54;
        } while (offset <= row.size);
        const std::string tail =
            PartHeader("part.bin") + lines + "\r\n--" + kBoundary + "--\r\n\r\n";
        // The sizes are unsigned, so a message shorter than the tail would make the subtraction
        // below wrap around.
        ASSERT_GE(raw.size(), tail.size()) << row.why;
        EXPECT_EQ(raw.substr(raw.size() - tail.size()), tail) << row.why;
    }
}

TEST(SmtpMessageWireTest, TextMessageWithoutAttachments) {
    const SmtpTestServer server;
    ASSERT_TRUE(server.Running());
    struct Case {
        bool html;
        std::vector<std::string> body;
        std::string contentType;
        // This is the text after the server has taken off the doubled dots: "..two" travels as
        // "...two" and is stored as "..two".
        std::string bodyText;
        const char* why;
    } cases[] = {
        {false,
         {"one", "two"},
         "Content-type: text/plain; charset=\"US-ASCII\"",
         "one\r\ntwo\r\n",
         "plain text, one line per entry"},
        {true,
         {"<p>x</p>"},
         "Content-Type: text/html; charset=\"US-ASCII\"",
         "<p>x</p>\r\n",
         "HTML body"},
        {false,
         {},
         "Content-type: text/plain; charset=\"US-ASCII\"",
         " \r\n",
         "no entries give one blank line"},
        {false,
         {".hidden\n.\nafter\rbare CR\r\n..two"},
         "Content-type: text/plain; charset=\"US-ASCII\"",
         ".hidden\r\n.\r\nafter\r\nbare CR\r\n..two\r\n",
         "lines of dots arrive whole and every line break is CR LF"},
    };
    for (const auto& row : cases) {
        // The client is built by hand because MakeClient also sets a mailer name, a reply address,
        // a subject and a body, which would change the header and text expected here.
        CSmtp client;
        client.SetServerName("localhost");
        client.SetServerPort(server.PlainPort());
        client.SetUseAuthentication(false);
        client.SetSenderAddress(kSender);
        client.AddTo(kRecipient);
        client.SetHtmlBody(row.html);
        for (const std::string& line : row.body) {
            client.AddBodyLine(line);
        }
        const std::string raw = SendAndReceive(client, server);
        // Without a mailer name or reply address, those two header lines are left out altogether,
        // while the empty subject keeps its line.
        const std::string expected =
            "From:  <scanner@example.test>\r\n"
            "X-Priority: 3 (Normal)\r\n"
            "To: <admin@example.test>\r\n"
            "Subject:  \r\n"
            "MIME-Version: 1.0\r\n" +
            row.contentType +
            "\r\n"
            "Content-Transfer-Encoding: 7bit\r\n"
            "\r\n" +
            row.bodyText + "\r\n";
        EXPECT_EQ(WithoutDateLine(raw), expected) << row.why;
        // A mail without attachments must not contain the boundary anywhere, neither in the header
        // nor as a closing line.
        EXPECT_EQ(raw.find(kBoundary), std::string::npos) << row.why;
    }
}

}  // namespace
}  // namespace ordalis::test
