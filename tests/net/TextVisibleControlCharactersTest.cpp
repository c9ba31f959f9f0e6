#include <gtest/gtest.h>

#include <string>

#include "base/Text.h"

namespace ordalis {
namespace {

TEST(VisibleControlCharacters, EscapesWhatCouldDriveATerminal) {
    struct Case {
        std::string text;
        std::string expected;
        const char* why;
    };
    // Literals are split after some \x escapes because C++ takes the hex digits that follow into
    // the escape: "\x9b31m" in one piece would not be the byte 0x9B and then "31m".
    const Case cases[] = {
        {"", "", "the empty text stays empty"},
        {"250 mail.example.test Hello", "250 mail.example.test Hello", "plain text stays"},
        {"220 \x1b]0;owned\x07 ready", "220 \\x1b]0;owned\\x07 ready",
         "a title-setting escape sequence becomes visible"},
        {"\x1b[2J\x1b[31m", "\\x1b[2J\\x1b[31m", "clear screen and colour"},
        {"a\tb\r\nc", "a\\x09b\\x0d\\x0ac", "tab, CR and LF are control characters too"},
        {std::string("a\0b", 3), "a\\x00b", "a NUL byte"},
        {"x\x7fy", "x\\x7fy", "DEL"},
        {"\x01\x1f", "\\x01\\x1f", "both ends of the C0 range"},
        {"\xc2\x9b"
         "31m",
         "\\u009b31m", "U+009B, the one-byte CSI, encoded in UTF-8"},
        {"\xc2\x80\xc2\x9f", "\\u0080\\u009f", "both ends of the C1 range"},
        {"\x9b"
         "31m",
         "\\x9b31m", "a lone CSI byte is not UTF-8"},
        {"caf\xc3\xa9 \xc2\xa0", "caf\xc3\xa9 \xc2\xa0", "valid UTF-8 above U+009F stays"},
        {"\xe2\x82\xac \xf0\x9f\x93\xa7", "\xe2\x82\xac \xf0\x9f\x93\xa7",
         "three- and four-byte sequences stay"},
        {"\xc0\x9b", "\\xc0\\x9b", "an overlong form is not UTF-8"},
        {"\xed\xa0\x80", "\\xed\\xa0\\x80", "a surrogate is not UTF-8"},
        {"\xe2\x82", "\\xe2\\x82", "a sequence cut short"},
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80", "above U+10FFFF"},
        {"\xff\xfe", "\\xff\\xfe", "bytes that never occur in UTF-8"},
        {"\xef\xbb\xbf"
         "10.0.0.1",
         "\\ufeff10.0.0.1", "a byte order mark shows, so the text does not pass for another"},
        {"a\xe2\x80\x8b"
         "b\xe2\x80\xae"
         "c\xe2\x81\xa9\xe2\x80\xa8",
         "a\\u200bb\\u202ec\\u2069\\u2028",
         "zero-width space, a direction override and isolate, a line separator"},
        {"\xe2\x80\x90\xe2\x80\x94", "\xe2\x80\x90\xe2\x80\x94", "visible dashes nearby stay"},
        {"C:\\Scans\\x1b", "C:\\Scans\\x1b", "a backslash is not a control character"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VisibleControlCharacters(c.text), c.expected) << c.why;
    }
}

TEST(VisibleControlCharacters, NoRawControlByteSurvives) {
    std::string every;
    for (int byte = 0; byte < 256; ++byte) {
        every += static_cast<char>(byte);
    }
    // In ascending order no lead byte is followed by a continuation byte: 0xC2 meets 0xC3, so each
    // high byte stands alone. Doubling the text also puts 0x00 after 0xFF, so the last value is
    // tested inside the text as well as at its end.
    const std::string visible = VisibleControlCharacters(every + every);
    for (const char c : visible) {
        const auto byte = static_cast<unsigned char>(c);
        EXPECT_FALSE(byte < 0x20 || byte == 0x7f) << "raw byte " << static_cast<int>(byte);
    }
    // Every byte above 0x7F on its own is not UTF-8, so none survives either.
    EXPECT_EQ(visible.find_first_of(std::string("\x80\x9b\xc2\xff")), std::string::npos);
}

}  // namespace
}  // namespace ordalis
