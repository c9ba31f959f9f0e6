#pragma once

// How the compare tests run ordalis-compare and read what it and parse_changes.py print.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/RunProgram.h"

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

// The real ordalis-compare with the arguments, in the C locale.
inline ProgramResult Compare(std::vector<std::string> args) {
    args.insert(args.begin(), ORDALIS_COMPARE_BINARY);
    return RunProgram(args, {"LC_ALL=C"});
}

// The lines parse_changes.py prints for a report of the kind ("json", "csv", ...).
inline std::vector<std::string> Parsed(const std::string& kind, const std::string& path) {
    const ProgramResult parsed =
        RunProgram({"python3", ORDALIS_SOURCE_DIR "/tests/compare/parse_changes.py", kind, path});
    EXPECT_EQ(parsed.exitCode, 0) << kind << ": " << parsed.output << parsed.errors;
    return Lines(parsed.output);
}

}  // namespace ordalis::test
