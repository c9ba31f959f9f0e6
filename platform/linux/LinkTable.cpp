/*
 * Decides through which interface address an IPv4 target can be asked for by ARP. The constructor
 * keeps the usable addresses in the order given. Find goes through them twice: first all of them
 * for the machine's own address, then for a subnet that holds the target.
 */
#include "platform/linux/LinkTable.h"

namespace ordalis::platform::linux_detail {

namespace {

std::uint32_t MaskOf(int prefixLength) {
    if (prefixLength <= 0) {
        return 0;
    }
    if (prefixLength >= 32) {
        return 0xFFFFFFFFU;
    }
    // Shifting a 32-bit value by 32 is undefined, hence the early returns; /24 shifts by 8 and
    // gives 0xFFFFFF00.
    return 0xFFFFFFFFU << (32 - prefixLength);
}

}  // namespace

LinkTable::LinkTable(const std::vector<LinkAddress>& addresses) {
    for (const LinkAddress& link : addresses) {
        if (link.up && !link.loopback && !link.noArp && link.ethernet && link.index > 0) {
            links_.push_back(link);
        }
    }
}

ArpRoute LinkTable::Find(std::uint32_t target) const {
    for (const LinkAddress& link : links_) {
        if (link.address == target) {
            return {ArpRoute::Kind::kOwn, link};
        }
    }
    for (const LinkAddress& link : links_) {
        if (link.prefixLength >= 32 || link.prefixLength <= 0) {
            continue;
        }
        const std::uint32_t mask = MaskOf(link.prefixLength);
        if ((target & mask) != (link.address & mask)) {
            continue;
        }
        if (link.prefixLength <= 30) {
            const std::uint32_t network = link.address & mask;
            if (target == network || target == (network | ~mask)) {
                return {};
            }
        }
        return {ArpRoute::Kind::kLink, link};
    }
    return {};
}

}  // namespace ordalis::platform::linux_detail
