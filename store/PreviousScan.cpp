/*
 * Searches a folder for the stored scan that most closely precedes the current one and had the
 * same target. FindPreviousScan turns the current report into a ScanMoment, then reads the report
 * of each candidate file and drops scans that are incomplete, of another target or not earlier. A
 * moment joins the ScanDate kept in the file with the time in its name, both parsed by small
 * readers that consume a string_view from the front. IsBefore decides whether a scan is earlier at
 * all, and NewestKey then ranks those that are.
 */
#include "store/PreviousScan.h"

#include <charconv>
#include <cstdint>
#include <filesystem>
#include <system_error>
#include <tuple>
#include <vector>

#include "base/Format.h"
#include "base/Text.h"
#include "store/ScanComparison.h"
#include "store/StoredScanReader.h"

namespace ordalis {

namespace {

constexpr std::int32_t kListScanType = 3;

// A place in time that orders scans; only the order of the numbers means anything.
struct ScanMoment {
    std::int64_t endMinute = 0;  // from ScanDate
    bool hasNameTime = false;
    // Stays 0 unless hasNameTime is set, so it must not be compared without that flag.
    std::int64_t startSecond = 0;  // from the file name
    int nameSuffix = 1;            // "_2" -> 2
};

// Takes exactly the given number of characters: "5 " read as two digits stops after the first and
// fails, so a day must be written "05". A number too large for an int fails too. On failure the
// text is not advanced.
bool ReadNumber(std::string_view& text, std::size_t digits, int& value) {
    if (text.size() < digits) {
        return false;
    }
    const char* end = text.data() + digits;
    const auto [next, code] = std::from_chars(text.data(), end, value);
    if (code != std::errc() || next != end) {
        return false;
    }
    text.remove_prefix(digits);
    return true;
}

bool ReadLiteral(std::string_view& text, std::string_view literal) {
    if (text.substr(0, literal.size()) != literal) {
        return false;
    }
    text.remove_prefix(literal.size());
    return true;
}

// Months count from 0. Ignoring case lets one reader serve both "Mar" in a ScanDate and "mar" in a
// file name.
bool ReadMonth(std::string_view& text, int& month) {
    for (int m = 0; m < 12; ++m) {
        if (text.size() >= 3 && EqualsIgnoringCase(text.substr(0, 3), MonthAbbreviation(m))) {
            month = m;
            text.remove_prefix(3);
            return true;
        }
    }
    return false;
}

// Each month counts as 31 days, so the numbers rise with time but their differences are not
// durations: 28 Feb to 1 Mar counts as 4 days. A minute in 2025 is already about 1.08 billion, and
// ParseStoreFileName multiplies by 60 again, hence 64 bits.
std::int64_t MinuteNumber(int year, int month, int day, int hour, int minute) {
    return (((static_cast<std::int64_t>(year) * 12 + month) * 31 + day) * 24 + hour) * 60 + minute;
}

// "05 Mar 2025 14:03".
bool ParseScanDate(std::string_view text, std::int64_t& minuteNumber) {
    int day = 0, month = 0, year = 0, hour = 0, minute = 0;
    text = TrimSpaces(text);
    if (!ReadNumber(text, 2, day) || !ReadLiteral(text, " ") || !ReadMonth(text, month) ||
        !ReadLiteral(text, " ") || !ReadNumber(text, 4, year) || !ReadLiteral(text, " ") ||
        !ReadNumber(text, 2, hour) || !ReadLiteral(text, ":") || !ReadNumber(text, 2, minute) ||
        !text.empty()) {
        return false;
    }
    minuteNumber = MinuteNumber(year, month, day, hour, minute);
    return true;
}

// "scan_db_05_mar_2025_14_03_09.db" or "..._09_2.db", as the store names its files.
bool ParseStoreFileName(std::string_view name, std::int64_t& secondNumber, int& suffix) {
    int day = 0, month = 0, year = 0, hour = 0, minute = 0, second = 0;
    if (!ReadLiteral(name, "scan_db_") || !ReadNumber(name, 2, day) || !ReadLiteral(name, "_") ||
        !ReadMonth(name, month) || !ReadLiteral(name, "_") || !ReadNumber(name, 4, year) ||
        !ReadLiteral(name, "_") || !ReadNumber(name, 2, hour) || !ReadLiteral(name, "_") ||
        !ReadNumber(name, 2, minute) || !ReadLiteral(name, "_") || !ReadNumber(name, 2, second)) {
        return false;
    }
    // A name without a suffix is the first of its second, so 1 places it before "_2".
    suffix = 1;
    if (ReadLiteral(name, "_")) {
        // The suffix runs up to the first dot, whatever its length. No dot, no digits or a number
        // below 2 means that the store did not make this name.
        const std::size_t digits = name.find('.');
        if (digits == 0 || digits == std::string_view::npos || !ReadNumber(name, digits, suffix) ||
            suffix < 2) {
            return false;
        }
    }
    // Case matters here, though FindPreviousScan also accepts ".DB"; such a file takes part
    // without a name time.
    if (name != ".db") {
        return false;
    }
    secondNumber = MinuteNumber(year, month, day, hour, minute) * 60 + second;
    return true;
}

// A readable ScanDate is required, a time in the name is not: a renamed copy still has its place
// by the minute.
bool MomentOf(const std::filesystem::path& file, const ScanReportRow& row, ScanMoment& moment) {
    if (!ParseScanDate(row.scanDate, moment.endMinute)) {
        return false;
    }
    moment.hasNameTime =
        ParseStoreFileName(file.filename().string(), moment.startSecond, moment.nameSuffix);
    return true;
}

// Strictly earlier, as far as the moments can tell.
bool IsBefore(const ScanMoment& a, const ScanMoment& b) {
    if (a.endMinute != b.endMinute) {
        return a.endMinute < b.endMinute;
    }
    // For "..._14_03_09.db" and "..._14_03_09_2.db" the seconds tie and suffix 1 sorts before 2.
    // Equal moments are not before each other.
    return a.hasNameTime && b.hasNameTime &&
           std::tie(a.startSecond, a.nameSuffix) < std::tie(b.startSecond, b.nameSuffix);
}

// For picking the newest of the earlier ones; a file named by the store wins a tie with a
// copy of the same minute, and the path keeps the choice the same on every run.
auto NewestKey(const ScanMoment& m, const std::string& path) {
    return std::make_tuple(m.endMinute, m.hasNameTime, m.startSecond, m.nameSuffix, path);
}

bool IsCurrentFile(const std::filesystem::path& candidate, const std::filesystem::path& current) {
    std::error_code code;
    // Compares the files themselves, so another spelling of the path or a link is recognised. When
    // the lookup fails, the comparison of the path texts below decides.
    if (std::filesystem::equivalent(candidate, current, code)) {
        return true;
    }
    return candidate.lexically_normal() == current.lexically_normal();
}

}  // namespace

bool IsSameScanTarget(const ScanReportRow& a, const ScanReportRow& b) {
    if (a.scanType != b.scanType) {
        return false;
    }
    if (a.scanType == kListScanType) {
        // Works on the text alone: "lists/./a.txt" equals "lists/a.txt" even if the file is gone,
        // but a relative and an absolute path to one file differ.
        return std::filesystem::path(a.ipListFile).lexically_normal() ==
               std::filesystem::path(b.ipListFile).lexically_normal();
    }
    return a.startAddress == b.startAddress && a.endAddress == b.endAddress;
}

std::optional<PreviousScan> FindPreviousScan(const std::string& folder,
                                             const std::string& currentFile,
                                             const ScanReportRow& report) {
    const std::filesystem::path current(currentFile);
    ScanMoment currentMoment;
    if (!MomentOf(current, report, currentMoment)) {
        return std::nullopt;
    }
    std::optional<PreviousScan> best;
    ScanMoment bestMoment;
    std::error_code code;
    std::filesystem::directory_iterator entries(folder, code);
    // With the error code nothing is thrown: a folder that cannot be opened gives no result, and a
    // listing that breaks off keeps the best scan found so far.
    for (; !code && entries != std::filesystem::directory_iterator(); entries.increment(code)) {
        const std::filesystem::path candidate = entries->path();
        // Separate from the loop's code, so an entry whose type cannot be read is skipped without
        // ending the search.
        std::error_code typeCode;
        if (!entries->is_regular_file(typeCode) ||
            !EndsWithIgnoringCase(candidate.filename().string(), ".db") ||
            IsCurrentFile(candidate, current)) {
            continue;
        }
        PreviousScan found;
        found.path = candidate.string();
        ScanMoment moment;
        StoredScanReader reader;
        if (!reader.ReadReport(found.path)) {
            continue;
        }
        found.report = reader.Scan().report;
        // A stopped or failed scan never reached some devices: they would read as new.
        if (!reader.Scan().outcome.Complete()) {
            continue;
        }
        // MomentOf fills the moment that IsBefore reads, so it has to come first.
        if (!IsSameScanTarget(found.report, report) || !MomentOf(candidate, found.report, moment) ||
            !IsBefore(moment, currentMoment)) {
            continue;
        }
        if (!best || NewestKey(bestMoment, best->path) < NewestKey(moment, found.path)) {
            best = std::move(found);
            bestMoment = moment;
        }
    }
    return best;
}

}  // namespace ordalis
