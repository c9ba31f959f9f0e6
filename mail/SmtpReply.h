#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace ordalis {

// Whether a reply announces the keyword (an EHLO extension or an AUTH mechanism): the
// keyword, in any letter case, after a blank, '-' or '=' and before a blank, '=' or CR LF.
// A keyword at the very start or the very end of the text is never found.
bool ReplyHasKeyword(std::string_view reply, std::string_view keyword);

// The end of a complete reply of RFC 5321 4.2 in the text gathered so far.
struct ReplyEnd {
    std::int32_t code;   // the three digits of the last line
    std::size_t length;  // bytes up to and including the last line's CR LF
};

// The first line that ends a reply: at least five bytes with its CR LF, three digits, then
// a blank or the CR LF itself. Continuation lines ("250-") and any other lines are passed
// over; nothing while no such line is complete.
std::optional<ReplyEnd> FindReplyEnd(std::string_view text);

// The most one reply line may hold, CR LF included: what the receive buffer holds. RFC 5321
// 4.5.3.1.5 allows 512 bytes; a line twenty times that long comes from a broken or hostile
// server, and the cap bounds what such a line makes the client gather and scan.
inline constexpr std::size_t kMaxReplyLineLength = 10239;
// The most a whole reply may hold: room for a long multi-line EHLO reply.
inline constexpr std::size_t kMaxReplyLength = 64 * 1024;

// The length of the longest line of the text, CR LF included; a last line still missing its
// CR LF counts with what has arrived of it.
std::size_t LongestLineLength(std::string_view text);

}  // namespace ordalis
