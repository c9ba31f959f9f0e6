#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ordalis {

// Standard base64 of RFC 4648 4: '=' fill to a multiple of four characters, no line breaks.
std::string Base64Encode(const unsigned char* bytes, std::size_t count);
std::string Base64Encode(std::string_view bytes);

// Decodes up to the first '=' or the first character outside the alphabet; a final group
// of two or three characters gives one or two bytes, a lone final character nothing.
std::string Base64Decode(std::string_view text);

}  // namespace ordalis
