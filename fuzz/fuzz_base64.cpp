// Base64: any bytes encode to the alphabet and decode back; any text decodes without harm,
// as far as its first character outside the alphabet.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "mail/Base64.h"

namespace {

using ordalis::fuzz::Check;

bool InAlphabet(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '/';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);

    const std::string encoded = ordalis::Base64Encode(data, size);
    Check(encoded == ordalis::Base64Encode(bytes), "the two encoders differ");
    Check(encoded.size() == (size + 2) / 3 * 4, "encoded length is not four per three bytes");
    const std::size_t fill = size % 3 == 0 ? 0 : 3 - size % 3;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        Check(i >= encoded.size() - fill ? encoded[i] == '=' : InAlphabet(encoded[i]),
              "a character outside the alphabet or misplaced fill");
    }
    Check(ordalis::Base64Decode(encoded) == bytes, "decode(encode(x)) != x");

    // The input as text: decoding reads its alphabet prefix only.
    std::size_t prefix = 0;
    while (prefix < bytes.size() && InAlphabet(bytes[prefix])) {
        ++prefix;
    }
    const std::string decoded = ordalis::Base64Decode(bytes);
    const std::size_t expected = prefix / 4 * 3 + (prefix % 4 == 2 ? 1 : prefix % 4 == 3 ? 2 : 0);
    Check(decoded.size() == expected, "decoded length differs from the alphabet prefix's");
    Check(decoded == ordalis::Base64Decode(bytes.substr(0, prefix)),
          "text after the alphabet prefix changed the result");
    // Whole groups are a one-to-one code.
    const std::string_view whole = bytes.substr(0, prefix / 4 * 4);
    Check(ordalis::Base64Encode(ordalis::Base64Decode(whole)) == whole,
          "encode(decode(t)) != t for whole groups");
    return 0;
}
