// Address and range texts: the dotted-quad reader, the "-h" argument check and the range rules
// that the command line applies after it, and the local network of an adapter's texts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/CommandLineArgs.h"
#include "fuzz/FuzzSupport.h"
#include "net/Address.h"

namespace {

using ordalis::AddressNumber;
using ordalis::fuzz::Check;

// A dotted quad as inet_pton reads it: four decimal parts of 0-255, no sign, no leading zero,
// nothing else.
std::optional<AddressNumber> ReferenceQuad(std::string_view text) {
    AddressNumber value = 0;
    int parts = 0;
    std::size_t at = 0;
    while (parts < 4) {
        if (parts > 0) {
            if (at >= text.size() || text[at] != '.') {
                return std::nullopt;
            }
            ++at;
        }
        const std::size_t start = at;
        unsigned part = 0;
        while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 3) {
            part = part * 10 + static_cast<unsigned>(text[at] - '0');
            ++at;
        }
        const std::size_t digits = at - start;
        if (digits == 0 || part > 255 || (digits > 1 && text[start] == '0')) {
            return std::nullopt;
        }
        value = (value << 8) | part;
        ++parts;
    }
    if (at != text.size()) {
        return std::nullopt;
    }
    return value;
}

void CheckQuad(std::string_view text) {
    const AddressNumber number = ordalis::AddressToNumber(text);
    const AddressNumber expected = ReferenceQuad(text).value_or(0);
    Check(number == expected, "AddressToNumber differs from a strict dotted-quad reading");
    if (number != 0) {
        const std::string canonical = ordalis::NumberToAddress(number);
        Check(canonical.size() <= 15, "NumberToAddress longer than a dotted quad");
        Check(ordalis::AddressToNumber(canonical) == number, "NumberToAddress does not read back");
        // A valid text is already canonical: inet_pton takes no other spelling.
        Check(canonical == text, "a valid dotted quad is not in its canonical spelling");
    }
}

// What the command line does with the text after "-h": the character check, then one address
// or two joined by the first hyphen, then the range rules.
void CheckHostArgument(std::string_view text) {
    const bool valid = ordalis::IsValidHostArgument(text);
    if (!valid) {
        return;
    }
    Check(!text.empty() && text.size() < 32, "a host argument of a refused length passed");
    int dots = 0;
    for (const char c : text) {
        Check((c >= '0' && c <= '9') || c == '.' || c == '-', "a host argument with a letter");
        dots += c == '.' ? 1 : 0;
    }
    Check(dots == 3 || dots == 6, "a host argument with the wrong number of dots passed");
    const std::size_t hyphen = text.find('-');
    if (hyphen == std::string_view::npos) {
        // Six dots without a hyphen pass the character check; the address reading refuses them.
        CheckQuad(text);
        return;
    }
    const AddressNumber start = ordalis::AddressToNumber(text.substr(0, hyphen));
    const AddressNumber end = ordalis::AddressToNumber(text.substr(hyphen + 1));
    CheckQuad(text.substr(0, hyphen));
    CheckQuad(text.substr(hyphen + 1));
    if (start == 0 || end == 0 || start == 0xFFFFFFFFU || end == 0xFFFFFFFFU) {
        return;
    }
    if (!ordalis::IsOrderedRange(start, end) || !ordalis::IsWithinOneFirstOctet(start, end)) {
        return;
    }
    // An accepted range: its count is its length and never above one first octet's worth.
    const std::uint64_t count = ordalis::RangeAddressCount(start, end);
    Check(count == std::uint64_t{end} - start + 1, "RangeAddressCount differs from the length");
    Check(count >= 1 && count <= (std::uint64_t{1} << 24), "RangeAddressCount out of bounds");
}

void CheckLocalNetwork(std::string_view address, std::string_view mask) {
    ordalis::LocalNetwork network;
    network.firstHost = 7;
    ordalis::ComputeLocalNetwork(network, address, mask);
    const AddressNumber a = ordalis::AddressToNumber(address);
    const AddressNumber m = ordalis::AddressToNumber(mask);
    const bool readable = ReferenceQuad(address).has_value() && ReferenceQuad(mask).has_value();
    if (!readable) {
        Check(network.firstHost == 7 && network.broadcastText == "255.255.255.255",
              "an unreadable adapter text changed the network");
        return;
    }
    Check(network.broadcast == ((a & m) | ~m), "wrong broadcast address");
    Check(network.broadcastText == ordalis::NumberToAddress(network.broadcast),
          "broadcast text differs from its number");
    Check(network.firstHost == (a & m) + 1 && network.lastHost == network.broadcast - 1,
          "wrong host bounds");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CheckQuad(text);
    CheckHostArgument(text);
    // The adapter's address and mask: split at the first blank.
    const std::size_t blank = text.find(' ');
    if (blank != std::string_view::npos) {
        CheckLocalNetwork(text.substr(0, blank), text.substr(blank + 1));
    }
    return 0;
}
