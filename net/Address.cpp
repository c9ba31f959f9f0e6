/*
 * Converts IPv4 addresses between dotted text and numbers, and does the arithmetic of scan ranges
 * and local networks on them. The first octet sits in the highest byte, so comparing two numbers
 * orders the addresses. The functions keep no state of their own.
 */
#include "net/Address.h"

#include <cstdio>

#include "platform/AddressText.h"

namespace ordalis {

AddressNumber AddressToNumber(std::string_view text) {
    return platform::ParseIPv4(text).value_or(0);
}

std::string NumberToAddress(AddressNumber number) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", number >> 24, (number >> 16) & 255U,
                  (number >> 8) & 255U, number & 255U);
    return text;
}

const char* ScanTypeConsoleWording(std::int32_t scanType) {
    switch (scanType) {
        case kScanTypeSingleHost:
            return "Single Host";
        case kScanTypeRange:
            return "Network";
        case kScanTypeListFile:
            return "File IP List";
        default:
            return "";
    }
}

bool IsOrderedRange(AddressNumber start, AddressNumber end) {
    return start <= end;
}

bool IsWithinOneFirstOctet(AddressNumber start, AddressNumber end) {
    return (start >> 24) == (end >> 24);
}

std::uint64_t RangeAddressCount(AddressNumber start, AddressNumber end) {
    return std::uint64_t{end & 0xFFFFFFU} - std::uint64_t{start & 0xFFFFFFU} + 1;
}

void ComputeLocalNetwork(LocalNetwork& network, std::string_view addressText,
                         std::string_view maskText) {
    const auto address = platform::ParseIPv4(addressText);
    const auto mask = platform::ParseIPv4(maskText);
    if (!address || !mask) {
        network.broadcastText = "255.255.255.255";
        return;
    }
    network.firstHost = (*address & *mask) + 1;
    network.broadcast = (*address & *mask) | ~*mask;
    network.lastHost = network.broadcast - 1;
    network.broadcastText = platform::FormatIPv4(network.broadcast).value_or("255.255.255.255");
}

}  // namespace ordalis
