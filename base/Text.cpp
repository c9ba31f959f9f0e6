/*
 * Text helpers for comparing without regard to case, trimming, escaping and cutting. Case and
 * white space are judged byte by byte, while escaping and cutting respect UTF-8 sequences.
 * VisibleControlCharacters walks the text once, has the helpers before it measure and classify
 * what is not ASCII, and copies or escapes each piece.
 */
#include "base/Text.h"

#include <algorithm>
#include <cctype>

namespace ordalis {

namespace {
char LowerChar(char c) {
    // tolower takes only unsigned char values and EOF; a plain char above 0x7F may be negative,
    // hence the inner cast.
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}
}  // namespace

bool IsSpaceChar(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    // Given both ends, equal returns false for texts of different lengths instead of reading past
    // the shorter one.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return LowerChar(x) == LowerChar(y); });
}

bool EndsWithIgnoringCase(std::string_view text, std::string_view ending) {
    // The size test must come first: for a longer ending the subtraction would wrap around and
    // substr would throw.
    return text.size() >= ending.size() &&
           EqualsIgnoringCase(text.substr(text.size() - ending.size()), ending);
}

std::string ToLower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), LowerChar);
    return lower;
}

std::string_view TrimSpaces(std::string_view text) {
    while (!text.empty() && IsSpaceChar(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsSpaceChar(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

void TrimSpacesInPlace(std::string& text) {
    if (text.size() > kTrimLimit) {
        return;
    }
    const std::string_view trimmed = TrimSpaces(text);
    // The view points into text, so the offset is taken before anything is erased. The tail goes
    // first, while the offsets still hold: for "  ab " start is 2, erase(4) leaves "  ab", and
    // then the two front bytes go.
    const auto start = static_cast<std::size_t>(trimmed.data() - text.data());
    text.erase(start + trimmed.size());
    text.erase(0, start);
}

namespace {

// The length of the valid UTF-8 sequence at the start of the text (RFC 3629 4: no overlong
// forms, no surrogates, nothing above U+10FFFF); 0 when it is not one.
std::size_t Utf8SequenceLength(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const auto continuation = [&](std::size_t i, unsigned char low, unsigned char high) {
        // The bounds test makes a sequence cut off by the end of the text count as invalid.
        return i < text.size() && byte(i) >= low && byte(i) <= high;
    };
    // Reads the first byte unchecked, so the text must not be empty.
    const unsigned char first = byte(0);
    if (first >= 0xC2 && first <= 0xDF) {
        return continuation(1, 0x80, 0xBF) ? 2 : 0;
    }
    if (first >= 0xE0 && first <= 0xEF) {
        // After E0 a second byte below A0 would be overlong; after ED one above 9F would be a
        // surrogate.
        const unsigned char low = first == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = first == 0xED ? 0x9F : 0xBF;
        return continuation(1, low, high) && continuation(2, 0x80, 0xBF) ? 3 : 0;
    }
    if (first >= 0xF0 && first <= 0xF4) {
        // After F0 a second byte below 90 would be overlong; after F4 one above 8F would pass
        // U+10FFFF.
        const unsigned char low = first == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = first == 0xF4 ? 0x8F : 0xBF;
        return continuation(1, low, high) && continuation(2, 0x80, 0xBF) &&
                       continuation(3, 0x80, 0xBF)
                   ? 4
                   : 0;
    }
    return 0;
}

void AppendEscape(std::string& out, const char* prefix, unsigned value, int digits) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += prefix;
    // Takes the highest digit first: 0x1B with two digits uses shifts 4 and 0 and gives "1b".
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4) {
        out += kHex[(value >> shift) & 0xF];
    }
}

// The code point of a three-byte sequence that shows nothing yet changes what is shown
// around it: the byte order mark, zero-width characters, direction marks and overrides, the
// line and paragraph separators. 0 for any other sequence.
char32_t InvisibleFormatCharacter(std::string_view sequence) {
    if (sequence.size() != 3) {
        return 0;
    }
    // Joins 4, 6 and 6 payload bits: E2 80 8B gives 0x2000 + 0 + 0x0B, which is U+200B.
    const char32_t c = ((static_cast<unsigned char>(sequence[0]) & 0x0FU) << 12) |
                       ((static_cast<unsigned char>(sequence[1]) & 0x3FU) << 6) |
                       (static_cast<unsigned char>(sequence[2]) & 0x3FU);
    const bool invisible = c == 0xFEFF || (c >= 0x200B && c <= 0x200F) ||
                           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x2069);
    return invisible ? c : 0;
}

}  // namespace

std::string VisibleControlCharacters(std::string_view text) {
    std::string visible;
    visible.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) {
            AppendEscape(visible, "\\x", byte, 2);
            ++i;
            continue;
        }
        if (byte < 0x80) {
            visible += text[i];
            ++i;
            continue;
        }
        const std::size_t length = Utf8SequenceLength(text.substr(i));
        // Only this one byte is escaped, so a valid character right after it is still recognised.
        if (length == 0) {
            AppendEscape(visible, "\\x", byte, 2);
            ++i;
            continue;
        }
        const auto second = static_cast<unsigned char>(text[i + 1]);
        if (byte == 0xC2 && second <= 0x9F) {
            // U+0080 to U+009F: terminals take some of them (U+009B, CSI) as controls.
            AppendEscape(visible, "\\u", second, 4);
        } else if (const char32_t invisible = InvisibleFormatCharacter(text.substr(i, length));
                   invisible != 0) {
            AppendEscape(visible, "\\u", invisible, 4);
        } else {
            visible.append(text.substr(i, length));
        }
        i += length;
    }
    return visible;
}

std::string CutWholeCharacters(const std::string& text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return text;
    }
    // text[end] is the first byte left out; if it continues a character, that character's start
    // must go too. For C3 A9 cut to 1 byte, text[1] is A9, so end drops to 0 and the result is
    // empty.
    std::size_t end = maxBytes;
    // Back off continuation bytes (10xxxxxx), at most three, so the cut falls before a whole
    // character.
    for (int back = 0;
         back < 3 && end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0U) == 0x80U; ++back) {
        --end;
    }
    return text.substr(0, end);
}

}  // namespace ordalis
