#include "base/Text.h"

#include <algorithm>
#include <cctype>

namespace ordalis {

namespace {
char LowerChar(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
}  // namespace

bool IsSpaceChar(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return LowerChar(x) == LowerChar(y); });
}

bool EndsWithIgnoringCase(std::string_view text, std::string_view ending) {
    return text.size() >= ending.size() &&
           EqualsIgnoringCase(text.substr(text.size() - ending.size()), ending);
}

std::string ToLower(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), LowerChar);
    return lower;
}

std::string_view TrimSpaces(std::string_view text) {
    while (!text.empty() && IsSpaceChar(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && IsSpaceChar(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

void TrimSpacesInPlace(std::string& text) {
    if (text.size() > kTrimLimit) {
        return;
    }
    const std::string_view trimmed = TrimSpaces(text);
    const auto start = static_cast<std::size_t>(trimmed.data() - text.data());
    text.erase(start + trimmed.size());
    text.erase(0, start);
}

}  // namespace ordalis
