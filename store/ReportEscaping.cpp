/*
 * Turns report texts into forms that HTML, XML, JSON and CSV can carry. EscapeHtml goes byte by
 * byte, which works because the markup characters are ASCII and never occur inside a longer UTF-8
 * sequence. EscapeXml and EscapeJson step through the text with DecodeUtf8 instead, since they
 * must replace broken sequences. The two CSV functions share SpreadsheetSafe and DoubledQuotes,
 * applied in that order. No state is kept between calls.
 */
#include "store/ReportEscaping.h"

#include <cstddef>

#include "base/Text.h"

namespace ordalis {

namespace {

constexpr char kReplacementCharacter[] = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

struct DecodedCharacter {
    char32_t codePoint = 0;
    // At least 1 even for an invalid sequence, so the loops that add it to their position keep
    // advancing.
    std::size_t length = 1;
    bool valid = false;
};

// One UTF-8 sequence at pos. An invalid sequence covers its longest valid-looking prefix (at
// least one byte), so each broken sequence becomes one replacement character.
DecodedCharacter DecodeUtf8(std::string_view text, std::size_t pos) {
    const auto byteAt = [&text](std::size_t index) {
        return static_cast<unsigned char>(text[index]);
    };
    const unsigned char lead = byteAt(pos);
    if (lead < 0x80) {
        return {lead, 1, true};
    }
    std::size_t continuationCount = 0;
    char32_t codePoint = 0;
    // Bounds for the next continuation byte. Just the first one after the lead can be narrower;
    // the loop then widens them again. After E0, for example, a second byte of 9F is refused.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        continuationCount = 1;
        codePoint = lead & 0x1Fu;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        continuationCount = 2;
        codePoint = lead & 0x0Fu;
        low = lead == 0xE0 ? 0xA0 : low;    // no overlong forms
        high = lead == 0xED ? 0x9F : high;  // no surrogates
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        continuationCount = 3;
        codePoint = lead & 0x07u;
        low = lead == 0xF0 ? 0x90 : low;
        high = lead == 0xF4 ? 0x8F : high;  // nothing above U+10FFFF
    } else {
        // Stray continuation bytes, C0, C1 and F5 to FF cannot start a sequence; the defaults mark
        // one invalid byte.
        return {};
    }
    std::size_t length = 1;
    for (std::size_t i = 0; i < continuationCount; ++i) {
        if (pos + length >= text.size()) {
            return {0, length, false};
        }
        const unsigned char next = byteAt(pos + length);
        // The byte that does not fit is left out of the length and decoded anew: E2 followed by
        // "A" gives one replacement character and then the "A".
        if (next < low || next > high) {
            return {0, length, false};
        }
        low = 0x80;
        high = 0xBF;
        // Each continuation byte adds six bits: E2 82 AC goes from 2 to 82 to 20AC (hex), the euro
        // sign.
        codePoint = (codePoint << 6) | (next & 0x3Fu);
        ++length;
    }
    return {codePoint, length, true};
}

// False means that nothing was appended and the caller must add the character itself.
bool AppendMarkupReference(char c, std::string& out) {
    switch (c) {
        case '&':
            out += "&amp;";
            return true;
        case '<':
            out += "&lt;";
            return true;
        case '>':
            out += "&gt;";
            return true;
        case '"':
            out += "&quot;";
            return true;
        case '\'':
            // The numeric form is known to both HTML and XML; the name "apos" is not defined in
            // HTML 4.
            out += "&#39;";
            return true;
        default:
            return false;
    }
}

}  // namespace

std::string EscapeHtml(std::string_view text) {
    // Runs before the markup step, so any markup character in the visible escapes is replaced as
    // well.
    const std::string visible = VisibleControlCharacters(text);
    std::string out;
    out.reserve(visible.size());
    for (const char c : visible) {
        if (!AppendMarkupReference(c, out)) {
            out += c;
        }
    }
    return out;
}

std::string EscapeXml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const DecodedCharacter decoded = DecodeUtf8(text, pos);
        const std::string_view bytes = text.substr(pos, decoded.length);
        pos += decoded.length;
        const char32_t c = decoded.codePoint;
        if (!decoded.valid || c == 0xFFFE || c == 0xFFFF) {
            out += kReplacementCharacter;
            continue;
        }
        // Control characters show as escapes: XML 1.0 cannot carry most of them, and tab, CR
        // and LF go the same way, as in the other formats.
        if (const std::string visible = VisibleControlCharacters(bytes); visible != bytes) {
            out += visible;
        } else if (c >= 0x80 || !AppendMarkupReference(static_cast<char>(c), out)) {
            // The test for 0x80 comes before the cast to char: cut to one byte, U+0126 would
            // become 0x26 and pass for "&".
            out += bytes;
        }
    }
    return out;
}

std::string EscapeJson(std::string_view text) {
    static constexpr char kHexDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    for (std::size_t pos = 0; pos < text.size();) {
        const DecodedCharacter decoded = DecodeUtf8(text, pos);
        const std::string_view bytes = text.substr(pos, decoded.length);
        pos += decoded.length;
        if (!decoded.valid) {
            out += kReplacementCharacter;
            continue;
        }
        switch (decoded.codePoint) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                // DEL and the C1 controls too: JSON allows them raw, terminals act on them.
                if (decoded.codePoint < 0x20 ||
                    (decoded.codePoint >= 0x7F && decoded.codePoint <= 0x9F)) {
                    out += "\\u00";
                    out += kHexDigits[(decoded.codePoint >> 4) & 0xFu];
                    out += kHexDigits[decoded.codePoint & 0xFu];
                } else {
                    // Other characters keep their original bytes, so non-ASCII text stays raw
                    // UTF-8.
                    out += bytes;
                }
        }
    }
    return out;
}

namespace {

// The text as a spreadsheet may read it: control characters as visible escapes, and a leading
// quote before a first character that would make the cell a formula.
std::string SpreadsheetSafe(std::string_view text) {
    // Control characters are replaced first, so the test below sees the character that the cell
    // will really begin with.
    std::string safe = VisibleControlCharacters(text);
    if (!safe.empty() && (safe.front() == '=' || safe.front() == '+' || safe.front() == '-' ||
                          safe.front() == '@')) {
        // "=1+2" becomes "'=1+2"; a plain "-5" gets the quote too.
        safe.insert(safe.begin(), '\'');
    }
    return safe;
}

std::string DoubledQuotes(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        out += c;
        if (c == '"') {
            out += '"';
        }
    }
    return out;
}

}  // namespace

std::string CsvField(std::string_view text) {
    std::string safe = SpreadsheetSafe(text);
    // Line breaks need no test, as SpreadsheetSafe has already turned them into visible escapes.
    if (safe.find_first_of(",\"") == std::string::npos) {
        return safe;
    }
    // The text =a,"b" ends up as "'=a,""b""" with the added single quote inside the enclosing
    // quotes.
    return '"' + DoubledQuotes(safe) + '"';
}

// Adds no outer quotes; the caller writes them, as WriteCsvRows does for the manufacturer.
std::string CsvQuotedInside(std::string_view text) {
    return DoubledQuotes(SpreadsheetSafe(text));
}

}  // namespace ordalis
