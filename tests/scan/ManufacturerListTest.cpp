/*
 * Checks how ManufacturerList turns MAC text into a vendor: the first line in list order whose key
 * begins the MAC's digits answers, and registration authority lines are passed over. The first
 * tests load small texts through LoadFromText and compare LookupManufacturer and
 * LookupManufacturerLinear with fixed answers or with each other. The later ones load the embedded
 * text through LoadManufacturerList, check its format and source records, and compare lookups with
 * a reference computed here by a different method. Each test builds its own list and must load it
 * before asking, since an unloaded list leaves the output string as it was. Random inputs come
 * from fixed seeds.
 */
#include "scan/ManufacturerList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/TempFolder.h"

namespace ordalis {
namespace {

// Both forms of the lookup must give every answer of the first-match rule.
struct Answer {
    bool found;
    // Holds what the lookup left in its output string, so a miss can be checked for its text as
    // well as its result.
    std::string vendor;
};

Answer Fast(const ManufacturerList& list, std::string_view mac) {
    // The lookup gets a string that already has content. The tests expect an empty vendor on a
    // miss, so a loaded list that returned false without clearing the output would show up as
    // "stale".
    Answer answer{false, "stale"};
    answer.found = list.LookupManufacturer(mac, answer.vendor);
    return answer;
}

Answer Linear(const ManufacturerList& list, std::string_view mac) {
    // Same starting text as in Fast, so the two forms can be compared on what they do to the
    // output after a miss too.
    Answer answer{false, "stale"};
    answer.found = list.LookupManufacturerLinear(mac, answer.vendor);
    return answer;
}

// A small list with a subdivided block, an owned block with longer lines under it and a line
// that ends in CR LF.
constexpr std::string_view kFixture =
    "001A2B=Owner Of The Large Block\n"
    "001A2B3=Medium Line Under An Owner\n"
    "001A2B3C4=Small Line Under An Owner\n"
    "0050C2=IEEE Registration Authority\n"
    "0050C21=Medium Block Vendor\n"
    "0050C23F1=Small Block Vendor\n"
    "0050C2A=ieee registration AUTHORITY\n"
    "0050C2A5F=Small Block In A Subdivided Medium Block\n"
    "ABCDEF=Vendor With CR LF\r\n"
    "FEDCBA=Vendor = With Equals\n";

TEST(ManufacturerList, ResolvesTheFixtureCasesWithBothForms) {
    struct Case {
        const char* mac;
        bool found;
        const char* vendor;
        const char* why;
    };
    const Case cases[] = {
        {"00:1A:2B:3C:4D:5E", true, "Owner Of The Large Block",
         "the 6-digit owner wins over the 7- and 9-digit lines below it"},
        {"00:1a:2b:3c:4d:5e", true, "Owner Of The Large Block", "lower-case MAC text"},
        {"00:50:C2:1F:00:01", true, "Medium Block Vendor", "medium block of a subdivided block"},
        {"00:50:c2:3f:10:00", true, "Small Block Vendor", "small block of a subdivided block"},
        {"00:50:C2:A5:F0:00", true, "Small Block In A Subdivided Medium Block",
         "the registration authority's 7-digit line is passed over too"},
        {"00:50:C2:A0:00:00", false, "", "uncovered part of a subdivided medium block"},
        {"00:50:C2:55:00:00", false, "", "uncovered part of a subdivided large block"},
        {"00:50:C2:3F:20:00", false, "", "next to a small block"},
        {"AB:CD:EF:00:00:01", true, "Vendor With CR LF", "the carriage return is dropped"},
        {"FE:DC:BA:00:00:01", true, "Vendor = With Equals", "the first = ends the key"},
        {"", false, "", "empty MAC text"},
        {"00:1A:2", false, "", "digit string shorter than every key"},
        {"001A2B", true, "Owner Of The Large Block", "digits without colons"},
        {"00:1A:2B", true, "Owner Of The Large Block", "digit string as long as the key"},
        {"00:50:C2:3", false, "", "shorter than the small key that would match"},
        {"11:22:33:44:55:66", false, "", "no line at all"},
        {"00-1A-2B-3C-4D-5E", false, "", "only colons are dropped"},
    };
    ManufacturerList list;
    list.LoadFromText(kFixture);
    // Stops here if the load failed, since otherwise each case below would fail with a misleading
    // "stale".
    ASSERT_TRUE(list.IsLoaded());
    for (const Case& c : cases) {
        for (const Answer& answer : {Fast(list, c.mac), Linear(list, c.mac)}) {
            EXPECT_EQ(answer.found, c.found) << c.mac << ": " << c.why;
            EXPECT_EQ(answer.vendor, c.vendor) << c.mac << ": " << c.why;
        }
    }
}

TEST(ManufacturerList, FollowsTheLineRulesOfUnusualTexts) {
    struct Case {
        std::string text;
        std::string mac;
        bool found;
        std::string vendor;
        const char* why;
    };
    // Longer than the 499 characters that are kept, so the cut is visible.
    const std::string longVendor(600, 'v');
    // One digit more than the 99 characters of MAC text that are used. The 120-character MAC is
    // cut to 99, so this key cannot begin it, while the 99-digit key in the next case still fits
    // exactly.
    const std::string longKey(100, 'A');
    // The last case expects an empty vendor, not "stale": loading an empty text still counts as
    // loading, and a miss then clears the output.
    const Case cases[] = {
        {"001A2B3=Seven Comes First\n001A2B=Six Comes Later\n", "00:1A:2B:3C:4D:5E", true,
         "Seven Comes First", "list order decides in an unsorted text"},
        {"001A2B=Six\n001a2b=Lower Duplicate\n", "00:1A:2B:00:00:00", true, "Six",
         "the first of two equal keys"},
        {"001a2b=Lower Key\n", "00:1A:2B:00:00:00", true, "Lower Key", "key case is ignored"},
        {"no equals sign here\n001A2B=After\n", "00:1A:2B:00:00:00", true, "After",
         "a line without = is passed over"},
        {"001A2B=Last Line Without Line Feed", "00:1A:2B:00:00:00", true,
         "Last Line Without Line Feed", "the text ends where its size says"},
        {"001A2B=Two Returns\r\r\n", "00:1A:2B:00:00:00", true, "Two Returns\r",
         "only one carriage return is dropped"},
        {"001A2B=\n", "00:1A:2B:00:00:00", true, "", "an empty vendor still matches"},
        {"=Empty Key\n", "", true, "Empty Key", "an empty key begins every digit string"},
        {"001A2B=IEEE Registration Authority \n", "00:1A:2B:00:00:00", true,
         "IEEE Registration Authority ", "only the exact owner text is passed over"},
        {"001A2B=IEEE REGISTRATION AUTHORITY\r\n", "00:1A:2B:00:00:00", false, "",
         "owner text ignoring case, after the carriage return is dropped"},
        {"001A2B=" + longVendor + "\n", "00:1A:2B:00:00:00", true, std::string(499, 'v'),
         "the vendor is cut to 499 characters"},
        {longKey + "=Too Long\n", std::string(120, 'a'), false, "",
         "only the first 99 characters of the MAC text count"},
        {std::string(99, 'A') + "=Just Fits\n", std::string(120, 'a'), true, "Just Fits",
         "a 99-digit key can match"},
        {"", "00:1A:2B:00:00:00", false, "", "an empty text matches nothing"},
    };
    for (const Case& c : cases) {
        ManufacturerList list;
        list.LoadFromText(c.text);
        for (const Answer& answer : {Fast(list, c.mac), Linear(list, c.mac)}) {
            EXPECT_EQ(answer.found, c.found) << c.why;
            EXPECT_EQ(answer.vendor, c.vendor) << c.why;
        }
    }
}

// The counterpart of the miss on a loaded list: before any load, both forms return false and do
// not touch the caller's string.
TEST(ManufacturerList, LeavesTheOutputAloneWhenNothingIsLoaded) {
    ManufacturerList list;
    EXPECT_FALSE(list.IsLoaded());
    std::string vendor = "untouched";
    EXPECT_FALSE(list.LookupManufacturer("00:00:0C:12:34:56", vendor));
    EXPECT_EQ(vendor, "untouched");
    EXPECT_FALSE(list.LookupManufacturerLinear("00:00:0C:12:34:56", vendor));
    EXPECT_EQ(vendor, "untouched");
}

TEST(ManufacturerList, ReloadingReplacesTheWholeList) {
    ManufacturerList list;
    list.LoadFromText("001A2B=First Text\n");
    // The second text shares no key with the first, so a leftover line of the first would still
    // answer 00:1A:2B.
    list.LoadFromText("ABCDEF=Second Text\n");
    EXPECT_FALSE(Fast(list, "00:1A:2B:00:00:00").found);
    EXPECT_EQ(Fast(list, "AB:CD:EF:00:00:00").vendor, "Second Text");
    ASSERT_TRUE(list.LoadManufacturerList());
    // Holds whether the embedded list has another vendor for this block or none, because a miss
    // gives an empty string. It depends only on the second text being gone.
    EXPECT_NE(Fast(list, "AB:CD:EF:00:00:00").vendor, "Second Text");
}

// Random small texts with every oddity the line rules know of, so that the index has to agree
// with the pass where sorting, case, duplicates and skipped lines interact.
TEST(ManufacturerList, FastFormEqualsThePassForArbitraryTexts) {
    // The fixed seed repeats the same texts on each run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937 random(20240611);
    // So few characters make equal keys and keys that begin one another frequent. Both cases of A
    // are present, and a colon can land in a key as well as in a MAC.
    const std::string keyAlphabet = "0aA1:";
    const std::vector<std::string> vendors = {
        "One", "Two", "IEEE Registration Authority", "ieee registration authority", "", "x\r",
    };
    // Gives a number from 0 to count - 1. The count must be at least 1, because 0 - 1 would wrap
    // to the largest value.
    auto pick = [&](std::size_t count) {
        return std::uniform_int_distribution<std::size_t>(0, count - 1)(random);
    };
    // Length 0 is possible, which yields empty keys and empty MAC texts.
    auto randomWord = [&](std::size_t maxLength) {
        std::string word(pick(maxLength + 1), ' ');
        for (char& c : word) {
            c = keyAlphabet[pick(keyAlphabet.size())];
        }
        return word;
    };
    for (int round = 0; round < 200; ++round) {
        std::string text;
        const std::size_t lines = pick(12);
        for (std::size_t line = 0; line < lines; ++line) {
            // About one line in eight has no equals sign, as the key alphabet does not contain
            // one.
            if (pick(8) == 0) {
                text += randomWord(4) + "\n";
                continue;
            }
            // A numbered vendor tells lines apart; an unnumbered one may be the owner text.
            text += randomWord(4) + "=" + vendors[pick(vendors.size())];
            // A suffix such as "#3" also turns the authority's name into an ordinary vendor and
            // moves the return of "x\r" into the middle. Without it, "x\r" followed by "\r\n" ends
            // in two returns, of which one has to stay.
            text += pick(2) == 0 ? std::string() : "#" + std::to_string(line);
            text += pick(4) == 0 ? "\r\n" : "\n";
        }
        if (!text.empty() && pick(2) == 0) {
            // Drops the last line feed, so the text may end in the middle of a line or in a bare
            // carriage return.
            text.pop_back();
        }
        ManufacturerList list;
        list.LoadFromText(text);
        for (int query = 0; query < 300; ++query) {
            // MACs go up to 7 characters and keys to 4, so queries shorter than, equal to and
            // longer than a key all occur.
            const std::string mac = randomWord(7);
            const Answer fast = Fast(list, mac);
            const Answer linear = Linear(list, mac);
            ASSERT_EQ(fast.found, linear.found) << "text:\n" << text << "\nmac: " << mac;
            ASSERT_EQ(fast.vendor, linear.vendor) << "text:\n" << text << "\nmac: " << mac;
        }
    }
}

// ---- The list linked into the program ----

struct Line {
    // Both members are views into the split text, which must outlive the Line. A vendor whose
    // data() is null means the line had no equals sign; an empty vendor after "=" has a non-null
    // pointer. Callers rely on that difference.
    std::string_view key;
    std::string_view vendor;
};

// "A=1\nB" gives {A, 1} and {B, null}. A final line feed adds no empty line, because the loop ends
// once the text is used up. A carriage return stays in the vendor.
std::vector<Line> SplitLines(std::string_view text) {
    std::vector<Line> lines;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        // Without a line feed, end + 1 would wrap to 0 and the loop would never finish, so the
        // rest is removed by its size.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        const std::size_t equals = line.find('=');
        lines.push_back(equals == std::string_view::npos
                            ? Line{line, {}}
                            : Line{line.substr(0, equals), line.substr(equals + 1)});
    }
    return lines;
}

// True for an empty key, so the caller checks the length first. Lower-case letters are refused.
bool IsUpperHex(std::string_view key) {
    return std::all_of(key.begin(), key.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'); });
}

// Reads the number of continuation bytes from each lead byte, checks them and jumps past them. A
// stray continuation byte in lead position is refused.
bool IsValidUtf8(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t extra = 0;
        if (lead < 0x80) {
            extra = 0;
        } else if (lead >= 0xC2 && lead <= 0xDF) {
            extra = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            extra = 2;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            extra = 3;
        } else {
            return false;
        }
        // Keeps the loop below inside the text. A lead byte 0xC3 at the very end needs 1 more byte
        // while 0 remain, so the text is refused. The subtraction cannot wrap, as i is below the
        // size.
        if (extra > text.size() - i - 1) {
            return false;
        }
        for (std::size_t k = 1; k <= extra; ++k) {
            // The mask keeps the top two bits, which are 10 in each continuation byte.
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += extra + 1;
    }
    return true;
}

TEST(EmbeddedManufacturerList, IsTheCommittedTextInTheListFormat) {
    const std::string_view text = EmbeddedManufacturerText();
    // Must stop the test when it fails, since back() below needs at least one character.
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text, test::ReadFile(ORDALIS_SOURCE_DIR "/res/manufacturers.txt"))
        << "the program must carry the current res/manufacturers.txt";
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(text.find('\r'), std::string_view::npos);
    EXPECT_TRUE(IsValidUtf8(text));

    const std::vector<Line> lines = SplitLines(text);
    // Indexed by key length. The length check in the loop stops the test before any index above 9
    // could be used.
    std::size_t byLength[10] = {};
    std::size_t subdivided = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const Line& line = lines[i];
        ASSERT_FALSE(line.vendor.data() == nullptr) << "line " << i + 1 << " has no =";
        ASSERT_TRUE(line.key.size() == 6 || line.key.size() == 7 || line.key.size() == 9)
            << "line " << i + 1 << ": " << line.key;
        ASSERT_TRUE(IsUpperHex(line.key)) << "line " << i + 1 << ": " << line.key;
        ASSERT_FALSE(line.vendor.empty()) << "line " << i + 1;
        if (i > 0) {
            // Strict order rules out duplicates as well. It puts a key before the longer keys it
            // begins, such as 0050C2 before 0050C21, so under the first-match rule an owned large
            // block wins over lines inside it.
            ASSERT_LT(lines[i - 1].key, line.key) << "line " << i + 1 << " is out of order";
        }
        ++byLength[line.key.size()];
        subdivided += line.vendor == "IEEE Registration Authority" ? 1 : 0;
    }
    // Every registry is there, and so are the subdivided blocks.
    EXPECT_GT(byLength[6], 30000U);
    // These are lower bounds, not exact counts, so the list can be renewed without changing the
    // test, while a lost registry still fails it.
    EXPECT_GT(byLength[7], 4000U);
    EXPECT_GT(byLength[9], 5000U);
    EXPECT_GT(subdivided, 200U);
}

TEST(EmbeddedManufacturerList, LoadsAndAnswers) {
    ManufacturerList list;
    ASSERT_TRUE(list.LoadManufacturerList());
    EXPECT_TRUE(list.IsLoaded());
    for (const Answer& answer :
         {Fast(list, "00:00:0c:12:34:56"), Linear(list, "00:00:0c:12:34:56")}) {
        EXPECT_TRUE(answer.found);
        EXPECT_EQ(answer.vendor, "Cisco Systems, Inc");
    }
}

// Blocks the registries assigned or withdrew after Debian's ieee-data of 2022-08-27, so that a
// list made from that older copy fails here.
TEST(EmbeddedManufacturerList, FollowsTheCurrentRegistries) {
    struct Case {
        const char* mac;
        bool found;
        const char* vendor;
        const char* why;
    };
    // The expected names are tied to registry contents. A renewed list that renames or withdraws
    // one of these blocks fails here, and the case then has to be replaced.
    const Case cases[] = {
        {"2C:CF:67:12:34:56", true, "Raspberry Pi (Trading) Ltd", "MA-L 2CCF67, new since 2022"},
        {"4C:74:A7:E1:23:45", true, "KYOCERA CORPORATION",
         "MA-M 4C74A7E, new since 2022 in a block subdivided before"},
        {"4C:74:A7:F1:23:45", false, "", "an uncovered part of the same subdivided block"},
        {"8C:1F:64:34:A1:23", true, "Raspberry Pi (Trading) Ltd",
         "MA-S 8C1F6434A, new since 2022 in a block subdivided before"},
        {"7C:BA:C0:00:00:01", true, "EVBox BV", "MA-L 7CBAC0, new since 2022"},
        {"7C:8A:C0:00:00:01", false, "",
         "MA-L 7C8AC0 (EVBox BV in 2022) is no longer listed and no other line covers it"},
    };
    ManufacturerList list;
    ASSERT_TRUE(list.LoadManufacturerList());
    for (const Case& c : cases) {
        for (const Answer& answer : {Fast(list, c.mac), Linear(list, c.mac)}) {
            EXPECT_EQ(answer.found, c.found) << c.mac << ": " << c.why;
            EXPECT_EQ(answer.vendor, c.vendor) << c.mac << ": " << c.why;
        }
    }
}

// The value of a "Name: value" line of res/manufacturers.source, or nothing.
std::optional<std::string> SourceFact(std::string_view text, std::string_view name) {
    // The colon and space belong to the comparison, so a longer name that merely starts with the
    // wanted one does not match. The first matching line wins, and a line with nothing after the
    // prefix gives an empty string, not nullopt.
    const std::string prefix = std::string(name) + ": ";
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (line.substr(0, prefix.size()) == prefix) {
            return std::string(line.substr(prefix.size()));
        }
    }
    return std::nullopt;
}

TEST(EmbeddedManufacturerList, RecordsItsSourceLicenceAndDate) {
    const std::string source = test::ReadFile(ORDALIS_SOURCE_DIR "/res/manufacturers.source");
    std::string date = test::ReadFile(ORDALIS_SOURCE_DIR "/res/manufacturers.date");
    ASSERT_FALSE(date.empty());
    ASSERT_EQ(date.back(), '\n');
    // SourceFact returns its value without the line feed, so the date must lose its own before the
    // two are compared.
    date.pop_back();
    EXPECT_EQ(SourceFact(source, "Package"), "oui-data");
    EXPECT_EQ(SourceFact(source, "License"), "BSD-2-Clause")
        << "packaging/copyright carries this licence for the list";
    EXPECT_TRUE(SourceFact(source, "Version").has_value());
    EXPECT_EQ(SourceFact(source, "Registry-Date"), date);
    // Year-month-day text with leading zeros sorts by date when compared as strings.
    EXPECT_GT(date, "2022-08-27") << "newer than Debian's ieee-data";
}

// An independent form of the first-match rule for many MAC texts at once: the lines are
// taken in list order and each answers every MAC not answered yet whose digits its key begins.
std::vector<std::optional<std::string>> FirstMatchForAll(std::string_view text,
                                                         const std::vector<std::string>& macs) {
    // Changes ASCII letters only, independent of the locale. Other bytes of a UTF-8 vendor stay as
    // they are.
    auto upper = [](std::string value) {
        for (char& c : value) {
            if (c >= 'a' && c <= 'z') {
                c = static_cast<char>(c - 'a' + 'A');
            }
        }
        return value;
    };
    std::vector<std::string> digits;
    for (const std::string& mac : macs) {
        // The cut comes before the colons are removed, so colons count towards the 99 characters.
        std::string value = mac.substr(0, 99);
        value.erase(std::remove(value.begin(), value.end(), ':'), value.end());
        digits.push_back(upper(value));
    }
    // Sorting indices instead of the MACs keeps each answer at the position of its MAC while equal
    // beginnings become neighbours.
    std::vector<std::size_t> order(macs.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return digits[a] < digits[b]; });

    std::vector<std::optional<std::string>> answers(macs.size());
    for (Line line : SplitLines(text)) {
        if (line.vendor.data() == nullptr) {
            continue;
        }
        // Must come before the authority comparison, or a line ending in CR LF would not be
        // recognised. The loop variable is a copy, so shortening its view is local.
        if (!line.vendor.empty() && line.vendor.back() == '\r') {
            line.vendor.remove_suffix(1);
        }
        if (upper(std::string(line.vendor)) == "IEEE REGISTRATION AUTHORITY") {
            continue;
        }
        const std::string key = upper(std::string(line.key));
        // In sorted order, the digit strings that begin with a key form one unbroken run, starting
        // at the first one not less than the key. For key 0050C2, 0050C1FFFFFF lies before the
        // run, 0050C21F0001 inside it, and 0050C3000000 ends it. An empty key starts at the front
        // and covers all of them.
        auto at =
            std::lower_bound(order.begin(), order.end(), key,
                             [&](std::size_t i, const std::string& k) { return digits[i] < k; });
        for (; at != order.end() && std::string_view(digits[*at]).substr(0, key.size()) == key;
             ++at) {
            // An earlier line has priority, so an answer is not overwritten. An empty vendor
            // counts as an answer too, since the optional then holds an empty string.
            if (!answers[*at]) {
                answers[*at] = std::string(line.vendor.substr(0, 499));
            }
        }
    }
    return answers;
}

// Puts a colon before each later pair: "001A2B3" becomes "00:1A:2B:3".
std::string MacText(std::string digits) {
    std::string mac;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && i % 2 == 0) {
            mac += ':';
        }
        mac += digits[i];
    }
    return mac;
}

TEST(EmbeddedManufacturerList, FastFormEqualsTheFirstMatchRuleEverywhere) {
    const std::string_view text = EmbeddedManufacturerText();
    const std::vector<Line> lines = SplitLines(text);
    std::mt19937_64 random(0x5eed0f0a11);
    const char hex[] = "0123456789ABCDEFabcdef";
    // Fills up to 12 digits. The first 16 characters of hex are digits and capitals; all 22 add
    // the lower-case letters.
    auto tail = [&](std::string digits, bool anyCase) {
        while (digits.size() < 12) {
            digits += hex[random() % (anyCase ? 22 : 16)];
        }
        return digits;
    };

    std::vector<std::string> macs;
    // Every key, as the first address of its block and at two random places inside it.
    for (const Line& line : lines) {
        const std::string key(line.key);
        // Needs keys of at most 12 digits, or the subtraction would wrap. The format test accepts
        // only 6, 7 and 9.
        macs.push_back(MacText(key + std::string(12 - key.size(), '0')));
        macs.push_back(MacText(tail(key, false)));
        macs.push_back(MacText(tail(key, true)));
    }
    // Random addresses: anywhere, inside subdivided blocks, and inside the longer blocks.
    std::vector<std::string> subdividedKeys;
    std::vector<std::string> longKeys;
    for (const Line& line : lines) {
        if (line.vendor == "IEEE Registration Authority") {
            subdividedKeys.emplace_back(line.key);
        } else if (line.key.size() > 6) {
            longKeys.emplace_back(line.key);
        }
    }
    // The random picks below take a remainder by these sizes, which must not be 0.
    ASSERT_FALSE(subdividedKeys.empty());
    ASSERT_FALSE(longKeys.empty());
    for (int i = 0; i < 200000; ++i) {
        // Half of the addresses are fully random, a quarter fall in subdivided blocks and a
        // quarter near longer keys.
        switch (i % 4) {
            case 0:
            case 1:
                macs.push_back(MacText(tail("", false)));
                break;
            case 2:
                macs.push_back(
                    MacText(tail(subdividedKeys[random() % subdividedKeys.size()], false)));
                break;
            default:
                // Keeping just 6 digits of a longer key lands anywhere in the surrounding large
                // block, so uncovered gaps and neighbouring lines are tried as well as the key
                // itself.
                macs.push_back(
                    MacText(tail(longKeys[random() % longKeys.size()].substr(0, 6), false)));
                break;
        }
    }

    ManufacturerList list;
    ASSERT_TRUE(list.LoadManufacturerList());
    // One run over the lines answers all MACs, which makes comparing several hundred thousand
    // lookups affordable.
    const std::vector<std::optional<std::string>> expected = FirstMatchForAll(text, macs);
    std::size_t found = 0;
    for (std::size_t i = 0; i < macs.size(); ++i) {
        const Answer fast = Fast(list, macs[i]);
        ASSERT_EQ(fast.found, expected[i].has_value()) << macs[i];
        ASSERT_EQ(fast.vendor, expected[i].value_or("")) << macs[i];
        found += fast.found ? 1 : 0;
    }
    // Both answers occur often, so the comparison proves something either way.
    EXPECT_GT(found, macs.size() / 4);
    EXPECT_LT(found, macs.size() - macs.size() / 20);

    // The pass of the list itself agrees with the reference on a spread sample.
    for (std::size_t i = 0; i < macs.size(); i += macs.size() / 60) {
        const Answer linear = Linear(list, macs[i]);
        EXPECT_EQ(linear.found, expected[i].has_value()) << macs[i];
        EXPECT_EQ(linear.vendor, expected[i].value_or("")) << macs[i];
    }
}

TEST(EmbeddedManufacturerList, AnswersManyThreadsAtOnce) {
    ManufacturerList list;
    ASSERT_TRUE(list.LoadManufacturerList());
    std::mt19937_64 random(42);
    std::vector<std::string> macs;
    for (int i = 0; i < 2000; ++i) {
        // Twelve hex digits and the terminating zero. The 48-bit mask below keeps the number
        // within twelve digits, and the format pads short ones with zeros.
        char digits[13];
        std::snprintf(digits, sizeof digits, "%012llX",
                      static_cast<unsigned long long>(random() & 0xFFFFFFFFFFFFULL));
        macs.push_back(MacText(digits));
    }
    // Half of them at the start of real blocks, so that many lookups find a vendor.
    const std::vector<Line> lines = SplitLines(EmbeddedManufacturerText());
    for (std::size_t i = 0; i < macs.size(); i += 2) {
        const std::string key(lines[random() % lines.size()].key);
        macs[i] = MacText(key + std::string(12 - key.size(), '7'));
    }
    // Asked on one thread before the others start, so these answers serve as the reference for the
    // concurrent ones.
    std::vector<Answer> expected;
    for (const std::string& mac : macs) {
        expected.push_back(Fast(list, mac));
    }

    constexpr int kThreads = 200;
    // Sized before the threads start, with one element for each, so no two threads write the same
    // counter and no lock is needed.
    std::vector<int> mismatches(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // The thread number is captured by value because the loop goes on changing it. The rest is
        // captured by reference and stays alive until the joins below.
        threads.emplace_back([&, t] {
            for (std::size_t i = 0; i < 500; ++i) {
                // Spreads the starting points but lets the threads' ranges overlap, so the same
                // MACs are asked from several threads. Thread 3 at step 10 takes 3 * 37 + 10 * 7 =
                // 181.
                const std::size_t at = (static_cast<std::size_t>(t) * 37 + i * 7) % macs.size();
                const Answer answer = Fast(list, macs[at]);
                if (answer.found != expected[at].found || answer.vendor != expected[at].vendor) {
                    ++mismatches[t];
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        // All threads must have ended before the counters are read and before the list and vectors
        // they refer to are destroyed.
        thread.join();
    }
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(mismatches[t], 0) << "thread " << t;
    }
}

}  // namespace
}  // namespace ordalis
