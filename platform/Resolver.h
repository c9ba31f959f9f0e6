#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>

namespace ordalis::platform {

// True with the first IPv4 address (host order) that the system's resolver gives for the
// name; the output is untouched on failure.
bool ForwardLookup(std::string_view name, std::uint32_t& address);

// True with the host name of the dotted-quad address; a numeric answer does not count. On
// failure the name is "Unknown"; when the stop flag reads 1 it is empty and no lookup is made.
bool ReverseLookup(std::string_view address, std::string& name, const std::atomic<int>* stopFlag);

}  // namespace ordalis::platform
