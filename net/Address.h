#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/AddressNumber.h"

namespace ordalis {

// The address number of a valid dotted quad, or 0 (which callers treat as invalid).
AddressNumber AddressToNumber(std::string_view text);

// "%d.%d.%d.%d" of the four octets.
std::string NumberToAddress(AddressNumber number);

// Scan-type codes, as stored in the settings and in the ScanReport table.
enum ScanType : std::int32_t {
    kScanTypeSingleHost = 1,
    kScanTypeRange = 2,
    kScanTypeListFile = 3,
};

// "Single Host", "Network" or "File IP List".
const char* ScanTypeConsoleWording(std::int32_t scanType);

// Range rules: start not above end, and both in one first octet.
bool IsOrderedRange(AddressNumber start, AddressNumber end);
bool IsWithinOneFirstOctet(AddressNumber start, AddressNumber end);

// Number of addresses of a range, counted by the low 24 bits of its ends.
std::uint64_t RangeAddressCount(AddressNumber start, AddressNumber end);

struct LocalNetwork {
    AddressNumber firstHost = 0;
    AddressNumber lastHost = 0;
    AddressNumber broadcast = 0;
    std::string broadcastText;
};

// Fills the network of an adapter address and its mask; an unreadable text leaves the
// numbers as they were and sets the broadcast text to "255.255.255.255".
void ComputeLocalNetwork(LocalNetwork& network, std::string_view addressText,
                         std::string_view maskText);

}  // namespace ordalis
