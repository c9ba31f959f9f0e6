#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "store/ReportWriters.h"

namespace ordalis::ui {

enum class ExportResult {
    kWritten,
    kNoDatabase,   // no current scan database: the scan was not stored
    kSameFile,     // the report would overwrite the scan database it is read from
    kCannotRead,   // the scan database cannot be read whole; the output is untouched
    kCannotWrite,  // the report file cannot be created or written
};

// Writes the report of the scan (its database file and summary row) to outputPath in the
// format of the path's ending through WriteReport, which gives the file its name only once it
// is complete. The reader's error goes to *readError, when given, for kCannotRead. No Qt.
ExportResult WriteExportFile(const std::string& outputPath, const ReportSource& source,
                             StoredScanError* readError = nullptr);

}  // namespace ordalis::ui
