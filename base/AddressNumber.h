#pragma once

#include <cstdint>

namespace ordalis {

// An IPv4 address in host order, first octet in the most significant byte.
using AddressNumber = std::uint32_t;

}  // namespace ordalis
