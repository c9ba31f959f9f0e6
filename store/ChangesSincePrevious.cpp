/*
 * Finds the scan before the current one, reads its file and turns the differences into a list of
 * changes with totals by kind. Both entry points share one result form: found tells whether an
 * earlier scan exists, and error tells that a file could not be read. The file-based entry point
 * loads the current devices first, then hands over to the other.
 */
#include "store/ChangesSincePrevious.h"

#include <optional>

#include "store/PreviousScan.h"
#include "store/StoredScanReader.h"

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
            // A device that moved and was renamed counts once, as moved, so renamedCount covers
            // only pure renames.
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
    StoredScanReader earlier;
    // On a failed read, found stays true beside the error while changes and counts are left
    // unfilled, so check error before taking an empty list as "no changes".
    if (!earlier.Read(previous->path)) {
        result.error = ComparisonReadError(earlier.Error());
        return result;
    }
    // The earlier hosts go first; the argument order gives the comparison its direction.
    result.changes = CompareScans(earlier.Scan().hosts, currentDevices);
    Count(result);
    return result;
}

ChangesSincePrevious CompareFileWithPreviousScan(const std::string& folder,
                                                 const std::string& currentFile,
                                                 const ScanReportRow& report) {
    StoredScanReader current;
    // An unreadable current file is reported only when a previous scan exists; without one there
    // is nothing to compare, and the result comes back with no error set.
    if (!current.Read(currentFile)) {
        ChangesSincePrevious result;
        const std::optional<PreviousScan> previous = FindPreviousScan(folder, currentFile, report);
        if (previous) {
            result.found = true;
            result.previousPath = previous->path;
            result.previousDate = previous->report.scanDate;
            result.error = ComparisonReadError(current.Error());
        }
        return result;
    }
    return CompareWithPreviousScan(folder, currentFile, report, current.Scan().hosts);
}

}  // namespace ordalis
