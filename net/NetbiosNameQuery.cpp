/*
 * Builds the NetBIOS node status request and takes a host's workstation and group names out of the
 * reply. The parser walks the DNS-like header, any echoed questions and the first answer record,
 * then the fixed-size name table in that record's data. Lengths are checked before the table is
 * indexed directly, and CleanNetbiosName has the last word on each candidate name. Matching a
 * reply to its request is left to the caller, who gets the transaction id back for that.
 */
#include "net/NetbiosNameQuery.h"

#include "net/DnsWireReader.h"

namespace ordalis {
namespace {

constexpr std::uint16_t kTypeNbstat = 0x0021;
constexpr std::uint16_t kClassIn = 0x0001;
constexpr std::uint16_t kFlagResponse = 0x8000;
constexpr std::uint16_t kOpcodeMask = 0x7800;
constexpr std::uint16_t kRcodeMask = 0x000F;
// Name flags of a node status entry.
constexpr std::uint16_t kNameGroup = 0x8000;
constexpr std::uint16_t kNameReleasing = 0x1000;
constexpr std::uint16_t kNameConflict = 0x0800;
// 15 name characters, the suffix byte and two flag bytes: 18 bytes.
constexpr std::size_t kEntryLength = kNetbiosNameLength + 1 + 2;

void PutU16(std::vector<std::uint8_t>& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

}  // namespace

// The size is fixed: 12 header bytes, a length byte, 32 letters, a closing zero, and 4 bytes of
// type and class make 50.
std::vector<std::uint8_t> BuildNetbiosStatusRequest(std::uint16_t transactionId) {
    std::vector<std::uint8_t> out;
    out.reserve(50);
    PutU16(out, transactionId);
    PutU16(out, 0);  // a query, no broadcast, no recursion
    PutU16(out, 1);  // one question
    PutU16(out, 0);
    PutU16(out, 0);
    PutU16(out, 0);
    // "*" padded with zero bytes to 16, each byte as two letters 'A' + nibble.
    out.push_back(32);
    for (std::size_t i = 0; i < 16; ++i) {
        const std::uint8_t byte = i == 0 ? '*' : 0;
        // '*' is 0x2A, so its nibbles 2 and 10 become "CK"; each of the 15 zero bytes becomes
        // "AA".
        out.push_back(static_cast<std::uint8_t>('A' + (byte >> 4)));
        out.push_back(static_cast<std::uint8_t>('A' + (byte & 0x0F)));
    }
    out.push_back(0);
    PutU16(out, kTypeNbstat);
    PutU16(out, kClassIn);
    return out;
}

// Only the end is trimmed; leading and inner blanks stay part of the name. The length is tested
// after trimming, so a longer field passes if its excess is padding.
std::optional<std::string> CleanNetbiosName(std::string_view field) {
    while (!field.empty() && (field.back() == ' ' || field.back() == '\0')) {
        field.remove_suffix(1);
    }
    if (field.empty() || field.size() > kNetbiosNameLength) {
        return std::nullopt;
    }
    for (const char c : field) {
        // Bytes above 0x7F are refused whether char is signed or not: they are either negative and
        // below 0x20, or above 0x7E.
        if (c < 0x20 || c > 0x7E) {
            return std::nullopt;
        }
    }
    return std::string(field);
}

std::optional<NetbiosNames> ParseNetbiosStatusResponse(std::span<const std::uint8_t> packet,
                                                       std::uint16_t* transactionId) {
    DnsWireReader reader(packet);
    std::uint16_t id = 0, flags = 0, questions = 0, answers = 0, authority = 0, additional = 0;
    if (!reader.ReadU16(id) || !reader.ReadU16(flags) || !reader.ReadU16(questions) ||
        !reader.ReadU16(answers) || !reader.ReadU16(authority) || !reader.ReadU16(additional)) {
        return std::nullopt;
    }
    if ((flags & kFlagResponse) == 0 || (flags & kOpcodeMask) != 0 || (flags & kRcodeMask) != 0 ||
        answers == 0) {
        return std::nullopt;
    }
    // A response carries no question, but a peer that echoes one is still read correctly.
    for (std::uint16_t q = 0; q < questions; ++q) {
        if (!reader.ReadName(nullptr) || !reader.Skip(4)) {
            return std::nullopt;
        }
    }
    std::uint16_t type = 0, rrClass = 0, dataLength = 0;
    std::uint32_t ttl = 0;
    // Only the first answer record is read; further ones are ignored, whatever the header's count
    // says.
    if (!reader.ReadName(nullptr) || !reader.ReadU16(type) || !reader.ReadU16(rrClass) ||
        !reader.ReadU32(ttl) || !reader.ReadU16(dataLength)) {
        return std::nullopt;
    }
    std::span<const std::uint8_t> data;
    if (type != kTypeNbstat || rrClass != kClassIn || !reader.ReadBytes(dataLength, data) ||
        data.empty()) {
        return std::nullopt;
    }
    const std::size_t count = data[0];
    // Guards the raw pointer access in the loop: a count of 3 needs 1 + 3 * 18 = 55 bytes. More is
    // accepted, as a node status reply carries statistics after the names. A count of 0 passes and
    // gives empty names rather than nullopt.
    if (data.size() < 1 + count * kEntryLength) {
        return std::nullopt;
    }
    NetbiosNames names;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* entry = data.data() + 1 + i * kEntryLength;
        const std::uint8_t suffix = entry[kNetbiosNameLength];
        // The flags come high byte first: bytes 0x84 0x00 make 0x8400, which has the group bit set
        // and neither of the two rejected bits.
        const auto nameFlags = static_cast<std::uint16_t>(entry[kNetbiosNameLength + 1] << 8 |
                                                          entry[kNetbiosNameLength + 2]);
        if (suffix != 0x00 || (nameFlags & (kNameReleasing | kNameConflict)) != 0) {
            continue;
        }
        const bool isGroup = (nameFlags & kNameGroup) != 0;
        std::string& slot = isGroup ? names.group : names.workstation;
        if (!slot.empty()) {
            continue;
        }
        const std::optional<std::string> name = CleanNetbiosName(
            std::string_view(reinterpret_cast<const char*>(entry), kNetbiosNameLength));
        // A name that fails the check leaves its slot empty, so a later entry of the same kind can
        // still fill it.
        if (name) {
            slot = *name;
        }
    }
    // Reached only on success; after a nullopt the caller's variable is unchanged and must not be
    // taken for this packet's id.
    if (transactionId != nullptr) {
        *transactionId = id;
    }
    return names;
}

}  // namespace ordalis
