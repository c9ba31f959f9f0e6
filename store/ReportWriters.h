#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "base/ScanRecords.h"
#include "store/ReportFormat.h"

namespace ordalis {

// What a report is written from: the current scan database file and the scan's summary row.
struct ReportSource {
    std::string databasePath;
    ScanReportRow currentReport;
};

// Writes the report of the given format (2 CSV, 3 XML, 4 JSON, 5 SQLite copy, any other value
// HTML). Takes ownership of the stream and closes it exactly once on every path; for the SQLite
// copy the stream is closed before the database file replaces whatever is at outputPath. A null
// stream is only accepted by the SQLite copy. Returns 1 on success, 0 on failure.
int WriteReport(std::FILE* stream, const std::string& outputPath, std::int32_t format,
                std::int32_t append, const ReportSource& source);

// The single writers leave the stream open. Each returns 0 without writing anything when the
// database cannot be opened read-only or queried; a failure while reading rows ends the table
// early and still gives a complete document and 1.
int WriteHtmlReport(std::FILE* stream, const ReportSource& source);
// With append set no header line is written, so the rows extend an existing table.
int WriteCsvReport(std::FILE* stream, const ReportSource& source, std::int32_t append);
int WriteXmlReport(std::FILE* stream, const ReportSource& source);
int WriteJsonReport(std::FILE* stream, const ReportSource& source);

}  // namespace ordalis
