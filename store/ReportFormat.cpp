/*
 * Maps a report path to a format by its ending, and a format to its display name; both fall back
 * to HTML, so an unknown ending such as "a.csv.txt" or an unknown number gets an answer rather
 * than an error.
 */
#include "store/ReportFormat.h"

#include "base/Text.h"

namespace ordalis {

std::int32_t ReportFormatForPath(std::string_view path) {
    if (EndsWithIgnoringCase(path, ".csv")) {
        return kReportCsv;
    }
    if (EndsWithIgnoringCase(path, ".xml")) {
        return kReportXml;
    }
    if (EndsWithIgnoringCase(path, ".json")) {
        return kReportJson;
    }
    if (EndsWithIgnoringCase(path, ".db")) {
        return kReportSqlite;
    }
    return kReportHtml;
}

const char* ReportFormatName(std::int32_t format) {
    switch (format) {
        case kReportCsv:
            return "CSV";
        case kReportXml:
            return "XML";
        case kReportJson:
            return "JSON";
        case kReportSqlite:
            return "SQLite";
        default:
            return "HTML";
    }
}

}  // namespace ordalis
