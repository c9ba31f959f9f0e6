#pragma once

#include <string>
#include <vector>

namespace ordalis::test {

// What Python's own parser (tests/store/parse_reports.py) read back from a report file.
struct ParsedReport {
    bool available = true;  // false when python3 cannot be run
    std::string error;
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> items;
};

// Reads the report file of this kind ("csv", "xml", ...) with Python's parser.
ParsedReport ParseReportWithPython(const std::string& kind, const std::string& path,
                                   int timeoutSeconds = 120);

}  // namespace ordalis::test
