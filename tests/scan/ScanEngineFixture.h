/*
 * Supplies scans with a fake network and a private folder, so that the real driver, store and
 * worker threads run without sending a packet. SetUp connects the pieces, Context hands them to
 * the driver, and RunRange and RunList start a scan and wait for its completion. During the scan,
 * workers call FakeProbes, which answers from tables and records the calls under a mutex. The
 * Stored functions then reopen the current database file and return what was written. One atomic,
 * stop_, is shared by the scan targets and the probes, which lets a probe stop a scan at a chosen
 * request.
 */
#pragma once

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Thread.h"
#include "scan/HostProbes.h"
#include "scan/ManufacturerList.h"
#include "scan/ScanCompletion.h"
#include "scan/ScanDriver.h"
#include "store/SqliteHandles.h"
#include "tests/support/RecordingRoutes.h"
#include "tests/support/TempFolder.h"

namespace ordalis::scan_test {

// The ping answer and the MAC are independent: a host with answersPing false still gives its MAC,
// like a machine that drops pings but answers ARP.
struct FakeHost {
    std::string mac;
    std::string name;  // empty: no reverse name
    bool answersPing = true;
};

// Probes that answer from a table and remember which thread asked for which address.
class FakeProbes : public HostProbes {
  public:
    // The keys are dotted addresses as text. Workers read this table without taking the mutex, so
    // it has to be filled before a scan starts and left alone until the scan has ended.
    std::map<std::string, FakeHost> hosts;
    std::map<std::string, AddressNumber> names;
    // Sets the stop flag once this many MAC requests were made (0: never).
    int stopAfterMacRequests = 0;
    std::atomic<int>* stopFlag = nullptr;
    // What ArpReceiverFailed says after the scan.
    bool receiverFailed = false;
    // Runs when the driver prepares the scan: after the scan database was made, before any
    // worker starts.
    std::function<void()> onPrepare;

    bool PingHost(std::string_view address, int) override {
        Record(pings, address);
        const auto host = hosts.find(std::string(address));
        return host != hosts.end() && host->second.answersPing;
    }
    // The output is cleared first, so a miss never leaves the MAC of an earlier call behind. The
    // request that reaches the limit is still answered: with a limit of 20, the 20th caller raises
    // the flag and gets its MAC if the host exists.
    bool GetMacAddress(std::string_view address, std::string& mac) override {
        mac.clear();
        const int requests = Record(macRequests, address);
        if (stopAfterMacRequests > 0 && requests >= stopAfterMacRequests && stopFlag != nullptr) {
            *stopFlag = 1;
        }
        const auto host = hosts.find(std::string(address));
        if (host == hosts.end()) {
            return false;
        }
        mac = host->second.mac;
        return true;
    }
    // There are three results: a raised stop flag gives false and an empty name, a host without a
    // name gives false and Unknown, and a known name gives true.
    bool ReverseLookup(std::string_view address, std::string& name,
                       const std::atomic<int>* stop) override {
        name.clear();
        if (stop != nullptr && *stop == 1) {
            return false;
        }
        const auto host = hosts.find(std::string(address));
        if (host == hosts.end() || host->second.name.empty()) {
            name = "Unknown";
            return false;
        }
        name = host->second.name;
        return true;
    }
    bool ForwardLookup(std::string_view name, AddressNumber& address) override {
        const auto found = names.find(std::string(name));
        if (found == names.end()) {
            return false;
        }
        address = found->second;
        return true;
    }
    void PrepareScan(const std::vector<std::pair<AddressNumber, AddressNumber>>& ranges) override {
        {
            // The lock covers just the assignment and is released before the callback runs. The
            // mutex is not recursive, so a callback that calls ByThread or MacRequests would
            // otherwise deadlock.
            std::lock_guard lock(mutex);
            prepared = ranges;
        }
        if (onPrepare) {
            onPrepare();
        }
    }
    bool ArpReceiverFailed() const override { return receiverFailed; }

    // Addresses each thread asked a MAC for, in its order.
    std::map<std::thread::id, std::vector<std::string>> ByThread() const {
        std::lock_guard lock(mutex);
        return byThread;
    }
    std::vector<std::string> MacRequests() const {
        std::lock_guard lock(mutex);
        return macRequests;
    }

    // Guards the four containers below while workers run. It is mutable so that the const
    // accessors can lock it. The tests also read the containers directly, which they do after the
    // scan has ended.
    mutable std::mutex mutex;
    std::vector<std::string> pings;
    std::vector<std::string> macRequests;
    std::map<std::thread::id, std::vector<std::string>> byThread;
    std::vector<std::pair<AddressNumber, AddressNumber>> prepared;

  private:
    // Appends the address and returns the new length, both under one lock, so two workers cannot
    // get the same number and the stop limit is reached at one definite request.
    int Record(std::vector<std::string>& calls, std::string_view address) {
        std::lock_guard lock(mutex);
        calls.emplace_back(address);
        // The list is recognised by its address, so MAC requests are also filed under the calling
        // thread while pings are not. The share sizes in the tests rely on one entry per address.
        if (&calls == &macRequests) {
            byThread[std::this_thread::get_id()].emplace_back(address);
        }
        return static_cast<int>(calls.size());
    }
};

// The second and third entries overlap on purpose: a MAC that starts with 00:50:C2:12:3 matches
// both, which tests that the longer prefix is preferred.
inline constexpr char kVendorText[] =
    "001B2C=Acme Networks\n"
    "0050C2=IEEE Registration Authority\n"
    "0050C2123=Joe's \"Best\" NICs\n";

// A scan engine over fake probes, storing into a folder of its own, on 10.0.0.1/24.
class ScanEngineFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        manufacturers_.LoadFromText(kVendorText);
        SetDefaultSettings(settings_, localHost_.network, "scanner");
        // The trailing slash is needed, since the tests append a file name to this path directly.
        settings_.DatabaseFolderPath = folder_.Path().string() + "/scans/";
        store_.InitScanStore(1, settings_.DatabaseFolderPath);
        localHost_.LocalHostName = "scanner";
        localHost_.LocalHostAddress = "10.0.0.1";
        localHost_.OsDescription = "Debian  (v6.1)";
        ComputeLocalNetwork(localHost_.network, "10.0.0.1", "255.255.255.0");
        probes_.stopFlag = &stop_;
    }

    ScanContext Context() {
        return ScanContext{settings_,
                           localHost_,
                           manufacturers_,
                           probes_,
                           store_,
                           state_,
                           records_,
                           current_,
                           [this](const ScanReportRow& row) { mailedRows_.push_back(row); }};
    }

    // A window's routes show the records as rows, as the window's list does.
    void Watch(OutputRoutes& routes) {
        // The cast yields null for routes that are not RecordingRoutes, and that null is what
        // SetObserver receives. Each call replaces the previous observer, so a second scan with
        // new routes adds no rows to the old ones.
        records_.SetObserver(dynamic_cast<test::RecordingRoutes*>(&routes));
    }

    ScanTarget Range(const char* start, const char* end, OutputRoutes& routes) {
        Watch(routes);
        ScanTarget target;
        target.start = AddressToNumber(start);
        target.end = AddressToNumber(end);
        target.singleHost = target.start == target.end ? 1 : 0;
        target.owner = &routes;
        target.stopFlag = &stop_;
        return target;
    }

    // The completion lives on this stack frame, so the wait also keeps it alive until the scan has
    // signalled. The optional thread starter lets a test replace how workers are started.
    int RunRange(const char* start, const char* end, OutputRoutes& routes,
                 platform::ThreadStarter& workerThreads = platform::SystemThreadStarter()) {
        ScanCompletion completion;
        const int result =
            RangeScanDriver(Context(), Range(start, end, routes), &completion, workerThreads);
        completion.Wait();  // returns at once when the driver signalled
        return result;
    }

    int RunList(const std::string& listFile, OutputRoutes& routes,
                platform::ThreadStarter& workerThreads = platform::SystemThreadStarter()) {
        Watch(routes);
        ScanTarget target;
        target.owner = &routes;
        target.stopFlag = &stop_;
        target.listFilePath = listFile;
        ScanCompletion completion;
        const int result = ListScanDriver(Context(), target, &completion, workerThreads);
        completion.Wait();
        return result;
    }

    struct StoredHost {
        std::string address, name, mac, vendor;
    };
    std::vector<StoredHost> StoredHosts() {
        std::vector<StoredHost> hosts;
        SqliteConnection db = OpenDatabase(store_.CurrentScanDatabasePath(), SQLITE_OPEN_READONLY);
        EXPECT_TRUE(db);
        SqliteStatement rows = Prepare(db.get(), "select * from ScanData order by HostAddress");
        // A statement that failed to prepare ends the loop at once and gives an empty list. Column
        // 0 is skipped; the host's fields start at column 1.
        while (rows && sqlite3_step(rows.get()) == SQLITE_ROW) {
            hosts.push_back({ColumnText(rows.get(), 1), ColumnText(rows.get(), 2),
                             ColumnText(rows.get(), 3), ColumnText(rows.get(), 4)});
        }
        return hosts;
    }

    // "outcome probed target" of the current scan database's outcome row.
    std::string StoredOutcome() {
        SqliteConnection db = OpenDatabase(store_.CurrentScanDatabasePath(), SQLITE_OPEN_READONLY);
        SqliteStatement row =
            Prepare(db.get(),
                    "select Outcome || ' ' || ProbedAddresses || ' ' || TargetAddresses from "
                    "ScanOutcome");
        // A database without the table or without a row also gives none, so a test can expect that
        // text for a scan that stored nothing.
        return row && sqlite3_step(row.get()) == SQLITE_ROW ? ColumnText(row.get(), 0) : "none";
    }

    // The number of rows of a table of the current scan database.
    int StoredRows(const char* table) {
        SqliteConnection db = OpenDatabase(store_.CurrentScanDatabasePath(), SQLITE_OPEN_READONLY);
        // The table name is pasted into the SQL because a name cannot be a bound parameter. A
        // failed query returns -1, which keeps it apart from an empty table's 0.
        SqliteStatement count =
            Prepare(db.get(), (std::string("select count(*) from ") + table).c_str());
        return count && sqlite3_step(count.get()) == SQLITE_ROW ? sqlite3_column_int(count.get(), 0)
                                                                : -1;
    }

    // Declared first and therefore destroyed last, so the folder object outlives the store that
    // writes into it.
    test::TempFolder folder_;
    ScanSettings settings_;
    LocalHostInfo localHost_;
    ManufacturerList manufacturers_;
    FakeProbes probes_;
    ScanStore store_;
    ScanState state_;
    HostRecordTable records_;
    ScanReportRow current_;
    std::atomic<int> stop_{0};
    std::vector<ScanReportRow> mailedRows_;
};

}  // namespace ordalis::scan_test
