// The SMTP reply reader: where a reply of one or more lines ends in the text gathered so far,
// and whether a reply announces a keyword. The first input byte picks the keyword's length,
// the rest is split into the keyword and the server's text.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "mail/SmtpReply.h"

namespace {

using ordalis::fuzz::Check;

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

char Upper(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// Lines of RFC 5321 4.2 read one by one: the first complete line of three digits followed by a
// blank or by its CR LF ends the reply.
std::optional<ordalis::ReplyEnd> ReferenceReplyEnd(std::string_view text) {
    std::size_t lineStart = 0;
    for (std::size_t at = 0; at + 1 < text.size(); ++at) {
        if (text[at] != '\r' || text[at + 1] != '\n') {
            continue;
        }
        const std::string_view line = text.substr(lineStart, at - lineStart);  // without CR LF
        if (line.size() >= 3 && IsDigit(line[0]) && IsDigit(line[1]) && IsDigit(line[2]) &&
            (line.size() == 3 || line[3] == ' ')) {
            return ordalis::ReplyEnd{(line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0'),
                                     at + 2};
        }
        lineStart = at + 2;
        at += 1;
    }
    return std::nullopt;
}

bool ReferenceHasKeyword(std::string_view reply, std::string_view keyword) {
    if (keyword.empty()) {
        return false;
    }
    for (std::size_t p = 1; p + keyword.size() < reply.size(); ++p) {
        const char before = reply[p - 1];
        if (before != ' ' && before != '-' && before != '=') {
            continue;
        }
        bool same = true;
        for (std::size_t i = 0; i < keyword.size() && same; ++i) {
            same = Upper(reply[p + i]) == Upper(keyword[i]);
        }
        if (!same) {
            continue;
        }
        const std::size_t after = p + keyword.size();
        if (reply[after] == ' ' || reply[after] == '=' ||
            reply.substr(after, 2) == std::string_view("\r\n")) {
            return true;
        }
    }
    return false;
}

bool SameEnd(const std::optional<ordalis::ReplyEnd>& a, const std::optional<ordalis::ReplyEnd>& b) {
    return a.has_value() == b.has_value() && (!a || (a->code == b->code && a->length == b->length));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    const std::size_t keywordLength = std::min<std::size_t>(data[0] % 16, size - 1);
    const std::string_view keyword(reinterpret_cast<const char*>(data) + 1, keywordLength);
    const std::string_view reply(reinterpret_cast<const char*>(data) + 1 + keywordLength,
                                 size - 1 - keywordLength);

    const auto end = ordalis::FindReplyEnd(reply);
    Check(SameEnd(end, ReferenceReplyEnd(reply)), "FindReplyEnd differs from line-by-line reading");
    if (end) {
        Check(end->length >= 5 && end->length <= reply.size(), "reply length out of bounds");
        Check(end->code >= 0 && end->code <= 999, "reply code of more than three digits");
        Check(reply.substr(end->length - 2, 2) == "\r\n", "reply does not end with CR LF");
        // The same reply is found in its own text, and nothing in any shorter text.
        Check(SameEnd(ordalis::FindReplyEnd(reply.substr(0, end->length)), end),
              "the reply alone reads differently");
        Check(!ordalis::FindReplyEnd(reply.substr(0, end->length - 1)),
              "a reply found before its CR LF arrived");
    }
    // Gathering the text chunk by chunk, as the client does, finds the same end.
    std::string gathered;
    std::optional<ordalis::ReplyEnd> early;
    for (std::size_t at = 0; at < reply.size() && !early;) {
        const std::size_t chunk = 1 + (static_cast<unsigned char>(reply[at]) % 7);
        gathered.append(reply.substr(at, chunk));
        at += chunk;
        early = ordalis::FindReplyEnd(gathered);
    }
    Check(SameEnd(early, end), "chunked reading finds another reply end");

    // The longest line, CR LF included; a last line without one counts as far as it goes.
    std::size_t longest = 0;
    for (std::size_t start = 0, at = 0; at < reply.size(); ++at) {
        const bool lineEnd = reply.substr(at, 2) == std::string_view("\r\n");
        if (lineEnd || at + 1 == reply.size()) {
            const std::size_t stop = lineEnd ? at + 2 : reply.size();
            longest = std::max(longest, stop - start);
            start = stop;
            at = stop - 1;
        }
    }
    Check(ordalis::LongestLineLength(reply) == longest, "LongestLineLength differs");

    const bool found = ordalis::ReplyHasKeyword(reply, keyword);
    Check(found == ReferenceHasKeyword(reply, keyword), "ReplyHasKeyword differs from its rule");
    // Letter case never matters.
    std::string upper(reply);
    for (char& c : upper) {
        c = Upper(c);
    }
    Check(ordalis::ReplyHasKeyword(upper, keyword) == found, "letter case changed the answer");
    return 0;
}
