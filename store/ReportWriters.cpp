#include "store/ReportWriters.h"

#include <filesystem>
#include <memory>
#include <utility>
#include <system_error>

#include "store/FileStream.h"
#include "store/ReportEscaping.h"
#include "store/ScanDataReader.h"
#include "store/ScanStore.h"

namespace ordalis {

namespace {

// The SQLite report: the scan database file itself, replacing whatever is at the output path.
int CopyScanDatabase(const std::string& databasePath, const std::string& outputPath) {
    std::error_code error;  // read, not shown
    const bool copied = std::filesystem::copy_file(
        databasePath, outputPath, std::filesystem::copy_options::overwrite_existing, error);
    return copied && !error ? 1 : 0;
}

}  // namespace

int WriteReport(std::FILE* stream, const std::string& outputPath, std::int32_t format,
                std::int32_t append, const ReportSource& source) {
    FileStream owned(stream);
    if (format == kReportSqlite) {
        owned.reset();  // the copy overwrites the stream's file, so it must be closed first
        return CopyScanDatabase(source.databasePath, outputPath);
    }
    int result = 0;
    switch (format) {
        case kReportCsv:
            result = WriteCsvReport(owned.get(), source, append);
            break;
        case kReportXml:
            result = WriteXmlReport(owned.get(), source);
            break;
        case kReportJson:
            result = WriteJsonReport(owned.get(), source);
            break;
        default:
            result = WriteHtmlReport(owned.get(), source);
            break;
    }
    // A report that did not reach the disk (full disk, I/O error) is a failed report.
    if (!owned) {
        return 0;
    }
    return CloseChecked(std::move(owned)) ? result : 0;
}

int WriteCsvReport(std::FILE* stream, const ReportSource& source, std::int32_t append) {
    ScanDataReader reader;
    if (stream == nullptr || !reader.Open(source.databasePath)) {
        return 0;
    }
    if (append == 0) {
        std::fputs("IP Address,Host Name,MAC Address,Manufacturer\n", stream);
    }
    ScanDataRow row;
    while (reader.Next(row)) {
        std::fprintf(stream, "%s,", CsvField(row.hostAddress).c_str());
        std::fprintf(stream, "%s,", CsvField(row.hostName).c_str());
        std::fprintf(stream, "%s,", CsvField(row.macAddress).c_str());
        std::fprintf(stream, "\"%s\"\n", CsvQuotedInside(row.manufacturer).c_str());
    }
    return 1;
}

int WriteXmlReport(std::FILE* stream, const ReportSource& source) {
    ScanDataReader reader;
    if (stream == nullptr || !reader.Open(source.databasePath)) {
        return 0;
    }
    std::fputs("<?xml version='1.0' encoding='UTF-8'?>\n<root>\n<host_ip_mac_list>", stream);
    ScanDataRow row;
    while (reader.Next(row)) {
        std::fprintf(stream, "\n<host>\n<ip_address>%s</ip_address>",
                     EscapeXml(row.hostAddress).c_str());
        std::fprintf(stream, "\n<host_name>%s</host_name>", EscapeXml(row.hostName).c_str());
        std::fprintf(stream, "\n<mac_address>%s</mac_address>", EscapeXml(row.macAddress).c_str());
        std::fprintf(stream, "\n<manufacturer>%s</manufacturer>\n</host>",
                     EscapeXml(row.manufacturer).c_str());
    }
    std::fputs("\n</host_ip_mac_list>\n</root>", stream);
    return 1;
}

int WriteJsonReport(std::FILE* stream, const ReportSource& source) {
    ScanDataReader reader;
    if (stream == nullptr || !reader.Open(source.databasePath)) {
        return 0;
    }
    std::fputs("{\n\t\"host_ip_mac_list\": {", stream);
    std::fputs("\n\t\t\"host\": [", stream);
    ScanDataRow row;
    for (int count = 0; reader.Next(row); ++count) {
        if (count != 0) {
            std::fputs(",", stream);
        }
        // Stored manufacturers are already stripped; a file from elsewhere may not be.
        StripQuotes(row.manufacturer);
        std::fputs("\n\t\t\t{", stream);
        std::fprintf(stream, "\n\t\t\t\t\"ip_address\": \"%s\",",
                     EscapeJson(row.hostAddress).c_str());
        std::fprintf(stream, "\n\t\t\t\t\"host_name\": \"%s\",", EscapeJson(row.hostName).c_str());
        std::fprintf(stream, "\n\t\t\t\t\"mac_address\": \"%s\",",
                     EscapeJson(row.macAddress).c_str());
        std::fprintf(stream, "\n\t\t\t\t\"manufacturer\": \"%s\" ",
                     EscapeJson(row.manufacturer).c_str());
        std::fputs("\n\t\t\t}", stream);
    }
    std::fputs("\n\t\t]\n\t}\n}", stream);
    return 1;
}

}  // namespace ordalis
