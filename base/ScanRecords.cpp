/*
 * Builds the date text of a scan record.
 */
#include "base/ScanRecords.h"

#include "base/Format.h"

namespace ordalis {

std::string FormatScanDate(const std::tm& localTime) {
    // tm_year counts from 1900 and tm_mon from 0: 125 and 2 give "Mar 2025".
    return Format("%.2d %s %.4d %.2d:%.2d", localTime.tm_mday, MonthAbbreviation(localTime.tm_mon),
                  localTime.tm_year + 1900, localTime.tm_hour, localTime.tm_min);
}

}  // namespace ordalis
