// ordalis-compare: what changed between two stored scans, with diff's exit statuses.
#include <cstdio>
#include <string>
#include <vector>

#include "base/Text.h"
#include "store/ReportFormat.h"
#include "store/ScanComparison.h"
#include "store/StoredScanReader.h"
#include "tools/compare/AtomicFile.h"
#include "tools/compare/ChangeReport.h"
#include "tools/compare/ChangeTable.h"
#include "tools/compare/CompareArguments.h"

namespace {

constexpr int kExitSame = 0;
constexpr int kExitDifferent = 1;
constexpr int kExitTrouble = 2;

// The message names files and quotes causes from outside: its control characters are shown as
// escapes, so a file name cannot drive the terminal.
int Trouble(const std::string& message, const char* hint = "") {
    // Only the message has its control characters replaced. The hint is printed as it is, because
    // the usage hint begins with a real line break, so it should be fixed text from this program.
    std::fprintf(stderr, "ordalis-compare: %s%s\n",
                 ordalis::VisibleControlCharacters(message).c_str(), hint);
    return kExitTrouble;
}

// "OLD.db is a scan that was stopped before its end (1765 of 4095 addresses probed)".
std::string IncompleteScanText(const ordalis::StoredScan& scan) {
    // Any outcome other than stopped reads as failed, so this is meant only for a scan already
    // known to be incomplete.
    const bool stopped = scan.outcome.outcome == ordalis::ScanOutcome::kStopped;
    return scan.path + " is a scan that " + (stopped ? "was stopped" : "failed") +
           " before its end (" + std::to_string(scan.outcome.probedAddresses) + " of " +
           std::to_string(scan.outcome.targetAddresses) + " addresses probed)";
}

// Runs the steps in order: arguments, report format, reading, completeness, comparison, report,
// output. Each failure returns at once with status 2, so later steps can rely on the earlier ones.
int Run(const std::vector<std::string>& args) {
    using namespace ordalis;
    compare::CompareArguments arguments;
    std::string error;
    if (!compare::ParseCompareArguments(args, arguments, error)) {
        return Trouble(error, "\nRun ordalis-compare --help for the usage.");
    }
    if (arguments.help) {
        std::fputs(compare::CompareUsage(), stdout);
        // Output to a file or pipe is buffered, so a full disk may show only at the flush; help
        // that could not be written is trouble, not success.
        return std::fflush(stdout) == 0 ? kExitSame : kExitTrouble;
    }
    // Also runs when no report was asked for; the format then goes unused, since the check below
    // and the writing both test the path first.
    const std::int32_t format = ReportFormatForPath(arguments.reportPath);
    if (!arguments.reportPath.empty() && format == kReportSqlite) {
        return Trouble(
            "a report ending in .db is not written (it would look like a stored "
            "scan); name the report .html, .csv, .xml or .json");
    }
    // Two readers, because both scans are needed at the same time up to the final output.
    StoredScanReader earlierReader;
    StoredScanReader laterReader;
    if (!earlierReader.Read(arguments.earlierScan)) {
        return Trouble(ComparisonReadError(earlierReader.Error()));
    }
    if (!laterReader.Read(arguments.laterScan)) {
        return Trouble(ComparisonReadError(laterReader.Error()));
    }
    const StoredScan& earlier = earlierReader.Scan();
    const StoredScan& later = laterReader.Scan();
    const bool wholeScans = earlier.outcome.Complete() && later.outcome.Complete();
    if (!wholeScans && !arguments.partial) {
        // When both scans are incomplete, the message names the earlier one.
        const StoredScan& partial = earlier.outcome.Complete() ? later : earlier;
        return Trouble(IncompleteScanText(partial) +
                       ": devices it never reached would read as gone or new. Give --partial to "
                       "compare only the devices seen in both scans.");
    }
    std::vector<DeviceChange> changes = CompareScans(earlier.hosts, later.hosts);
    // Follows the option, not the state of the scans: with --partial, new and gone devices are
    // dropped even if both scans are complete.
    if (arguments.partial) {
        // Only devices seen in both scans: a device missing from either may not have been
        // reached by it.
        std::erase_if(changes, [](const DeviceChange& change) {
            return change.kind == ChangeKind::kNew || change.kind == ChangeKind::kGone;
        });
    }
    // The report is written before anything is printed, so a failed write gives an error and no
    // table. It is also written when there are no changes, which leaves a report that says so.
    if (!arguments.reportPath.empty() &&
        !compare::WriteFileAtomically(arguments.reportPath,
                                      compare::ChangeReportText(format, earlier, later, changes),
                                      error)) {
        return Trouble(error);
    }
    // The partial case gives no device count, since the scans may hold different numbers of
    // devices once new and gone ones are left out.
    if (changes.empty() && arguments.partial) {
        std::printf("No changes among the devices seen in both scans.\n");
    } else if (changes.empty()) {
        std::printf("No changes: the same %zu devices in both scans.\n", later.hosts.size());
    } else {
        std::fputs(compare::ChangeTable(changes).c_str(), stdout);
        std::printf("\n%s\n", compare::ChangeSummary(changes).c_str());
    }
    // Without this check, lost output would end in status 0 or 1 and pass for a finished
    // comparison.
    if (std::fflush(stdout) != 0) {
        return Trouble("cannot write to standard output");
    }
    // Counts what is left after the partial filter, so a --partial run whose only differences were
    // new or gone devices ends with 0.
    return changes.empty() ? kExitSame : kExitDifferent;
}

}  // namespace

int main(int argc, char** argv) {
    // Skips the program name. With argc 0 there is none to skip, and both ends of the range are
    // argv, which gives an empty list.
    return Run(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}
