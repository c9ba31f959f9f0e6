/*
 * Turns raw bytes into base64 text and back by moving bits through a 24-bit group: three bytes
 * fill it in one direction, four sextets in the other. No state is kept between calls. Both
 * directions run a loop over whole groups and then treat the shorter tail on its own. The decoder
 * signals no error: it returns what it had decoded when it stopped.
 */
#include "mail/Base64.h"

#include <cstdint>

namespace ordalis {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int SextetOf(char c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    if (c == '+') {
        return 62;
    }
    if (c == '/') {
        return 63;
    }
    return -1;
}

}  // namespace

std::string Base64Encode(const unsigned char* bytes, std::size_t count) {
    std::string text;
    // Rounds up to whole groups of four characters: 4 bytes need (4 + 2) / 3 * 4 = 8.
    text.reserve((count + 2) / 3 * 4);
    std::size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        const std::uint32_t group = (static_cast<std::uint32_t>(bytes[i]) << 16) |
                                    (static_cast<std::uint32_t>(bytes[i + 1]) << 8) | bytes[i + 2];
        text += kAlphabet[(group >> 18) & 0x3f];
        text += kAlphabet[(group >> 12) & 0x3f];
        text += kAlphabet[(group >> 6) & 0x3f];
        text += kAlphabet[group & 0x3f];
    }
    const std::size_t rest = count - i;
    if (rest > 0) {
        // Missing bytes count as zero bits: the single byte 0x4D gives the sextets 19 and 16, so
        // "TQ==".
        std::uint32_t group = static_cast<std::uint32_t>(bytes[i]) << 16;
        if (rest == 2) {
            group |= static_cast<std::uint32_t>(bytes[i + 1]) << 8;
        }
        text += kAlphabet[(group >> 18) & 0x3f];
        text += kAlphabet[(group >> 12) & 0x3f];
        text += rest == 2 ? kAlphabet[(group >> 6) & 0x3f] : '=';
        text += '=';
    }
    return text;
}

std::string Base64Encode(std::string_view bytes) {
    return Base64Encode(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

std::string Base64Decode(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3 + 2);
    std::uint32_t group = 0;
    int filled = 0;
    for (const char c : text) {
        const int sextet = SextetOf(c);
        if (sextet < 0) {
            break;  // '=' or any character outside the alphabet ends the text
        }
        group = (group << 6) | static_cast<std::uint32_t>(sextet);
        if (++filled == 4) {
            bytes += static_cast<char>((group >> 16) & 0xff);
            bytes += static_cast<char>((group >> 8) & 0xff);
            bytes += static_cast<char>(group & 0xff);
            group = 0;
            filled = 0;
        }
    }
    // Leftover bits below a whole byte are dropped: "TQ" makes the group 19 * 64 + 16 = 1232, and
    // 1232 >> 4 is 77, the byte 0x4D.
    if (filled == 2) {
        bytes += static_cast<char>((group >> 4) & 0xff);
    } else if (filled == 3) {
        bytes += static_cast<char>((group >> 10) & 0xff);
        bytes += static_cast<char>((group >> 2) & 0xff);
    }
    return bytes;
}

}  // namespace ordalis
