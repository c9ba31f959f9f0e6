// The IP list file reader on whole files. Host names are answered by a stub, so no lookup
// leaves the process: a name resolves when its hash is even, to an address made from the hash.
#include <cstddef>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

#include "fuzz/FuzzSupport.h"
#include "net/IpList.h"
#include "net/IpListFile.h"

namespace {

using ordalis::AddressNumber;
using ordalis::fuzz::Check;

// Xors each byte in, then multiplies, wrapping modulo 2^32. The multiplier is odd, so the result
// is even exactly when the text has an odd number of odd bytes: "a" (0x61) gives an even hash and
// resolves in StubLookup, "b" (0x62) does not.
std::uint32_t Hash(std::string_view text) {
    std::uint32_t hash = 2166136261U;
    for (const char c : text) {
        // Without the cast, a byte above 0x7F would be sign-extended where char is signed and give
        // another hash.
        hash = (hash ^ static_cast<unsigned char>(c)) * 16777619U;
    }
    return hash;
}

// Depends on the name alone, so the entry point can call it again later and expect the same
// address for a stored name.
bool StubLookup(std::string_view name, AddressNumber& address) {
    Check(!name.empty() && name.size() < 100, "a lookup of a name the reader should refuse");
    const std::uint32_t hash = Hash(name);
    if (hash % 2 != 0) {
        return false;
    }
    // Setting bit 0 rules out 0, and clearing bit 7 rules out 255.255.255.255. Two names can still
    // share an address: hashes ending in 0x00 and 0x80 both end in 0x01.
    address = (hash | 1U) & 0xFFFFFF7FU;  // never 0
    return true;
}

void CheckList(const ordalis::IpList& list, std::size_t count) {
    Check(list.size() == count, "the count differs from the list's size");
    const auto& intervals = list.Intervals();
    std::uint64_t total = 0;
    for (std::size_t i = 0; i < intervals.size(); ++i) {
        Check(intervals[i].first <= intervals[i].second, "an interval runs backwards");
        if (i > 0) {
            // Widened to 64 bits so that an end of 0xFFFFFFFF plus one does not wrap to 0. After
            // 5-9, a start of 10 fails (10 < 10) because the two should have been merged; 11
            // passes.
            Check(std::uint64_t{intervals[i - 1].second} + 1 < intervals[i].first,
                  "intervals overlap, touch or are out of order");
        }
        total += std::uint64_t{intervals[i].second} - intervals[i].first + 1;
        Check(list.Contains(intervals[i].first) && list.Contains(intervals[i].second),
              "an interval's ends are not contained");
        // The gap checked above keeps the preceding address out of the list. Address 0 has no
        // predecessor, and subtracting would wrap to 0xFFFFFFFF.
        if (intervals[i].first > 0) {
            Check(!list.Contains(intervals[i].first - 1), "the address before an interval is in");
        }
    }
    Check(total == count, "the intervals hold another number of addresses");
    // Indexes reach the addresses in ascending order, interval by interval.
    std::uint64_t index = 0;
    // For intervals 5-7 and 10-10, index 0 must give 5, index 2 must give 7 and index 3 must give
    // 10. The total checked above keeps these indexes below the list's size.
    for (const auto& [first, last] : intervals) {
        Check(list[static_cast<std::size_t>(index)] == first, "the index of an interval's start");
        index += std::uint64_t{last} - first + 1;
        Check(list[static_cast<std::size_t>(index - 1)] == last, "the index of an interval's end");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = ordalis::fuzz::ScratchFolder() + "/list.txt";
    ordalis::fuzz::WriteWholeFile(path, data, size);

    ordalis::fuzz::QuietRoutes routes;
    ordalis::IpList list;
    ordalis::IpListNames names;
    // Stale contents put in beforehand: a failure must empty the names, and a success must empty
    // the error text.
    names[1] = "left over";
    std::string errorText = "left over";
    const std::size_t count =
        ordalis::ParseIpListFile(path, routes, list, names, errorText, StubLookup);

    Check(errorText.size() <= 999, "an error message above 999 bytes");
    if (count == 0) {
        Check(!errorText.empty(), "a failure without a message");
        Check(list.empty() && names.empty(), "a failure left addresses or names");
        return 0;
    }
    Check(errorText.empty(), "a success with a message");
    CheckList(list, count);
    for (const auto& [address, name] : names) {
        Check(list.Contains(address), "a named address is not in the list");
        Check(!name.empty() && name.size() < 100, "a stored name of a refused length");
        AddressNumber again = 0;
        // Holds even when two names resolve to one address, since whichever was kept still leads
        // to it.
        Check(StubLookup(name, again) && again == address, "a name stored for another address");
    }
    Check(routes.runningTexts >= static_cast<int>(names.size()), "a lookup was not announced");
    return 0;
}
