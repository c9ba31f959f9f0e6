/*
 * Formats a local time as a scan's date text with zero-padded numbers: tm_year 124 prints as 2024,
 * minute 7 as 07.
 */
#include "scan/ScanRecords.h"

#include "net/Format.h"

namespace ordalis {

std::string FormatScanDate(const std::tm& localTime) {
    static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // An out-of-range month becomes January, so kMonths is not read past its ends.
    const int month = localTime.tm_mon >= 0 && localTime.tm_mon < 12 ? localTime.tm_mon : 0;
    return Format("%.2d %s %.4d %.2d:%.2d", localTime.tm_mday, kMonths[month],
                  localTime.tm_year + 1900, localTime.tm_hour, localTime.tm_min);
}

}  // namespace ordalis
