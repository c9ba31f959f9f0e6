/*
 * Scans SMTP reply text through views, keeping no state between calls. FindReplyEnd tells whether
 * the gathered bytes hold a finished reply, and LongestLineLength measures the same CR LF lines so
 * that a caller can cap them. ReplyHasKeyword looks for a word between delimiters, comparing
 * letters through Upper, which folds only ASCII.
 */
#include "mail/SmtpReply.h"

#include <algorithm>

namespace ordalis {

namespace {

char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// The caller must keep position plus the keyword's length within the reply; nothing here checks
// it.
bool MatchesAt(std::string_view reply, std::size_t position, std::string_view keyword) {
    for (std::size_t i = 0; i < keyword.size(); ++i) {
        if (Upper(reply[position + i]) != Upper(keyword[i])) {
            return false;
        }
    }
    return true;
}

}  // namespace

bool ReplyHasKeyword(std::string_view reply, std::string_view keyword) {
    if (reply.empty() || keyword.empty() || reply.size() < keyword.size()) {
        return false;
    }
    // Starting at 1 keeps reply[p - 1] valid, and the strict bound leaves a byte after the
    // keyword: in "250 AUTH " (9 bytes) AUTH still fits at 4, since 4 + 4 < 9.
    for (std::size_t p = 1; p + keyword.size() < reply.size(); ++p) {
        const char before = reply[p - 1];
        if (before != ' ' && before != '-' && before != '=') {
            continue;
        }
        if (!MatchesAt(reply, p, keyword)) {
            continue;
        }
        const std::size_t after = p + keyword.size();
        const char next = reply[after];
        if (next == ' ' || next == '=' ||
            (next == '\r' && after + 1 < reply.size() && reply[after + 1] == '\n')) {
            return true;
        }
    }
    return false;
}

std::optional<ReplyEnd> FindReplyEnd(std::string_view text) {
    std::size_t start = 0;
    for (;;) {
        const std::size_t lineFeed = text.find("\r\n", start);
        if (lineFeed == std::string_view::npos) {
            return std::nullopt;
        }
        const std::size_t end = lineFeed + 2;
        const std::string_view line = text.substr(start, end - start);
        if (line.size() >= 5 && IsDigit(line[0]) && IsDigit(line[1]) && IsDigit(line[2]) &&
            (line.size() == 5 || line[3] == ' ')) {
            const std::int32_t code =
                (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
            // end counts from the start of the text, so "250-a\r\n250 b\r\n" gives code 250 and
            // length 14, earlier lines included.
            return ReplyEnd{code, end};
        }
        start = end;
    }
}

std::size_t LongestLineLength(std::string_view text) {
    std::size_t longest = 0;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t lineFeed = text.find("\r\n", start);
        const std::size_t end = lineFeed == std::string_view::npos ? text.size() : lineFeed + 2;
        longest = std::max(longest, end - start);
        start = end;
    }
    return longest;
}

}  // namespace ordalis
