/*
 * Checks the three functions that read raw SMTP reply text: one looks for a keyword, one finds
 * where a complete reply ends, one measures the longest line. Each test walks a table of rows, and
 * the last field of a row is the text shown when that row fails. The input is plain strings, so no
 * server or socket is needed.
 */
#include "mail/SmtpReply.h"

#include <gtest/gtest.h>

#include <string>

namespace ordalis {
namespace {

// The rows ask for a separator on both sides of the keyword: '-', a blank or '=' before it, and a
// blank, '=' or CR LF after it. The bare start or end of the text does not count as one.
TEST(SmtpReplyTest, KeywordAnnouncements) {
    struct Case {
        const char* reply;
        const char* keyword;
        bool found;
        const char* why;
    } cases[] = {
        {"250-AUTH LOGIN PLAIN\r\n", "AUTH", true, "a keyword after '-' and before a blank"},
        {"250-AUTH LOGIN PLAIN\r\n", "LOGIN", true, "a mechanism between blanks"},
        {"250-AUTH LOGIN PLAIN\r\n", "PLAIN", true, "a mechanism before CR LF"},
        {"250-AUTH=LOGIN\r\n", "LOGIN", true, "a mechanism after '='"},
        {"250-AUTH=LOGIN\r\n", "AUTH", true, "a keyword before '='"},
        {"250-STARTTLS\r\n250 HELP\r\n", "STARTTLS", true, "an extension line"},
        {"250-starttls\r\n", "STARTTLS", true, "letter case does not matter"},
        {"250-AUTH CRAM-MD5\r\n", "MD5", true, "a '-' inside a name also separates"},
        {"250-AUTH LOGINX\r\n", "LOGIN", false, "a longer word"},
        {"250-XAUTH LOGIN\r\n", "AUTH", false, "inside a word"},
        {"AUTH LOGIN\r\n", "AUTH", false, "never at the very start"},
        {"250 AUTH", "AUTH", false, "never at the very end"},
        {"250-AUTH\r", "AUTH", false, "a CR without LF does not end it"},
        {"250-AUTH\n", "AUTH", false, "a lone LF does not end it"},
        {"", "AUTH", false, "no reply"},
        {"250-A\r\n", "AUTH", false, "a reply shorter than the keyword"},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(ReplyHasKeyword(row.reply, row.keyword), row.found) << row.why;
    }
}

TEST(SmtpReplyTest, ReplyEnds) {
    struct Case {
        const char* text;
        int code;  // 0: no complete reply yet
        // Counted from the start of the text through the CR LF of the last line, with passed-over
        // lines included: 2 + 4 + 11 = 17 in the fifth row.
        std::size_t length;
        const char* why;
    } cases[] = {
        {"250-first\r\n250 last\r\n", 250, 21, "two lines, the last with a blank"},
        {"250-first\r\n", 0, 0, "a continuation line alone"},
        {"250-first\r\n250 la", 0, 0, "the last line still missing its CR LF"},
        {"250\r\n", 250, 5, "only the three digits and CR LF"},
        {"\r\n25\r\n220 ready\r\n", 220, 17, "an empty line and a two-digit line are passed over"},
        {"220 ready\r\nextra", 220, 11, "bytes after the reply are not part of it"},
        {"22x ready\r\n", 0, 0, "three digits are needed"},
        {"354 go ahead\r\n", 354, 14, "any code"},
    };
    for (const auto& row : cases) {
        const auto end = FindReplyEnd(row.text);
        if (row.code == 0) {
            EXPECT_FALSE(end.has_value()) << row.why;
            continue;
        }
        // ASSERT leaves the test here, so an empty result is not dereferenced below.
        ASSERT_TRUE(end.has_value()) << row.why;
        EXPECT_EQ(end->code, row.code) << row.why;
        EXPECT_EQ(end->length, row.length) << row.why;
    }
}

TEST(SmtpReplyTest, LongestLine) {
    struct Case {
        // A std::string, because the row at the cap is put together at run time.
        std::string text;
        std::size_t longest;
        const char* why;
    };
    const Case cases[] = {
        {"", 0, "no text"},
        {"250 ok\r\n", 8, "one line counts its CR LF"},
        {"250-a\r\n250 longer\r\n", 12, "the longer of two lines"},
        {"250-a\r\n250 still comi", 14, "a last line missing its CR LF counts what came"},
        {"250 a\nb\r\n", 9, "a lone LF does not end a line"},
        {"220 " + std::string(kMaxReplyLineLength - 6, 'x') + "\r\n", kMaxReplyLineLength,
         "a line just at the cap"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(LongestLineLength(c.text), c.longest) << c.why;
    }
    // The row at the cap is computed from the constant and would follow a changed value, so the
    // number itself is pinned here.
    EXPECT_EQ(kMaxReplyLineLength, 10239u) << "what the receive buffer holds";
}

}  // namespace
}  // namespace ordalis
