#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "net/Address.h"

namespace ordalis {

// Inclusive address ranges, first to last.
using AddressIntervals = std::vector<std::pair<AddressNumber, AddressNumber>>;

// The sorted, distinct addresses of a list scan. Held as merged intervals, so a /8 block
// costs one entry rather than 16,777,216; the addresses are reached by index.
class IpList {
  public:
    IpList() = default;

    std::size_t size() const { return static_cast<std::size_t>(count_); }
    bool empty() const { return count_ == 0; }
    // The address at an index below size(), counted in ascending order.
    AddressNumber operator[](std::size_t index) const;
    bool Contains(AddressNumber address) const;
    void Clear();

    // Ascending, non-overlapping and non-adjacent.
    const AddressIntervals& Intervals() const { return intervals_; }

  private:
    friend class IpListBuilder;
    explicit IpList(AddressIntervals mergedIntervals);

    AddressIntervals intervals_;
    // Number of addresses before each interval.
    std::vector<std::uint64_t> startIndexes_;
    std::uint64_t count_ = 0;
};

// Collects addresses and ranges in any order, duplicates and overlaps allowed.
class IpListBuilder {
  public:
    void Add(AddressNumber address) { AddRange(address, address); }
    // Adds first to last inclusive; nothing when first is above last.
    void AddRange(AddressNumber first, AddressNumber last);
    bool empty() const { return pending_.empty(); }
    // The merged list; the builder is empty afterwards.
    IpList Build();

  private:
    void Merge();

    AddressIntervals pending_;
    std::size_t mergedSize_ = 0;
};

// Names that host-name lines of the list file gave for their addresses.
using IpListNames = std::map<AddressNumber, std::string>;

}  // namespace ordalis
