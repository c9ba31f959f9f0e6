#include "app/CommandLineArgs.h"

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

bool IsValidHostArgument(std::string_view text) {
    if (text.empty() || text.size() >= 32) {
        return false;
    }
    int dots = 0;
    for (const char c : text) {
        if (c == '.') {
            ++dots;
        } else if (c == '-') {
            if (dots != 3) {
                return false;
            }
        } else if (c < '0' || c > '9') {
            return false;
        }
    }
    return dots == 3 || dots == 6;
}

}  // namespace ordalis
