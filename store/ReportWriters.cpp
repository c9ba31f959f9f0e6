#include "store/ReportWriters.h"

#include <sqlite3.h>

#include <filesystem>
#include <system_error>

#include "platform/ReplacementFile.h"
#include "store/FileStream.h"
#include "store/ReportEscaping.h"
#include "store/ScanStore.h"

namespace ordalis {

namespace {

constexpr int kBusyTimeoutMilliseconds = 5000;

// The SQLite report: a consistent copy of the scan database made by SQLite's backup into the
// (empty) temporary file. The copy needs no journal: a failed copy is thrown away whole.
bool BackupScanDatabase(const std::string& databasePath, const std::string& copyPath,
                        ReportFailure& reason) {
    // Opened as the reader opens it: a file left with a hot journal is copied from a private
    // copy rolled back there, never rolled back in place.
    StoredScanFile source;
    std::string unused;
    if (source.Open(databasePath, unused) != StoredScanFailure::kNone) {
        reason = ReportFailure::kCannotRead;
        return false;
    }
    sqlite3_busy_timeout(source.get(), kBusyTimeoutMilliseconds);
    SqliteConnection copy = OpenDatabase(copyPath, SQLITE_OPEN_READWRITE);
    if (!copy || sqlite3_exec(copy.get(), "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF",
                              nullptr, nullptr, nullptr) != SQLITE_OK) {
        reason = ReportFailure::kCannotWrite;
        return false;
    }
    sqlite3_backup* backup = sqlite3_backup_init(copy.get(), "main", source.get(), "main");
    if (backup == nullptr) {
        reason = ReportFailure::kCannotWrite;
        return false;
    }
    const int stepped = sqlite3_backup_step(backup, -1);
    const int finished = sqlite3_backup_finish(backup);
    if (stepped != SQLITE_DONE || finished != SQLITE_OK) {
        const int code = (stepped != SQLITE_DONE ? stepped : finished) & 0xff;
        reason = code == SQLITE_CORRUPT || code == SQLITE_NOTADB ? ReportFailure::kReadFailed
                                                                 : ReportFailure::kCannotWrite;
        return false;
    }
    if (sqlite3_close(copy.release()) != SQLITE_OK) {
        reason = ReportFailure::kCannotWrite;
        return false;
    }
    return true;
}

int WriteDocument(std::FILE* stream, std::int32_t format, std::int32_t append,
                  const ReportSource& source, const std::vector<StoredHost>& hosts) {
    switch (format) {
        case kReportCsv:
            return WriteCsvRows(stream, hosts, append);
        case kReportXml:
            return WriteXmlRows(stream, hosts);
        case kReportJson:
            return WriteJsonRows(stream, hosts);
        default:
            return WriteHtmlRows(stream, source.currentReport, hosts);
    }
}

}  // namespace

int WriteReport(const std::string& outputPath, std::int32_t format, std::int32_t append,
                const ReportSource& source, ReportFailure* failure, StoredScanError* readError) {
    ReportFailure unused = ReportFailure::kNone;
    ReportFailure& reason = failure != nullptr ? *failure : unused;
    reason = ReportFailure::kNone;
    // Read before anything is created, so a database that cannot be read leaves no trace.
    StoredScanReader reader;
    if (!reader.Read(source)) {
        reason = reader.Error().failure == StoredScanFailure::kDamaged ? ReportFailure::kReadFailed
                                                                       : ReportFailure::kCannotRead;
        if (readError != nullptr) {
            *readError = reader.Error();
        }
        return 0;
    }
    // The report never replaces the database it is read from.
    std::error_code notTheSame;
    if (!source.hosts && std::filesystem::equivalent(outputPath, source.databasePath, notTheSame)) {
        reason = ReportFailure::kCannotWrite;
        return 0;
    }
    const bool copy = format == kReportSqlite;
    platform::ReplacementFile file;  // removed on every early return
    if (!file.Create(outputPath, append != 0 && !copy)) {
        reason = ReportFailure::kCannotWrite;
        return 0;
    }
    if (copy) {
        // A device or a pipe cannot hold a database copy made in place.
        if (file.TemporaryPath().empty()) {
            reason = ReportFailure::kCannotWrite;
            return 0;
        }
        if (source.hosts) {
            // A scan that was not stored: the copy is the file it would have been.
            std::string error;
            if (WriteScanFile(file.TemporaryPath(), *source.hosts, source.currentReport, error,
                              source.outcome ? &*source.outcome : nullptr) != 1) {
                reason = ReportFailure::kCannotWrite;
                return 0;
            }
        } else if (!BackupScanDatabase(source.databasePath, file.TemporaryPath(), reason)) {
            return 0;
        }
    } else {
        // Appending onto nothing starts a new document, so a new CSV gets its header line.
        const std::int32_t extend = append != 0 && file.KeptBytes() > 0 ? 1 : 0;
        if (WriteDocument(file.Stream(), format, extend, source, reader.Scan().hosts) != 1) {
            reason = ReportFailure::kCannotWrite;
            return 0;
        }
    }
    // A report that did not reach the disk in full (full disk, I/O error) is a failed report.
    if (!file.Commit()) {
        reason = ReportFailure::kCannotWrite;
        return 0;
    }
    return 1;
}

int WriteEmptyReport(const std::string& outputPath, std::int32_t append) {
    std::error_code error;
    if (append != 0 && std::filesystem::exists(outputPath, error)) {
        return 1;
    }
    platform::ReplacementFile file;
    return file.Create(outputPath, false) && file.Commit() ? 1 : 0;
}

bool CanWriteReport(const std::string& outputPath, std::int32_t append) {
    return platform::CanReplaceFile(outputPath, append != 0);
}

int WriteCsvReport(std::FILE* stream, const ReportSource& source, std::int32_t append) {
    StoredScanReader reader;
    return stream != nullptr && reader.Read(source)
               ? WriteCsvRows(stream, reader.Scan().hosts, append)
               : 0;
}

int WriteXmlReport(std::FILE* stream, const ReportSource& source) {
    StoredScanReader reader;
    return stream != nullptr && reader.Read(source) ? WriteXmlRows(stream, reader.Scan().hosts) : 0;
}

int WriteJsonReport(std::FILE* stream, const ReportSource& source) {
    StoredScanReader reader;
    return stream != nullptr && reader.Read(source) ? WriteJsonRows(stream, reader.Scan().hosts)
                                                    : 0;
}

int WriteCsvRows(std::FILE* stream, const std::vector<StoredHost>& hosts, std::int32_t append) {
    if (stream == nullptr) {
        return 0;
    }
    if (append == 0) {
        std::fputs("IP Address,Host Name,MAC Address,Manufacturer\n", stream);
    }
    for (const StoredHost& host : hosts) {
        PutText(stream, CsvField(host.address) + ",");
        PutText(stream, CsvField(host.hostName) + ",");
        PutText(stream, CsvField(host.macAddress) + ",");
        PutText(stream, "\"" + CsvQuotedInside(host.manufacturer) + "\"\n");
    }
    return 1;
}

int WriteXmlRows(std::FILE* stream, const std::vector<StoredHost>& hosts) {
    if (stream == nullptr) {
        return 0;
    }
    std::fputs("<?xml version='1.0' encoding='UTF-8'?>\n<root>\n<host_ip_mac_list>", stream);
    for (const StoredHost& host : hosts) {
        std::fprintf(stream, "\n<host>\n<ip_address>%s</ip_address>",
                     EscapeXml(host.address).c_str());
        std::fprintf(stream, "\n<host_name>%s</host_name>", EscapeXml(host.hostName).c_str());
        std::fprintf(stream, "\n<mac_address>%s</mac_address>", EscapeXml(host.macAddress).c_str());
        std::fprintf(stream, "\n<manufacturer>%s</manufacturer>\n</host>",
                     EscapeXml(host.manufacturer).c_str());
    }
    std::fputs("\n</host_ip_mac_list>\n</root>", stream);
    return 1;
}

int WriteJsonRows(std::FILE* stream, const std::vector<StoredHost>& hosts) {
    if (stream == nullptr) {
        return 0;
    }
    std::fputs("{\n\t\"host_ip_mac_list\": {", stream);
    std::fputs("\n\t\t\"host\": [", stream);
    for (std::size_t count = 0; count < hosts.size(); ++count) {
        const StoredHost& host = hosts[count];
        if (count != 0) {
            std::fputs(",", stream);
        }
        // Stored manufacturers are already stripped; a file from elsewhere may not be.
        std::string manufacturer = host.manufacturer;
        StripQuotes(manufacturer);
        std::fputs("\n\t\t\t{", stream);
        std::fprintf(stream, "\n\t\t\t\t\"ip_address\": \"%s\",", EscapeJson(host.address).c_str());
        std::fprintf(stream, "\n\t\t\t\t\"host_name\": \"%s\",", EscapeJson(host.hostName).c_str());
        std::fprintf(stream, "\n\t\t\t\t\"mac_address\": \"%s\",",
                     EscapeJson(host.macAddress).c_str());
        std::fprintf(stream, "\n\t\t\t\t\"manufacturer\": \"%s\" ",
                     EscapeJson(manufacturer).c_str());
        std::fputs("\n\t\t\t}", stream);
    }
    std::fputs("\n\t\t]\n\t}\n}", stream);
    return 1;
}

}  // namespace ordalis
