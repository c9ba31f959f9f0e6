#include "store/ChangesSincePrevious.h"

#include <optional>

#include "store/PreviousScan.h"

namespace ordalis {

namespace {

void Count(ChangesSincePrevious& result) {
    for (const DeviceChange& change : result.changes) {
        switch (change.kind) {
            case ChangeKind::kNew:
                ++result.newCount;
                break;
            case ChangeKind::kGone:
                ++result.goneCount;
                break;
            case ChangeKind::kMoved:
            case ChangeKind::kMovedRenamed:
                ++result.movedCount;
                break;
            case ChangeKind::kRenamed:
                ++result.renamedCount;
                break;
        }
    }
}

}  // namespace

ChangesSincePrevious CompareWithPreviousScan(const std::string& folder,
                                             const std::string& currentFile,
                                             const ScanReportRow& report,
                                             const std::vector<ScanDevice>& currentDevices) {
    ChangesSincePrevious result;
    const std::optional<PreviousScan> previous = FindPreviousScan(folder, currentFile, report);
    if (!previous) {
        return result;
    }
    result.found = true;
    result.previousPath = previous->path;
    result.previousDate = previous->report.scanDate;
    StoredScan earlier;
    if (!ReadStoredScan(previous->path, earlier, result.error)) {
        return result;
    }
    result.changes = CompareScans(earlier.devices, currentDevices);
    Count(result);
    return result;
}

ChangesSincePrevious CompareFileWithPreviousScan(const std::string& folder,
                                                 const std::string& currentFile,
                                                 const ScanReportRow& report) {
    StoredScan current;
    std::string error;
    if (!ReadStoredScan(currentFile, current, error)) {
        ChangesSincePrevious result;
        const std::optional<PreviousScan> previous = FindPreviousScan(folder, currentFile, report);
        if (previous) {
            result.found = true;
            result.previousPath = previous->path;
            result.previousDate = previous->report.scanDate;
            result.error = error;
        }
        return result;
    }
    return CompareWithPreviousScan(folder, currentFile, report, current.devices);
}

}  // namespace ordalis
