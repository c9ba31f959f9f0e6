#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "base/OutputRoutes.h"
#include "net/Address.h"
#include "net/IpList.h"

namespace ordalis {

// Resolves a host name to its first IPv4 address; false when it has none.
using ForwardLookupFunction = std::function<bool(std::string_view, AddressNumber&)>;

// Reads a list file of addresses, CIDR blocks, ranges, host names, comments and blank lines
// into the sorted distinct addresses and the names the file gave. Returns the number of
// addresses (at least 1); 0 on failure, with the message (at most 999 bytes) in errorText
// and the list and names empty. errorText is empty on success. Host-name lookups are
// announced through the routes.
std::size_t ParseIpListFile(const std::string& listFilePath, OutputRoutes& routes, IpList& list,
                            IpListNames& names, std::string& errorText,
                            const ForwardLookupFunction& forwardLookup,
                            std::function<bool()> stopRequested = {});

// The same with the system's resolver.
std::size_t ParseIpListFile(const std::string& listFilePath, OutputRoutes& routes, IpList& list,
                            IpListNames& names, std::string& errorText);

}  // namespace ordalis
