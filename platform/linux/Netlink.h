#pragma once

#include <linux/netlink.h>

#include <functional>

namespace ordalis::platform::linux_detail {

// Sends one dump request on a NETLINK_ROUTE socket and calls the visitor for every message
// of the answer; false when the socket or the exchange fails.
bool NetlinkDump(int messageType, unsigned char family,
                 const std::function<void(const nlmsghdr&)>& visit);

}  // namespace ordalis::platform::linux_detail
