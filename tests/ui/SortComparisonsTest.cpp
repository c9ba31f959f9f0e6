/*
 * Checks the text comparisons used for sorting, using tables whose rows each carry a reason that
 * is printed on failure. The main table is run in both directions for each sort type. Separate
 * tests cover the length limit on compared texts and the parser for leading decimal numbers.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "ui/widgets/SortComparisons.h"

namespace ordalis::ui {
namespace {

// Reduces a result to -1, 0 or 1, so the tests depend only on the sign and the comparison may
// return any magnitude.
int SignOf(int value) {
    return value < 0 ? -1 : (value > 0 ? 1 : 0);
}

// The type is a plain int so that the table can also hold a value that names no sort type.
struct ComparisonCase {
    int type;
    std::string_view first;
    std::string_view second;
    int expected;  // sign in ascending order
    const char* why;
};

// Date fields sit at fixed positions: day at 0, month at 3, year at 6. So "2024-12-25" reads as
// day 20, month 4 (from "4-") and year 2, equal to "20/04/0002". Digit texts compare by value
// beyond 64 bits: the 23 nines sort before the 24-digit number. For addresses, one invalid side is
// enough to make the pair equal.
constexpr ComparisonCase kComparisonCases[] = {
    {kSortText, "alpha", "Beta", -1, "text: letters compare without case"},
    {kSortText, "ABC", "abc", 0, "text: only case differs"},
    {kSortText, "abc", "abcd", -1, "text: a prefix sorts first"},
    {kSortText, "Zeta", "alpha", 1, "text: Z after a whatever the case"},
    {kSortText, "10", "9", -1, "text: digits compare as characters"},
    {kSortLeadingInteger, "10 ms", "9 ms", 1, "integer: 10 after 9"},
    {kSortLeadingInteger, " \t-5 hosts", "3", -1, "integer: leading white space and sign"},
    {kSortLeadingInteger, "+7", "7", 0, "integer: plus sign"},
    {kSortLeadingInteger, "abc", "0", 0, "integer: no number counts as 0"},
    {kSortLeadingInteger, "12abc", "12xyz", 0, "integer: text after the number is ignored"},
    {kSortLeadingInteger, "- 5", "0", 0, "integer: a sign must touch its digits"},
    {kSortDigitsToBlank, "1,234 ms", "999 ms", 1, "digits: 1,234 ms gives 1234"},
    {kSortDigitsToBlank, "1,234 ms", "1234", 0, "digits: separators are skipped"},
    {kSortDigitsToBlank, "12 34", "12", 0, "digits: stop at the first blank"},
    {kSortDigitsToBlank, "12\t34", "12", 0, "digits: a tab is a blank"},
    {kSortDigitsToBlank, "a1b2", "12", 0, "digits: other characters are skipped"},
    {kSortDigitsToBlank, "007", "7", 0, "digits: leading zeros"},
    {kSortDigitsToBlank, "", "0", 0, "digits: none is 0"},
    {kSortDigitsToBlank, "-5", "3", 1, "digits: a sign is skipped too"},
    {kSortDigitsToBlank, "99999999999999999999999", "100000000000000000000000", -1,
     "digits: numbers past 64 bits"},
    {kSortDate, "25/12/2024", "01/01/2025", -1, "date: the year first"},
    {kSortDate, "25/11/2024", "01/12/2024", -1, "date: then the month"},
    {kSortDate, "24/12/2024", "25/12/2024", -1, "date: then the day"},
    {kSortDate, "25.12.2024", "25-12-2024", 0, "date: any separator"},
    {kSortDate, "25/12/2024 10:00", "25/12/2024", 0, "date: the year ends at its last digit"},
    {kSortDate, "2024-12-25", "20/04/0002", 0, "date: fields are read at fixed positions"},
    {kSortDate, "", "01/01/0001", -1, "date: a short text has zero fields"},
    {kSortIpAddress, "10.0.0.9", "10.0.0.10", -1, "address: numeric, not text"},
    {kSortIpAddress, "9.255.255.255", "200.0.0.1", -1, "address: first octet most significant"},
    {kSortIpAddress, "192.168.1.1", "192.168.1.1", 0, "address: same address"},
    {kSortIpAddress, "192.168.2.1", "192.168.1.200", 1, "address: third octet"},
    {kSortIpAddress, "not an address", "10.0.0.1", 0, "address: invalid compares equal"},
    {kSortIpAddress, "10.0.0.256", "10.0.0.1", 0, "address: octet out of range"},
    {kSortIpAddress, "255.255.255.255", "10.0.0.1", 0, "address: all ones compares equal"},
    {kSortIpAddress, "0.0.0.0", "10.0.0.1", 0, "address: zero is invalid"},
    {kSortNone, "b", "a", 0, "none: nothing compares"},
    {7, "b", "a", 0, "unknown type: nothing compares"},
};

TEST(SortComparisons, TableOfCases) {
    for (const ComparisonCase& c : kComparisonCases) {
        EXPECT_EQ(SignOf(CompareTexts(c.type, c.first, c.second)), c.expected) << c.why;
        // Swapping the texts must flip the sign, and equal pairs must stay equal. A comparison
        // that breaks this would make the sorted order depend on the order of its input.
        EXPECT_EQ(SignOf(CompareTexts(c.type, c.second, c.first)), -c.expected)
            << c.why << " (swapped)";
    }
}

TEST(SortComparisons, OnlyTheFirst4999CharactersCount) {
    // With 4998 equal characters in front, the next one is character 4999, the last that counts,
    // and the one after it is character 5000.
    const std::string common(4998, 'a');
    struct {
        std::string first;
        std::string second;
        int expected;
        const char* why;
    } const cases[] = {
        {common + "ab", common + "ac", 0, "difference at character 5000 is cut off"},
        {common + "b", common + "c", -1, "difference at character 4999 counts"},
        {common + "b" + "zzz", common + "b", 0, "longer text equal up to the cut"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SignOf(CompareTexts(kSortText, c.first, c.second)), c.expected) << c.why;
    }
}

// An empty result means that no digits were found, which keeps "abc" apart from a real zero such
// as "+0". Comparing by leading integer treats both as 0.
TEST(SortComparisons, LeadingDecimal) {
    // Twenty nines exceed the 19-digit maximum of 64 bits. The lower limit is the negated maximum,
    // one above the smallest 64-bit value, so both directions saturate at the same magnitude.
    constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
    struct {
        std::string_view text;
        std::optional<std::int64_t> expected;
        const char* why;
    } const cases[] = {
        {"255", 255, "plain number"},
        {" \t\n-42abc", -42, "white space, sign and trailing text"},
        {"+0", 0, "plus zero"},
        {"abc", std::nullopt, "no digits"},
        {"-", std::nullopt, "sign alone"},
        {"", std::nullopt, "empty"},
        {"99999999999999999999", kMax, "saturates"},
        {"-99999999999999999999", -kMax, "saturates below zero"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(LeadingDecimal(c.text), c.expected) << c.why;
    }
}

}  // namespace
}  // namespace ordalis::ui
