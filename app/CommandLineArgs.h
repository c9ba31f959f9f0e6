#pragma once

#include <cstdint>
#include <string_view>

namespace ordalis {

enum ReportFormat : std::int32_t {
    kReportHtml = 1,
    kReportCsv = 2,
    kReportXml = 3,
    kReportJson = 4,
    kReportSqlite = 5,
};

// The format of a report path by its ending, ignoring case; any unknown ending is HTML.
std::int32_t ReportFormatForPath(std::string_view path);

// "HTML", "CSV", "XML", "JSON" or "SQLite".
const char* ReportFormatName(std::int32_t format);

// The character check of the text after "-h": one address or two joined by a hyphen.
bool IsValidHostArgument(std::string_view text);

}  // namespace ordalis
