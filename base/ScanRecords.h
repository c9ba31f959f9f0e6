#pragma once

#include <cstdint>
#include <ctime>
#include <string>

namespace ordalis {

// One host found by a scan, as the workers hand it to the scan database.
struct HostResult {
    std::int64_t addressNumber = 0;
    std::string addressText;  // at most 255 characters each
    std::string hostName;     // may be empty or "Unknown"
    std::string macAddress;
    std::string manufacturer;  // empty when none was found
    std::string workgroup;     // always empty
    std::string status;        // always empty
    std::int32_t statusLevel = 0;
};

// One scan: the in-memory form of the ScanReport row.
struct ScanReportRow {
    std::string scanDate;          // "05 Mar 2025 14:03", at most 127 characters
    std::string localHostAddress;  // at most 199
    std::string localHostName;     // at most 499
    std::string osVersion;         // at most 499
    std::int32_t scanType = 0;     // 1 single host, 2 range, 3 list file
    std::string startAddress;      // empty for a list scan; at most 127
    std::string endAddress;        // empty for a list scan; at most 127
    std::uint64_t totalScannedHosts = 0;
    std::int32_t totalFoundHosts = 0;
    std::string ipListFile;  // list scans only; at most 511
};

// "%.2d %s %.4d %.2d:%.2d": day, month abbreviation, year, hour, minute.
std::string FormatScanDate(const std::tm& localTime);

}  // namespace ordalis
