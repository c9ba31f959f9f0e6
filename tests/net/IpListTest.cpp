/*
 * Checks that IpListBuilder turns single addresses and ranges, added in any order, into an IpList
 * of sorted, merged intervals that still behaves like a flat list of addresses. Random inputs are
 * compared with a std::set holding the same addresses, and fixed inputs cover whole blocks, the
 * full address space and reversed ranges. Build hands over what was collected and leaves the
 * builder empty, so one builder can make several lists.
 */
#include "net/IpList.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>

namespace ordalis {
namespace {

// Checks the list against the set of addresses it should hold: size, every index, membership
// near every edge, and intervals that are ascending, disjoint and not touching.
void ExpectSameAddresses(const IpList& list, const std::set<AddressNumber>& reference) {
    // Ends the check on a mismatch, so the loop below never uses an index beyond the list.
    ASSERT_EQ(list.size(), reference.size());
    EXPECT_EQ(list.empty(), reference.empty());
    std::size_t index = 0;
    for (const AddressNumber address : reference) {
        ASSERT_EQ(list[index], address) << "index " << index;
        ++index;
    }
    const AddressIntervals& intervals = list.Intervals();
    std::uint64_t covered = 0;
    for (std::size_t i = 0; i < intervals.size(); ++i) {
        const auto [first, last] = intervals[i];
        ASSERT_LE(first, last);
        if (i > 0) {
            // Intervals ending at 10 and starting at 11 should have been merged, so the next start
            // must be above 11. The sum is made in 64 bits because 0xFFFFFFFF + 1 would wrap to 0
            // in 32.
            ASSERT_GT(std::uint64_t{first}, std::uint64_t{intervals[i - 1].second} + 1)
                << "interval " << i << " overlaps or touches the one before";
        }
        covered += std::uint64_t{last} - first + 1;
        // At the ends of the address space first - 1 wraps to 0xFFFFFFFF and last + 1 wraps to 0.
        // Both are still valid addresses to ask about, and the set gives the right answer for
        // them.
        for (const AddressNumber edge : {first - 1, first, last, last + 1}) {
            EXPECT_EQ(list.Contains(edge), reference.count(edge) == 1) << "address " << edge;
        }
    }
    EXPECT_EQ(covered, reference.size());
}

TEST(IpList, MatchesASetOfTheSameAddressesAndRangesInAnyOrder) {
    // The fixed seed repeats the same inputs on each run, so a failure can be reproduced.
    std::mt19937 random(20240611U);
    // A narrow window makes duplicates, overlaps and touching ranges common; the window at
    // the ends of the address space checks arithmetic that could wrap.
    const AddressNumber windows[] = {0x0A000000U, 0U, 0xFFFFF000U};
    for (const AddressNumber base : windows) {
        for (int round = 0; round < 6; ++round) {
            SCOPED_TRACE(testing::Message() << "base " << base << " round " << round);
            std::uniform_int_distribution<AddressNumber> offset(0, 4095);
            // Round 0 adds nothing and tests the empty list. After that the longest range grows by
            // 20 addresses a round, from 21 in round 1 to 101 in round 5.
            std::uniform_int_distribution<AddressNumber> length(0, round * 20);
            std::uniform_int_distribution<int> entries(0, 12000);
            IpListBuilder builder;
            std::set<AddressNumber> reference;
            const int count = round == 0 ? 0 : entries(random);
            for (int i = 0; i < count; ++i) {
                const AddressNumber first = base + offset(random);
                AddressNumber last = first + length(random);
                // The first test catches a wrap past the top: 0xFFFFFFF0 plus 32 is 0x10, below
                // its start. The second catches a range that leaves the window. Both are cut at
                // the window's last address.
                if (last < first || last - base > 4095) {
                    last = base + 4095;
                }
                if (i % 3 == 0) {
                    builder.Add(first);
                    reference.insert(first);
                } else {
                    builder.AddRange(first, last);
                    // The end is tested after the insert, because with last at 0xFFFFFFFF a
                    // condition a <= last would always hold and the loop would never finish.
                    for (AddressNumber a = first;; ++a) {
                        reference.insert(a);
                        if (a == last) {
                            break;
                        }
                    }
                }
            }
            EXPECT_EQ(builder.empty(), count == 0);
            const IpList list = builder.Build();
            ExpectSameAddresses(list, reference);
            EXPECT_TRUE(builder.empty());
        }
    }
}

TEST(IpList, HoldsWholeBlocksAsSingleIntervals) {
    IpListBuilder builder;
    builder.AddRange(0x0A000000U, 0x0AFFFFFFU);
    builder.AddRange(0xFF000000U, 0xFFFFFFFFU);
    // 0x0B000000 directly follows the first block and extends it by one, while 0x0A123456 lies
    // inside it and adds nothing.
    builder.Add(0x0B000000U);
    builder.Add(0x0A123456U);
    const IpList list = builder.Build();
    EXPECT_EQ(list.size(), 2U * 16777216U + 1U);
    EXPECT_EQ(list.Intervals(),
              (AddressIntervals{{0x0A000000U, 0x0B000000U}, {0xFF000000U, 0xFFFFFFFFU}}));
    EXPECT_EQ(list[0], 0x0A000000U);
    EXPECT_EQ(list[16777215], 0x0AFFFFFFU);
    EXPECT_EQ(list[16777216], 0x0B000000U);
    // The first interval holds 16777217 addresses, indexes 0 to 16777216, so this index is the
    // first to fall into the second interval.
    EXPECT_EQ(list[16777217], 0xFF000000U);
    EXPECT_EQ(list[list.size() - 1], 0xFFFFFFFFU);
}

// The two halves touch at 0x7FFFFFFF and 0x80000000, and the upper one is added first. The size is
// 2^32, one more than 32 bits can hold, and each index equals its address.
TEST(IpList, CoversTheWholeAddressSpaceWithoutOverflow) {
    IpListBuilder builder;
    builder.AddRange(0x80000000U, 0xFFFFFFFFU);
    builder.AddRange(0U, 0x7FFFFFFFU);
    const IpList list = builder.Build();
    EXPECT_EQ(std::uint64_t{list.size()}, std::uint64_t{1} << 32);
    EXPECT_EQ(list[std::size_t{0xFFFFFFFFU}], 0xFFFFFFFFU);
    EXPECT_EQ(list[std::size_t{0x80000000U}], 0x80000000U);
}

TEST(IpList, IgnoresReversedRangesAndClearsToEmpty) {
    IpListBuilder builder;
    // A reversed range is dropped, not turned around, so the builder stays empty.
    builder.AddRange(20, 10);
    EXPECT_TRUE(builder.empty());
    builder.Add(7);
    IpList list = builder.Build();
    ASSERT_EQ(list.size(), 1U);
    list.Clear();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.size(), 0U);
    EXPECT_TRUE(list.Intervals().empty());
    EXPECT_FALSE(list.Contains(7));

    // The builder is used again after Build, and the 7 of the first list must not come back.
    builder.Add(9);
    EXPECT_EQ(builder.Build().Intervals(), (AddressIntervals{{9, 9}}));
}

}  // namespace
}  // namespace ordalis
