#pragma once

// How the compare tests read what ordalis-compare and parse_changes.py print.

#include <sstream>
#include <string>
#include <vector>

namespace ordalis::test {

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// A field as parse_changes.py prints it: "x" and the hex of its bytes.
inline std::string Hex(const std::string& text) {
    static const char digits[] = "0123456789abcdef";
    std::string hex = "x";
    for (const unsigned char c : text) {
        hex += digits[c >> 4];
        hex += digits[c & 0xF];
    }
    return hex;
}

// A report row as parse_changes.py prints it.
inline std::string RowLine(const std::vector<std::string>& cells) {
    std::string line = "row";
    for (const std::string& cell : cells) {
        line += " " + Hex(cell);
    }
    return line;
}

}  // namespace ordalis::test
