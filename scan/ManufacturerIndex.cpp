/*
 * Finds the vendor of a MAC with one hash lookup per distinct key length instead of a pass over
 * the whole list. Build turns the text into vendors, folded keys and one map per length; Find
 * tries the lengths in ascending order and keeps the lowest line number. No lock guards the
 * tables, so Build and Clear must not overlap a Find.
 */
#include "scan/ManufacturerIndex.h"

#include <algorithm>
#include <iterator>
#include <limits>

#include "scan/ManufacturerLines.h"

namespace ordalis {

using manufacturers::FoldCase;
using manufacturers::ForEachVendorLine;

void ManufacturerIndex::Build(std::string_view text) {
    Clear();

    std::vector<std::string_view> keys;
    std::size_t keyBytes = 0;
    ForEachVendorLine(text, [&](std::string_view key, std::string_view vendor) {
        // A key longer than the longest digit string can never match.
        if (key.size() <= manufacturers::kMaxMacText) {
            keys.push_back(key);
            vendors_.push_back(vendor);
            keyBytes += key.size();
        }
        return true;
    });

    // Filled completely before any view into it is taken, so it never moves under the maps.
    foldedKeys_.reserve(keyBytes);
    for (std::string_view key : keys) {
        std::transform(key.begin(), key.end(), std::back_inserter(foldedKeys_), FoldCase);
    }

    std::size_t offset = 0;
    // The number counts the lines kept above, not those of the text, so it indexes vendors_
    // directly.
    for (std::size_t line = 0; line < keys.size(); ++line) {
        const std::size_t length = keys[line].size();
        auto level = std::lower_bound(
            lengths_.begin(), lengths_.end(), length,
            [](const KeyLength& entry, std::size_t value) { return entry.length < value; });
        if (level == lengths_.end() || level->length != length) {
            level = lengths_.insert(level, KeyLength{length, {}});
        }
        // emplace keeps the earlier line when the folded key is already there.
        level->firstLine.emplace(std::string_view(foldedKeys_.data() + offset, length), line);
        offset += length;
    }
}

void ManufacturerIndex::Clear() {
    lengths_.clear();
    foldedKeys_.clear();
    vendors_.clear();
}

std::optional<std::string_view> ManufacturerIndex::Find(std::string_view digits) const {
    std::size_t best = std::numeric_limits<std::size_t>::max();
    for (const KeyLength& level : lengths_) {
        // The lengths ascend, so the ones after this are too long as well.
        if (level.length > digits.size()) {
            break;
        }
        const auto found = level.firstLine.find(digits.substr(0, level.length));
        if (found != level.firstLine.end()) {
            best = std::min(best, found->second);
        }
    }
    if (best == std::numeric_limits<std::size_t>::max()) {
        return std::nullopt;
    }
    return vendors_[best];
}

}  // namespace ordalis
