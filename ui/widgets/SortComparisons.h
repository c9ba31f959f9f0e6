#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace ordalis::ui {

// How the result list compares the texts of a column when its header is clicked.
enum SortType : int {
    kSortNone = 0,            // a click on the column does nothing
    kSortText = 1,            // whole texts, case-insensitive (ASCII letters)
    kSortLeadingInteger = 2,  // the decimal integer at the start of the text
    kSortDigitsToBlank = 3,   // all digits up to the first blank ("1,234 ms" is 1234)
    kSortDate = 4,            // dd?mm?yyyy: year, then month, then day
    kSortIpAddress = 5,       // dotted IPv4 addresses in host order
};

// Longest part of a text that takes part in a comparison.
inline constexpr std::size_t kMaxComparedLength = 4999;

// Negative when first sorts before second in ascending order, 0 when the two compare equal,
// positive otherwise. Texts are cut to kMaxComparedLength characters first; an unknown type
// compares everything equal. With kSortIpAddress, a text that is not a valid address (or is
// 255.255.255.255) compares equal to anything.
int CompareTexts(int sortType, std::string_view first, std::string_view second);

// The decimal integer at the start of a text after white space and an optional sign,
// saturated to 64 bits; nothing when no digit follows.
std::optional<std::int64_t> LeadingDecimal(std::string_view text);

}  // namespace ordalis::ui
