// The scan engine against the namespace lab, in this process: the real probes send real ICMP
// and ARP, names come from the lab's hosts file, vendors from the embedded manufacturer list,
// and every scan is stored in a scan database of its own.
#include <arpa/inet.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/Format.h"
#include "net/LocalHostInfo.h"
#include "scan/ManufacturerList.h"
#include "scan/ScanCompletion.h"
#include "scan/ScanContext.h"
#include "scan/ScanDriver.h"
#include "store/ScanStore.h"
#include "store/Settings.h"
#include "store/SqliteHandles.h"
#include "tests/platform/RefusingThreadStarter.h"
#include "tests/scan/LabScanFixture.h"
#include "tests/support/NamespaceLab.h"
#include "tests/support/RecordingRoutes.h"
#include "tests/support/TempFolder.h"

namespace ordalis {
namespace {

using scan_test::LabScan;
using scan_test::LabScanFixture;
using scan_test::WatchedProbes;
using test::NamespaceLab;
using test::RecordingRoutes;

// The ICMP wait of the scans with host detection: long enough that a lab host answering on a
// loaded machine is never missed.
constexpr int kPingWaitMilliseconds = 250;

// One console progress line: "\n [%d%%] Scanning %llu of %llu Hosts...".
struct ProgressLine {
    // The share of addresses taken up, rounded down: 1000 of 4096 shows as 24.
    int percent = 0;
    unsigned long long current = 0;
    unsigned long long total = 0;
};

bool ReadProgressLine(const std::string& text, ProgressLine& line) {
    // sscanf returns how many values it read, and only all three make a progress line. On false
    // the struct may be partly filled, so callers use it only after true.
    return std::sscanf(text.c_str(), "\n [%d%%] Scanning %llu of %llu Hosts...", &line.percent,
                       &line.current, &line.total) == 3;
}

// Every progress line of a console transcript, in order, and where the last one begins.
std::vector<ProgressLine> ProgressLines(const std::string& transcript, std::size_t* lastAt) {
    std::vector<ProgressLine> lines;
    // The search steps from one line opening to the next; starting again at at + 1 moves past the
    // match just handled.
    for (std::size_t at = transcript.find("\n ["); at != std::string::npos;
         at = transcript.find("\n [", at + 1)) {
        ProgressLine line;
        // A progress line is far shorter than 80 characters, and substr stops at the end of the
        // text by itself. lastAt is written only when a line was read, so the caller has to give
        // it a value first.
        if (ReadProgressLine(transcript.substr(at, 80), line)) {
            lines.push_back(line);
            *lastAt = at;
        }
    }
    return lines;
}

// Console output that presses Stop, as the user would, once the progress shows the given
// number of addresses taken up; it notes scanned as it was just before.
class StopAtProgress : public RecordingRoutes {
  public:
    // The flag and the state are kept as references, so the scan they belong to must outlive the
    // run that prints through this object.
    StopAtProgress(std::atomic<int>& stopFlag, const ScanState& state, std::uint64_t threshold)
        : RecordingRoutes(true), stopFlag_(stopFlag), state_(state), threshold_(threshold) {}

    // The base class records the text first, so the transcript also holds the progress line that
    // triggered the stop.
    void ConsolePrint(std::string_view text) override {
        RecordingRoutes::ConsolePrint(text);
        ProgressLine line;
        // The flag is tested first: once it is set, later progress lines can no longer overwrite
        // the noted count. The text is copied into a string because sscanf needs a terminating
        // zero, which a string_view does not promise.
        if (stopFlag_.load() == 0 && ReadProgressLine(std::string(text), line) &&
            line.current >= threshold_) {
            scannedAtStop = state_.scanned.load();
            stopFlag_.store(1);
        }
    }

    // It is atomic because it is written by whichever thread prints the progress and read by the
    // test after the scan.
    std::atomic<std::uint64_t> scannedAtStop{0};

  private:
    std::atomic<int>& stopFlag_;
    const ScanState& state_;
    const std::uint64_t threshold_;
};

// Runs a LabScan through the real drivers and checks what it leaves behind. Context ties the parts
// of the scan together, RunRange and RunList block until completion, and the Stored functions read
// the results back from the database file. The remaining helpers build the expected values, so
// that each test compares file, state and printed text with the same facts.
class ScanLab : public LabScanFixture {
  protected:
    ScanContext Context(LabScan& scan) {
        // The observer is set at the start of each run and not when the scan is made, because a
        // test may replace scan.routes in between, as the stop test does; an earlier pointer would
        // then refer to the destroyed object.
        scan.records.SetObserver(scan.routes.get());
        return ScanContext{scan.settings,
                           localHost_,
                           manufacturers_,
                           *scan.probes,
                           scan.store,
                           scan.state,
                           scan.records,
                           scan.current,
                           [&scan](const ScanReportRow& row) { scan.mailed.push_back(row); }};
    }

    // Both ends are part of the range. Tests pass another starter to have worker threads refused;
    // by default the system's own is used.
    void RunRange(LabScan& scan, AddressNumber first, AddressNumber last,
                  platform::ThreadStarter& workerThreads = platform::SystemThreadStarter()) {
        ScanTarget target;
        target.start = first;
        target.end = last;
        // A range with equal ends is marked as a single host, and its report is then expected to
        // carry the single-host scan type.
        target.singleHost = first == last ? 1 : 0;
        target.owner = scan.routes.get();
        // This is the flag that StopAtProgress sets, so a stop from the output reaches the workers
        // through the target.
        target.stopFlag = &scan.stop;
        ScanCompletion completion;
        scan.result = RangeScanDriver(Context(scan), target, &completion, workerThreads);
        // The driver was given a pointer to the local completion, so the wait has to come before
        // this function returns. After it, the tests can read the counters, the database and the
        // transcript as final values.
        completion.Wait();
    }

    // No start or end is set here, as the addresses come from the file; the report of such a scan
    // has both fields empty and names the file instead.
    void RunList(LabScan& scan, const std::string& listFile) {
        ScanTarget target;
        target.owner = scan.routes.get();
        target.stopFlag = &scan.stop;
        target.listFilePath = listFile;
        ScanCompletion completion;
        scan.result = ListScanDriver(Context(scan), target, &completion);
        completion.Wait();
    }

    // Every ScanData row of the scan's database, by address; a second row for one address
    // shows as "twice".
    static std::map<std::string, std::string> StoredHosts(const LabScan& scan) {
        std::map<std::string, std::string> hosts;
        // The rows are read from the file through a separate read-only connection, so the check
        // rests on what was written and not on what the scan keeps in memory.
        SqliteConnection db =
            OpenDatabase(scan.store.CurrentScanDatabasePath(), SQLITE_OPEN_READONLY);
        EXPECT_TRUE(db) << scan.store.CurrentScanDatabasePath();
        SqliteStatement rows =
            Prepare(db.get(),
                    "SELECT HostIPAddress, HostAddress, HostName, MACAddress, Manufacturer, "
                    "Workgroup, Status, StatusLevel FROM ScanData");
        // If opening or preparing failed, rows is null and the result is an empty map, which does
        // not match a scan that is expected to have stored hosts.
        while (rows && sqlite3_step(rows.get()) == SQLITE_ROW) {
            const std::string address = ColumnText(rows.get(), 1);
            std::string row = std::to_string(sqlite3_column_int64(rows.get(), 0));
            // Columns 1 to 6 are text and column 7 is a number. The joined order follows the
            // SELECT and has to match what StoredRow of the fixture builds.
            for (int column = 1; column <= 6; ++column) {
                row += "|" + ColumnText(rows.get(), column);
            }
            row += "|" + std::to_string(sqlite3_column_int(rows.get(), 7));
            // A map alone would hide a duplicate, since the second row would replace the first.
            // The word "twice" equals no real row, so a comparison of the maps fails.
            hosts[address] = hosts.count(address) == 0 ? row : "twice";
        }
        return hosts;
    }

    // A ScanReport row with its ten columns joined by "|".
    static std::string ReportRow(const ScanReportRow& row) {
        // One joined text lets a single comparison cover the whole row, and a failure prints all
        // of it.
        return row.scanDate + "|" + row.localHostAddress + "|" + row.localHostName + "|" +
               row.osVersion + "|" + std::to_string(row.scanType) + "|" + row.startAddress + "|" +
               row.endAddress + "|" + std::to_string(row.totalScannedHosts) + "|" +
               std::to_string(row.totalFoundHosts) + "|" + row.ipListFile;
    }

    static std::vector<std::string> StoredReports(const LabScan& scan) {
        std::vector<std::string> reports;
        SqliteConnection db =
            OpenDatabase(scan.store.CurrentScanDatabasePath(), SQLITE_OPEN_READONLY);
        // The columns are selected in the order in which ReportRow joins its fields; the two have
        // to be changed together.
        SqliteStatement rows =
            Prepare(db.get(),
                    "SELECT ScanDate, LocalHostAddress, LocalHostName, "
                    "OSVersion, ScanType, StartAddress, EndAddress, "
                    "TotalScanHosts, TotalFoundHosts, IPListFile FROM ScanReport");
        while (rows && sqlite3_step(rows.get()) == SQLITE_ROW) {
            std::string row = ColumnText(rows.get(), 0);
            // The numeric columns are read as text too, which gives the same decimal digits that
            // std::to_string gives in ReportRow.
            for (int column = 1; column <= 9; ++column) {
                row += "|" + ColumnText(rows.get(), column);
            }
            reports.push_back(row);
        }
        return reports;
    }

    // The row that a scan of this kind and outcome must leave.
    ScanReportRow ExpectedReport(const LabScan& scan, std::int32_t scanType,
                                 const std::string& start, const std::string& end,
                                 std::uint64_t total, std::int32_t found,
                                 const std::string& listFile) const {
        // Everything but the date comes from the lab, the local host information or the arguments,
        // so the row does not simply repeat what the scan reported.
        ScanReportRow row;
        row.scanDate = scan.current.scanDate;  // the minute the scan ended
        row.localHostAddress = lab_->ScannerAddress();
        row.localHostName = localHost_.LocalHostName;
        row.osVersion = localHost_.OsDescription;
        row.scanType = scanType;
        row.startAddress = start;
        row.endAddress = end;
        // This is the number of addresses planned. It stays the full total even for a scan that
        // was stopped early.
        row.totalScannedHosts = total;
        row.totalFoundHosts = found;
        row.ipListFile = listFile;
        return row;
    }

    // The finish line and the summary, and no progress line after them; progress lines count
    // up to the planned total. A stopped scan (fewer probed than planned) says so in both, with
    // the addresses it probed; notes are the summary's lines before its counts.
    static void ExpectFinishAndSummary(const std::string& transcript, std::uint64_t total,
                                       int found, std::uint64_t probed = 0,
                                       const std::string& notes = "") {
        // The casts are for %llu, which expects unsigned long long whatever type uint64_t is on
        // the platform.
        const auto planned = static_cast<unsigned long long>(total);
        // A probed count of 0 means that the caller gave none, and the scan is taken as whole.
        const auto scanned = static_cast<unsigned long long>(probed == 0 ? total : probed);
        // With 1030 of 4096 probed, the line must read "Scan stopped: 1030 of 4096 hosts scanned";
        // with equal numbers it must be the "Finished scanning" form.
        const std::string finish =
            scanned < planned
                ? Format("\n\n Scan stopped: %llu of %llu hosts scanned. Found %d Hosts", scanned,
                         planned, found)
                : Format("\n\n Finished scanning %llu hosts. Found %d Hosts", planned, found);
        const std::size_t finishAt = transcript.find(finish);
        // Without a finish line the later positions mean nothing, so the helper ends here. Only
        // the helper returns; the calling test goes on.
        ASSERT_NE(finishAt, std::string::npos) << finish << "\n" << transcript;
        // The search begins at the finish line, so a summary printed before it does not count.
        // Each note brings its own leading newline, which is why %s stands alone in the pattern.
        EXPECT_NE(transcript.find(Format("\n            Summary of MAC IP Scan Report"
                                         "\n **********************************************\n"
                                         "%s"
                                         "\n Total Scanned Hosts:      %llu"
                                         "\n Total Found Hosts:        %d"
                                         "\n Total Scan Time:          ",
                                         notes.c_str(), scanned, found),
                                  finishAt),
                  std::string::npos)
            << transcript;
        // ProgressLines leaves this untouched when it finds no line, hence the starting value.
        std::size_t lastProgressAt = 0;
        const std::vector<ProgressLine> progress = ProgressLines(transcript, &lastProgressAt);
        // A scan may end without showing any progress, so having no line at all is accepted.
        if (!progress.empty()) {
            EXPECT_LT(lastProgressAt, finishAt) << "a progress line after the finish line";
        }
        // Starting from 0 with a strict comparison also rejects a first line that shows no address
        // taken up.
        unsigned long long previous = 0;
        for (const ProgressLine& line : progress) {
            EXPECT_EQ(line.total, total);
            EXPECT_GT(line.current, previous) << "progress is shown only when it moved";
            EXPECT_LE(line.current, total);
            // Integer division rounds down, so 100 percent can appear only when current has
            // reached the total.
            EXPECT_EQ(static_cast<unsigned long long>(line.percent), line.current * 100 / total);
            previous = line.current;
        }
    }

    // How often each address of [first, last] but the broadcast was asked: once each.
    std::map<std::string, int> EveryAddressOnceButTheBroadcast(AddressNumber first,
                                                               AddressNumber last) const {
        std::map<std::string, int> calls;
        for (std::uint64_t a = first; a <= last; ++a) {
            // Probing the broadcast address would address the whole network at once. The scan
            // counts it but does not ask it, so the expected calls leave it out.
            if (a != localHost_.network.broadcast) {
                calls[NumberToAddress(static_cast<AddressNumber>(a))] = 1;
            }
        }
        return calls;
    }
};

TEST_F(ScanLab, RangeScanOfTheWholeNetworkFindsAndStoresEveryHostWithAnyThreadCount) {
    InsideLab([&] {
        const AddressNumber first = AddressToNumber(lab_->Network());
        const AddressNumber last = AddressToNumber(lab_->Broadcast());
        // One end is widened before the arithmetic so that the added one cannot overflow. For the
        // lab's /20 the result is 4096.
        const std::uint64_t total = std::uint64_t{last} - first + 1;
        const auto expected = LabHostsIn([&](AddressNumber a) { return a >= first && a <= last; });
        // Checks the yardstick itself before it is used: a filter that lost a host would otherwise
        // lower the expected count unnoticed.
        ASSERT_EQ(expected.size(), lab_->Hosts().size() + 1);
        std::map<std::string, std::string> expectedRows;
        for (const auto& [address, host] : expected) {
            // A host without a name in the lab is stored as "Unknown", not with an empty name.
            expectedRows[address] = StoredRow(host, host.name.empty() ? "Unknown" : host.name);
        }
        const int found = static_cast<int>(expected.size());

        // One thread gives a scan without any sharing of work. 50 and 200 do not divide 4096
        // evenly (81.92 and 20.48 addresses each), so the shares cannot all be the same size and a
        // mistake at their borders would show as a lost or repeated address.
        for (const int threadCount : {1, 50, 200}) {
            SCOPED_TRACE("ThreadCount " + std::to_string(threadCount));
            // Each round gets a new scan, so its counters, recorded calls and database start
            // empty.
            auto scan = NewScan();
            scan->settings.ThreadCount = threadCount;
            // The steady clock is not moved by changes of the system time. The duration is only
            // printed; no limit is set, as it depends on the machine.
            const auto start = std::chrono::steady_clock::now();
            RunRange(*scan, first, last);
            std::printf(
                "[ measured ] range scan of %s/20 with ThreadCount %d: %.1f s\n",
                lab_->Network().c_str(), threadCount,
                std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());

            EXPECT_EQ(scan->result, 0);
            EXPECT_EQ(scan->state.total, total);
            // The count includes the broadcast address, while the ARP requests checked below leave
            // it out: 4096 counted, 4095 asked.
            EXPECT_EQ(scan->state.scanned, total);
            EXPECT_EQ(scan->state.found, found);
            EXPECT_EQ(StoredHosts(*scan), expectedRows);
            EXPECT_EQ(scan->probes->Arped(), EveryAddressOnceButTheBroadcast(first, last));
            // These scans leave host detection at the fixture's setting, under which no echo may
            // be sent.
            EXPECT_TRUE(scan->probes->Pinged().empty());

            // The same expected text is held against the current report, the database row and the
            // row handed to the mail callback, so the three cannot drift apart.
            const std::string report = ReportRow(ExpectedReport(
                *scan, kScanTypeRange, lab_->Network(), lab_->Broadcast(), total, found, ""));
            EXPECT_EQ(ReportRow(scan->current), report);
            EXPECT_EQ(StoredReports(*scan), std::vector<std::string>{report});
            // Exactly one report is handed over; the assertion also protects the access to the
            // first element.
            ASSERT_EQ(scan->mailed.size(), 1U);
            EXPECT_EQ(ReportRow(scan->mailed[0]), report);
            ExpectFinishAndSummary(scan->routes->Transcript(), total, found);
        }
    });
}

// Worker threads the system refused: the workers that run take over their shares, and the
// real network is still swept whole, every host found and stored once.
TEST_F(ScanLab, RefusedWorkerThreadsLoseNoAddressOfTheNetwork) {
    InsideLab([&] {
        const AddressNumber first = AddressToNumber(lab_->Network());
        const AddressNumber last = AddressToNumber(lab_->Broadcast());
        const std::uint64_t total = std::uint64_t{last} - first + 1;
        const auto expected = LabHostsIn([&](AddressNumber a) { return a >= first && a <= last; });
        const int found = static_cast<int>(expected.size());
        auto scan = NewScan();
        scan->settings.ThreadCount = 50;
        // Starts 2 and 3 leave two refused shares next to each other, and 50 is the last start.
        // The remaining 46 workers have to cover all 4096 addresses.
        platform::test::RefusingThreadStarter refusing({2, 3, 25, 50});
        // This starter serves the workers only; the probes were made by NewScan with their own, so
        // ARP replies are still received.
        RunRange(*scan, first, last, refusing);
        // Makes sure that all four refusals took place before the results are taken as proof of
        // recovery.
        EXPECT_EQ(refusing.Refused(), 4);
        EXPECT_EQ(scan->state.scanned, total);
        EXPECT_EQ(scan->state.found, found);
        EXPECT_EQ(StoredHosts(*scan).size(), expected.size());
        EXPECT_EQ(scan->probes->Arped(), EveryAddressOnceButTheBroadcast(first, last));
        EXPECT_FALSE(scan->state.Failed());
        EXPECT_TRUE(scan->routes->Errors().empty()) << scan->routes->Transcript();
        // The probed count is passed as the total because the notes argument comes after it. Equal
        // numbers keep the finish line in its "Finished scanning" form.
        ExpectFinishAndSummary(scan->routes->Transcript(), total, found, total,
                               "\n Scan slowed: 4 of 50 scan threads could not start");
    });
}

// No ARP receiver thread: the lab's hosts cannot be seen, and the scan says so and fails
// instead of reporting a network without hosts.
TEST_F(ScanLab, RefusedArpReceiverFailsTheScanWithItsMessage) {
    InsideLab([&] {
        const AddressNumber first = AddressToNumber(lab_->Network());
        // 31 above the first address makes 32 addresses, the total that the finish check below
        // expects.
        const AddressNumber last = first + 31;
        auto scan = NewScan();
        platform::test::RefusingThreadStarter refusing({}, true);
        // Only the probes get the refusing starter, and RunRange keeps the system's for the
        // workers. The scan therefore runs to its end, and the receiver is the only part that is
        // missing. The probes have to be replaced before RunRange, where Context picks them up.
        scan->probes = std::make_unique<WatchedProbes>(scan->stop, refusing);
        RunRange(*scan, first, last);
        // The driver still returns 0; the failure is carried by the state, not by the result.
        EXPECT_EQ(scan->result, 0);
        EXPECT_TRUE(scan->state.Failed());
        EXPECT_TRUE(scan->state.scanIncomplete);
        EXPECT_EQ(scan->routes->Errors(),
                  std::vector<std::string>{
                      "\n\n Error: Failed to start the ARP receiver, so MAC addresses could not "
                      "be read and hosts may be missing from this scan.\n The system is short of "
                      "threads, memory or open files. Close other programs, then scan again."});
        // All 32 addresses were worked through, so the finish line is the normal one. The found
        // count is taken from the state because this test does not fix it.
        ExpectFinishAndSummary(scan->routes->Transcript(), 32, scan->state.found);
    });
}

TEST_F(ScanLab, HostDetectionSkipsHostsThatIgnorePingAndTheBroadcastIsNeverProbed) {
    InsideLab([&] {
        // The whole /20: echoes go only to neighbours that answer ARP, so thousands of silent
        // addresses never fill the kernel's neighbour table (1024 entries, shared by every
        // namespace), which would keep live hosts from getting the echo or answering ARP.
        const AddressNumber last = AddressToNumber(lab_->Broadcast());
        const AddressNumber first = AddressToNumber(lab_->Network());
        const std::uint64_t total = std::uint64_t{last} - first + 1;
        const std::string broadcast = lab_->Broadcast();

        struct Case {
            int detection;
            const char* why;
        };
        // Both passes scan the same network, so the difference between them comes from the
        // detection setting alone.
        for (const Case& c : {Case{1, "ping first: hosts that ignore ping are not listed"},
                              Case{0, "ARP only: every host is listed"}}) {
            SCOPED_TRACE(c.why);
            auto scan = NewScan();
            scan->settings.PerformHostDetection = c.detection;
            scan->settings.HostDetectionTimeout = kPingWaitMilliseconds;
            scan->settings.ThreadCount = static_cast<std::int32_t>(kMaxScanThreads);
            RunRange(*scan, first, last);

            const auto expected =
                LabHostsIn([&](AddressNumber a) { return a >= first && a <= last; });
            std::map<std::string, std::string> expectedRows;
            std::map<std::string, int> expectedArped;
            for (const auto& [address, host] : expected) {
                // With detection on, a host that ignores ping drops out of both expectations: it
                // is not stored and gets no recorded ARP request. With detection off, every host
                // stays in.
                if (c.detection == 0 || host.answersPing) {
                    expectedRows[address] =
                        StoredRow(host, host.name.empty() ? "Unknown" : host.name);
                    expectedArped[address] = 1;
                }
            }
            // The pass proves something only if the lab has hosts of both kinds. If all answered
            // ping, skipping silent hosts would not be tested; if none did, an empty result would
            // pass.
            if (c.detection == 1) {
                ASSERT_LT(expectedRows.size(), expected.size()) << "no host here ignores ping";
                ASSERT_FALSE(expectedRows.empty()) << "no host here answers ping";
            }

            EXPECT_EQ(scan->result, 0);
            EXPECT_EQ(scan->state.total, total);
            EXPECT_EQ(scan->state.scanned, total) << "the broadcast address is counted";
            EXPECT_EQ(scan->state.found, static_cast<int>(expectedRows.size()));
            EXPECT_EQ(StoredHosts(*scan), expectedRows);
            // Only addresses that answered the echo get an ARP request; the broadcast
            // address gets neither.
            if (c.detection == 1) {
                EXPECT_EQ(scan->probes->Pinged(), EveryAddressOnceButTheBroadcast(first, last));
                EXPECT_EQ(scan->probes->Arped(), expectedArped);
            } else {
                // Without detection the roles change: no echo at all, and an ARP request for each
                // address but the broadcast.
                EXPECT_TRUE(scan->probes->Pinged().empty());
                EXPECT_EQ(scan->probes->Arped(), EveryAddressOnceButTheBroadcast(first, last));
            }
            // The broadcast address must not be looked up by name either, although it is part of
            // the counted total.
            EXPECT_EQ(scan->probes->LookedUp().count(broadcast), 0U);
            EXPECT_EQ(
                ReportRow(scan->current),
                ReportRow(ExpectedReport(*scan, kScanTypeRange, NumberToAddress(first), broadcast,
                                         total, static_cast<int>(expectedRows.size()), "")));
            ExpectFinishAndSummary(scan->routes->Transcript(), total,
                                   static_cast<int>(expectedRows.size()));
        }

        // The broadcast address alone: counted, never probed, nothing found.
        auto single = NewScan();
        single->settings.PerformHostDetection = 1;
        // Equal ends make this a single-host scan of an address that is not probed, the smallest
        // case in which scanned and asked differ.
        RunRange(*single, AddressToNumber(broadcast), AddressToNumber(broadcast));
        EXPECT_EQ(single->result, 0);
        EXPECT_EQ(single->state.total, 1U);
        EXPECT_EQ(single->state.scanned, 1U);
        EXPECT_EQ(single->state.found, 0);
        EXPECT_TRUE(single->probes->Pinged().empty());
        EXPECT_TRUE(single->probes->Arped().empty());
        EXPECT_TRUE(StoredHosts(*single).empty());
        // The type follows from the singleHost mark that RunRange sets for equal ends.
        EXPECT_EQ(single->current.scanType, kScanTypeSingleHost);
        // Position 0 means that the transcript begins with this line. The wording stays "1 Hosts"
        // for a single address.
        EXPECT_EQ(single->routes->Transcript().find(" Started Scanning of 1 Hosts"), 0U)
            << single->routes->Transcript();
        ExpectFinishAndSummary(single->routes->Transcript(), 1, 0);
        // This scan hands no row to the mail callback, unlike the range scan of the whole network
        // above.
        EXPECT_TRUE(single->mailed.empty());
    });
}

// Counts the ARP requests that leave this namespace's interface for one address, from a
// packet socket opened before the traffic (of every protocol: outgoing frames reach only
// such sockets).
class OutgoingArpRequests {
  public:
    // The socket does not block, so that Take can read until the queue is empty and then return
    // instead of waiting for another frame. The interface must be named because the socket is
    // bound to it alone.
    OutgoingArpRequests(const std::string& interfaceName, const std::string& target)
        : fd_(socket(AF_PACKET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, htons(ETH_P_ALL))) {
        // The address is stored in network byte order, the order of the bytes in the frame, so the
        // two can be compared directly.
        inet_pton(AF_INET, target.c_str(), &target_);
        sockaddr_ll where{};
        where.sll_family = AF_PACKET;
        where.sll_protocol = htons(ETH_P_ALL);
        where.sll_ifindex = static_cast<int>(if_nametoindex(interfaceName.c_str()));
        // if_nametoindex gives 0 for an unknown interface, and binding with index 0 would listen
        // on all of them. It is therefore treated as a failure, like a missing descriptor.
        bound_ = fd_ >= 0 && where.sll_ifindex > 0 &&
                 bind(fd_, reinterpret_cast<const sockaddr*>(&where), sizeof where) == 0;
    }
    ~OutgoingArpRequests() {
        // The descriptor is negative when the socket could not be opened, and then there is
        // nothing to close.
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    // The object owns its descriptor. A copy would close the same number a second time, possibly
    // after it was given to another file.
    OutgoingArpRequests(const OutgoingArpRequests&) = delete;
    OutgoingArpRequests& operator=(const OutgoingArpRequests&) = delete;

    // Has to be checked before the traffic starts: without a bound socket, a count of 0 would not
    // mean that no request was sent.
    bool Ready() const { return bound_; }

    // The requests queued since the socket opened (the frames are read and gone).
    int Take() {
        int count = 0;
        // An ARP request needs 14 + 28 = 42 bytes. Longer frames are cut to the buffer and still
        // recognised as something else.
        unsigned char frame[128];
        sockaddr_ll from{};
        socklen_t length = sizeof from;
        // The loop ends when recvfrom returns a negative value, which a drained non-blocking
        // socket does at once. The length is both input and output of the call, so it is set again
        // after each frame.
        for (ssize_t got = 0; (got = recvfrom(fd_, frame, sizeof frame, 0,
                                              reinterpret_cast<sockaddr*>(&from), &length)) >= 0;
             length = sizeof from) {
            // Ethernet header, then the ARP body: operation at 6, target address at 24.
            constexpr std::size_t kArp = 14;
            // A frame counts only if it was sent by this machine, is at least 42 bytes long,
            // carries the ARP type in bytes 12 and 13, has operation 1 (request) in bytes 20 and
            // 21, and names the target in bytes 38 to 41. The length comes before the byte tests
            // so that they read only what this frame filled in.
            if (from.sll_pkttype != PACKET_OUTGOING || got < static_cast<ssize_t>(kArp + 28) ||
                frame[12] != (ETH_P_ARP >> 8) || frame[13] != (ETH_P_ARP & 0xFF) ||
                frame[kArp + 6] != 0 || frame[kArp + 7] != 1 ||
                std::memcmp(frame + kArp + 24, &target_, 4) != 0) {
                continue;
            }
            ++count;
        }
        return count;
    }

  private:
    int fd_;
    // Kept in network byte order, as inet_pton writes it.
    in_addr target_{};
    bool bound_ = false;
};

TEST_F(ScanLab, HostDetectionAsksEachLiveNeighbourByArpOnlyOnce) {
    // pi.lab answers ARP and ping. The scanner's kernel is given its MAC for good, so every
    // request for it that leaves the scanner is the scan's own.
    const auto pi = std::find_if(lab_->Hosts().begin(), lab_->Hosts().end(),
                                 [](const NamespaceLab::Host& h) { return h.name == "pi.lab"; });
    // The iterator is used from here on, so a lab without this host has to end the test. The next
    // check is needed because a host that ignored ping would never be listed with detection on.
    ASSERT_NE(pi, lab_->Hosts().end());
    ASSERT_TRUE(pi->answersPing);
    std::string output;
    // "replace" works whether or not the kernel already has an entry for the address, so the test
    // does not depend on earlier traffic.
    ASSERT_EQ(lab_->RunInScanner({"ip", "neigh", "replace", pi->address, "lladdr", pi->mac, "nud",
                                  "permanent", "dev", lab_->InterfaceName()},
                                 &output),
              0)
        << output;
    InsideLab([&] {
        const AddressNumber address = AddressToNumber(pi->address);
        struct Case {
            AddressNumber first, last;
            const char* why;
        };
        // The range covers 8 addresses with the host as the third of them; the second case asks
        // for the host alone. Both ways through the scan have to keep to one request.
        for (const Case& c : {Case{address - 2, address + 5, "a range asked ahead"},
                              Case{address, address, "a single host"}}) {
            SCOPED_TRACE(c.why);
            // The socket is opened before the scan, as frames sent earlier are not queued. Each
            // case opens its own, so the first cannot add to the count of the second.
            OutgoingArpRequests requests(lab_->InterfaceName(), pi->address);
            ASSERT_TRUE(requests.Ready()) << std::strerror(errno);
            auto scan = NewScan();
            scan->settings.PerformHostDetection = 1;
            scan->settings.HostDetectionTimeout = kPingWaitMilliseconds;
            RunRange(*scan, c.first, c.last);
            // The host is the only one that answers in this range, so the count of 1 holds for
            // both cases.
            EXPECT_EQ(scan->state.found, 1);
            EXPECT_EQ(StoredHosts(*scan).count(pi->address), 1U);
            // With detection on, the scan needs the host's ARP answer before the echo and its MAC
            // for the list. One request has to serve both; a count of 2 would mean that it was
            // asked again.
            EXPECT_EQ(requests.Take(), 1) << "ARP requests for " << pi->address;
        }
    });
}

TEST_F(ScanLab, ListScanCoversExactlyTheListedAddressesAndTakesTheFilesNames) {
    InsideLab([&] {
        // Every form a list line takes: addresses, a range holding a host, a block holding a
        // host and the broadcast address, names (one of a host that ignores ping, one of an
        // address listed again inside a range, one of an address listed again as itself) and
        // an address where nobody answers.
        const AddressNumber network = AddressToNumber(lab_->Network());
        // The third octet counts 256 addresses a step, so (12, 34) is 3106 above the network
        // address. In the /20 the third octet can go up to 15.
        auto inLab = [network](AddressNumber third, AddressNumber fourth) {
            return network + third * 256 + fourth;
        };
        auto text = [](AddressNumber a) { return NumberToAddress(a); };
        // An unknown name gives 0, which the check in the loop below turns into a failure naming
        // the line.
        auto addressOf = [this](const std::string& name) {
            for (const NamespaceLab::Host& host : lab_->Hosts()) {
                if (host.name == name) {
                    return AddressToNumber(host.address);
                }
            }
            return AddressNumber{0};
        };
        // The text is what the file gets; first and last are the addresses it must stand for,
        // worked out here and not by the scanner's own list reader.
        struct Line {
            std::string text;
            AddressNumber first, last;
            std::string name;  // the name the line gives its address
        };
        // The /30 block covers four addresses, 252 to 255, and ends at the broadcast. The range
        // from (4, 254) to (5, 1) crosses from one third octet to the next. The blanks and the tab
        // around printer.lab must not become part of the name.
        const Line lines[] = {
            {lab_->ScannerAddress(), inLab(0, 1), inLab(0, 1), ""},
            {text(inLab(12, 34)), inLab(12, 34), inLab(12, 34), ""},
            {text(inLab(1, 18)) + "-" + text(inLab(1, 22)), inLab(1, 18), inLab(1, 22), ""},
            {text(inLab(15, 252)) + "/30", inLab(15, 252), inLab(15, 255), ""},
            {"  printer.lab\t", addressOf("printer.lab"), addressOf("printer.lab"), "printer.lab"},
            {text(inLab(4, 254)) + "-" + text(inLab(5, 1)), inLab(4, 254), inLab(5, 1), ""},
            {"fritz.lab", addressOf("fritz.lab"), addressOf("fritz.lab"), "fritz.lab"},
            {"gateway.lab", addressOf("gateway.lab"), addressOf("gateway.lab"), "gateway.lab"},
            {text(inLab(0, 10)), inLab(0, 10), inLab(0, 10), ""},
            {"pi.lab", addressOf("pi.lab"), addressOf("pi.lab"), "pi.lab"},
            {text(inLab(9, 9)), inLab(9, 9), inLab(9, 9), ""},
        };
        // A comment line and an empty line come first; neither may add an address or end the
        // reading.
        std::string content = "# lab hosts\n\n";
        // Several lines name the same address. The set keeps it once, as the scan must, so the
        // total is the number of different addresses and not the sum over the lines.
        std::set<AddressNumber> listed;
        std::map<std::string, std::string> namesInFile;
        for (const Line& line : lines) {
            ASSERT_NE(line.first, 0U) << line.text;
            content += line.text + "\n";
            for (std::uint64_t a = line.first; a <= line.last; ++a) {
                listed.insert(static_cast<AddressNumber>(a));
            }
            // Only lines that are a name enter here. Their address keeps that name even when
            // another line lists the same address as a number or inside a range.
            if (!line.name.empty()) {
                namesInFile[text(line.first)] = line.name;
            }
        }
        const std::string list = folder_.Write("lab-hosts.txt", content);
        // These checks make sure that the file really holds what the test is about: the broadcast
        // address, four names and eight hosts that can be found.
        ASSERT_EQ(listed.count(AddressToNumber(lab_->Broadcast())), 1U);
        ASSERT_EQ(namesInFile.size(), 4U);
        const auto expected = LabHostsIn([&](AddressNumber a) { return listed.count(a) != 0; });
        ASSERT_EQ(expected.size(), 8U);
        const auto total = static_cast<std::uint64_t>(listed.size());
        const int found = static_cast<int>(expected.size());

        struct Case {
            int findHostName;
            bool consoleMode;
            const char* why;
        };
        // The two rounds change the output and the name lookup together, so between them the
        // console, the window and both name settings are covered.
        for (const Case& c : {Case{1, true, "console, reverse names for the addresses"},
                              Case{0, false, "window, no reverse names"}}) {
            SCOPED_TRACE(c.why);
            auto scan = NewScan(c.consoleMode);
            scan->settings.FindHostName = c.findHostName;
            RunList(*scan, list);

            std::map<std::string, std::string> expectedRows;
            std::vector<std::vector<std::string>> expectedList;
            for (const auto& [address, host] : expected) {
                const auto named = namesInFile.find(address);
                std::string stored;
                std::string shown;
                // The name from the file comes first, whatever the setting. Without one, a reverse
                // lookup decides: a host that has no name is stored as "Unknown" but shown with an
                // empty name. With the lookup off, both stay empty.
                if (named != namesInFile.end()) {
                    stored = shown = named->second;
                } else if (c.findHostName == 1) {
                    stored = host.name.empty() ? "Unknown" : host.name;
                    shown = host.name;
                }
                expectedRows[address] = StoredRow(host, stored);
                expectedList.push_back({address, shown, host.mac, host.vendor, "Finished"});
            }

            EXPECT_EQ(scan->result, 0);
            EXPECT_EQ(scan->state.total, total);
            EXPECT_EQ(scan->state.scanned, total);
            EXPECT_EQ(scan->state.found, found);
            EXPECT_EQ(StoredHosts(*scan), expectedRows);
            // The broadcast address is in the total but not among the requests, and an address
            // listed twice is still asked only once.
            std::map<std::string, int> everyListedOnce;
            for (const AddressNumber a : listed) {
                if (a != AddressToNumber(lab_->Broadcast())) {
                    everyListedOnce[NumberToAddress(a)] = 1;
                }
            }
            EXPECT_EQ(scan->probes->Arped(), everyListedOnce);
            // With the setting off, no reverse lookup may be made at all; the names shown then
            // come from the file alone.
            if (c.findHostName == 0) {
                EXPECT_TRUE(scan->probes->LookedUp().empty());
            }
            const std::string report =
                ReportRow(ExpectedReport(*scan, kScanTypeListFile, "", "", total, found, list));
            EXPECT_EQ(ReportRow(scan->current), report);
            EXPECT_EQ(StoredReports(*scan), std::vector<std::string>{report});

            if (c.consoleMode) {
                const std::string transcript = scan->routes->Transcript();
                // The number announced is that of the different addresses after duplicates were
                // removed, the same total that the scan works with.
                EXPECT_NE(transcript.find(Format(
                              "\n\n Finished processing IP list file. Found %d IP addresses\n",
                              static_cast<int>(total))),
                          std::string::npos)
                    << transcript;
                // Fewer than 25 addresses: each is announced once, but the broadcast address.
                for (const AddressNumber a : listed) {
                    // The newline at the end is part of the pattern; without it the line for an
                    // address ending in .1 would also match one ending in .10.
                    const std::string line = "\n Scanning the host " + NumberToAddress(a) + "\n";
                    int announced = 0;
                    for (std::size_t at = transcript.find(line); at != std::string::npos;
                         at = transcript.find(line, at + 1)) {
                        ++announced;
                    }
                    EXPECT_EQ(announced, a == AddressToNumber(lab_->Broadcast()) ? 0 : 1) << line;
                }
                ExpectFinishAndSummary(transcript, total, found);
            } else {
                auto rows = scan->routes->Rows();
                // The workers add rows in no fixed order, so the rows are sorted by their first
                // column, the address text, before the comparison.
                std::sort(rows.begin(), rows.end());
                EXPECT_EQ(rows, expectedList);
                EXPECT_EQ(scan->routes->Statuses().back(),
                          Format("Finished scanning %llu hosts. Found %d Hosts",
                                 static_cast<unsigned long long>(total), found));
                ASSERT_FALSE(scan->routes->Messages().empty());
                // Position 0 makes this a test of the beginning only; the scan time that follows
                // differs on each run.
                EXPECT_EQ(scan->routes->Messages().back().first.find(
                              Format("MAC IP Scan is completed successfully. \n\nHere is the Scan "
                                     "Summary\n-------------------------------------\nTotal "
                                     "Scanned Hosts: %llu\nTotal Found Hosts: %d\n",
                                     static_cast<unsigned long long>(total), found)),
                          0U);
            }
        }
    });
}

TEST_F(ScanLab, StopMidScanEndsEveryWorkerAtItsNextCheckAndTheScanStillReports) {
    InsideLab([&] {
        const AddressNumber first = AddressToNumber(lab_->Network());
        const AddressNumber last = AddressToNumber(lab_->Broadcast());
        const std::uint64_t total = std::uint64_t{last} - first + 1;
        const auto labHosts = LabHostsIn([&](AddressNumber a) { return a >= first && a <= last; });
        // The number of workers is also the limit for the addresses that may still be taken up
        // after the stop.
        constexpr std::int32_t kThreads = 50;

        auto scan = NewScan();
        scan->settings.ThreadCount = kThreads;
        // A quarter of 4096 is 1024, late enough for the workers to be busy and early enough to
        // leave most of the network unscanned.
        auto routes = std::make_unique<StopAtProgress>(scan->stop, scan->state, total / 4);
        // The reference is taken before the pointer is moved. Moving a unique_ptr leaves the
        // object where it is, so the reference stays valid and gives access to scannedAtStop
        // afterwards.
        StopAtProgress& stopper = *routes;
        // This has to happen before RunRange, which hands the current routes to the driver and the
        // records.
        scan->routes = std::move(routes);
        RunRange(*scan, first, last);

        // If the threshold was never reached, no stop took place and the limits below would prove
        // nothing.
        ASSERT_EQ(scan->stop.load(), 1) << "the scan ended before the progress reached a quarter";
        EXPECT_EQ(scan->result, 0);
        // Each worker takes up at most the address it was at when the flag was set, and the
        // broadcast address is counted ahead of the check.
        const std::uint64_t scannedAtStop = stopper.scannedAtStop;
        std::printf("[ measured ] stopped at %llu of %llu addresses, %llu taken up in all\n",
                    static_cast<unsigned long long>(scannedAtStop),
                    static_cast<unsigned long long>(total),
                    static_cast<unsigned long long>(scan->state.scanned.load()));
        // One address for each of the 50 workers and one for the broadcast: a stop noted at 1024
        // allows at most 1075.
        EXPECT_LE(scan->state.scanned, scannedAtStop + kThreads + 1);
        EXPECT_LT(scan->state.scanned, total);
        const auto afterStop = scan->probes->CallsAfterStop();
        EXPECT_LE(afterStop.size(), static_cast<std::size_t>(kThreads));
        // The calls are counted for each thread. One is allowed for the address a worker was
        // already on; a second means that it did not look at the flag in between.
        for (const auto& [thread, calls] : afterStop) {
            EXPECT_LE(calls, 1) << "a worker went on probing after it saw the stop flag";
        }

        // What was found is right, stored once, and the scan reports the planned total.
        const int found = scan->state.found;
        const auto stored = StoredHosts(*scan);
        EXPECT_EQ(stored.size(), static_cast<std::size_t>(found));
        for (const auto& [address, row] : stored) {
            const auto host = labHosts.find(address);
            ASSERT_NE(host, labHosts.end()) << address;
            EXPECT_EQ(row, StoredRow(host->second,
                                     host->second.name.empty() ? "Unknown" : host->second.name));
        }
        // The report carries the planned total, not the number reached; the early end is told by
        // the finish line and the summary.
        const std::string report = ReportRow(ExpectedReport(*scan, kScanTypeRange, lab_->Network(),
                                                            lab_->Broadcast(), total, found, ""));
        EXPECT_EQ(ReportRow(scan->current), report);
        EXPECT_EQ(StoredReports(*scan), std::vector<std::string>{report});
        const std::uint64_t probed = scan->state.probed;
        EXPECT_LT(probed, total);
        // An address is counted as scanned when it is taken up, so the probed count can lag behind
        // it but never exceed it.
        EXPECT_LE(probed, scan->state.scanned);
        // Passing the smaller probed count switches the helper to the "Scan stopped" form, and the
        // note has to repeat the same two numbers.
        ExpectFinishAndSummary(
            scan->routes->Transcript(), total, found, probed,
            Format("\n Scan stopped before its end: %llu of %llu addresses probed",
                   static_cast<unsigned long long>(probed),
                   static_cast<unsigned long long>(total)));
    });
}

}  // namespace
}  // namespace ordalis
