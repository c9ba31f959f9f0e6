#pragma once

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

}  // namespace ordalis
