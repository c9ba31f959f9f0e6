#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ordalis {

// The NetBIOS name service port, where a node status request goes (and comes from).
inline constexpr std::uint16_t kNetbiosNamePort = 137;
// A NetBIOS name: 15 characters and a suffix byte.
inline constexpr std::size_t kNetbiosNameLength = 15;

// What a node status answer tells about a host; a field is empty when the answer had none
// that passed the checks.
struct NetbiosNames {
    std::string workstation;  // unique name with suffix 0x00
    std::string group;        // group name with suffix 0x00: the workgroup or domain
};

// A node status (NBSTAT) request for the wildcard name "*": 50 bytes.
std::vector<std::uint8_t> BuildNetbiosStatusRequest(std::uint16_t transactionId);

// Reads a node status response. Nothing when the packet is not one (not a response, an error
// code, no NBSTAT answer) or when any length in it runs past the packet; otherwise the names,
// with the transaction id through the pointer. Names that break the name rules, are in
// conflict or being released are passed over; the first valid one of each kind is taken.
std::optional<NetbiosNames> ParseNetbiosStatusResponse(std::span<const std::uint8_t> packet,
                                                       std::uint16_t* transactionId = nullptr);

// A name field of an answer without its padding blanks (and padding zero bytes at the end);
// nothing when what is left is empty, longer than 15 characters or has a character outside
// printable ASCII.
std::optional<std::string> CleanNetbiosName(std::string_view field);

}  // namespace ordalis
