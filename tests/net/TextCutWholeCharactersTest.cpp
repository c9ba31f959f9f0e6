#include <gtest/gtest.h>

#include <string>

#include "base/Text.h"

namespace ordalis {
namespace {

TEST(CutWholeCharacters, ACutNeverSplitsAUtf8Character) {
    EXPECT_EQ(CutWholeCharacters("short", 10), "short");
    EXPECT_EQ(CutWholeCharacters("abcdef", 3), "abc");
    // "a" then the three bytes of U+20AC: a cut inside the euro sign drops all of it.
    const std::string euro = "a\xE2\x82\xAC";
    EXPECT_EQ(CutWholeCharacters(euro, 2), "a");
    EXPECT_EQ(CutWholeCharacters(euro, 3), "a");
    EXPECT_EQ(CutWholeCharacters(euro, 4), euro);
}

}  // namespace
}  // namespace ordalis
