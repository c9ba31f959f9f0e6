/*
 * Pins the mapping from a path's ending to a report format and from a format to its display name,
 * with HTML as the fallback in both.
 */
#include <gtest/gtest.h>

#include "store/ReportFormat.h"

namespace ordalis {
namespace {

TEST(ReportFormatForPath, FollowsTheEndingIgnoringCase) {
    // The last ending decides and needs its dot: ".db" is SQLite while "db" is HTML, "a.csv.html"
    // is HTML, and a dot in a folder name does not count.
    const struct {
        const char* path;
        std::int32_t format;
    } cases[] = {
        {"r.csv", kReportCsv},       {"OUT.CSV", kReportCsv},   {"a.xml", kReportXml},
        {"r.XmL", kReportXml},       {"r.json", kReportJson},   {"a.Json", kReportJson},
        {"scan.db", kReportSqlite},  {"r.DB", kReportSqlite},   {".db", kReportSqlite},
        {"a.html", kReportHtml},     {"a.htm", kReportHtml},    {"a.txt", kReportHtml},
        {"r", kReportHtml},          {"csv", kReportHtml},      {"db", kReportHtml},
        {"a.csv.html", kReportHtml}, {"r.db.txt", kReportHtml}, {"folder.csv/r", kReportHtml},
        {"", kReportHtml},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReportFormatForPath(c.path), c.format) << c.path;
    }
}

TEST(ReportFormatName, NamesEveryFormatAndHtmlForAnyOther) {
    EXPECT_STREQ(ReportFormatName(kReportHtml), "HTML");
    EXPECT_STREQ(ReportFormatName(kReportCsv), "CSV");
    EXPECT_STREQ(ReportFormatName(kReportXml), "XML");
    EXPECT_STREQ(ReportFormatName(kReportJson), "JSON");
    EXPECT_STREQ(ReportFormatName(kReportSqlite), "SQLite");
    // 0 stands here for a number that is no format.
    EXPECT_STREQ(ReportFormatName(0), "HTML");
}

}  // namespace
}  // namespace ordalis
