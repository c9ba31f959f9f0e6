#pragma once

#include <cstdint>
#include <vector>

#include "platform/linux/SystemCalls.h"

namespace ordalis::platform::linux_detail {

// Where an ARP request for a target goes.
struct ArpRoute {
    enum class Kind {
        kNone,  // not on a connected network, or its network or broadcast address
        kOwn,   // an address of this machine: its own MAC
        kLink,  // a neighbour on the link
    };
    Kind kind = Kind::kNone;
    LinkAddress link;
};

// The interface addresses that ARP can serve: up, not loopback, ARP enabled, Ethernet.
class LinkTable {
  public:
    LinkTable() = default;
    explicit LinkTable(const std::vector<LinkAddress>& addresses);

    // The first interface address whose connected subnet holds the target (host order). The
    // network and broadcast addresses of a subnet of up to /30 are never neighbours; in a /31
    // both addresses are (RFC 3021); a /32 has none.
    ArpRoute Find(std::uint32_t target) const;

    const std::vector<LinkAddress>& Links() const { return links_; }

  private:
    std::vector<LinkAddress> links_;
};

}  // namespace ordalis::platform::linux_detail
