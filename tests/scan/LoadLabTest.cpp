// The scan engine under load, in this process: 200 workers over a whole /20 of the namespace
// lab (4,096 addresses, a few dozen hosts, some answering ARP only 300 ms late), through the
// scan driver with the real probes, in window mode so that result rows are appended and filled
// from every worker at once; and the same scan stopped half-way from another thread, as the
// window's Stop button does. Under ThreadSanitizer these must run clean.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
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
#include "tests/scan/LabScanFixture.h"
#include "tests/support/NamespaceLab.h"
#include "tests/support/RecordingRoutes.h"
#include "tests/support/TempFolder.h"

namespace ordalis {
namespace {

using scan_test::LabScan;
using scan_test::LabScanFixture;
using test::NamespaceLab;

// Ordinary hosts added to the lab's own, and hosts that answer ARP late, as devices in power
// save do: enough for many workers to find, list and store hosts at the same moment.
constexpr int kExtraHosts = 40;
constexpr int kSleepyHosts = 8;
constexpr int kArpDelayMilliseconds = 300;
constexpr std::int32_t kThreads = 200;
// The ICMP wait of the scan with host detection: long enough that a lab host answering on a
// loaded machine is never missed.
constexpr int kPingWaitMilliseconds = 250;

class LoadLab : public LabScanFixture {
  protected:
    LoadLab() : LabScanFixture(kExtraHosts, kSleepyHosts, kArpDelayMilliseconds) {}

    void SetUp() override {
        LabScanFixture::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        first_ = AddressToNumber(lab_->Network());
        last_ = AddressToNumber(lab_->Broadcast());
    }

    std::unique_ptr<LabScan> NewScan(bool consoleMode) {
        auto scan = LabScanFixture::NewScan(consoleMode);
        scan->settings.ThreadCount = kThreads;
        scan->settings.HostDetectionTimeout = kPingWaitMilliseconds;
        return scan;
    }

    // The whole /20, network and broadcast addresses included.
    void RunWholeNetwork(LabScan& scan) {
        ScanTarget target;
        target.start = first_;
        target.end = last_;
        target.owner = scan.routes.get();
        target.stopFlag = &scan.stop;
        const ScanContext context{scan.settings, localHost_,   manufacturers_,
                                  *scan.probes,  scan.store,   scan.state,
                                  scan.records,  scan.current, nullptr};
        scan.records.SetObserver(scan.routes.get());
        ScanCompletion completion;
        const auto start = std::chrono::steady_clock::now();
        scan.result = RangeScanDriver(context, target, &completion);
        completion.Wait();
        scan.seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }

    std::uint64_t Total() const { return std::uint64_t{last_} - first_ + 1; }

    // The lab's hosts and the scanner, by address.
    std::map<std::string, NamespaceLab::Host> LabHosts() const {
        return LabHostsIn([](AddressNumber) { return true; });
    }

    // The ScanData row stored for the host, and the result row shown for it: the same name.
    static std::string StoredRow(const NamespaceLab::Host& host) {
        return LabScanFixture::StoredRow(host, host.name.empty() ? "Unknown" : host.name);
    }
    static std::vector<std::string> ShownRow(const NamespaceLab::Host& host) {
        return {host.address, host.name.empty() ? "Unknown" : host.name, host.mac, host.vendor,
                "Finished"};
    }

    // Every ScanData row of the scan's file by address; a second row for one address shows
    // as "twice".
    static std::map<std::string, std::string> StoredRows(const LabScan& scan) {
        std::map<std::string, std::string> rows;
        SqliteConnection db =
            OpenDatabase(scan.store.CurrentScanDatabasePath(), SQLITE_OPEN_READONLY);
        EXPECT_TRUE(db) << scan.store.CurrentScanDatabasePath();
        SqliteStatement statement =
            Prepare(db.get(),
                    "SELECT HostIPAddress || '|' || HostAddress || '|' || HostName || '|' || "
                    "MACAddress || '|' || Manufacturer || '|' || Workgroup || '|' || Status || "
                    "'|' || StatusLevel, HostAddress FROM ScanData");
        while (statement && sqlite3_step(statement.get()) == SQLITE_ROW) {
            const std::string address = ColumnText(statement.get(), 1);
            rows[address] = rows.count(address) == 0 ? ColumnText(statement.get(), 0) : "twice";
        }
        return rows;
    }

    static std::vector<std::string> StoredReports(const LabScan& scan) {
        std::vector<std::string> reports;
        SqliteConnection db =
            OpenDatabase(scan.store.CurrentScanDatabasePath(), SQLITE_OPEN_READONLY);
        SqliteStatement statement =
            Prepare(db.get(),
                    "SELECT TotalScanHosts || '|' || TotalFoundHosts || '|' || "
                    "StartAddress || '|' || EndAddress FROM ScanReport");
        while (statement && sqlite3_step(statement.get()) == SQLITE_ROW) {
            reports.push_back(ColumnText(statement.get(), 0));
        }
        return reports;
    }

    std::string ReportOf(std::uint64_t total, int found) const {
        return std::to_string(total) + "|" + std::to_string(found) + "|" + lab_->Network() + "|" +
               lab_->Broadcast();
    }

    // Every address of the /20 but the broadcast, once.
    std::map<std::string, int> EveryAddressOnceButTheBroadcast() const {
        std::map<std::string, int> calls;
        for (std::uint64_t a = first_; a < last_; ++a) {
            calls[NumberToAddress(static_cast<AddressNumber>(a))] = 1;
        }
        return calls;
    }

    AddressNumber first_ = 0;
    AddressNumber last_ = 0;
};

TEST_F(LoadLab, WholeNetworkWith200WorkersListsAndStoresEveryHostOnce) {
    InsideLab([&] {
        const auto hosts = LabHosts();
        ASSERT_EQ(hosts.size(), static_cast<std::size_t>(12 + kExtraHosts + kSleepyHosts + 1));
        struct Case {
            int detection;
            bool consoleMode;
            const char* why;
        };
        for (const Case& c : {Case{0, false, "ARP only, window: every host is listed"},
                              Case{1, true, "ping first, console: hosts ignoring ping are not"}}) {
            SCOPED_TRACE(c.why);
            auto scan = NewScan(c.consoleMode);
            scan->settings.PerformHostDetection = c.detection;
            RunWholeNetwork(*scan);
            std::printf("[ measured ] /20 with %d workers, %s: %.1f s\n", kThreads, c.why,
                        scan->seconds);

            // With ping first, a host whose ARP answer comes later than the ICMP wait cannot
            // answer the echo in time (the kernel first resolves its address): it may be
            // missed, but when found it is stored right.
            std::map<std::string, std::string> expectedStored;
            std::vector<std::vector<std::string>> expectedShown;
            std::map<std::string, int> expectedArped;
            for (const auto& [address, host] : hosts) {
                const bool lateForPing = host.arpDelayMilliseconds >= kPingWaitMilliseconds;
                if (c.detection == 0 || (host.answersPing && !lateForPing)) {
                    expectedStored[address] = StoredRow(host);
                    expectedShown.push_back(ShownRow(host));
                    expectedArped[address] = 1;
                }
            }
            auto stored = StoredRows(*scan);
            if (c.detection == 1) {
                for (const auto& [address, host] : hosts) {
                    const auto late = stored.find(address);
                    if (host.answersPing && host.arpDelayMilliseconds >= kPingWaitMilliseconds &&
                        late != stored.end()) {
                        EXPECT_EQ(late->second, StoredRow(host));
                        stored.erase(late);
                    }
                }
            }
            const int found = scan->state.found;
            EXPECT_EQ(scan->result, 0);
            EXPECT_EQ(scan->state.total, Total());
            EXPECT_EQ(scan->state.scanned, Total());
            EXPECT_EQ(StoredRows(*scan).size(), static_cast<std::size_t>(found));
            EXPECT_EQ(stored, expectedStored);
            EXPECT_EQ(StoredReports(*scan), std::vector<std::string>{ReportOf(Total(), found)});
            if (c.detection == 0) {
                EXPECT_EQ(scan->probes->Arped(), EveryAddressOnceButTheBroadcast());
                EXPECT_TRUE(scan->probes->Pinged().empty());
                auto shown = scan->routes->Rows();
                std::sort(shown.begin(), shown.end());
                std::sort(expectedShown.begin(), expectedShown.end());
                EXPECT_EQ(shown, expectedShown);
                ASSERT_FALSE(scan->routes->Statuses().empty());
                EXPECT_EQ(scan->routes->Statuses().back(),
                          Format("Finished scanning %llu hosts. Found %d Hosts",
                                 static_cast<unsigned long long>(Total()), found));
            } else {
                EXPECT_EQ(scan->probes->Pinged(), EveryAddressOnceButTheBroadcast());
                auto arped = scan->probes->Arped();
                for (const auto& [address, host] : hosts) {
                    if (host.answersPing && host.arpDelayMilliseconds >= kPingWaitMilliseconds) {
                        arped.erase(address);  // asked only when the echo came back in time
                    }
                }
                EXPECT_EQ(arped, expectedArped);
                EXPECT_NE(scan->routes->Transcript().find(
                              Format("\n\n Finished scanning %llu hosts. Found %d Hosts",
                                     static_cast<unsigned long long>(Total()), found)),
                          std::string::npos);
            }
            // Names are asked once for each host found, never for an address without one.
            std::map<std::string, int> expectedLookups;
            for (const auto& [address, row] : StoredRows(*scan)) {
                expectedLookups[address] = 1;
            }
            EXPECT_EQ(scan->probes->LookedUp(), expectedLookups);
        }
    });
}

TEST_F(LoadLab, StopHalfWayWith200WorkersEndsEveryWorkerAndKeepsWhatWasFound) {
    InsideLab([&] {
        const auto hosts = LabHosts();
        auto scan = NewScan(false);
        // The user presses Stop from another thread once half of the addresses are taken up.
        std::atomic<std::uint64_t> scannedAtStop{0};
        std::atomic<bool> scanEnded{false};
        std::thread user([&] {
            while (!scanEnded.load()) {
                const std::uint64_t scanned = scan->state.scanned.load();
                if (scan->state.total.load() == Total() && scanned >= Total() / 2) {
                    scannedAtStop = scanned;
                    scan->stop.store(1);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        RunWholeNetwork(*scan);
        scanEnded = true;
        user.join();
        std::printf(
            "[ measured ] stopped at %llu of %llu addresses, %llu taken up in all, "
            "%.1f s\n",
            static_cast<unsigned long long>(scannedAtStop.load()),
            static_cast<unsigned long long>(Total()),
            static_cast<unsigned long long>(scan->state.scanned.load()), scan->seconds);

        ASSERT_EQ(scan->stop.load(), 1) << "the scan ended before half of it was taken up";
        EXPECT_EQ(scan->result, 0);
        // Each worker takes up at most the address it was at when the flag was set; the
        // broadcast address is counted ahead of the check.
        EXPECT_LE(scan->state.scanned, scannedAtStop + static_cast<std::uint64_t>(kThreads) + 1);
        EXPECT_LT(scan->state.scanned, Total());
        const auto afterStop = scan->probes->CallsAfterStop();
        EXPECT_LE(afterStop.size(), static_cast<std::size_t>(kThreads));
        for (const auto& [thread, calls] : afterStop) {
            EXPECT_LE(calls, 1) << "a worker went on probing after it saw the stop flag";
        }

        // The hosts counted are exactly those stored and shown as finished, each right; a row
        // whose worker stopped keeps the status it had.
        const int found = scan->state.found;
        const auto stored = StoredRows(*scan);
        EXPECT_EQ(stored.size(), static_cast<std::size_t>(found));
        std::set<std::string> finishedRows;
        for (const auto& row : scan->routes->Rows()) {
            ASSERT_EQ(row.size(), 5U);
            const auto host = hosts.find(row[0]);
            ASSERT_NE(host, hosts.end()) << row[0];
            if (row[4] == "Finished") {
                EXPECT_TRUE(finishedRows.insert(row[0]).second) << row[0] << " listed twice";
                EXPECT_EQ(row, ShownRow(host->second));
            }
        }
        std::set<std::string> storedAddresses;
        for (const auto& [address, row] : stored) {
            storedAddresses.insert(address);
            const auto host = hosts.find(address);
            ASSERT_NE(host, hosts.end()) << address;
            EXPECT_EQ(row, StoredRow(host->second));
        }
        EXPECT_EQ(finishedRows, storedAddresses);
        EXPECT_EQ(StoredReports(*scan), std::vector<std::string>{ReportOf(Total(), found)});
        // The stopped scan says so, with the addresses whose probing ended.
        const std::uint64_t probed = scan->state.probed;
        EXPECT_LE(probed, scan->state.scanned);
        ASSERT_FALSE(scan->routes->Statuses().empty());
        EXPECT_EQ(scan->routes->Statuses().back(),
                  Format("Scan stopped: %llu of %llu hosts scanned. Found %d Hosts",
                         static_cast<unsigned long long>(probed),
                         static_cast<unsigned long long>(Total()), found));
    });
}

}  // namespace
}  // namespace ordalis
