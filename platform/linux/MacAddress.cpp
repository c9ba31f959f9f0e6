/*
 * Writes bytes as upper-case hexadecimal pairs joined by colons: 0x0A, 0xFF becomes "0A:FF", and a
 * length of 0 gives an empty string.
 */
#include "platform/MacAddress.h"

namespace ordalis::platform {

std::string FormatMacAddress(const unsigned char* bytes, std::size_t length) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(length * 3);
    for (std::size_t i = 0; i < length; ++i) {
        if (i != 0) {
            text += ':';
        }
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

}  // namespace ordalis::platform
