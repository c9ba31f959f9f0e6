#include "ui/storedscans/StoredScanExport.h"

#include <filesystem>
#include <system_error>

namespace ordalis::ui {

ExportResult WriteExportFile(const std::string& outputPath, const ReportSource& source,
                             StoredScanError* readError) {
    if (source.databasePath.empty() && !source.hosts) {
        return ExportResult::kNoDatabase;
    }
    std::error_code ignored;
    if (!source.hosts && std::filesystem::equivalent(outputPath, source.databasePath, ignored)) {
        return ExportResult::kSameFile;
    }
    // The report takes its name only once it is complete, so a failed export never touches
    // an older file of that name.
    ReportFailure failure = ReportFailure::kNone;
    if (WriteReport(outputPath, ReportFormatForPath(outputPath), 0, source, &failure, readError) ==
        1) {
        return ExportResult::kWritten;
    }
    return failure == ReportFailure::kCannotWrite ? ExportResult::kCannotWrite
                                                  : ExportResult::kCannotRead;
}

}  // namespace ordalis::ui
