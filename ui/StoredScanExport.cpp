#include "ui/StoredScanExport.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

#include "base/Text.h"
#include "store/ScanDataReader.h"

namespace ordalis::ui {

ExportResult WriteExportFile(const std::string& outputPath, const ReportSource& source) {
    if (source.databasePath.empty()) {
        return ExportResult::kNoDatabase;
    }
    std::error_code ignored;
    if (std::filesystem::equivalent(outputPath, source.databasePath, ignored)) {
        return ExportResult::kSameFile;
    }
    // Checked before the output is opened, so a failed export never empties an older file.
    if (ScanDataReader reader; !reader.Open(source.databasePath)) {
        return ExportResult::kCannotRead;
    }
    const std::int32_t format = ReportFormatForPath(outputPath);
    // The copy replaces the file itself; only the text reports need an open stream.
    std::FILE* stream = nullptr;
    if (format != kReportSqlite) {
        stream = std::fopen(outputPath.c_str(), "w");
        if (stream == nullptr) {
            return ExportResult::kCannotWrite;
        }
    }
    return WriteReport(stream, outputPath, format, 0, source) == 1 ? ExportResult::kWritten
                                                                   : ExportResult::kCannotWrite;
}

}  // namespace ordalis::ui
