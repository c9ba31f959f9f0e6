#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "base/ScanRecords.h"
#include "store/ReportFormat.h"
#include "store/ReportSource.h"

namespace ordalis {

// Why WriteReport gave 0.
enum class ReportFailure {
    kNone,
    kCannotRead,   // the scan database cannot be opened or queried
    kReadFailed,   // reading the rows failed part-way (a damaged file); no partial report is kept
    kCannotWrite,  // the report file cannot be created, written in full or put in place
};

// Writes the report of the given format (2 CSV, 3 XML, 4 JSON, 5 SQLite copy, any other value
// HTML) to outputPath. The report is written under a temporary name beside outputPath and takes
// that name only once it is complete, so outputPath holds either the previous file or the whole
// report, whatever fails. With append set the new report follows the existing file's content
// (a CSV then gets no header line); the SQLite copy always replaces the whole file, made
// through SQLite's backup so that it is consistent. Returns 1 on success, 0 on failure with
// the reason in *failure when given.
int WriteReport(const std::string& outputPath, std::int32_t format, std::int32_t append,
                const ReportSource& source, ReportFailure* failure = nullptr);

// What a scan without hosts leaves at outputPath: an empty file in place of whatever was there
// or, with append, the existing file unchanged (an empty file when there was none). 1 on
// success, 0 when the file cannot be placed.
int WriteEmptyReport(const std::string& outputPath, std::int32_t append);

// Whether a report could be written to outputPath now (its folder takes a new file; with
// append an existing file there can be read); nothing at the path changes.
bool CanWriteReport(const std::string& outputPath, std::int32_t append);

// The single writers leave the stream open. Each returns 0 without writing anything when the
// database cannot be opened read-only or queried, and 0 after writing part of a document when
// reading the rows fails part-way: what they wrote is then incomplete and is to be thrown away.
int WriteHtmlReport(std::FILE* stream, const ReportSource& source);
// With append set no header line is written, so the rows extend an existing table.
int WriteCsvReport(std::FILE* stream, const ReportSource& source, std::int32_t append);
int WriteXmlReport(std::FILE* stream, const ReportSource& source);
int WriteJsonReport(std::FILE* stream, const ReportSource& source);

}  // namespace ordalis
