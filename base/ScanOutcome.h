#pragma once

#include <cstdint>
#include <string_view>

namespace ordalis {

// How a scan ended. Only a complete scan probed every address of its target, so only a
// complete scan may tell that a device it did not find is gone.
enum class ScanOutcome {
    kComplete,  // every address of the target was probed
    kStopped,   // a stop request (Stop Scan, Ctrl+C, SIGTERM) ended it before its end
    kFailed,    // a failure left addresses unprobed or found hosts unstored, or it never ended
};

// The outcome as a stored scan file records it beside its ScanReport row.
struct ScanOutcomeRecord {
    ScanOutcome outcome = ScanOutcome::kComplete;
    std::uint64_t probedAddresses = 0;
    std::uint64_t targetAddresses = 0;
    // False for a file without the record (written before scans recorded their outcome):
    // such a scan counts as complete.
    bool recorded = false;

    bool Complete() const { return outcome == ScanOutcome::kComplete; }
};

// "complete", "stopped", "failed": the stored words.
inline const char* ScanOutcomeName(ScanOutcome outcome) {
    switch (outcome) {
        case ScanOutcome::kComplete:
            return "complete";
        case ScanOutcome::kStopped:
            return "stopped";
        case ScanOutcome::kFailed:
            return "failed";
    }
    return "failed";
}

// The stored word back; any other text reads as failed, so a file never passes for complete
// by a word it does not hold.
inline ScanOutcome ScanOutcomeOfName(std::string_view name) {
    if (name == "complete") {
        return ScanOutcome::kComplete;
    }
    return name == "stopped" ? ScanOutcome::kStopped : ScanOutcome::kFailed;
}

}  // namespace ordalis
