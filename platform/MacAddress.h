#pragma once

#include <cstddef>
#include <string>

namespace ordalis::platform {

// The hardware address as two upper-case hexadecimal digits a byte, separated by ":"
// ("%.2X:" for every byte but the last, "%.2X" for the last); empty for no bytes.
std::string FormatMacAddress(const unsigned char* bytes, std::size_t length);

}  // namespace ordalis::platform
