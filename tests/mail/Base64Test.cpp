/*
 * Checks Base64Encode and Base64Decode against the published vectors, against each other over all
 * byte values, and on text that is cut short or followed by foreign characters. Decoding is
 * expected to stop quietly at the first character it cannot use and return what came before it, so
 * these tests define its answer to bad input.
 */
#include "mail/Base64.h"

#include <gtest/gtest.h>

#include <string>

namespace ordalis {
namespace {

// The bytes are a C string and end at the first zero byte, so data with zeros belongs in the round
// trip below.
struct Vector {
    const char* bytes;
    const char* text;
};

// RFC 4648 section 10.
constexpr Vector kRfc4648[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
};

TEST(Base64Test, MatchesTheRfc4648Vectors) {
    for (const auto& row : kRfc4648) {
        EXPECT_EQ(Base64Encode(row.bytes), row.text) << "encoding \"" << row.bytes << "\"";
        EXPECT_EQ(Base64Decode(row.text), row.bytes) << "decoding \"" << row.text << "\"";
    }
}

TEST(Base64Test, RoundTripsEveryByteValueAtEveryLength) {
    std::string all;
    for (int value = 0; value < 256; ++value) {
        all += static_cast<char>(value);
    }
    for (std::size_t length = 0; length <= all.size(); ++length) {
        // Taking the end of the string makes the short inputs start with high bytes: length 1 is
        // the single byte 0xFF, and only length 256 includes zero.
        const std::string bytes = all.substr(all.size() - length);
        const std::string text = Base64Encode(bytes);
        ASSERT_EQ(text.size() % 4, 0u) << length << " bytes";
        ASSERT_EQ(text.find_first_of("\r\n"), std::string::npos) << length << " bytes";
        ASSERT_EQ(Base64Decode(text), bytes) << length << " bytes";
    }
}

TEST(Base64Test, DecodingStopsAtFillOrForeignCharacters) {
    struct Case {
        const char* text;
        std::string bytes;
        const char* why;
    } cases[] = {
        {"Zm9v\r\n", "foo", "a reply line ends at its CR"},
        {"Zm9vYg==Zm9v", "foob", "nothing after the fill is taken"},
        {"Zm9vYmFy Zm9v", "foobar", "a blank ends the text"},
        {"Zm9vYmFyZ", "foobar", "a lone final character gives no byte"},
        {"Zm9vYm", "foob", "a final group of two characters gives one byte"},
        {"Zm9vYmE", "fooba", "a final group of three characters gives two bytes"},
        {"-Zm9v", "", "a foreign first character gives nothing"},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(Base64Decode(row.text), row.bytes) << row.why;
    }
}

TEST(Base64Test, FiftyFourBytesMakeOneLineOfSeventyTwoCharacters) {
    EXPECT_EQ(Base64Encode(std::string(54, 'x')).size(), 72u);
    // 46 bytes are 15 groups of three and one byte over: 15 * 4 + 4 = 64 characters, the last two
    // being fill.
    const std::string tail = Base64Encode(std::string(46, 'x'));
    EXPECT_EQ(tail.size(), 64u);
    EXPECT_EQ(tail.substr(62), "==");
}

}  // namespace
}  // namespace ordalis
