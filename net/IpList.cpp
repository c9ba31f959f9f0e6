/*
 * Turns address ranges given in any order into sorted, disjoint intervals and answers index and
 * membership questions by binary search. The builder collects and merges; Build hands its
 * intervals to the list, whose constructor adds the running counts that operator[] searches. Both
 * searches rely on the merged order.
 */
#include "net/IpList.h"

#include <algorithm>
#include <cassert>
#include <iterator>

namespace ordalis {

IpList::IpList(AddressIntervals mergedIntervals) : intervals_(std::move(mergedIntervals)) {
    startIndexes_.reserve(intervals_.size());
    for (const auto& [first, last] : intervals_) {
        startIndexes_.push_back(count_);
        // Counted in 64 bits, since the full range from 0 to 0xFFFFFFFF holds 2^32 addresses.
        count_ += std::uint64_t{last} - first + 1;
    }
}

AddressNumber IpList::operator[](std::size_t index) const {
    assert(index < size());
    const auto next =
        std::upper_bound(startIndexes_.begin(), startIndexes_.end(), std::uint64_t{index});
    // With intervals 0-3 and 8-9 the start indexes are 0 and 4: index 5 falls in the second,
    // giving 8 + (5 - 4) = 9.
    const auto interval = static_cast<std::size_t>(next - startIndexes_.begin()) - 1;
    return static_cast<AddressNumber>(intervals_[interval].first +
                                      (std::uint64_t{index} - startIndexes_[interval]));
}

bool IpList::Contains(AddressNumber address) const {
    const auto next = std::upper_bound(
        intervals_.begin(), intervals_.end(), address,
        [](AddressNumber value, const auto& interval) { return value < interval.first; });
    // The only candidate is the last interval that starts at or below the address; begin() means
    // there is none.
    return next != intervals_.begin() && address <= std::prev(next)->second;
}

void IpList::Clear() {
    intervals_.clear();
    startIndexes_.clear();
    count_ = 0;
}

void IpListBuilder::AddRange(AddressNumber first, AddressNumber last) {
    if (first > last) {
        return;
    }
    pending_.emplace_back(first, last);
    // Merging whenever the entries have doubled keeps a file that repeats the same blocks
    // from growing without bound.
    if (pending_.size() >= 2 * mergedSize_ + 4096) {
        Merge();
    }
}

void IpListBuilder::Merge() {
    std::sort(pending_.begin(), pending_.end());
    std::size_t kept = 0;
    for (std::size_t i = 0; i < pending_.size(); ++i) {
        // The + 1 also joins neighbours, so 1-4 and 5-9 become 1-9; in 64 bits it cannot wrap
        // after 0xFFFFFFFF.
        if (kept > 0 &&
            std::uint64_t{pending_[i].first} <= std::uint64_t{pending_[kept - 1].second} + 1) {
            pending_[kept - 1].second = std::max(pending_[kept - 1].second, pending_[i].second);
        } else {
            pending_[kept++] = pending_[i];
        }
    }
    pending_.resize(kept);
    mergedSize_ = kept;
}

IpList IpListBuilder::Build() {
    Merge();
    pending_.shrink_to_fit();
    IpList list(std::move(pending_));
    pending_ = {};
    mergedSize_ = 0;
    return list;
}

}  // namespace ordalis
