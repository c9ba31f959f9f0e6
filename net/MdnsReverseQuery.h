#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/AddressNumber.h"

namespace ordalis {

// Multicast DNS: the port and the IPv4 group 224.0.0.251.
inline constexpr std::uint16_t kMdnsPort = 5353;
inline constexpr AddressNumber kMdnsGroup = 0xE00000FBu;

// "d.c.b.a.in-addr.arpa" of the address a.b.c.d, in lower case.
std::string ReverseLookupName(AddressNumber address);

// A query with one PTR question per address for its reverse lookup name. unicastResponse sets
// the top bit of each question's class (a "QU" question). An empty list gives a query without
// questions.
std::vector<std::uint8_t> BuildMdnsReverseQuery(std::span<const AddressNumber> addresses,
                                                std::uint16_t queryId, bool unicastResponse);

// One PTR record of an answer: whose reverse lookup name it is, and the name it points to.
struct MdnsPointer {
    std::string owner;   // the record's name in lower case, e.g. "4.3.2.1.in-addr.arpa"
    std::string target;  // e.g. "printer.local", without the final dot
};

// The PTR records of the answer section of a response, in packet order. Nothing at all when
// the packet is not a well-formed response: not a response, an error code, or any length or
// name fault (see DnsWireReader::ReadName) in the questions or answers. A PTR record whose
// target is the root name is passed over. The id is neither needed nor checked: answers are
// matched by record name.
std::optional<std::vector<MdnsPointer>> ParseMdnsPointers(std::span<const std::uint8_t> packet);

// The target of the first PTR record for the address's reverse lookup name (compared
// ignoring case) in a well-formed response; nothing otherwise.
std::optional<std::string> FindMdnsReverseName(std::span<const std::uint8_t> packet,
                                               AddressNumber address);

}  // namespace ordalis
