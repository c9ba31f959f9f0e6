#pragma once

#include <optional>
#include <string>
#include <vector>

namespace ordalis::platform {

// One network adapter as the system lists it, IPv4 only.
struct AdapterRecord {
    bool softwareLoopback = false;
    std::string description;  // the interface name and, when known, its driver
    std::string address;      // first IPv4 address, dotted; "0.0.0.0" when it has none
    std::string mask;         // mask of that address
    std::string gateway;      // first default gateway through this adapter; "0.0.0.0" if none
};

// The adapters in the system's order; nothing when the list cannot be read.
std::optional<std::vector<AdapterRecord>> ReadAdapters();

// The host name as the sockets layer reports it; empty when it cannot be read.
std::string LocalHostName();

// The operating system's name (PRETTY_NAME of os-release) and kernel release; empty when
// unreadable.
struct SystemRelease {
    std::string name;
    std::string kernelRelease;
};
SystemRelease ReadSystemRelease();

}  // namespace ordalis::platform
