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

}  // namespace ordalis
