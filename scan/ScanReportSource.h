#pragma once

#include <vector>

#include "base/ScanRecords.h"
#include "scan/HostRecords.h"
#include "store/ReportSource.h"
#include "store/ScanStore.h"

namespace ordalis {

// The records' hosts as the scan file holds them: texts cut to the stored widths, quotes
// stripped from the manufacturer; in address order.
std::vector<HostResult> StoredFormOf(const std::vector<HostRecord>& records);

// What a report of the scan shown is written from: its scan file when it has one (the store's
// current file: the scan's own, or the file Open DB read), else the records of a scan that was
// not stored. Never another scan's file. Neither file nor hosts when there is nothing to report.
// A scan whose file did not take every host found (storedInFull false) is reported from its
// records too, so that its report holds all of them.
ReportSource ReportSourceOfScan(const ScanStore& store, const HostRecordTable& records,
                                const ScanReportRow& report, bool storedInFull = true);

}  // namespace ordalis
