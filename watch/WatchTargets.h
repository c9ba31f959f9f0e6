#pragma once

#include <string>
#include <vector>

#include "base/AddressNumber.h"

namespace ordalis::watch {

// One range a cycle scans, inclusive.
struct WatchRange {
    AddressNumber start = 0;
    AddressNumber end = 0;
    bool singleHost = false;
};

// An IPv4 address of an interface that is up and not a loopback.
struct InterfaceNetwork {
    std::string interfaceName;
    AddressNumber address = 0;
    int prefixLength = 0;
};

// The largest network watched by default: a /16 (65536 addresses).
inline constexpr int kSmallestDefaultPrefix = 16;

// The -h text, with ordalis's rules: one address, or a range within one first octet, start not
// after end. False with ordalis's sentence in error.
bool ParseHostTarget(const std::string& text, WatchRange& range, std::string& error);

// The ranges of the networks (their hosts, without network and broadcast address), each once.
// A network larger than a /16 is left out with a sentence in refusals; a /31 or /32 has no
// neighbours and is left out silently.
std::vector<WatchRange> NetworkRanges(const std::vector<InterfaceNetwork>& networks,
                                      std::vector<std::string>& refusals);

// The IPv4 addresses of the system's up, non-loopback interfaces; false with the cause when
// the list cannot be read.
bool ReadInterfaceNetworks(std::vector<InterfaceNetwork>& networks, std::string& error);

// True when a range holds the address.
bool RangesCover(const std::vector<WatchRange>& ranges, AddressNumber address);

}  // namespace ordalis::watch
