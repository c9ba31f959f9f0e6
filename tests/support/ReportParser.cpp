/*
 * Runs a Python script on a report file and turns the lines it prints back into rows and items.
 * Each line is a keyword and encoded fields parted by spaces; whatever does not fit that form is
 * gathered as error text.
 */
#include "tests/support/ReportParser.h"

#include <algorithm>
#include <cstddef>

#include "tests/support/RunProgram.h"

namespace ordalis::test {
namespace {

const std::string kParseScript = ORDALIS_SOURCE_DIR "/tests/store/parse_reports.py";

// Each field is "x" and the hex of its bytes, so that any text crosses a line unchanged.
std::string DecodeField(const std::string& field) {
    std::string text;
    // Starts after the "x": "x4142" gives "AB", and a lone "x" gives an empty text.
    for (std::size_t i = 1; i + 1 < field.size(); i += 2) {
        text += static_cast<char>(std::stoi(field.substr(i, 2), nullptr, 16));
    }
    return text;
}

}  // namespace

ParsedReport ParseReportWithPython(const std::string& kind, const std::string& path,
                                   int timeoutSeconds) {
    ParsedReport parsed;
    const ProgramResult run =
        RunProgram({"/usr/bin/env", "python3", kParseScript, kind, path}, {}, timeoutSeconds);
    // env exits with 127 when it cannot find python3.
    if (run.exitCode == 127) {
        parsed.available = false;
        return parsed;
    }
    std::size_t start = 0;
    while (start < run.output.size()) {
        std::size_t end = run.output.find('\n', start);
        end = end == std::string::npos ? run.output.size() : end;
        const std::string line = run.output.substr(start, end - start);
        start = end + 1;
        std::vector<std::string> words;
        // Running up to and including the line's length yields at least one word even for an empty
        // line, so words[0] exists.
        for (std::size_t at = 0; at <= line.size();) {
            const std::size_t space = std::min(line.find(' ', at), line.size());
            words.push_back(line.substr(at, space - at));
            at = space + 1;
        }
        if (words[0] == "row") {
            std::vector<std::string> row;
            for (std::size_t i = 1; i < words.size(); ++i) {
                row.push_back(DecodeField(words[i]));
            }
            parsed.rows.push_back(row);
        } else if (words[0] == "item" && words.size() == 2) {
            parsed.items.push_back(DecodeField(words[1]));
        } else {
            parsed.error += line;
        }
    }
    // Rows read before the failure are kept, so callers must check error too.
    if (run.exitCode != 0) {
        parsed.error += " (exit " + std::to_string(run.exitCode) + ") " + run.errors;
    }
    return parsed;
}

}  // namespace ordalis::test
