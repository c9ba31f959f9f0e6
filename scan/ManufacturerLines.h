#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

// How the lookup reads the manufacturer list text and the MAC text; shared by the linear pass
// and the index so that both see exactly the same lines and digits.
namespace ordalis::manufacturers {

inline constexpr std::size_t kMaxMacText = 99;
inline constexpr std::size_t kMaxVendor = 499;
// Lines of this vendor stand for blocks the registry subdivides; the lookup passes over them.
inline constexpr std::string_view kSubdividedOwner = "IEEE Registration Authority";

// ASCII only, so that no locale can change a match.
inline char FoldCase(char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

inline bool EqualsFolded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldCase(a[i]) != FoldCase(b[i])) {
            return false;
        }
    }
    return true;
}

// The digit string of a MAC text: its first 99 characters without ":", in upper case.
class MacDigits {
  public:
    explicit MacDigits(std::string_view mac) {
        if (mac.size() > kMaxMacText) {
            mac = mac.substr(0, kMaxMacText);
        }
        for (char c : mac) {
            if (c != ':') {
                chars_[size_++] = FoldCase(c);
            }
        }
    }
    std::string_view View() const { return {chars_.data(), size_}; }

  private:
    std::array<char, kMaxMacText> chars_{};
    std::size_t size_ = 0;
};

// True when the key, ignoring case, begins the digit string (already folded).
inline bool KeyBegins(std::string_view key, std::string_view digits) {
    if (key.size() > digits.size()) {
        return false;
    }
    for (std::size_t i = 0; i < key.size(); ++i) {
        if (FoldCase(key[i]) != digits[i]) {
            return false;
        }
    }
    return true;
}

inline void CopyVendor(std::string_view vendor, std::string& output) {
    output.assign(vendor.substr(0, kMaxVendor));
}

// Calls visit(key, vendor) for each line that can answer a lookup, in list order, until visit
// returns false. One trailing carriage return is dropped, the first "=" ends the key, lines
// without "=" and lines of the subdivided-block owner are passed over. The last line needs no
// line feed: the text ends where its size says.
template <typename Visit>
void ForEachVendorLine(std::string_view text, Visit&& visit) {
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        const std::size_t equals = line.find('=');
        if (equals == std::string_view::npos) {
            continue;
        }
        const std::string_view vendor = line.substr(equals + 1);
        if (EqualsFolded(vendor, kSubdividedOwner)) {
            continue;
        }
        if (!visit(line.substr(0, equals), vendor)) {
            return;
        }
    }
}

}  // namespace ordalis::manufacturers
