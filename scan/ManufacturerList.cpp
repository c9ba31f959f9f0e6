/*
 * Looks up the vendor of a MAC address in a KEY=VENDOR text, taken either from the linked-in list
 * or from a copy the object owns. Both loaders unload first, then set text_, build the index over
 * it and set loaded_ last. The two lookups reduce the MAC to its digits in the same way and differ
 * only in using the index or walking the lines.
 */
#include "scan/ManufacturerList.h"

#include <cstdint>

#include "scan/ManufacturerLines.h"

// Defined in ManufacturerListData.S.
extern "C" {
extern const char ordalis_manufacturer_list_start[];
extern const char ordalis_manufacturer_list_end[];
}

namespace ordalis {

using manufacturers::CopyVendor;
using manufacturers::ForEachVendorLine;
using manufacturers::KeyBegins;
using manufacturers::MacDigits;

std::string_view EmbeddedManufacturerText() {
    // The two symbols are separate arrays, and subtracting pointers into different arrays is
    // undefined, so the size is taken from integer addresses.
    const auto start = reinterpret_cast<std::uintptr_t>(ordalis_manufacturer_list_start);
    const auto end = reinterpret_cast<std::uintptr_t>(ordalis_manufacturer_list_end);
    return {ordalis_manufacturer_list_start, static_cast<std::size_t>(end - start)};
}

void ManufacturerList::Unload() {
    loaded_ = false;
    index_.Clear();
    text_ = {};
    ownedText_.clear();
}

bool ManufacturerList::LoadManufacturerList() {
    Unload();
    const std::string_view text = EmbeddedManufacturerText();
    if (text.empty()) {
        return false;
    }
    text_ = text;
    index_.Build(text_);
    loaded_ = true;
    return true;
}

void ManufacturerList::LoadFromText(std::string_view text) {
    Unload();
    ownedText_.assign(text.begin(), text.end());
    text_ = std::string_view(ownedText_.data(), ownedText_.size());
    index_.Build(text_);
    loaded_ = true;
}

bool ManufacturerList::LookupManufacturer(std::string_view mac, std::string& vendor) const {
    if (!loaded_) {
        return false;
    }
    const MacDigits digits(mac);
    // Cleared only after the loaded check, so an unloaded list leaves the caller's vendor as it
    // was.
    vendor.clear();
    const auto found = index_.Find(digits.View());
    if (!found) {
        return false;
    }
    CopyVendor(*found, vendor);
    return true;
}

bool ManufacturerList::LookupManufacturerLinear(std::string_view mac, std::string& vendor) const {
    if (!loaded_) {
        return false;
    }
    const MacDigits digits(mac);
    vendor.clear();
    bool found = false;
    ForEachVendorLine(text_, [&](std::string_view key, std::string_view lineVendor) {
        if (!KeyBegins(key, digits.View())) {
            // True goes on to the next line; false below ends the pass at the first match.
            return true;
        }
        CopyVendor(lineVendor, vendor);
        found = true;
        return false;
    });
    return found;
}

}  // namespace ordalis
