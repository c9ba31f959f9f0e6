#include "store/ReportWriters.h"

#include <filesystem>
#include <memory>
#include <system_error>

#include "store/ReportEscaping.h"
#include "store/ScanDataReader.h"
#include "store/ScanStore.h"

namespace ordalis {

namespace {

constexpr std::int32_t kFormatCsv = 2;
constexpr std::int32_t kFormatXml = 3;
constexpr std::int32_t kFormatJson = 4;
constexpr std::int32_t kFormatSqlite = 5;

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using OwnedFile = std::unique_ptr<std::FILE, FileCloser>;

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
    OwnedFile owned(stream);
    if (format == kFormatSqlite) {
        owned.reset();  // the copy overwrites the stream's file, so it must be closed first
        return CopyScanDatabase(source.databasePath, outputPath);
    }
    switch (format) {
        case kFormatCsv:
            return WriteCsvReport(owned.get(), source, append);
        case kFormatXml:
            return WriteXmlReport(owned.get(), source);
        case kFormatJson:
            return WriteJsonReport(owned.get(), source);
        default:
            return WriteHtmlReport(owned.get(), source);
    }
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
