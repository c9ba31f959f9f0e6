// Host-name answers from the LAN: DNS-format names, multicast DNS reverse-lookup responses and
// NetBIOS node status responses, as any host may send them. The first input byte picks the
// reader; the next four give the address asked about.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "net/DnsWireReader.h"
#include "net/MdnsReverseQuery.h"
#include "net/NetbiosNameQuery.h"

namespace {

using ordalis::fuzz::Check;

// Looks at ASCII capitals only; digits, dots and bytes above 0x7F pass.
bool IsLowerCase(std::string_view text) {
    for (const char c : text) {
        if (c >= 'A' && c <= 'Z') {
            return false;
        }
    }
    return true;
}

void CheckName(const std::string& name) {
    Check(ordalis::IsPrintableNameText(name), "a name with a control character or broken UTF-8");
    Check(name.size() <= ordalis::kDnsMaxNameLength, "a name above 255 bytes");
    std::size_t label = 0;
    for (const char c : name) {
        // Counts bytes since the last dot: "ab.cde" runs 1, 2, 0, 1, 2, 3. An empty name passes,
        // so callers that need text check for that themselves.
        label = c == '.' ? 0 : label + 1;
        Check(label <= ordalis::kDnsMaxLabelLength, "a label above 63 bytes");
    }
}

// Names read from every position: a name never ends past the packet, and a failed read
// leaves the position where it was.
void CheckNames(std::span<const std::uint8_t> packet) {
    // Each start gets a fresh reader and name, so nothing carries over from one read to the next.
    // The limit of 64 starts bounds the work on a large packet.
    for (std::size_t start = 0; start < packet.size() && start < 64; ++start) {
        ordalis::DnsWireReader reader(packet);
        Check(reader.Skip(start), "cannot skip inside the packet");
        std::string name;
        if (reader.ReadName(&name)) {
            // A successful read must consume at least one byte, as even the root name takes one.
            // Ending exactly at the packet's size is allowed.
            Check(reader.Position() > start && reader.Position() <= packet.size(),
                  "a name ends outside the packet");
            CheckName(name);
        } else {
            Check(reader.Position() == start, "a failed name read moved the position");
        }
    }
}

// Repeats the search over the parsed pointers and compares it with FindMdnsReverseName, so the two
// must agree on the match, on its absence and on packets that do not parse.
void CheckMdns(std::span<const std::uint8_t> packet, ordalis::AddressNumber address) {
    const auto pointers = ordalis::ParseMdnsPointers(packet);
    const auto found = ordalis::FindMdnsReverseName(packet, address);
    if (!pointers) {
        Check(!found, "a name found in a packet that does not parse");
        return;
    }
    const std::string wanted = ordalis::ReverseLookupName(address);
    std::optional<std::string> first;
    for (const ordalis::MdnsPointer& pointer : *pointers) {
        Check(IsLowerCase(pointer.owner), "an owner name not in lower case");
        Check(!pointer.target.empty(), "a pointer to the root name was kept");
        CheckName(pointer.owner);
        CheckName(pointer.target);
        // Later pointers with the same owner are ignored. The comparison is exact, which is why
        // the owners must already be in lower case.
        if (!first && pointer.owner == wanted) {
            first = pointer.target;
        }
    }
    Check(found == first, "FindMdnsReverseName differs from the first matching pointer");
}

void CheckNetbiosName(const std::optional<std::string>& name) {
    if (!name) {
        return;
    }
    // Comes before the call to back() below, which needs a name that is not empty.
    Check(!name->empty() && name->size() <= ordalis::kNetbiosNameLength, "a NetBIOS name's length");
    for (const char c : *name) {
        // Bytes above 0x7F fail whether char is signed or not: as negative values they miss the
        // lower bound, otherwise the upper one.
        Check(c >= 0x20 && c <= 0x7E, "a NetBIOS name outside printable ASCII");
    }
    Check(name->back() != ' ', "a NetBIOS name with its padding");
    // Cleaning must be idempotent: a second pass over its own result gives the same text, not
    // nothing.
    Check(ordalis::CleanNetbiosName(*name) == name, "a clean NetBIOS name changes when cleaned");
}

void CheckNetbios(std::span<const std::uint8_t> packet) {
    std::uint16_t id = 0;
    const auto names = ordalis::ParseNetbiosStatusResponse(packet, &id);
    if (names) {
        Check(packet.size() >= 12, "a response shorter than its header");
        // The id is big-endian: bytes 0x12 0x34 give 0x1234. The size check above makes both bytes
        // readable.
        Check(id == (std::uint32_t{packet[0]} << 8 | packet[1]), "the transaction id");
        // An empty string here means that the response gave no such name, so it becomes nullopt;
        // CheckNetbiosName would reject it as a name of length zero.
        CheckNetbiosName(names->workstation.empty()
                             ? std::nullopt
                             : std::optional<std::string>(names->workstation));
        CheckNetbiosName(names->group.empty() ? std::nullopt
                                              : std::optional<std::string>(names->group));
    }
    // The cleaner also gets raw bytes from the packet's start, whether or not the packet parsed.
    // At most 20 are taken, fewer from a shorter packet.
    const std::string_view field(reinterpret_cast<const char*>(packet.data()),
                                 std::min<std::size_t>(packet.size(), 20));
    CheckNetbiosName(ordalis::CleanNetbiosName(field));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // All three readers need the full five-byte prefix, though only CheckMdns uses the address. An
    // input of exactly five bytes gives an empty packet.
    if (size < 5) {
        return 0;
    }
    // The first of the four bytes is the highest: 10, 0, 0, 5 give 0x0A000005.
    const ordalis::AddressNumber address = std::uint32_t{data[1]} << 24 |
                                           std::uint32_t{data[2]} << 16 |
                                           std::uint32_t{data[3]} << 8 | data[4];
    const std::span<const std::uint8_t> packet(data + 5, size - 5);
    switch (data[0] % 3) {
        case 0:
            CheckNames(packet);
            break;
        case 1:
            CheckMdns(packet, address);
            break;
        default:
            CheckNetbios(packet);
            break;
    }
    return 0;
}
