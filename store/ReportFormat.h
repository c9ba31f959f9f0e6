#pragma once

#include <cstdint>
#include <string_view>

namespace ordalis {

// Report formats, chosen by the output file's ending; any other value is HTML.
enum ReportFormat : std::int32_t {
    kReportHtml = 1,
    kReportCsv = 2,
    kReportXml = 3,
    kReportJson = 4,
    kReportSqlite = 5,
};

// The format of a report path by its ending, ignoring case: ".csv" CSV, ".xml" XML, ".json"
// JSON, ".db" the SQLite copy, anything else HTML. The command line and the window's export
// pick it the same way.
std::int32_t ReportFormatForPath(std::string_view path);

// "HTML", "CSV", "XML", "JSON" or "SQLite"; "HTML" for any other value.
const char* ReportFormatName(std::int32_t format);

}  // namespace ordalis
