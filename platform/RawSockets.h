#pragma once

#include <string>
#include <string_view>

namespace ordalis::platform {

// True when this process may open link-layer sockets (root, or the CAP_NET_RAW capability):
// the scan then sends ARP requests of its own; otherwise it falls back to the kernel's
// neighbour table, which is slower.
bool RawSocketsAvailable();

// The notice a scan without raw sockets gives once at its start: what it falls back to and
// the command that grants the capability to the executable at the path.
std::string RawSocketFallbackText(std::string_view executablePath);

// RawSocketFallbackText for this executable when raw sockets are not available; empty when
// they are.
std::string RawSocketFallbackNotice();

}  // namespace ordalis::platform
