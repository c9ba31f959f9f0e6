#pragma once

#include <cstdint>

namespace ordalis::platform {

// Sends one ICMP echo to the address (host order) and waits up to the time-out for its reply.
// True when the reply came, and also when no ICMP socket can be opened at all (neither raw nor
// the unprivileged ping socket), so that the caller goes on as if the host had answered.
bool PingHost(std::uint32_t address, int timeoutMilliseconds);

}  // namespace ordalis::platform
