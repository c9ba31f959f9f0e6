/*
 * Runs one scan from start to outcome on the calling thread. Run prepares the state and the
 * database and counts the addresses; CommonScan cuts them into shares for worker threads, joins
 * those, adds names and conflict marks, then reports. The driver and its workers meet in the
 * shared ScanState and in a queue of shares whose thread was refused, guarded by orphanLock_. Run
 * always closes in one order: progress stops, the outcome is recorded, the scan file is closed and
 * the completion is signalled.
 */
#include "scan/ScanDriver.h"

#include <chrono>
#include <condition_variable>
#include <ctime>
#include <deque>
#include <memory>
#include <mutex>
#include <vector>

#include "base/Format.h"
#include "base/OutputRoutes.h"
#include "base/Text.h"
#include "net/IpListFile.h"
#include "platform/Thread.h"
#include "scan/AddressConflicts.h"
#include "scan/HostProbes.h"
#include "scan/LocalNames.h"
#include "scan/ProgressReporter.h"
#include "scan/ScanCompletion.h"
#include "scan/ScanFaultMessages.h"
#include "scan/ScanWorkers.h"

namespace ordalis {

namespace {

enum class ScanKind { Range, List };

// The per-scan values of one driver run.
class ScanDriver {
  public:
    // Members are initialised in the order they are declared, so target_ must stay ahead of
    // routes_ and progress_, which both read target_.owner, and context_ ahead of state_.
    ScanDriver(const ScanContext& context, const ScanTarget& target, ScanKind kind,
               platform::ThreadStarter& workerThreads)
        : context_(context),
          target_(target),
          kind_(kind),
          routes_(*target_.owner),
          workerThreads_(workerThreads) {}

    int Run(ScanCompletion* completion);

  private:
    bool CommonStart();
    // A stop request ended the sweep before every address was probed.
    bool StoppedBeforeItsEnd() const {
        // A stop that comes after the last address was probed does not count: with 254 of 254
        // probed the scan is finished, with 40 of 254 it is stopped.
        return target_.StopRequested() && state_.probed.load() < state_.total.load();
    }
    bool CountListAddresses();
    void CommonScan();
    void StartWorkers();
    void RunShare(const ScanTarget& share);
    // A worker's thread: its own share, then the shares whose threads were refused.
    void WorkerLoop(const ScanTarget& own);
    void StartAskingNames();
    void NameHostsThemselves();
    void Report();
    void ShowStoreFailure(bool summaryRowStored);
    // Commits the found hosts waiting and counts those whose rows could not be written.
    void NoteLostRows();
    // The scan file refused what was learnt of stored hosts after they were stored.
    void ShowLaterFactNotStored(const char* what);
    void ShowSummary(float seconds);
    // Decides how the scan ended and records it in the scan's file; on every path.
    void RecordOutcome();

    const ScanContext& context_;
    const ScanTarget target_;  // the starter's record may change once the copy is taken
    const ScanKind kind_;
    OutputRoutes& routes_;
    ScanState& state_ = context_.state;
    platform::ThreadStarter& workerThreads_;
    // Owns the records that worker threads and orphans_ point to. Each record has its own
    // allocation, so its address holds while the vector grows.
    std::vector<std::unique_ptr<ScanTarget>> shares_;
    std::vector<platform::Thread> workers_;
    // Shares whose thread was refused, for the running workers to take over. A worker ends
    // only once creating is over and none is left, so no share is left behind.
    std::mutex orphanLock_;
    std::condition_variable orphanWake_;
    std::deque<const ScanTarget*> orphans_;
    bool creating_ = false;
    // Found hosts that DNS did not name, asked for their own names while the sweep goes on
    // when the asker runs, else by NameHostsThemselves after it.
    UnnamedHosts unnamed_;
    // Null when names are not wanted or the asker's thread did not start; NameHostsThemselves
    // chooses its way by this.
    std::unique_ptr<LocalNameAsker> asker_;
    ProgressReporter progress_{context_.state, *target_.owner};
};

int ScanDriver::Run(ScanCompletion* completion) {
    // False means the scan is not to go on without a database; only the common end below then
    // runs.
    if (CommonStart()) {
        if (kind_ == ScanKind::Range) {
            state_.total =
                target_.singleHost == 1 ? 1 : RangeAddressCount(target_.start, target_.end);
            CommonScan();
        } else if (CountListAddresses()) {
            CommonScan();
        } else if (state_.databaseReady == 1) {
            context_.store.DiscardScanDatabase();  // nothing was scanned into it
            state_.databaseReady = 0;              // so no outcome is written to it either
        }
    }
    // Common end, on every path after the start.
    progress_.Stop();
    // The outcome goes into the scan file, so it must be recorded before the file is closed. The
    // signal comes after both, so a starter that wakes finds the outcome set and the file closed.
    RecordOutcome();
    context_.store.CloseScanDatabase();
    return SignalScanComplete(routes_, completion) ? 0 : -1;
}

// Returns whether the scan should run. With storing off or a database created it should; when
// creation fails the routes decide. Only the created case sets databaseReady to 1, the value the
// later steps check before they write to the file.
bool ScanDriver::CommonStart() {
    // The reset comes first because the flags set further down describe this scan and would be
    // lost by a later one.
    state_.Reset();
    context_.records.Clear();
    if (context_.store.StoringFlag() == 0) {
        // No file holds this scan: an earlier scan's file is not its file.
        context_.store.SetCurrentScanDatabasePath("");
        return true;
    }
    if (context_.store.CreateScanDatabase() == 1) {
        state_.databaseReady = 1;
        return true;
    }
    state_.databaseNotCreated = true;
    return routes_.ContinueWithoutDatabase(
        kind_ == ScanKind::Range
            ? "\n\tError: Failed to create Database file for storing scan results.\n\tPlease "
              "check if you have proper permissions or try running this application as "
              "Administrator.\n\n\tContinuing with Scanning Operation..."
            : "\n Error: Failed to create Database file for storing scan results.\n Please "
              "check if you have proper permissions or try running this application as "
              "Administrator.\n\n Continuing with Scanning Operation...",
        "Failed to create Database file for storing scan results.\n\nPlease check if you have "
        "proper permissions or try running this application as Administrator.\n\nDo you still "
        "want to proceed with scanning?");
}

// Fills ipList and ipListNames from the list file and sets total, which the progress thread and
// the split into shares depend on. Names in the file are resolved through the probes, and a stop
// request can be seen during parsing.
bool ScanDriver::CountListAddresses() {
    const std::string& listPath = target_.listFilePath;
    // This form is for messages only; the file is opened by the unchanged listPath.
    const std::string path = VisibleControlCharacters(listPath);
    routes_.ShowRunningText(Format(" Processing IP List from input file (%s)\n", path.c_str()),
                            "Processing IP List from input file...");
    std::string error;
    const std::size_t count = ParseIpListFile(
        listPath, routes_, state_.ipList, state_.ipListNames, error,
        [this](std::string_view name, AddressNumber& address) {
            return context_.probes.ForwardLookup(name, address);
        },
        [this] { return target_.StopRequested(); });
    // A list without one usable address ends the scan here, and Run then discards the database
    // created for it.
    if (count == 0) {
        routes_.ShowFailure(
            Format("\n\nFollowing error occured while parsing IP List file (%s)\n%s\n",
                   path.c_str(), error.c_str()),
            Format("Following error occured while processing IP list file (%s) \n\n%s",
                   path.c_str(), error.c_str()));
        return false;
    }
    routes_.ShowRunningText(
        Format("\n\n Finished processing IP list file. Found %d IP addresses\n",
               static_cast<int>(count)),
        Format("Found %d IP addresses from IP list file...Scanning now", static_cast<int>(count)));
    state_.total = count;
    return true;
}

void ScanDriver::CommonScan() {
    state_.threadCount = static_cast<std::uint32_t>(context_.settings.ThreadCount);
    // Leaving here keeps reported unset, from which RecordOutcome concludes that the scan was
    // stopped before its sweep.
    if (target_.StopRequested()) {
        return;
    }
    const std::uint64_t total = state_.total;
    // The total must be known by now: the progress loop ends as soon as scanned is no longer below
    // total, so with a total of 0 it would end at once.
    if (total > 1) {
        progress_.Start();  // the scan goes on without progress output if this fails
    } else {
        routes_.ShowStatus(
            Format(" Started Scanning of %llu Hosts", static_cast<unsigned long long>(total)));
    }
    if (kind_ == ScanKind::Range) {
        // Derived from the count, not from target_.end, so a single host gives an interval of one
        // address. A start of 100 and a total of 10 give 100 to 109.
        const AddressNumber last = static_cast<AddressNumber>(target_.start + (total - 1));
        context_.probes.PrepareScan({{target_.start, last}});
    } else {
        context_.probes.PrepareScan(state_.ipList.Intervals());
    }

    const auto startTick = std::chrono::steady_clock::now();
    StartAskingNames();
    StartWorkers();
    for (platform::Thread& worker : workers_) {
        worker.Join();  // in creation order
    }
    unnamed_.Close();  // the hosts not asked yet are asked now
    NoteLostRows();
    // Must be read before both containers are cleared. Shares are left over only when no worker
    // ran to take them; a stop before the first share leaves both empty and is not a thread
    // failure.
    const bool noWorker = workers_.empty() && !orphans_.empty();
    workers_.clear();
    orphans_.clear();
    // Covers the sweep and the commit after it. The time of NameHostsThemselves is added below,
    // while FinishScan and stopping the progress thread fall between the two measurements: 12300
    // ms and 700 ms give 13.0 seconds.
    auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - startTick);
    context_.probes.FinishScan();
    progress_.Stop();
    if (noWorker) {
        asker_.reset();
        // Nothing was scanned: no finish line, row or summary claims otherwise.
        state_.scanIncomplete = true;
        ShowNoWorkerStarted(routes_);
        return;
    }
    // The name lookups are part of the scan's time.
    const auto namingTick = std::chrono::steady_clock::now();
    NameHostsThemselves();
    elapsed += std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - namingTick);
    const float seconds = static_cast<float>(static_cast<double>(elapsed.count()) / 1000.0);
    if (context_.probes.ArpReceiverFailed()) {
        // Unlike the case without workers, the scan still goes on to its report, since what was
        // found remains worth showing.
        state_.scanIncomplete = true;
        ShowArpReceiverFailed(routes_);
    }

    const auto totalHosts = static_cast<unsigned long long>(state_.total.load());
    if (StoppedBeforeItsEnd()) {
        state_.outcome = ScanOutcome::kStopped;
        const auto probed = static_cast<unsigned long long>(state_.probed.load());
        routes_.ShowRunningText(
            Format("\n\n Scan stopped: %llu of %llu hosts scanned. Found %d Hosts", probed,
                   totalHosts, state_.found.load()),
            Format("Scan stopped: %llu of %llu hosts scanned. Found %d Hosts", probed, totalHosts,
                   state_.found.load()));
    } else {
        routes_.ShowRunningText(Format("\n\n Finished scanning %llu hosts. Found %d Hosts",
                                       totalHosts, state_.found.load()),
                                Format("Finished scanning %llu hosts. Found %d Hosts", totalHosts,
                                       state_.found.load()));
    }
    const AddressConflictList conflicts = context_.probes.AddressConflicts();
    // Marks go on the records before the report is made, and to the store only when this scan has
    // a file; the null pointer says there is none.
    if (!MarkAddressConflicts(conflicts, context_.records,
                              state_.databaseReady == 1 ? &context_.store : nullptr)) {
        ShowLaterFactNotStored("address conflict marks");
    }
    // Report can still change the counts and flags in state_ when rows are lost, so it runs before
    // ShowSummary reads them.
    Report();
    ShowSummary(seconds);
    routes_.ShowAfterSummary(AddressConflictWarnings(conflicts));
}

// Splits the addresses into consecutive shares that differ in size by at most one, and starts a
// thread for each. Ten addresses on 4 threads give a quotient of 2 and a remainder of 2, so the
// sizes are 3, 3, 2 and 2; from address 100 these are 100-102, 103-105, 106-107 and 108-109.
void ScanDriver::StartWorkers() {
    // A thread count of 0 still runs one worker.
    const std::uint64_t threads =
        std::min<std::uint64_t>(std::max<std::uint32_t>(state_.threadCount, 1), kMaxScanThreads);
    const std::uint64_t total = state_.total;
    const std::uint64_t quotient = total / threads;
    std::uint64_t remainder = total % threads;
    // For a list the shares are positions counted from 0, not addresses.
    std::uint64_t current = kind_ == ScanKind::Range ? target_.start : 0;
    {
        const std::lock_guard lock(orphanLock_);
        // Set before the first thread starts, so a worker that finishes early waits instead of
        // leaving while a later share may still be refused.
        creating_ = true;
    }
    for (std::uint64_t k = 0; k < threads; ++k) {
        std::uint64_t size = quotient;
        if (remainder > 0) {
            ++size;
            --remainder;
        }
        // With fewer addresses than threads the quotient is 0 and the remainder runs out: 3
        // addresses make three shares of one, and the fourth size is 0.
        if (size == 0 || target_.StopRequested()) {
            break;
        }
        auto share = std::make_unique<ScanTarget>();
        share->start = static_cast<AddressNumber>(current);
        share->end = static_cast<AddressNumber>(current + size - 1);
        share->owner = target_.owner;
        share->stopFlag = target_.stopFlag;
        if (kind_ == ScanKind::Range) {
            share->singleHost = target_.singleHost;
            share->singleHostName = target_.singleHostName;
        }
        current += size;
        // Taken before the move below empties share; the record itself does not move.
        const ScanTarget* record = share.get();
        shares_.push_back(std::move(share));
        platform::Thread worker;
        // Counted before the attempt, so planned minus refused is the number of workers running,
        // as the warning text reports it.
        ++state_.threadsPlanned;
        if (workerThreads_.Start(
                worker, [this, record] { WorkerLoop(*record); }, kScanThreadStackSize)) {
            workers_.push_back(std::move(worker));
        } else {
            ++state_.threadsRefused;
            // A refused thread's share goes to the workers that run.
            {
                const std::lock_guard lock(orphanLock_);
                orphans_.push_back(record);
            }
            orphanWake_.notify_all();
        }
    }
    {
        const std::lock_guard lock(orphanLock_);
        creating_ = false;
    }
    // Wakes workers waiting on an empty queue so that they can end; without it they could sleep on
    // and the joins in CommonScan would hang.
    orphanWake_.notify_all();
    // When no thread started at all, CommonScan shows the failure instead of this warning.
    if (!workers_.empty() && state_.threadsRefused > 0) {
        ShowWorkersRefused(routes_, state_.threadsRefused, state_.threadsPlanned);
    }
}

void ScanDriver::RunShare(const ScanTarget& share) {
    if (kind_ == ScanKind::Range) {
        RangeWorker(context_, share);
    } else {
        ListWorker(context_, share);
    }
}

void ScanDriver::WorkerLoop(const ScanTarget& own) {
    const UnnamedHostsScope gathering(unnamed_);
    RunShare(own);
    for (;;) {
        const ScanTarget* next = nullptr;
        {
            std::unique_lock lock(orphanLock_);
            // The queue is checked again after waking, since another worker may have taken the
            // share. A worker leaves only with the queue empty and creating_ false.
            orphanWake_.wait(lock, [this] { return !orphans_.empty() || !creating_; });
            if (orphans_.empty()) {
                return;
            }
            next = orphans_.front();
            orphans_.pop_front();
        }
        // Runs with orphanLock_ released, so other workers can take further shares and
        // StartWorkers can add them meanwhile.
        RunShare(*next);
    }
}

// The asker starts with the workers, so that the lookups' bounded waits pass while the sweep
// goes on; without its thread the hosts are asked after the sweep.
void ScanDriver::StartAskingNames() {
    if (context_.settings.FindHostName != 1 || !LocalNamesEnabled()) {
        return;
    }
    asker_ = std::make_unique<LocalNameAsker>(context_, unnamed_, target_.stopFlag);
    // Resetting a failed asker leaves the null pointer that sends NameHostsThemselves to
    // NameUnnamedHosts.
    if (!asker_->Start()) {
        asker_.reset();
    }
}

// Once the workers have ended, the rows and stored hosts get the names before the report is
// written; a stopped scan names none.
void ScanDriver::NameHostsThemselves() {
    // Comes before the early return, so the asker is finished for a stopped scan too, though its
    // names are not applied.
    if (asker_) {
        asker_->Finish();
    }
    if (context_.settings.FindHostName != 1 || target_.StopRequested() || !LocalNamesEnabled()) {
        return;
    }
    const LocalNamesOutcome outcome =
        asker_ ? asker_->Apply() : NameUnnamedHosts(context_, unnamed_.Take(), target_.stopFlag);
    if (outcome.storeRefused) {
        ShowLaterFactNotStored("names the hosts gave themselves");
    }
}

// Serves conflict marks, names and the outcome record, which are written after the host rows. The
// scan goes on; the failure is flagged in state_ and shown.
void ScanDriver::ShowLaterFactNotStored(const char* what) {
    state_.hostsNotStored = true;
    ShowFactsNotStored(routes_, what, context_.store.CurrentScanDatabasePath());
}

// Builds the summary row, publishes it and, with a database, stores it. Texts are cut to fixed
// lengths first; the address fields are filled only for a range or single host, the file name only
// for a list.
void ScanDriver::Report() {
    ScanReportRow row;
    row.scanDate = FormatScanDate(LocalTimeNow());
    const LocalHostInfo& host = context_.localHost;
    row.localHostAddress = CutText(host.LocalHostAddress, 199);
    row.localHostName = CutText(host.LocalHostName, 499);
    row.osVersion = CutText(host.OsDescription, 499);
    if (kind_ == ScanKind::Range) {
        row.scanType = target_.singleHost == 1 ? kScanTypeSingleHost : kScanTypeRange;
        row.startAddress = NumberToAddress(target_.start);
        row.endAddress = NumberToAddress(target_.end);
    } else {
        row.scanType = kScanTypeListFile;
        row.ipListFile = CutText(target_.listFilePath, 511);
    }
    row.totalScannedHosts = state_.total;
    row.totalFoundHosts = state_.found;
    // Set with or without a database, so the HTML report has this scan's values even when nothing
    // is stored.
    context_.currentScanReport = row;
    // Tells RecordOutcome that the sweep took place and was reported.
    state_.reported = true;
    if (state_.databaseReady == 1) {
        // Commits what is still waiting, so that notStored is up to date when it is tested below.
        NoteLostRows();
        const bool rowStored = context_.store.InsertScanReport(row) == 1;
        if (!rowStored || state_.notStored > 0) {
            ShowStoreFailure(rowStored);
        }
        if (state_.found > 0 && context_.scanReportMail) {
            context_.scanReportMail(row);
        }
    }
}

void ScanDriver::NoteLostRows() {
    if (state_.databaseReady != 1) {
        return;
    }
    for (const std::int64_t lost : context_.store.CommitScanData()) {
        const auto address = static_cast<AddressNumber>(lost);
        // The host had been counted as stored before its row was lost, so the count is taken back:
        // 12 stored with 2 lost leaves 10. The found count stays, because the host was still
        // found.
        --state_.stored;
        state_.NoteNotStored(address);
        context_.records.MarkStored(address, false);
    }
}

void ScanDriver::ShowStoreFailure(bool summaryRowStored) {
    state_.hostsNotStored = true;
    NotStoredFacts facts;
    facts.hosts = state_.NotStoredAddresses();
    facts.found = state_.found;
    // The fact says that the summary row is missing, hence the negation.
    facts.summaryRow = !summaryRowStored;
    facts.databasePath = context_.store.CurrentScanDatabasePath();
    facts.reason = context_.store.FirstInsertError();
    ShowHostsNotStored(routes_, facts);
}

void ScanDriver::ShowSummary(float seconds) {
    // Failure is tested first, so a scan that both failed and was stopped gets the incomplete
    // summary.
    if (state_.Failed()) {
        routes_.ShowIncompleteScanSummary(state_.total, state_.found, static_cast<double>(seconds));
    } else if (state_.Stopped() || state_.Degraded()) {
        ScanSummaryFacts facts;
        facts.total = state_.total;
        facts.probed = state_.probed;
        facts.found = state_.found;
        facts.seconds = static_cast<double>(seconds);
        facts.stopped = state_.Stopped();
        facts.threadsRefused = state_.threadsRefused;
        facts.threadsPlanned = state_.threadsPlanned;
        routes_.ShowUnusualScanSummary(facts);
    } else {
        routes_.ShowScanSummary(state_.total, state_.found, static_cast<double>(seconds));
    }
}

void ScanDriver::RecordOutcome() {
    // A scan that ended before its sweep (stopped at once, declined, a list file in error)
    // probed nothing it could be compared by.
    if (state_.Failed()) {
        // Replaces a kStopped that CommonScan may have set: failure outranks a stop.
        state_.outcome = ScanOutcome::kFailed;
    } else if (!state_.reported) {
        state_.outcome = target_.StopRequested() ? ScanOutcome::kStopped : ScanOutcome::kFailed;
    } else if (state_.outcome != ScanOutcome::kStopped && StoppedBeforeItsEnd()) {
        // Catches a stop request that arrived after CommonScan had made its own check while some
        // addresses were left unprobed. When no branch applies, the outcome stays as it was.
        state_.outcome = ScanOutcome::kStopped;
    }
    if (state_.databaseReady != 1) {
        return;
    }
    ScanOutcomeRecord record;
    record.outcome = state_.outcome;
    record.probedAddresses = state_.probed;
    record.targetAddresses = state_.total;
    if (context_.store.RecordScanOutcome(record) != 1) {
        ShowLaterFactNotStored("outcome of the scan (stopped, failed or complete)");
    }
}

}  // namespace

int RangeScanDriver(const ScanContext& context, const ScanTarget& target,
                    ScanCompletion* completion, platform::ThreadStarter& workerThreads) {
    return ScanDriver(context, target, ScanKind::Range, workerThreads).Run(completion);
}

int ListScanDriver(const ScanContext& context, const ScanTarget& target, ScanCompletion* completion,
                   platform::ThreadStarter& workerThreads) {
    return ScanDriver(context, target, ScanKind::List, workerThreads).Run(completion);
}

// Without a completion the scan has still run to its end; only the notice to the starter fails,
// and Run turns the false into -1.
bool SignalScanComplete(OutputRoutes& routes, ScanCompletion* completion) {
    if (completion == nullptr) {
        routes.ShowMessage("Failed to open the scan notification event object", MessageIcon::Error);
        return false;
    }
    completion->Signal();
    return true;
}

}  // namespace ordalis
