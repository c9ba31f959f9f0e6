// A scan never loses hosts silently: a refused worker thread's share is scanned by the
// workers that run, a scan with no worker at all fails, a scan whose ARP replies could not be
// received fails, and hosts the scan database did not take are told once and fail the scan.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/Format.h"
#include "scan/ScanDriver.h"
#include "store/SqliteHandles.h"
#include "tests/platform/RefusingThreadStarter.h"
#include "tests/scan/ScanEngineFixture.h"

namespace ordalis {
namespace {

using platform::test::RefusingThreadStarter;
using test::RecordingRoutes;

// Each failure has two expected texts, one for the console and one for the window's message box.
// The words are the same, but the console text starts with blank lines and "Error:" and breaks
// with a newline and a space, where the window text has an empty line. The tests compare them in
// full, so a change of wording in the scanner has to be made in both.
constexpr char kNoWorkerConsole[] =
    "\n\n Error: Failed to start any scan thread, so no address was scanned.\n The system "
    "refused to create threads. Close other programs to free memory, then scan again.";
constexpr char kNoWorkerWindow[] =
    "Failed to start any scan thread, so no address was scanned.\n\nThe system refused to "
    "create threads. Close other programs to free memory, then scan again.";
// Unlike the text above, this one goes with a scan that did run, so it says hosts may be missing
// and not that nothing was scanned.
constexpr char kArpConsole[] =
    "\n\n Error: Failed to start the ARP receiver, so MAC addresses could not be read and hosts "
    "may be missing from this scan.\n The system is short of threads, memory or open files. "
    "Close other programs, then scan again.";
constexpr char kArpWindow[] =
    "Failed to start the ARP receiver, so MAC addresses could not be read and hosts may be "
    "missing from this scan.\n\nThe system is short of threads, memory or open files. Close "
    "other programs, then scan again.";

// Every address of [first, last] of 10.0.0.x, as texts in order.
std::vector<std::string> Addresses(int first, int last) {
    // Both ends are included, so (1, 40) gives 40 texts and (11, 20) gives 10. A first above last
    // gives an empty list.
    std::vector<std::string> addresses;
    for (int i = first; i <= last; ++i) {
        addresses.push_back(Format("10.0.0.%d", i));
    }
    return addresses;
}

std::vector<std::string> Sorted(std::vector<std::string> texts) {
    std::sort(texts.begin(), texts.end(), [](const std::string& a, const std::string& b) {
        return AddressToNumber(a) < AddressToNumber(b);
    });
    return texts;
}

class ScanFaults : public scan_test::ScanEngineFixture {
  protected:
    // Hosts at every fourth address of 10.0.0.1 to 10.0.0.40.
    void HostsEveryFourth() {
        // The addresses 4, 8, ... 40 make ten hosts, and the tests that call this expect exactly
        // 10 found.
        for (int i = 4; i <= 40; i += 4) {
            probes_.hosts[Format("10.0.0.%d", i)] = {Format("00:1B:2C:00:00:%02X", i), "", true};
        }
    }

    // After the scan database was made: inserts into the table fail with SQLite's own error
    // for the rows the condition picks, as a full disk would fail them.
    void RefuseInserts(const std::string& table, const std::string& condition) {
        // The hook runs later, during the scan, when this function has returned, so table and
        // condition are captured by value. Assigning it again replaces the hook of an earlier
        // call.
        probes_.onPrepare = [this, table, condition] {
            // The trigger is made through a connection of its own. It is not a TEMP trigger, so it
            // is kept in the database file and also acts on inserts that come through the scan's
            // connection.
            SqliteConnection db =
                OpenDatabase(store_.CurrentScanDatabasePath(), SQLITE_OPEN_READWRITE);
            ASSERT_TRUE(db);
            // The condition is pasted in as an SQL expression and may use the NEW row; "1" picks
            // every row. RAISE(ABORT) undoes the insert and makes its text the SQLite error
            // message, which is how "database or disk is full" gets into the message the user is
            // shown.
            const std::string trigger = "CREATE TRIGGER refuse_" + table + " BEFORE INSERT ON " +
                                        table + " WHEN " + condition +
                                        " BEGIN SELECT RAISE(ABORT, 'database or disk is full'); "
                                        "END";
            // A fatal assertion leaves only this lambda, so the scan still goes on after a failed
            // setup, with the failure recorded.
            ASSERT_EQ(sqlite3_exec(db.get(), trigger.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
                << sqlite3_errmsg(db.get());
        };
    }
};

// Refused worker threads: the workers that run take over their shares, so every address is
// asked exactly once, every host is found and stored, and the scan is whole.
TEST_F(ScanFaults, RefusedWorkerThreadsSharesAreScannedByTheWorkersThatRun) {
    // The refused set holds the numbers of the thread starts to refuse, counted from 1, so {1}
    // refuses the first worker and {4} the last of four.
    struct Case {
        const char* why;
        int threadCount;
        std::set<int> refused;
        bool listScan;
    };
    // The cases refuse a share at the start, in the middle and at the end, then leave a single
    // worker with everything. With 40 threads each address is a share of its own, and 37 workers
    // have to cover 40 shares.
    const Case cases[] = {
        {"the second of four refused", 4, {2}, false},
        {"the first of four refused", 4, {1}, false},
        {"the last of four refused", 4, {4}, false},
        {"all but the first of four refused", 4, {2, 3, 4}, false},
        {"three of forty refused, one address per share", 40, {2, 17, 40}, false},
        {"the second of four refused in a list scan", 4, {2}, true},
    };
    HostsEveryFourth();
    std::string list;
    // The list file holds the same 40 addresses as the range, one on each line, so the list case
    // can be held to the same expectations.
    for (const std::string& address : Addresses(1, 40)) {
        list += address + "\n";
    }
    const std::string listFile = folder_.Write("list.txt", list);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        settings_.ThreadCount = c.threadCount;
        // The probes record requests across scans. Without clearing them the second case would see
        // 80 requests instead of 40.
        probes_.macRequests.clear();
        probes_.byThread.clear();
        RefusingThreadStarter starter(c.refused);
        RecordingRoutes console(true);
        // Both drivers get the same starter, so a refused thread is tested on the path of a range
        // and on that of a list.
        const int result = c.listScan ? RunList(listFile, console, starter)
                                      : RunRange("10.0.0.1", "10.0.0.40", console, starter);
        EXPECT_EQ(result, 0);
        // This proves that the refusals took place; without it a scan that never met the fault
        // would pass the checks below.
        EXPECT_EQ(starter.Refused(), static_cast<int>(c.refused.size()));
        // Workers ask at the same time, so the order of the requests is not fixed and they are
        // sorted first. Comparing whole lists then catches both an address left out and one asked
        // twice.
        EXPECT_EQ(Sorted(probes_.MacRequests()), Addresses(1, 40))
            << "every address is asked, exactly once";
        // This is an upper limit, since a started thread is not required to have asked for
        // anything. With three of forty refused it is 37.
        EXPECT_LE(probes_.ByThread().size(),
                  static_cast<std::size_t>(c.threadCount) - c.refused.size())
            << "only the threads that started did the work";
        EXPECT_EQ(state_.scanned, 40U);
        EXPECT_EQ(state_.probed, 40U);
        EXPECT_EQ(state_.found, 10);
        EXPECT_EQ(StoredHosts().size(), 10U);
        // Failed and Degraded are separate outcomes. Lost threads whose work was taken over only
        // slow the scan, so the second is set and the first is not.
        EXPECT_FALSE(state_.Failed());
        EXPECT_TRUE(state_.Degraded()) << "slowed, and said so";
        EXPECT_TRUE(console.Errors().empty()) << console.Transcript();
        const std::string transcript = console.Transcript();
        // The counts are made unsigned int because %u expects that type, while size() returns a
        // size_t.
        const auto refused = static_cast<unsigned>(c.refused.size());
        const auto threads = static_cast<unsigned>(c.threadCount);
        // For the first case this reads "1 of 4 scan threads could not be started" and "the 3 that
        // started".
        EXPECT_NE(transcript.find(Format(
                      "\n\n Warning: %u of %u scan threads could not be started (the system "
                      "refused them); the %u that started scan their addresses too, more slowly.",
                      refused, threads, threads - refused)),
                  std::string::npos)
            << transcript;
        EXPECT_NE(transcript.find("\n\n Finished scanning 40 hosts. Found 10 Hosts"),
                  std::string::npos);
        // The note is matched together with the first count, which fixes its place in the summary
        // directly above the totals.
        EXPECT_NE(transcript.find(Format("\n Scan slowed: %u of %u scan threads could not "
                                         "start\n Total Scanned Hosts:      40",
                                         refused, threads)),
                  std::string::npos)
            << transcript;
        // The stored outcome is a word, then the addresses probed, then those planned. A scan
        // without any worker gives "failed 0 40" instead.
        EXPECT_EQ(StoredOutcome(), "complete 40 40") << "every address was probed";
        EXPECT_EQ(current_.totalFoundHosts, 10);
    }
}

// The window's summary of a slowed scan says why, with the warning icon.
TEST_F(ScanFaults, TheWindowsSummaryOfAScanWithRefusedThreadsSaysItWasSlowed) {
    HostsEveryFourth();
    settings_.ThreadCount = 4;
    RefusingThreadStarter starter({3});
    RecordingRoutes window(false);
    RunRange("10.0.0.1", "10.0.0.40", window, starter);
    // The list is copied into a local, so the references bound to its last element below stay
    // valid. The summary is the last message of the scan.
    const auto messages = window.Messages();
    ASSERT_FALSE(messages.empty());
    const auto& [text, icon] = messages.back();
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // The text after "Total Scan Time: " differs from run to run and is left out.
    EXPECT_EQ(text.rfind("MAC IP Scan is completed, more slowly than it should: 1 of 4 scan "
                         "threads could not start. \n\nHere is the Scan Summary\n"
                         "-------------------------------------\nTotal Scanned Hosts: 40\n"
                         "Total Found Hosts: 10\nTotal Scan Time: ",
                         0),
              0U)
        << text;
    EXPECT_EQ(icon, MessageIcon::Warning);
}

// Each address of a share is still walked in increasing order by one thread.
TEST_F(ScanFaults, ATakenOverShareIsWalkedInOrderByOneThread) {
    settings_.ThreadCount = 4;
    // With 40 addresses on 4 threads a share is 10 addresses: 1 to 10, 11 to 20, 21 to 30 and 31
    // to 40. Refusing two starts leaves two threads to walk all four.
    RefusingThreadStarter starter({2, 3});
    RecordingRoutes console(true);
    RunRange("10.0.0.1", "10.0.0.40", console, starter);
    std::vector<std::string> shares[4];
    for (const auto& [thread, asked] : probes_.ByThread()) {
        // Split a thread's walk into the shares of 10 addresses it took.
        for (const std::string& address : asked) {
            // The last octet less one, divided by ten, gives the share: 10 gives 0, 11 gives 1 and
            // 40 gives 3. Without the subtraction 10 would land in the second share and 40 beyond
            // the end of the array.
            const int index = (static_cast<int>(AddressToNumber(address) & 0xFF) - 1) / 10;
            shares[index].push_back(address);
        }
    }
    for (int k = 0; k < 4; ++k) {
        // The walk is compared as it was recorded, without sorting, so a gap, a repeat or a step
        // backwards inside a share fails here.
        EXPECT_EQ(shares[k], Addresses(k * 10 + 1, k * 10 + 10)) << "share " << k;
    }
}

// No worker thread at all: a clear failure, nothing claims a scan happened.
TEST_F(ScanFaults, NoWorkerThreadAtAllFailsTheScanWithAClearMessage) {
    HostsEveryFourth();
    settings_.ThreadCount = 4;
    // The console and the window take different paths to the user, so the same fault is run once
    // for each.
    for (const bool consoleMode : {true, false}) {
        SCOPED_TRACE(consoleMode ? "console" : "window");
        // No start number is listed; the second argument makes the starter refuse every start.
        RefusingThreadStarter starter({}, true);
        RecordingRoutes routes(consoleMode);
        EXPECT_EQ(RunRange("10.0.0.1", "10.0.0.40", routes, starter), 0)
            << "the completion is still signalled";
        // Four refusals for four threads show that the driver tried each start and did not give up
        // after the first.
        EXPECT_EQ(starter.Refused(), 4);
        EXPECT_TRUE(state_.Failed());
        EXPECT_TRUE(state_.scanIncomplete);
        // No address was asked, so the calling thread did not quietly do the work itself.
        EXPECT_TRUE(probes_.MacRequests().empty());
        if (consoleMode) {
            // Comparing the whole list also proves that the error was told only once.
            EXPECT_EQ(routes.Errors(), std::vector<std::string>{kNoWorkerConsole});
            EXPECT_EQ(routes.Transcript().find("Finished scanning"), std::string::npos);
            EXPECT_EQ(routes.Transcript().find("Summary"), std::string::npos);
        } else {
            // The error is the only box; no summary follows it. The size has to be asserted before
            // the first element is read.
            ASSERT_EQ(routes.Messages().size(), 1U);
            EXPECT_EQ(routes.Messages()[0].first, kNoWorkerWindow);
            EXPECT_EQ(routes.Messages()[0].second, MessageIcon::Error);
            EXPECT_TRUE(routes.Rows().empty());
        }
        EXPECT_EQ(StoredRows("ScanReport"), 0) << "no row for a scan that did not happen";
        EXPECT_EQ(StoredOutcome(), "failed 0 40");
        EXPECT_TRUE(mailedRows_.empty());
    }

    // The next scan starts with a clean outcome.
    RecordingRoutes console(true);
    // The same state object served the two failed scans above, so this run passes only if the
    // driver resets the flags and counters when a scan begins.
    RunRange("10.0.0.1", "10.0.0.40", console);
    EXPECT_FALSE(state_.Failed());
    EXPECT_EQ(state_.found, 10);
}

// ARP replies that could not be received: the hosts found are kept, the message says why
// others may be missing, and the scan fails.
TEST_F(ScanFaults, AnArpReceiverThatCouldNotStartFailsTheScanWithAClearMessage) {
    // A single host is known to the probes. It is still found while the receiver flag is set,
    // which lets the test check that results are kept and not thrown away.
    probes_.hosts = {{"10.0.0.7", {"00:1B:2C:00:00:07", "", true}}};
    probes_.receiverFailed = true;
    for (const bool consoleMode : {true, false}) {
        SCOPED_TRACE(consoleMode ? "console" : "window");
        RecordingRoutes routes(consoleMode);
        EXPECT_EQ(RunRange("10.0.0.1", "10.0.0.20", routes), 0);
        EXPECT_TRUE(state_.Failed());
        EXPECT_TRUE(state_.scanIncomplete);
        // The two flags tell the causes apart: missing replies make the scan incomplete, while
        // refused inserts set hostsNotStored.
        EXPECT_FALSE(state_.hostsNotStored);
        EXPECT_EQ(state_.found, 1);
        EXPECT_EQ(StoredHosts().size(), 1U);
        if (consoleMode) {
            EXPECT_EQ(routes.Errors(), std::vector<std::string>{kArpConsole});
            const std::string transcript = routes.Transcript();
            // The error has to come before the finish line, so that the user reads the count
            // knowing that it may be too low.
            EXPECT_LT(transcript.find(kArpConsole),
                      transcript.find("\n\n Finished scanning 20 hosts. Found 1 Hosts"));
            EXPECT_NE(transcript.find("Summary of MAC IP Scan Report"), std::string::npos);
        } else {
            ASSERT_EQ(routes.Messages().size(), 2U) << "the error, then the summary";
            EXPECT_EQ(routes.Messages()[0].first, kArpWindow);
            EXPECT_EQ(routes.Messages()[0].second, MessageIcon::Error);
            EXPECT_TRUE(routes.Messages()[1].first.starts_with(
                "MAC IP Scan ended with errors: this scan's results are incomplete"))
                << "not called a success: " << routes.Messages()[1].first;
            EXPECT_EQ(routes.Messages()[1].second, MessageIcon::Warning);
            EXPECT_EQ(routes.Rows().size(), 1U);
        }
    }
    // With the fault gone, the same fixture has to give a scan without errors, which shows that no
    // failure is carried over.
    probes_.receiverFailed = false;
    RecordingRoutes console(true);
    RunRange("10.0.0.1", "10.0.0.20", console);
    EXPECT_FALSE(state_.Failed());
    EXPECT_TRUE(console.Errors().empty());
}

// Inserts the scan database refused: one message naming what is missing, the count of stored
// hosts matches the file, the hosts stay in the list, and the scan fails.
TEST_F(ScanFaults, HostsTheDatabaseRefusedAreToldOnceAndFailTheScan) {
    // stored and summaryRows are the rows expected in ScanData and ScanReport after the scan.
    struct Case {
        const char* why;
        const char* table;
        const char* condition;
        int stored;
        int summaryRows;
        const char* consoleText;  // %s: the database path
    };
    const Case cases[] = {
        {"two hosts refused", "ScanData", "NEW.HostAddress IN ('10.0.0.8', '10.0.0.32')", 8, 1,
         "\n\n Error: Failed to store 2 of 10 found hosts in the scan database (%s): database or "
         "disk is full.\n Hosts not stored: 10.0.0.8, 10.0.0.32\n Reports of this scan miss "
         "them. Check the free disk space and the permissions of the database folder, then scan "
         "again."},
        {"the summary row refused", "ScanReport", "1", 10, 0,
         "\n\n Error: Failed to store the scan summary in the scan database (%s): database or "
         "disk is full.\n Reports of this scan miss it. Check the free disk space and the "
         "permissions of the database folder, then scan again."},
    };
    HostsEveryFourth();
    settings_.ThreadCount = 8;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        RefuseInserts(c.table, c.condition);
        RecordingRoutes console(true);
        EXPECT_EQ(RunRange("10.0.0.1", "10.0.0.40", console), 0);
        const std::string path = store_.CurrentScanDatabasePath();
        std::string expected = c.consoleText;
        // The path is known only once the scan has made its database. Every consoleText needs its
        // %s, because replace throws when find returns npos.
        expected.replace(expected.find("%s"), 2, path);
        EXPECT_EQ(console.Errors(), std::vector<std::string>{expected})
            << "one message for the whole scan";
        EXPECT_TRUE(state_.Failed());
        EXPECT_TRUE(state_.hostsNotStored);
        EXPECT_FALSE(state_.scanIncomplete);
        EXPECT_EQ(state_.found, 10) << "every host found still counts as found";
        // Found hosts are either stored or counted as not stored: 8 and 2 in the first case, 10
        // and 0 in the second. A refused summary row therefore sets hostsNotStored although no
        // host is missing.
        EXPECT_EQ(state_.stored, c.stored);
        EXPECT_EQ(state_.notStored, 10 - c.stored);
        EXPECT_EQ(StoredRows("ScanData"), c.stored) << "the stored count is the file's";
        EXPECT_EQ(StoredRows("ScanReport"), c.summaryRows);
        const std::string transcript = console.Transcript();
        EXPECT_LT(transcript.find("Error: Failed to store"), transcript.find("Summary of MAC IP"));
    }
}

TEST_F(ScanFaults, EveryInsertRefusedListsTheFirstAddressesAndTheSummaryInOneWindowMessage) {
    // There are 25 hosts, more than the message lists by address, so its shortened form is used.
    for (int i = 1; i <= 25; ++i) {
        probes_.hosts[Format("10.0.0.%d", i)] = {Format("00:1B:2C:00:00:%02X", i), "", true};
    }
    probes_.onPrepare = [this] {
        SqliteConnection db = OpenDatabase(store_.CurrentScanDatabasePath(), SQLITE_OPEN_READWRITE);
        // The two triggers have no condition and refuse every row of both tables. Their error
        // texts differ, so the expected message shows which one is quoted: the first, from the
        // host rows.
        ASSERT_EQ(sqlite3_exec(db.get(),
                               "CREATE TRIGGER refuse_all_data BEFORE INSERT ON ScanData BEGIN "
                               "SELECT RAISE(ABORT, 'attempt to write a readonly database'); END;"
                               "CREATE TRIGGER refuse_all_reports BEFORE INSERT ON ScanReport "
                               "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END;",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
    };
    RecordingRoutes window(false);
    RunRange("10.0.0.1", "10.0.0.30", window);
    EXPECT_EQ(window.Rows().size(), 25U) << "the hosts found stay in the list";
    const auto messages = window.Messages();
    ASSERT_EQ(messages.size(), 2U) << "one error box, then the summary";
    std::string addresses;
    // The first 20 addresses are written out and the other 5 become "and 5 more". Only the first
    // goes without a leading comma.
    for (int i = 1; i <= 20; ++i) {
        addresses += Format(i == 1 ? "10.0.0.%d" : ", 10.0.0.%d", i);
    }
    EXPECT_EQ(messages[0].first,
              Format("Failed to store 25 of 25 found hosts and the scan summary in the scan "
                     "database (%s): attempt to write a readonly database.\n\nHosts not stored: "
                     "%s and 5 more\n\nReports of this scan miss them. Check the free disk space "
                     "and the permissions of the database folder, then scan again.",
                     store_.CurrentScanDatabasePath().c_str(), addresses.c_str()));
    EXPECT_EQ(messages[0].second, MessageIcon::Error);
    // The summary must not claim success when nothing could be stored.
    EXPECT_EQ(messages[1].first.find("completed successfully"), std::string::npos)
        << messages[1].first;
    EXPECT_EQ(messages[1].second, MessageIcon::Warning);
    EXPECT_EQ(state_.stored, 0);
    EXPECT_EQ(StoredRows("ScanData"), 0);
    EXPECT_TRUE(state_.Failed());
}

// A scan that stores nothing (storage off) has nothing to miss.
TEST_F(ScanFaults, ScanWithoutStorageIsNotAStoreFailure) {
    HostsEveryFourth();
    store_.SetStoringFlag(0);
    RecordingRoutes console(true);
    RunRange("10.0.0.1", "10.0.0.40", console);
    EXPECT_EQ(state_.found, 10);
    // Found is 10 and stored is 0, and still the scan does not fail. A difference between these
    // two counts is thus not enough to tell a store failure.
    EXPECT_EQ(state_.stored, 0);
    EXPECT_FALSE(state_.Failed());
    EXPECT_TRUE(console.Errors().empty());
}

}  // namespace
}  // namespace ordalis
