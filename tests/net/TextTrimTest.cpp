/*
 * Checks how TrimSpacesInPlace strips white space from both ends of a string it changes in place.
 * A first table covers what counts as white space, namely six ASCII characters, while other
 * control characters and a UTF-8 no-break space stay. A second one covers lengths around
 * kTrimLimit, where a text over the limit comes back untouched, with no partial trim.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/Text.h"

namespace ordalis {
namespace {

TEST(TrimSpacesInPlace, RemovesWhiteSpaceAtBothEndsOnly) {
    struct Case {
        std::string text;
        std::string expected;
        const char* why;
    };
    const Case cases[] = {
        {"  \t \t  ", "", "blanks and tabs only become empty"},
        {" \t\n\v\f\r", "", "every kind of white space"},
        {"", "", "the empty text stays empty"},
        {" \t192.168.0.7\r\n", "192.168.0.7", "both ends"},
        {"\v\fprinter 01", "printer 01", "the start only"},
        {"printer 01\f\v", "printer 01", "the end only"},
        {"a \t b", "a \t b", "white space inside stays"},
        {"\x01x\x01", "\x01x\x01", "control characters are not white space"},
        {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0", "a UTF-8 no-break space is not white space"},
    };
    for (const Case& c : cases) {
        std::string text = c.text;
        TrimSpacesInPlace(text);
        EXPECT_EQ(text, c.expected) << c.why;
    }
}

TEST(TrimSpacesInPlace, LeavesATextLongerThanTheLimitAsItWas) {
    struct Case {
        std::size_t length;
        bool trimmed;
        const char* why;
    };
    const Case cases[] = {
        {kTrimLimit + 1, false, "10,001 characters are left as they were"},
        {kTrimLimit + 100, false, "far over the limit"},
        {kTrimLimit, true, "10,000 characters are trimmed"},
        {kTrimLimit - 1, true, "under the limit"},
    };
    // Pins the limit itself, since the table is built from kTrimLimit and would follow a changed
    // value unnoticed.
    EXPECT_EQ(kTrimLimit, 10000U);
    for (const Case& c : cases) {
        // Blanks around a word, the whole text c.length characters long.
        std::string text = " \t" + std::string(c.length - 4, 'x') + "\r\n";
        ASSERT_EQ(text.size(), c.length);
        const std::string original = text;
        TrimSpacesInPlace(text);
        // At 10,000 characters the 9,996 letters remain; at 10,001 the white space at both ends
        // stays too.
        EXPECT_EQ(text, c.trimmed ? std::string(c.length - 4, 'x') : original) << c.why;
    }
    std::string blanks(kTrimLimit + 1, ' ');
    TrimSpacesInPlace(blanks);
    EXPECT_EQ(blanks.size(), kTrimLimit + 1) << "even white space only is kept over the limit";
}

}  // namespace
}  // namespace ordalis
