/*
 * Asks hosts for their names over multicast DNS and reads the answers, working on byte buffers
 * only; sending and receiving are left to the caller. ReverseLookupName ties the two directions
 * together: the query builder encodes its text as the question, and FindMdnsReverseName compares
 * the same text with the record owners that ParseMdnsPointers returns. Packets are read strictly
 * front to back, because each record's start is known only once the one before it has been read.
 */
#include "net/MdnsReverseQuery.h"

#include "base/Text.h"
#include "net/DnsWireReader.h"

namespace ordalis {
namespace {

constexpr std::uint16_t kTypePtr = 12;
constexpr std::uint16_t kClassIn = 1;
constexpr std::uint16_t kClassMask = 0x7FFF;  // without the cache-flush / unicast-response bit
constexpr std::uint16_t kUnicastResponse = 0x8000;
constexpr std::uint16_t kFlagResponse = 0x8000;
constexpr std::uint16_t kOpcodeMask = 0x7800;
constexpr std::uint16_t kRcodeMask = 0x000F;

// DNS numbers travel high byte first, whatever the byte order of this machine.
void PutU16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

}  // namespace

std::string ReverseLookupName(AddressNumber address) {
    std::string name;
    for (int shift = 0; shift < 32; shift += 8) {
        name += std::to_string((address >> shift) & 0xFF);
        name += '.';
    }
    name += "in-addr.arpa";
    return name;
}

std::vector<std::uint8_t> BuildMdnsReverseQuery(std::span<const AddressNumber> addresses,
                                                std::uint16_t queryId, bool unicastResponse) {
    std::vector<std::uint8_t> out;
    PutU16(out, queryId);
    PutU16(out, 0);
    // The question count must match the questions written below, since a reader relies on it to
    // find where they end.
    PutU16(out, static_cast<std::uint16_t>(addresses.size()));
    PutU16(out, 0);
    PutU16(out, 0);
    PutU16(out, 0);
    for (const AddressNumber address : addresses) {
        const std::string name = ReverseLookupName(address);
        std::size_t start = 0;
        // Writes each dot-separated label behind its length byte, so "4.3.2.1.in-addr.arpa" takes
        // 21 bytes and the closing zero makes 22. The longest label here has 7 characters, well
        // under the DNS limit of 63. After the last label, start lies past the end of the name and
        // the loop stops.
        while (start < name.size()) {
            std::size_t end = name.find('.', start);
            if (end == std::string::npos) {
                end = name.size();
            }
            out.push_back(static_cast<std::uint8_t>(end - start));
            out.insert(out.end(), name.begin() + static_cast<std::ptrdiff_t>(start),
                       name.begin() + static_cast<std::ptrdiff_t>(end));
            start = end + 1;
        }
        out.push_back(0);
        PutU16(out, kTypePtr);
        PutU16(out,
               static_cast<std::uint16_t>(kClassIn | (unicastResponse ? kUnicastResponse : 0)));
    }
    return out;
}

// One malformed answer discards the pointers already collected, so a caller gets the whole answer
// section or nothing. The authority and additional sections are not read, and faults there do not
// matter. A well-formed response without PTR records gives an empty list, not nullopt.
std::optional<std::vector<MdnsPointer>> ParseMdnsPointers(std::span<const std::uint8_t> packet) {
    DnsWireReader reader(packet);
    std::uint16_t id = 0, flags = 0, questions = 0, answers = 0, authority = 0, additional = 0;
    if (!reader.ReadU16(id) || !reader.ReadU16(flags) || !reader.ReadU16(questions) ||
        !reader.ReadU16(answers) || !reader.ReadU16(authority) || !reader.ReadU16(additional)) {
        return std::nullopt;
    }
    if ((flags & kFlagResponse) == 0 || (flags & kOpcodeMask) != 0 || (flags & kRcodeMask) != 0) {
        return std::nullopt;
    }
    // Legacy unicast answers repeat the question.
    for (std::uint16_t q = 0; q < questions; ++q) {
        // The 4 bytes after the name are the question's type and class.
        if (!reader.ReadName(nullptr) || !reader.Skip(4)) {
            return std::nullopt;
        }
    }
    std::vector<MdnsPointer> pointers;
    for (std::uint16_t a = 0; a < answers; ++a) {
        std::string owner;
        std::uint16_t type = 0, rrClass = 0, dataLength = 0;
        std::uint32_t ttl = 0;
        if (!reader.ReadName(&owner) || !reader.ReadU16(type) || !reader.ReadU16(rrClass) ||
            !reader.ReadU32(ttl) || !reader.ReadU16(dataLength) ||
            reader.Remaining() < dataLength) {
            return std::nullopt;
        }
        const std::size_t dataEnd = reader.Position() + dataLength;
        // The top class bit is masked off because mDNS responders set it as the cache-flush mark:
        // 0x8001 still counts as class 1. The skip below needs no check of its own, as the
        // record's length was compared with the remaining bytes above.
        if (type != kTypePtr || (rrClass & kClassMask) != kClassIn) {
            reader.Skip(dataLength);
            continue;
        }
        // The target may point anywhere earlier in the packet but must end inside the record.
        std::string target;
        if (!reader.ReadName(&target) || reader.Position() != dataEnd) {
            return std::nullopt;
        }
        if (!target.empty()) {
            // Lower-casing the owner lets FindMdnsReverseName use a plain comparison, since
            // ReverseLookupName gives lower case too. The target keeps its spelling.
            pointers.push_back({ToLower(owner), std::move(target)});
        }
    }
    return pointers;
}

std::optional<std::string> FindMdnsReverseName(std::span<const std::uint8_t> packet,
                                               AddressNumber address) {
    const auto pointers = ParseMdnsPointers(packet);
    if (!pointers) {
        return std::nullopt;
    }
    const std::string wanted = ReverseLookupName(address);
    for (const MdnsPointer& pointer : *pointers) {
        if (pointer.owner == wanted) {
            return pointer.target;
        }
    }
    return std::nullopt;
}

}  // namespace ordalis
