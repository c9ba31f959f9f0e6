/*
 * Orders two texts by a chosen sort type and answers -1, 0 or 1. CompareTexts is the entry point:
 * it cuts both texts to a common maximum length and hands them to the comparison for the type.
 * Leading integers and date fields are both read by LeadingDecimal, with 0 standing in for a
 * missing number, while digit runs of any length are compared without conversion. Malformed input
 * does not raise an error.
 */
#include "ui/widgets/SortComparisons.h"

#include <limits>

#include "base/Text.h"
#include "net/Address.h"

namespace ordalis::ui {
namespace {

// Compares instead of subtracting, since a difference of two 64-bit values could overflow.
int Sign(std::int64_t first, std::int64_t second) {
    return first < second ? -1 : (first > second ? 1 : 0);
}

char AsciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

int CompareIgnoringCase(std::string_view first, std::string_view second) {
    const std::size_t common = first.size() < second.size() ? first.size() : second.size();
    for (std::size_t i = 0; i < common; ++i) {
        // Compared as unsigned, so bytes from 0x80 up sort after ASCII whether or not char is
        // signed. Only A to Z are folded.
        const auto a = static_cast<unsigned char>(AsciiLower(first[i]));
        const auto b = static_cast<unsigned char>(AsciiLower(second[i]));
        if (a != b) {
            return a < b ? -1 : 1;
        }
    }
    // With an equal common part the shorter text comes first: "ab" before "ABC".
    return Sign(static_cast<std::int64_t>(first.size()), static_cast<std::int64_t>(second.size()));
}

std::int64_t LeadingValue(std::string_view text) {
    // A text without a leading number therefore ties with "0".
    return LeadingDecimal(text).value_or(0);
}

// The digits of a text up to its first blank, without leading zeros: the number they form,
// compared digit by digit so that any length works without overflow.
class SignificantDigits {
  public:
    explicit SignificantDigits(std::string_view text) : text_(text) {
        // A text that begins with a blank is left empty and counts no digits.
        const std::size_t blank = text_.find_first_of(" \t");
        if (blank != std::string_view::npos) {
            text_ = text_.substr(0, blank);
        }
        // Peek passes over other characters on its way, so "0,050" loses its first two zeros and
        // counts as 50. A plain "0" ends up with no digits at all.
        while (Peek() == '0') {
            Advance();
        }
        for (std::size_t i = position_; i < text_.size(); ++i) {
            count_ += (text_[i] >= '0' && text_[i] <= '9') ? 1 : 0;
        }
    }
    std::size_t Count() const { return count_; }
    // The next digit, or 0 after the last one.
    char Next() {
        const char digit = Peek();
        Advance();
        return digit;
    }

  private:
    char Peek() {
        // Moves position_ to the next digit, so separators are skipped: "1,024" reads as 1024. The
        // '\0' at the end cannot be mistaken for the digit '0'.
        while (position_ < text_.size() && !(text_[position_] >= '0' && text_[position_] <= '9')) {
            ++position_;
        }
        return position_ < text_.size() ? text_[position_] : '\0';
    }
    void Advance() {
        if (position_ < text_.size()) {
            ++position_;
        }
    }

    std::string_view text_;
    std::size_t position_ = 0;
    std::size_t count_ = 0;
};

int CompareDigitsToBlank(std::string_view first, std::string_view second) {
    SignificantDigits a(first);
    SignificantDigits b(second);
    // Without leading zeros the longer number is the larger one: "999" has 3 digits and "1,000"
    // has 4, so it comes first. Only equal counts need the digits themselves.
    if (a.Count() != b.Count()) {
        return a.Count() < b.Count() ? -1 : 1;
    }
    for (std::size_t i = 0; i < a.Count(); ++i) {
        const char x = a.Next();
        const char y = b.Next();
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    return 0;
}

// The number that starts at a position and ends before the next separator position.
std::int64_t DateField(std::string_view text, std::size_t from, std::size_t to) {
    // The check on the start is needed because substr throws for a position past the end. A length
    // reaching beyond the text is simply cut.
    return from < text.size() ? LeadingValue(text.substr(from, to - from)) : 0;
}

int CompareDates(std::string_view first, std::string_view second) {
    constexpr std::size_t kEnd = std::string_view::npos;
    // Fields sit at fixed positions, day at 0, month at 3 and year from 6, and the most
    // significant is compared first: "31.12.2023" precedes "01.01.2024" by year alone. The
    // separators are not examined.
    if (const int year = Sign(DateField(first, 6, kEnd), DateField(second, 6, kEnd)); year != 0) {
        return year;
    }
    if (const int month = Sign(DateField(first, 3, 5), DateField(second, 3, 5)); month != 0) {
        return month;
    }
    return Sign(DateField(first, 0, 2), DateField(second, 0, 2));
}

int CompareAddresses(std::string_view first, std::string_view second) {
    constexpr AddressNumber kBroadcast = 0xFFFFFFFFU;
    const AddressNumber a = AddressToNumber(first);
    const AddressNumber b = AddressToNumber(second);
    if (a == 0 || b == 0 || a == kBroadcast || b == kBroadcast) {
        return 0;
    }
    return a < b ? -1 : (a > b ? 1 : 0);
}

}  // namespace

std::optional<std::int64_t> LeadingDecimal(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && IsSpaceChar(text[i])) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    // At least one digit must follow the optional sign, so "-" or "abc" gives no value, which
    // callers can tell from a real 0. Text after the digits is ignored: " -12 KB" gives -12.
    if (i >= text.size() || text[i] < '0' || text[i] > '9') {
        return std::nullopt;
    }
    constexpr std::int64_t kLimit = std::numeric_limits<std::int64_t>::max();
    std::int64_t value = 0;  // kept negative-free; the sign is applied at the end
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        const int digit = text[i] - '0';
        // The test is made before multiplying, so the product never overflows. A number too large
        // sticks at the limit however many digits follow, and its negation still fits.
        value = value > (kLimit - digit) / 10 ? kLimit : value * 10 + digit;
    }
    return negative ? -value : value;
}

int CompareTexts(int sortType, std::string_view first, std::string_view second) {
    // Only the views are shortened; shorter texts stay whole.
    first = first.substr(0, kMaxComparedLength);
    second = second.substr(0, kMaxComparedLength);
    switch (sortType) {
        case kSortText:
            return CompareIgnoringCase(first, second);
        case kSortLeadingInteger:
            return Sign(LeadingValue(first), LeadingValue(second));
        case kSortDigitsToBlank:
            return CompareDigitsToBlank(first, second);
        case kSortDate:
            return CompareDates(first, second);
        case kSortIpAddress:
            return CompareAddresses(first, second);
        default:
            // An unknown sort type makes all texts equal.
            return 0;
    }
}

}  // namespace ordalis::ui
