#pragma once

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "base/AddressNumber.h"

namespace ordalis {

// Where a host's name came from.
enum class LocalNameSource { kNone, kNetbios, kMdns };

struct HostNames {
    AddressNumber address = 0;
    // The first valid answer's name: a NetBIOS workstation name ("DESK7") or an mDNS PTR
    // target with its domain ("printer.local"); empty when no answer came in time.
    std::string name;
    // The NetBIOS group name (workgroup or domain) when a NetBIOS answer came in time.
    std::string workgroup;
    LocalNameSource source = LocalNameSource::kNone;
};

// Responders on the link answer within milliseconds, an mDNS responder's random delay adds up
// to 120 ms: the resend after half the wait and the half after it each leave a wide margin
// for that, and a host that drops the questions holds a lookup up no longer than this.
inline constexpr std::chrono::milliseconds kLocalNameWait{600};

// Asks every address at once for its local name and collects answers until each has a name
// or refused both questions (an ICMP "destination unreachable" from its ports 137 and 5353:
// nothing there can answer), the wait ends or the stop flag reads 1. Per address: a NetBIOS node
// status request to UDP port 137, an mDNS legacy unicast PTR query to its port 5353 (answered by
// unicast to our ephemeral port), and a PTR question in a multicast query with id 0 sent from port
// 5353 to 224.0.0.251 (for devices that answer only multicast; their answers arrive on the group).
// Addresses still without a name are asked once more after half the wait. The first valid
// answer names a host; a NetBIOS answer also gives the workgroup, even after an mDNS name.
// NetBIOS answers count only from the address asked, with its transaction id; mDNS answers
// are matched by the record's name, whoever sent them. One result per input address, in
// input order (duplicates answered alike). Multicast goes out of, and is received on, the
// interface with interfaceAddress (0: the system's choice by its routes).
std::vector<HostNames> LookUpLocalNames(const std::vector<AddressNumber>& addresses,
                                        std::chrono::milliseconds wait = kLocalNameWait,
                                        const std::atomic<int>* stopFlag = nullptr,
                                        AddressNumber interfaceAddress = 0);

// The same for one address, for a rescan.
HostNames LookUpLocalName(AddressNumber address, std::chrono::milliseconds wait = kLocalNameWait,
                          const std::atomic<int>* stopFlag = nullptr,
                          AddressNumber interfaceAddress = 0);

}  // namespace ordalis
