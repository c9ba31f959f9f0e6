/*
 * Chooses what a report is written from. The database path is set whenever the store has one, and
 * the in-memory records are converted and attached only when that file is absent or lacks some
 * hosts.
 */
#include "scan/ScanReportSource.h"

#include <memory>

#include "base/Format.h"

namespace ordalis {

namespace {

constexpr std::size_t kStoredTextWidth = 255;

}  // namespace

std::vector<HostResult> StoredFormOf(const std::vector<HostRecord>& records) {
    std::vector<HostResult> hosts;
    hosts.reserve(records.size());
    for (const HostRecord& record : records) {
        HostResult host;
        host.addressNumber = static_cast<std::int64_t>(record.address);
        host.addressText = record.addressText;
        host.hostName = CutText(record.hostName, kStoredTextWidth);
        host.macAddress = record.macAddress;
        host.manufacturer = CutText(record.manufacturer, kStoredTextWidth);
        // Runs after the cut, so quotes count towards the 255 and the text kept may be shorter.
        StripQuotes(host.manufacturer);
        host.workgroup = record.workgroup;
        host.status = record.status;
        host.statusLevel = record.statusLevel;
        hosts.push_back(std::move(host));
    }
    return hosts;
}

ReportSource ReportSourceOfScan(const ScanStore& store, const HostRecordTable& records,
                                const ScanReportRow& report, bool storedInFull) {
    ReportSource source;
    source.currentReport = report;
    source.databasePath = store.CurrentScanDatabasePath();
    // With no records, hosts stays unset even when the file is incomplete; otherwise path and
    // hosts can both be set.
    if ((source.databasePath.empty() || !storedInFull) && records.size() > 0) {
        source.hosts =
            std::make_shared<const std::vector<HostResult>>(StoredFormOf(records.Snapshot()));
    }
    return source;
}

}  // namespace ordalis
