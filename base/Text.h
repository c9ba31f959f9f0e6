#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace ordalis {

bool EqualsIgnoringCase(std::string_view a, std::string_view b);
bool EndsWithIgnoringCase(std::string_view text, std::string_view ending);
std::string ToLower(std::string_view text);
// Space, tab, carriage return, line feed, vertical tab or form feed.
bool IsSpaceChar(char c);
// Without leading and trailing space, tab, carriage return, line feed, vertical tab, form feed.
std::string_view TrimSpaces(std::string_view text);
// The same trim applied to the text itself; a text longer than kTrimLimit characters is left
// as it is, and a text of white space only becomes empty.
inline constexpr std::size_t kTrimLimit = 10000;
void TrimSpacesInPlace(std::string& text);

// The text made safe to print on a terminal or show in a window: every C0 control character
// (tab, CR and LF included) and DEL becomes "\xNN", a UTF-8 encoded C1 control (U+0080 to
// U+009F) and an invisible format character (byte order mark, zero-width characters, direction
// marks and overrides, line and paragraph separators) become "\uNNNN", and a byte that is not part
// of valid UTF-8 becomes "\xNN" (hexadecimal digits in lower case). Valid UTF-8 and every other
// byte stay as they are.
std::string VisibleControlCharacters(std::string_view text);

// The text cut to at most maxBytes bytes without splitting a UTF-8 sequence.
std::string CutWholeCharacters(const std::string& text, std::size_t maxBytes);

}  // namespace ordalis
