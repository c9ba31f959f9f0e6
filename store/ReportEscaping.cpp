#include "store/ReportEscaping.h"

#include <cstddef>

namespace ordalis {

namespace {

constexpr char kReplacementCharacter[] = "\xEF\xBF\xBD";  // U+FFFD in UTF-8

struct DecodedCharacter {
    char32_t codePoint = 0;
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
        return {};
    }
    std::size_t length = 1;
    for (std::size_t i = 0; i < continuationCount; ++i) {
        if (pos + length >= text.size()) {
            return {0, length, false};
        }
        const unsigned char next = byteAt(pos + length);
        if (next < low || next > high) {
            return {0, length, false};
        }
        low = 0x80;
        high = 0xBF;
        codePoint = (codePoint << 6) | (next & 0x3Fu);
        ++length;
    }
    return {codePoint, length, true};
}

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
            out += "&#39;";
            return true;
        default:
            return false;
    }
}

}  // namespace

std::string EscapeHtml(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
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
        if (!decoded.valid || (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE ||
            c == 0xFFFF) {
            out += kReplacementCharacter;
        } else if (c == '\r') {
            out += "&#13;";
        } else if (c >= 0x80 || !AppendMarkupReference(static_cast<char>(c), out)) {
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
                if (decoded.codePoint < 0x20) {
                    out += "\\u00";
                    out += kHexDigits[decoded.codePoint >> 4];
                    out += kHexDigits[decoded.codePoint & 0xFu];
                } else {
                    out += bytes;
                }
        }
    }
    return out;
}

std::string CsvField(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        return std::string(text);
    }
    return '"' + CsvQuotedInside(text) + '"';
}

std::string CsvQuotedInside(std::string_view text) {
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

}  // namespace ordalis
