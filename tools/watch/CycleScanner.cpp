/*
 * Scans the targets of one cycle and returns either all the hosts found or none with a reason.
 * Scan builds fresh scan objects on each call, runs one driver for the list file or one per range,
 * and gathers the records through scanOnce. Messages from the drivers go to QuietRoutes, whose
 * kept text becomes whyNot when the cycle fails. The settings and the manufacturer list live in
 * the scanner and are used again in every cycle.
 */
#include "tools/watch/CycleScanner.h"

#include <mutex>

#include "base/OutputRoutes.h"
#include "net/Address.h"
#include "scan/ScanCompletion.h"
#include "scan/ScanContext.h"
#include "scan/ScanDriver.h"

namespace ordalis::watch {
namespace {

// The scan's narration is not shown: a watch prints events, not progress. Failures are kept
// as the reason a cycle could not scan.
class QuietRoutes : public OutputRoutes {
  public:
    int ShowStatus(std::string_view) override { return 1; }
    int ShowMessage(std::string_view text, MessageIcon icon) override {
        // Warnings and other icons that are not plain information count as failures, and their
        // text may end up in whyNot.
        if (icon != MessageIcon::Information) {
            Keep(text);
        }
        return 1;
    }
    // A question is answered no at once, so a scan never waits for somebody to reply.
    bool AskYesNo(std::string_view) override { return false; }
    int ShowProgress(int) override { return 1; }
    void ShowRunningText(std::string_view, std::string_view) override {}
    void ShowFailure(std::string_view consoleText, std::string_view) override { Keep(consoleText); }
    bool ContinueWithoutDatabase(std::string_view, std::string_view) override { return true; }
    void AnnounceHost(std::string_view) override {}
    void ShowScanProgress(int, std::uint64_t, std::uint64_t) override {}
    std::chrono::milliseconds ProgressInterval() const override {
        return std::chrono::milliseconds(60000);
    }
    void ShowScanSummary(std::uint64_t, std::int32_t, double) override {}
    void ShowAfterSummary(const std::vector<std::string>&) override {}
    void ShowMailSending(std::string_view) override {}
    void ShowMailSent(bool) override {}
    void ConsolePrint(std::string_view) override {}
    void ConsoleError(std::string_view text) override { Keep(text); }
    int GetConsoleColour() override { return kConsoleDefault; }
    void SetConsoleColour(int) override {}

    std::string Failures() const {
        std::lock_guard guard(lock_);
        return failures_;
    }

  private:
    // One line: the scan's messages are laid out for a console of their own.
    void Keep(std::string_view text) {
        // Runs of blanks shrink to one space and those at either end go: "\n Error:\tno route \n"
        // is kept as "Error: no route". Text made of blanks alone leaves no trace, so it cannot
        // pass for a reason.
        std::string line;
        for (const char c : text) {
            const bool blank = c == '\n' || c == '\t' || c == '\r' || c == ' ';
            if (blank) {
                if (!line.empty() && line.back() != ' ') {
                    line += ' ';
                }
            } else {
                line += c;
            }
        }
        while (!line.empty() && line.back() == ' ') {
            line.pop_back();
        }
        if (line.empty()) {
            return;
        }
        std::lock_guard guard(lock_);
        failures_ += (failures_.empty() ? "" : " ") + line;
    }

    // Guards failures_; mutable so that the const Failures can lock it too.
    mutable std::mutex lock_;
    std::string failures_;
};

StoredHost HostOf(const HostRecord& record) {
    StoredHost host;
    host.addressNumber = record.address;
    host.address = record.addressText;
    host.hostName = record.hostName;
    host.macAddress = record.macAddress;
    host.manufacturer = record.manufacturer;
    host.workgroup = record.workgroup;
    host.status = record.status;
    host.statusLevel = record.statusLevel;
    return host;
}

}  // namespace

CycleScanner::CycleScanner(const ScanSettings& settings) : settings_(settings) {
    manufacturersLoaded_ = manufacturers_.LoadManufacturerList();
}

CycleScan CycleScanner::Scan(const std::vector<WatchRange>& ranges, const std::string& listFile,
                             std::atomic<int>& stopFlag) {
    CycleScan result;
    // The machine's addresses may have changed since the last cycle.
    localHost_ = LocalHostInfo{};
    GatherLocalHostInfo(localHost_);
    QuietRoutes routes;
    SystemProbes probes;
    ScanStore store;
    // The first argument is the database switch, which the desktop program fills from
    // IsDatabaseEnabled; 0 leaves the database off for the watch.
    store.InitScanStore(0, "");
    ScanState state;
    HostRecordTable records;
    ScanReportRow report;
    const ScanContext context{settings_, localHost_, manufacturers_, probes, store,
                              state,     records,    report,         {}};
    // Runs one driver to its end and then appends its hosts to the result, or returns false with
    // nothing appended. The outcome is read from state and records, which the context shares with
    // the driver.
    const auto scanOnce = [&](ScanTarget target, bool list) {
        target.owner = &routes;
        target.stopFlag = &stopFlag;
        ScanCompletion completion;
        if (list) {
            ListScanDriver(context, target, &completion);
        } else {
            RangeScanDriver(context, target, &completion);
        }
        // A list run whose total is 0 is refused as well; otherwise it would look like a good scan
        // in which nobody answered, and known devices would seem to be missing.
        if (state.scanIncomplete.load() || state.Stopped() || (list && state.total.load() == 0)) {
            return false;
        }
        for (const HostRecord& record : records.Snapshot()) {
            result.hosts.push_back(HostOf(record));
        }
        return true;
    };
    bool whole = true;
    if (!listFile.empty()) {
        ScanTarget target;
        target.listFilePath = listFile;
        whole = scanOnce(target, true);
    } else {
        for (const WatchRange& range : ranges) {
            ScanTarget target;
            target.start = range.start;
            target.end = range.end;
            target.singleHost = range.singleHost ? 1 : 0;
            if (!scanOnce(target, false)) {
                // One failed range spoils the cycle, so the ranges after it are not tried.
                whole = false;
                break;
            }
        }
    }
    // The flag is read again because a stop can come after the last driver has finished. Hosts
    // already gathered are dropped: if the first range found 5 and the second failed, returning
    // those 5 would make every known device of the second range look absent.
    if (!whole || stopFlag.load() != 0) {
        result.hosts.clear();
        // A stop outranks any kept message, since messages may be mere effects of it. With no
        // message either, the general sentence below keeps whyNot from being empty.
        result.whyNot = stopFlag.load() != 0 ? "stopped" : routes.Failures();
        if (result.whyNot.empty()) {
            result.whyNot = "the scan did not reach every address";
        }
        return result;
    }
    result.scanned = true;
    return result;
}

}  // namespace ordalis::watch
