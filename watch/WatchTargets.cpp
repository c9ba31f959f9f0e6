/*
 * Works out which IPv4 ranges a watch scans, from a host argument or from the system's own
 * interfaces, and tests whether an address lies in them. For the interfaces, ReadInterfaceNetworks
 * supplies addresses and prefix lengths, and NetworkRanges turns them into ranges of hosts.
 * Interface addresses are converted to host byte order on reading, so that masking and stepping by
 * one work as plain arithmetic.
 */
#include "watch/WatchTargets.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>

#include "app/CommandLineArgs.h"
#include "base/Format.h"
#include "net/Address.h"

namespace ordalis::watch {

// The range is filled in before all checks are done, so its content counts only when the result is
// true.
bool ParseHostTarget(const std::string& text, WatchRange& range, std::string& error) {
    static constexpr AddressNumber kAllOnes = 0xFFFFFFFFU;
    if (!IsValidHostArgument(text)) {
        error = "Invalid IP address is specified.";
        return false;
    }
    const std::size_t hyphen = text.find('-');
    if (hyphen == std::string::npos) {
        range.start = range.end = AddressToNumber(text);
        range.singleHost = true;
        if (range.start == 0 || range.start == kAllOnes) {
            error = "Invalid IP address is specified.";
            return false;
        }
        return true;
    }
    range.singleHost = false;
    range.start = AddressToNumber(text.substr(0, hyphen));
    range.end = AddressToNumber(text.substr(hyphen + 1));
    // The first-octet check applies only to ordered ranges. A reversed one passes on to the next
    // check and gets the sentence about start and end instead.
    if (range.start == 0 || range.end == 0 || range.start == kAllOnes || range.end == kAllOnes ||
        (IsOrderedRange(range.start, range.end) &&
         !IsWithinOneFirstOctet(range.start, range.end))) {
        error = "Invalid IP address range is specified.";
        return false;
    }
    if (!IsOrderedRange(range.start, range.end)) {
        error = "'Start IP address' should not be greater than 'End IP address'.";
        return false;
    }
    return true;
}

std::vector<WatchRange> NetworkRanges(const std::vector<InterfaceNetwork>& networks,
                                      std::vector<std::string>& refusals) {
    std::vector<WatchRange> ranges;
    for (const InterfaceNetwork& network : networks) {
        if (network.prefixLength < kSmallestDefaultPrefix) {
            // Shifting a 32-bit value by 32 is undefined, so a prefix of 0 gets its mask directly.
            // The mask further down needs no such case, since only prefixes 16 to 30 reach it.
            const AddressNumber mask =
                network.prefixLength == 0 ? 0 : ~AddressNumber{0} << (32 - network.prefixLength);
            refusals.push_back(
                Format("the network %s/%d of %s is larger than a /16 and is not watched; give -h "
                       "RANGE or -f LISTFILE to watch a part of it",
                       NumberToAddress(network.address & mask).c_str(), network.prefixLength,
                       network.interfaceName.c_str()));
            continue;
        }
        if (network.prefixLength > 30) {
            continue;
        }
        const AddressNumber mask = ~AddressNumber{0} << (32 - network.prefixLength);
        const AddressNumber base = network.address & mask;
        const WatchRange range{base + 1, (base | ~mask) - 1, false};
        // Two interfaces on one network give the same range, which is kept once. Ranges that
        // merely overlap both stay.
        if (std::none_of(ranges.begin(), ranges.end(), [&](const WatchRange& known) {
                return known.start == range.start && known.end == range.end;
            })) {
            ranges.push_back(range);
        }
    }
    return ranges;
}

bool ReadInterfaceNetworks(std::vector<InterfaceNetwork>& networks, std::string& error) {
    networks.clear();
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) {
        error = std::string("the interfaces cannot be read: ") + std::strerror(errno);
        return false;
    }
    for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
        // getifaddrs may list an interface without an address, so the null checks must come before
        // the family is read.
        if (entry->ifa_addr == nullptr || entry->ifa_netmask == nullptr ||
            entry->ifa_addr->sa_family != AF_INET || (entry->ifa_flags & IFF_UP) == 0 ||
            (entry->ifa_flags & IFF_LOOPBACK) != 0) {
            continue;
        }
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        const auto* mask = reinterpret_cast<const sockaddr_in*>(entry->ifa_netmask);
        InterfaceNetwork network;
        network.interfaceName = entry->ifa_name != nullptr ? entry->ifa_name : "";
        network.address = ntohl(address->sin_addr.s_addr);
        network.prefixLength = std::popcount(ntohl(mask->sin_addr.s_addr));
        networks.push_back(std::move(network));
    }
    // The entries belong to the list, so it is freed only after the names and numbers have been
    // copied out.
    freeifaddrs(list);
    return true;
}

// Both ends count as covered, and an empty list covers nothing.
bool RangesCover(const std::vector<WatchRange>& ranges, AddressNumber address) {
    return std::any_of(ranges.begin(), ranges.end(), [&](const WatchRange& range) {
        return address >= range.start && address <= range.end;
    });
}

}  // namespace ordalis::watch
