// The header, names and data text, without a network.

#include <gtest/gtest.h>

#include <regex>

#include "mail/Smtp.h"

namespace ordalis {
namespace {

// BuildHeader writes the header into the send buffer, and this helper reads it back, checks the
// Date line by its pattern because the time changes from run to run, and returns the rest for an
// exact comparison. The header tests set up a client through its setters and never open a
// connection. The later tests call the free functions for the date line, encoded file names and
// data text directly, with fixed input and literal results.
std::string HeaderAfterDate(CSmtp& client) {
    client.BuildHeader();
    const std::string& header = client.GetSendBuffer();
    // EXPECT is needed here, since the ASSERT macros cannot be used in a function that returns a
    // value.
    EXPECT_TRUE(std::regex_search(
        header, std::regex("^Date: [1-9][0-9]? (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec) "
                           "[0-9]{4} [0-9]{1,2}:[0-9]{1,2}:[0-9]{1,2}\r\n")))
        << header;
    return header.substr(header.find("\r\n") + 2);
}

TEST(SmtpMessageTest, HeaderLiterals) {
    struct Case {
        std::function<void(CSmtp&)> fill;
        // The double spaces are intended: an empty sender name leaves "From: " followed by "
        // <s@x>", and an empty subject is written as a single space after "Subject: ".
        std::string expected;
        const char* why;
    } cases[] = {
        {[](CSmtp& c) {
             c.SetSenderName("Ordalis Scanner");
             c.SetPriority(2);
         },
         "From: Ordalis Scanner <s@x>\r\nX-Priority: 2 (High)\r\nTo: <r@x>\r\nSubject:  \r\n"
         "MIME-Version: 1.0\r\nContent-type: text/plain; charset=\"US-ASCII\"\r\n"
         "Content-Transfer-Encoding: 7bit\r\n\r\n",
         "sender name, high priority, empty subject"},
        {[](CSmtp& c) { c.SetPriority(4); },
         "From:  <s@x>\r\nX-Priority: 4 (Low)\r\nTo: <r@x>\r\nSubject:  \r\nMIME-Version: 1.0\r\n"
         "Content-type: text/plain; charset=\"US-ASCII\"\r\nContent-Transfer-Encoding: "
         "7bit\r\n\r\n",
         "low priority"},
        {[](CSmtp& c) {
             // Only 2 and 4 are written as given; 5 here, 1 in the next row and an unset priority
             // all become "3 (Normal)".
             c.SetPriority(5);
             c.SetMailerName("Ordalis");
             c.SetReplyTo("reply@x");
             c.SetSubject("Hello");
             c.SetCharset("UTF-8");
             c.SetHtmlBody(true);
         },
         "From:  <s@x>\r\nX-Mailer: Ordalis\r\nReply-To: reply@x\r\nX-Priority: 3 (Normal)\r\n"
         "To: <r@x>\r\nSubject: Hello\r\nMIME-Version: 1.0\r\n"
         "Content-Type: text/html; charset=\"UTF-8\"\r\nContent-Transfer-Encoding: 7bit\r\n\r\n",
         "priority 5 is normal; HTML body"},
        {[](CSmtp& c) {
             c.SetPriority(1);
             // Listing an attachment is enough to switch the header to multipart; the test creates
             // no such file.
             c.AttachFile("/tmp/a.html");
             c.SetHtmlBody(true);
         },
         "From:  <s@x>\r\nX-Priority: 3 (Normal)\r\nTo: <r@x>\r\nSubject:  \r\nMIME-Version: "
         "1.0\r\n"
         "Content-Type: multipart/mixed; boundary=\"__MESSAGE__ID__54yg6f6h6y456345\"\r\n\r\n"
         "--__MESSAGE__ID__54yg6f6h6y456345\r\nContent-type: text/html; charset=US-ASCII\r\n"
         "Content-Transfer-Encoding: 7bit\r\n\r\n",
         "priority 1 is normal; a multipart body part with the charset unquoted"},
        {[](CSmtp& c) {
             c.AddTo("second@x");
             // The CR and the LF each become a space, which is why two spaces stand before "Bcc"
             // in the expected subject.
             c.SetSubject("Line\r\nBcc: victim@x");
         },
         "From:  <s@x>\r\nX-Priority: 3 (Normal)\r\nTo: <r@x>,<second@x>\r\n"
         "Subject: Line  Bcc: victim@x\r\nMIME-Version: 1.0\r\n"
         "Content-type: text/plain; charset=\"US-ASCII\"\r\nContent-Transfer-Encoding: "
         "7bit\r\n\r\n",
         "recipients joined by a comma; a line break cannot start a header line of its own"},
    };
    for (const auto& row : cases) {
        // A new client for each row keeps the settings of one row out of the next.
        CSmtp client;
        client.SetSenderAddress("s@x");
        client.AddTo("r@x");
        row.fill(client);
        EXPECT_EQ(HeaderAfterDate(client), row.expected) << row.why;
    }
}

TEST(SmtpMessageTest, HeaderNeedsRecipientAndSender) {
    // Each of the two clients lacks exactly one thing, so the code can only refer to that.
    CSmtp noRecipient;
    noRecipient.SetSenderAddress("s@x");
    try {
        noRecipient.BuildHeader();
        ADD_FAILURE() << "no error without recipients";
    } catch (const ECSmtp& error) {
        EXPECT_EQ(error.Code(), 203);
    }
    CSmtp noSender;
    noSender.AddTo("r@x");
    try {
        noSender.BuildHeader();
        ADD_FAILURE() << "no error without sender";
    } catch (const ECSmtp& error) {
        EXPECT_EQ(error.Code(), 201);
    }
}

TEST(SmtpMessageTest, DateLineHasNoLeadingZeros) {
    std::tm time{};
    // A std::tm counts years from 1900 and months from 0, so 124 and 2 mean March 2024.
    time.tm_year = 2024 - 1900;
    time.tm_mon = 2;
    time.tm_mday = 5;
    time.tm_hour = 9;
    time.tm_min = 5;
    time.tm_sec = 3;
    EXPECT_EQ(FormatDateLine(time), "Date: 5 Mar 2024 9:5:3\r\n");
    // Two-digit values in every field show that nothing is cut off, and month 11 reaches the last
    // name in the list.
    time.tm_mon = 11;
    time.tm_mday = 31;
    time.tm_hour = 23;
    time.tm_min = 59;
    time.tm_sec = 59;
    EXPECT_EQ(FormatDateLine(time), "Date: 31 Dec 2024 23:59:59\r\n");
}

TEST(SmtpMessageTest, EncodedFileNames) {
    // "Scan.html" has 9 bytes and gives 12 base64 characters. In the last row each accented letter
    // takes two bytes, so the name has 12 bytes and gives 16 characters; neither needs padding.
    struct Case {
        const char* path;
        const char* encoded;
        const char* why;
    } cases[] = {
        {"/tmp/Scan.html", "=?UTF-8?B?U2Nhbi5odG1s?=", "the name after the last slash"},
        {"C:\\Temp\\Scan.html", "=?UTF-8?B?U2Nhbi5odG1s?=", "the name after the last backslash"},
        {"Scan.html", "=?UTF-8?B?U2Nhbi5odG1s?=", "a path without a separator is the name"},
        {"/tmp/r\xc3\xa9sum\xc3\xa9.csv",
         "=?UTF-8?B?csOpc3Vtw6kuY3N2?=", "UTF-8 bytes as they are"},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(EncodedFileName(row.path), row.encoded) << row.why;
    }
}

TEST(SmtpMessageTest, DataText) {
    // Line breaks and dots work together: in "a\n.b\n..c" the line feeds become CR LF, and each
    // line that then begins with a dot gets one more. A receiver removes that dot again; without
    // it, a line holding a single dot would end the mail early.
    struct Case {
        const char* text;
        const char* data;
        const char* why;
    } cases[] = {
        {"plain", "plain", "nothing to change"},
        {"a\nb", "a\r\nb", "a line feed becomes CR LF"},
        {"a\rb", "a\r\nb", "a lone CR becomes CR LF"},
        {"a\r\nb", "a\r\nb", "CR LF stays"},
        {".", "..", "a dot line is doubled"},
        {"a\n.b\n..c", "a\r\n..b\r\n...c", "every line that begins with a dot"},
        {"a.b", "a.b", "a dot inside a line stays"},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(ToDataText(row.text), row.data) << row.why;
    }
}

}  // namespace
}  // namespace ordalis
