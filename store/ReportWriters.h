#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "base/ScanRecords.h"
#include "store/ReportFormat.h"
#include "store/ReportSource.h"
#include "store/StoredScanReader.h"

namespace ordalis {

// Why WriteReport gave 0.
enum class ReportFailure {
    kNone,
    kCannotRead,   // the scan database cannot be opened or is not a scan file
    kReadFailed,   // reading the rows failed part-way (a damaged file); no report is written
    kCannotWrite,  // the report file cannot be created, written in full or put in place
};

// Writes the report of the given format (2 CSV, 3 XML, 4 JSON, 5 SQLite copy, any other value
// HTML) to outputPath. The report is written under a temporary name beside outputPath and takes
// that name only once it is complete, so outputPath holds either the previous file or the whole
// report, whatever fails. With append set the new report follows the existing file's content
// (a CSV then gets no header line); the SQLite copy always replaces the whole file, made
// through SQLite's backup so that it is consistent. The hosts are read whole before anything
// is created. Returns 1 on success, 0 on failure with the reason in *failure and, when the
// hosts could not be read, the reader's error in *readError, when given.
int WriteReport(const std::string& outputPath, std::int32_t format, std::int32_t append,
                const ReportSource& source, ReportFailure* failure = nullptr,
                StoredScanError* readError = nullptr);

// What a scan without hosts leaves at outputPath: an empty file in place of whatever was there
// or, with append, the existing file unchanged (an empty file when there was none). 1 on
// success, 0 when the file cannot be placed.
int WriteEmptyReport(const std::string& outputPath, std::int32_t append);

// Whether a report could be written to outputPath now (its folder takes a new file; with
// append an existing file there can be read); nothing at the path changes.
bool CanWriteReport(const std::string& outputPath, std::int32_t append);

// The single writers leave the stream open. Each reads the source's hosts whole first and
// returns 0 without writing anything when they cannot all be read.
int WriteHtmlReport(std::FILE* stream, const ReportSource& source);
// With append set no header line is written, so the rows extend an existing table.
int WriteCsvReport(std::FILE* stream, const ReportSource& source, std::int32_t append);
int WriteXmlReport(std::FILE* stream, const ReportSource& source);
int WriteJsonReport(std::FILE* stream, const ReportSource& source);

// The same from hosts already read; the HTML report shows the scan's summary row.
int WriteHtmlRows(std::FILE* stream, const ScanReportRow& report,
                  const std::vector<StoredHost>& hosts);
int WriteCsvRows(std::FILE* stream, const std::vector<StoredHost>& hosts, std::int32_t append);
int WriteXmlRows(std::FILE* stream, const std::vector<StoredHost>& hosts);
int WriteJsonRows(std::FILE* stream, const std::vector<StoredHost>& hosts);

}  // namespace ordalis
