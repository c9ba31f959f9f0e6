/*
 * Runs whole scans (an address range, a list file, the rescan of one host) against fake probes and
 * checks what comes out of them: counters, the stored database, the report row, the mail callback
 * and the console or window output. A test usually fills probes_.hosts, adjusts settings_, calls
 * RunRange, which returns after the scan has signalled its end, and then reads state_, current_
 * and the database file through a fresh read-only connection. gtest builds a new fixture for each
 * test, but within one test the fixture's members live on from scan to scan. Tests that scan twice
 * therefore clear the recorded calls or reset the stop flag where old values would change the
 * second result.
 */
#include "scan/ScanDriver.h"

#include <sqlite3.h>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "base/Format.h"
#include "scan/ScanReportSource.h"
#include "scan/ScanWorkers.h"
#include "tests/scan/ScanEngineFixture.h"

namespace ordalis {
namespace {

using scan_test::FakeHost;
using test::RecordingRoutes;

class ScanEngine : public scan_test::ScanEngineFixture {};

TEST_F(ScanEngine, RangeScanStoresEveryHostWithVendorAndName) {
    // The three hosts cover three vendor cases: a six-digit prefix match, a MAC that matches both
    // a six-digit and a nine-digit prefix, and a prefix that is not in the list. The last host
    // ignores pings and is still expected, because this test leaves host detection at its default.
    probes_.hosts = {
        {"10.0.0.7", {"00:1B:2C:00:00:07", "printer01", true}},
        {"10.0.0.10", {"00:50:C2:12:34:56", "", true}},
        {"10.0.0.200", {"AA:BB:CC:00:00:01", "nas", false}},
    };
    RecordingRoutes console(true);
    EXPECT_EQ(RunRange("10.0.0.1", "10.0.0.254", console), 0);

    EXPECT_EQ(state_.total, 254U);
    EXPECT_EQ(state_.scanned, 254U);
    EXPECT_EQ(state_.found, 3);
    const auto hosts = StoredHosts();
    ASSERT_EQ(hosts.size(), 3U);
    EXPECT_EQ(hosts[0].address, "10.0.0.10");
    EXPECT_EQ(hosts[0].name, "Unknown");
    // MAC 00:50:C2:12:34:56 starts with 0050C2 and also with 0050C2123, and the longer prefix must
    // win. The stored name has lost the quotes of the list's Joe's "Best" NICs; the window test
    // expects the same vendor with its quotes.
    EXPECT_EQ(hosts[0].vendor, "Joes Best NICs");
    EXPECT_EQ(hosts[1].address, "10.0.0.200");
    EXPECT_EQ(hosts[1].vendor, "");
    EXPECT_EQ(hosts[2].address, "10.0.0.7");
    EXPECT_EQ(hosts[2].name, "printer01");
    EXPECT_EQ(hosts[2].mac, "00:1B:2C:00:00:07");
    EXPECT_EQ(hosts[2].vendor, "Acme Networks");

    EXPECT_EQ(current_.scanType, kScanTypeRange);
    EXPECT_EQ(current_.startAddress, "10.0.0.1");
    EXPECT_EQ(current_.endAddress, "10.0.0.254");
    EXPECT_EQ(current_.totalScannedHosts, 254U);
    EXPECT_EQ(current_.totalFoundHosts, 3);
    EXPECT_EQ(current_.localHostName, "scanner");
    EXPECT_EQ(current_.ipListFile, "");
    ASSERT_EQ(mailedRows_.size(), 1U);

    // Reads the report row by column position, because the query is a select *. Inserting a column
    // in ScanReport before one of these would shift the indexes 4, 7 and 8 checked here. The
    // second step must give SQLITE_DONE, which proves that the scan wrote exactly one row.
    SqliteConnection db = OpenDatabase(store_.CurrentScanDatabasePath(), SQLITE_OPEN_READONLY);
    SqliteStatement row = Prepare(db.get(), "select * from ScanReport");
    ASSERT_EQ(sqlite3_step(row.get()), SQLITE_ROW);
    EXPECT_EQ(ColumnText(row.get(), 0), current_.scanDate);
    EXPECT_EQ(sqlite3_column_int(row.get(), 4), kScanTypeRange);
    EXPECT_EQ(sqlite3_column_int64(row.get(), 7), 254);
    EXPECT_EQ(sqlite3_column_int(row.get(), 8), 3);
    EXPECT_EQ(sqlite3_step(row.get()), SQLITE_DONE);

    const std::string transcript = console.Transcript();
    EXPECT_NE(transcript.find("\n\n Finished scanning 254 hosts. Found 3 Hosts"),
              std::string::npos);
    EXPECT_NE(transcript.find("\n\n\n **********************************************"
                              "\n            Summary of MAC IP Scan Report"
                              "\n **********************************************\n"
                              "\n Total Scanned Hosts:      254"
                              "\n Total Found Hosts:        3"
                              "\n Total Scan Time:          "),
              std::string::npos);
    EXPECT_NE(transcript.find(" seconds\n\n **********************************************\n\n"),
              std::string::npos);
    // A range this large must not announce single addresses, whereas the three-address range in
    // SmallRangeAnnouncesAllButTheLastCountedAddress does.
    EXPECT_EQ(transcript.find("Scanning the host"), std::string::npos);
}

// SQLite raises the file change counter (4 bytes at offset 24, big-endian) once per committed
// write transaction of a file in rollback-journal mode.
std::uint32_t FileChangeCounter(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    // The zeroed buffer makes a missing or shorter file yield 0 for the bytes that could not be
    // read, which the lower bound in the caller's check then rejects.
    unsigned char header[28] = {};
    file.read(reinterpret_cast<char*>(header), sizeof header);
    // The first byte is cast before its shift because it would otherwise be promoted to a signed
    // int, where a value of 128 or more shifted by 24 does not fit. Bytes 00 00 01 02 give 1 * 256
    // + 2 = 258.
    return static_cast<std::uint32_t>(header[24]) << 24 | header[25] << 16 | header[26] << 8 |
           header[27];
}

// 200 hosts found by 50 workers at once are committed in a few batches, not one commit (and
// one sync) each with every worker queued behind it; the file holds every one of them.
TEST_F(ScanEngine, FoundHostsAreCommittedInBatches) {
    // The loop runs from 2 to 201, which makes 200 hosts, all inside the scanned range. The last
    // MAC byte is the same number in hex, up to C9 for 201, so it stays at two digits and no two
    // hosts share a MAC.
    for (int i = 2; i <= 201; ++i) {
        probes_.hosts[Format("10.0.0.%d", i)] = {Format("00:1B:2C:00:01:%02X", i), "", true};
    }
    settings_.ThreadCount = 50;
    RecordingRoutes console(true);
    ASSERT_EQ(RunRange("10.0.0.1", "10.0.0.254", console), 0);
    EXPECT_EQ(state_.found, 200);
    EXPECT_EQ(state_.stored, 200);
    EXPECT_FALSE(state_.Failed()) << console.Transcript();
    EXPECT_EQ(StoredRows("ScanData"), 200);
    EXPECT_EQ(StoredRows("ScanReport"), 1);
    // The tables, the batches (by count, or by age on a slow machine) and the scan's row.
    const std::uint32_t commits = FileChangeCounter(store_.CurrentScanDatabasePath());
    // The lower bound counts one commit for the tables, one for the scan's row and one for each
    // full batch of kBatchRows hosts. It is a minimum, since batches closed by age add commits.
    // The upper bound of 40 lies far below the 200 commits that storing host by host would need.
    EXPECT_GE(commits, 2U + 200 / ScanStore::kBatchRows);
    EXPECT_LT(commits, 40U) << "about one commit per host";
}

TEST_F(ScanEngine, HostDetectionSkipsHostsThatIgnorePing) {
    probes_.hosts = {{"10.0.0.7", {"00:1B:2C:00:00:07", "", true}},
                     {"10.0.0.8", {"00:1B:2C:00:00:08", "", false}}};
    settings_.PerformHostDetection = 1;
    RecordingRoutes console(true);
    RunRange("10.0.0.1", "10.0.0.20", console);
    EXPECT_EQ(state_.found, 1);
    EXPECT_EQ(probes_.pings.size(), 20U);

    settings_.PerformHostDetection = 0;
    // The fake appends to its lists across scans, so without this clear the 20 pings of the first
    // scan would still be there and the emptiness check below would fail. The found count needs no
    // reset here: the second scan is expected to give 2, not 1 + 2.
    probes_.pings.clear();
    RunRange("10.0.0.1", "10.0.0.20", console);
    EXPECT_EQ(state_.found, 2);
    EXPECT_TRUE(probes_.pings.empty());
}

TEST_F(ScanEngine, BroadcastAddressIsCountedButNeverProbed) {
    probes_.hosts = {{"10.0.0.255", {"00:1B:2C:00:00:FF", "", true}},
                     {"10.0.1.1", {"00:1B:2C:00:01:01", "", true}}};
    settings_.PerformHostDetection = 1;
    RecordingRoutes console(true);
    RunRange("10.0.0.250", "10.0.1.5", console);
    EXPECT_EQ(state_.total, 12U);
    EXPECT_EQ(state_.scanned, 12U);
    EXPECT_EQ(state_.found, 1);
    for (const auto& calls : {probes_.pings, probes_.macRequests}) {
        EXPECT_EQ(std::count(calls.begin(), calls.end(), "10.0.0.255"), 0);
    }
    // A scan of nothing but the broadcast address still has to finish and count its one address,
    // although no probe is made for it.
    RunRange("10.0.0.255", "10.0.0.255", console);
    EXPECT_EQ(state_.found, 0);
    EXPECT_EQ(state_.scanned, 1U);
}

TEST_F(ScanEngine, SharesAreContiguousAndSizedByTheDivision) {
    struct Case {
        int threadCount;
        const char* start;
        const char* end;
        std::vector<std::size_t> expectedSizes;
    };
    // 256 addresses over 50 threads give 5 each with 6 left over, and the first six shares take
    // one more: 6 * 6 + 44 * 5 = 256.
    std::vector<std::size_t> fifty(50, 5);
    std::fill_n(fifty.begin(), 6, 6);
    // The other cases are the edges of the division. Ten addresses for 50 threads make ten shares
    // of one and no empty share, a thread count of 0 still gives one worker with all 9 addresses,
    // 128 over 64 divides evenly, and a single address needs one share whatever the thread count.
    const Case cases[] = {
        {50, "10.0.1.0", "10.0.1.255", fifty},
        {50, "10.0.2.1", "10.0.2.10", std::vector<std::size_t>(10, 1)},
        {0, "10.0.3.1", "10.0.3.9", {9}},
        {64, "10.0.4.0", "10.0.4.127", std::vector<std::size_t>(64, 2)},
        {3, "10.0.5.1", "10.0.5.1", {1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.threadCount);
        settings_.ThreadCount = c.threadCount;
        // Shares are rebuilt from what each thread asked for, so the threads of the previous case
        // have to be removed first or they would appear as extra shares.
        probes_.byThread.clear();
        RecordingRoutes console(true);
        RunRange(c.start, c.end, console);
        const auto byThread = probes_.ByThread();
        std::vector<std::vector<std::string>> shares;
        for (const auto& [thread, addresses] : byThread) {
            shares.push_back(addresses);
        }
        // Order the shares by their first address and check they tile the range.
        std::sort(shares.begin(), shares.end(), [](const auto& a, const auto& b) {
            return AddressToNumber(a.front()) < AddressToNumber(b.front());
        });
        std::vector<std::size_t> sizes;
        AddressNumber next = AddressToNumber(c.start);
        for (const auto& share : shares) {
            sizes.push_back(share.size());
            for (const std::string& address : share) {
                EXPECT_EQ(AddressToNumber(address), next++);
            }
        }
        EXPECT_EQ(sizes, c.expectedSizes);
        EXPECT_EQ(state_.scanned, state_.total);
    }
}

TEST_F(ScanEngine, SingleHostShowsTheStartedLineAndNoProgress) {
    probes_.hosts = {{"10.0.0.9", {"00:1B:2C:00:00:09", "", true}}};
    RecordingRoutes console(true);
    RunRange("10.0.0.9", "10.0.0.9", console);
    const std::string transcript = console.Transcript();
    // Position 0 means that the transcript begins with this line, so nothing may be printed ahead
    // of it.
    EXPECT_EQ(transcript.find(" Started Scanning of 1 Hosts"), 0U) << transcript;
    EXPECT_EQ(transcript.find("Scanning 1 of"), std::string::npos);
    EXPECT_EQ(current_.scanType, kScanTypeSingleHost);
    EXPECT_EQ(current_.endAddress, "10.0.0.9");
}

TEST_F(ScanEngine, SmallRangeAnnouncesAllButTheLastCountedAddress) {
    RecordingRoutes console(true);
    settings_.ThreadCount = 1;
    RunRange("10.0.0.1", "10.0.0.3", console);
    const std::string transcript = console.Transcript();
    EXPECT_NE(transcript.find("\n Scanning the host 10.0.0.1"), std::string::npos);
    EXPECT_NE(transcript.find("\n Scanning the host 10.0.0.2"), std::string::npos);
    EXPECT_EQ(transcript.find("\n Scanning the host 10.0.0.3"), std::string::npos);
}

// A stopped scan says it was stopped and how many of its addresses it probed, in its finish
// line, its summary and its stored file; it never claims the planned total as scanned.
TEST_F(ScanEngine, AStoppedScanSaysSoWithTheAddressesItProbed) {
    // Each address in the range has a host, so a scan that ran on after the stop would show up in
    // the found count as well as in the number of MAC requests.
    for (int i = 1; i <= 254; ++i) {
        probes_.hosts[Format("10.0.0.%d", i)] = {Format("00:1B:2C:00:00:%02X", i), "", true};
    }
    settings_.ThreadCount = 4;
    for (const bool consoleMode : {true, false}) {
        SCOPED_TRACE(consoleMode ? "console" : "window");
        // The first pass leaves the flag at 1, which would end the second scan before its workers
        // start. The request list is cleared for a similar reason: the fake compares its length
        // with the limit of 20, so old entries would stop the second scan at its first request.
        stop_ = 0;
        probes_.macRequests.clear();
        probes_.stopAfterMacRequests = 20;
        RecordingRoutes routes(consoleMode);
        EXPECT_EQ(RunRange("10.0.0.1", "10.0.0.254", routes), 0);
        // The flag goes up at request 20, but the four workers may each be in the middle of an
        // address by then. The limit of 30 leaves room for those and is still far below 254.
        EXPECT_LT(probes_.macRequests.size(), 30U);
        const auto probed = static_cast<unsigned long long>(state_.probed.load());
        const int found = state_.found;
        EXPECT_GT(probed, 0U);
        // An address whose MAC was requested just as the stop came may not have been finished, so
        // the probed count can be lower than the number of requests but not higher.
        EXPECT_LE(probed, probes_.macRequests.size()) << "only addresses whose probing ended";
        EXPECT_TRUE(state_.Stopped());
        EXPECT_FALSE(state_.Failed());
        const std::string transcript = routes.Transcript();
        EXPECT_EQ(transcript.find("Finished scanning"), std::string::npos) << transcript;
        EXPECT_EQ(transcript.find("completed successfully"), std::string::npos) << transcript;
        if (consoleMode) {
            EXPECT_NE(
                transcript.find(Format(
                    "\n\n Scan stopped: %llu of 254 hosts scanned. Found %d Hosts", probed, found)),
                std::string::npos)
                << transcript;
            EXPECT_NE(transcript.find(Format("\n Scan stopped before its end: %llu of 254 "
                                             "addresses probed\n Total Scanned Hosts:      %llu",
                                             probed, probed)),
                      std::string::npos)
                << transcript;
        } else {
            const auto messages = routes.Messages();
            ASSERT_FALSE(messages.empty());
            const std::string expected = Format(
                "MAC IP Scan was stopped before its end: %llu of 254 addresses were "
                "probed. \n\nHere is the Scan Summary\n"
                "-------------------------------------\nTotal Scanned Hosts: "
                "%llu\nTotal Found Hosts: %d\nTotal Scan Time: ",
                probed, probed, found);
            // rfind with start position 0 can match only at the beginning, so this tests for a
            // prefix. The text after it is the scan time, which differs from run to run.
            EXPECT_EQ(messages.back().first.rfind(expected, 0), 0U) << messages.back().first;
            EXPECT_EQ(messages.back().second, MessageIcon::Information);
        }
        // The spec's row keeps the planned total; the outcome beside it tells the rest.
        EXPECT_EQ(current_.totalScannedHosts, 254U);
        EXPECT_EQ(StoredHosts().size(), static_cast<std::size_t>(found));
        EXPECT_EQ(StoredOutcome(), Format("stopped %llu 254", probed));
    }
}

// Every scan's file says how it ended: a whole scan complete with every address probed, a scan
// ended before its sweep stopped or failed.
TEST_F(ScanEngine, EveryStoredScanRecordsHowItEnded) {
    probes_.hosts = {{"10.0.0.7", {"00:1B:2C:00:00:07", "", true}}};
    const std::string badList = folder_.Write("bad.txt", "not an address\n");
    struct Case {
        const char* message;
        const char* start;
        const char* end;
        int stopBefore;  // the stop flag before the scan
        std::string listFile;
        const char* outcome;
    };
    const Case cases[] = {
        {"a whole range", "10.0.0.1", "10.0.0.20", 0, "", "complete 20 20"},
        {"a single host", "10.0.0.7", "10.0.0.7", 0, "", "complete 1 1"},
        {"with the broadcast address", "10.0.0.250", "10.0.0.255", 0, "", "complete 6 6"},
        {"stopped before the workers", "10.0.0.1", "10.0.0.20", 1, "", "stopped 0 20"},
        {"a list file in error, which leaves no scan file", "", "", 0, badList, "none"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        stop_ = c.stopBefore;
        RecordingRoutes console(true);
        // An empty list file name selects a range scan. The error case has neither start nor end,
        // because its addresses would have come from the file.
        if (c.listFile.empty()) {
            RunRange(c.start, c.end, console);
        } else {
            RunList(c.listFile, console);
        }
        // The list file case runs after scans that did store an outcome. It must read none, so the
        // store may not still point at the file of the previous case, which holds "stopped 0 20".
        EXPECT_EQ(StoredOutcome(), c.outcome) << console.Transcript();
        const std::string outcome = c.outcome;
        // Without a file the scan still knows that it failed.
        EXPECT_EQ(ScanOutcomeName(state_.outcome),
                  outcome == "none" ? "failed" : outcome.substr(0, outcome.find(' ')));
    }
    stop_ = 0;
}

TEST_F(ScanEngine, StopBeforeTheWorkersStartSkipsTheScanButSignals) {
    stop_ = 1;
    RecordingRoutes console(true);
    // That this call returns at all is part of the test: RunRange waits for the completion, so a
    // driver that skipped the scan without signalling would block here.
    EXPECT_EQ(RunRange("10.0.0.1", "10.0.0.254", console), 0);
    EXPECT_TRUE(probes_.macRequests.empty());
    EXPECT_EQ(console.Transcript().find("Summary"), std::string::npos);
    EXPECT_TRUE(mailedRows_.empty());
}

TEST_F(ScanEngine, FindHostNameOffLeavesNamesEmpty) {
    probes_.hosts = {{"10.0.0.7", {"00:1B:2C:00:00:07", "printer01", true}}};
    settings_.FindHostName = 0;
    RecordingRoutes console(true);
    RunRange("10.0.0.1", "10.0.0.20", console);
    ASSERT_EQ(StoredHosts().size(), 1U);
    // With name lookup off the name stays empty. That differs from a lookup that was made and
    // found nothing, which stores Unknown.
    EXPECT_EQ(StoredHosts()[0].name, "");
}

TEST_F(ScanEngine, NothingFoundSendsNoMailAndStoredScanHasEmptyData) {
    RecordingRoutes console(true);
    RunRange("10.0.0.1", "10.0.0.20", console);
    EXPECT_EQ(state_.found, 0);
    EXPECT_TRUE(mailedRows_.empty());
    EXPECT_TRUE(StoredHosts().empty());
}

TEST_F(ScanEngine, UnwritableDatabaseFolderScansOnWithoutStoringInConsoleMode) {
    // A regular file takes the place of the parent folder, so creating scans below it fails for
    // any user. Removing permissions instead would not stop root.
    folder_.Write("blocker", "a file where the folder should be");
    store_.InitScanStore(1, folder_.File("blocker") + "/scans/");
    probes_.hosts = {{"10.0.0.7", {"00:1B:2C:00:00:07", "", true}}};
    RecordingRoutes console(true);
    RunRange("10.0.0.1", "10.0.0.20", console);
    // The missing database must not cost the scan its result: the host is still found and counted.
    // No mail goes out, though, while the stored scan with found hosts in the first test sends
    // one.
    EXPECT_EQ(state_.found, 1);
    EXPECT_EQ(state_.databaseReady, 0);
    // The error has to open the transcript, so the user reads it before any output of the scan
    // that goes on without storage.
    EXPECT_EQ(console.Transcript().find(
                  "\n\tError: Failed to create Database file for storing scan results.\n\tPlease "
                  "check if you have proper permissions or try running this application as "
                  "Administrator.\n\n\tContinuing with Scanning Operation..."),
              0U);
    EXPECT_TRUE(mailedRows_.empty());
}

TEST_F(ScanEngine, WindowModeFillsRowsAndAsksBeforeScanningWithoutStorage) {
    probes_.hosts = {{"10.0.0.7", {"00:1B:2C:00:00:07", "printer01", true}},
                     {"10.0.0.8", {"00:50:C2:12:34:56", "", true}}};
    RecordingRoutes window(false);
    RunRange("10.0.0.1", "10.0.0.20", window);
    auto rows = window.Rows();
    ASSERT_EQ(rows.size(), 2U);
    // Workers finish in any order, so the rows are sorted by their first column before they are
    // compared by index.
    std::sort(rows.begin(), rows.end());
    EXPECT_EQ(rows[0], (std::vector<std::string>{"10.0.0.7", "printer01", "00:1B:2C:00:00:07",
                                                 "Acme Networks", "Finished"}));
    EXPECT_EQ(rows[1], (std::vector<std::string>{"10.0.0.8", "Unknown", "00:50:C2:12:34:56",
                                                 "Joe's \"Best\" NICs", "Finished"}));
    ASSERT_FALSE(window.Messages().empty());
    EXPECT_EQ(window.Messages().back().second, MessageIcon::Information);
    EXPECT_EQ(window.Messages().back().first.find(
                  "MAC IP Scan is completed successfully. \n\nHere is the Scan Summary\n"
                  "-------------------------------------\nTotal Scanned Hosts: 20\nTotal Found "
                  "Hosts: 2\nTotal Scan Time: "),
              0U);
    EXPECT_EQ(window.Progress().back(), 100);
    EXPECT_EQ(window.Statuses().back(), "Finished scanning 20 hosts. Found 2 Hosts");
    EXPECT_TRUE(state_.reported);

    folder_.Write("blocker", "x");
    store_.InitScanStore(1, folder_.File("blocker") + "/scans/");
    RecordingRoutes refusing(false);
    // This time the question whether to scan without storage is answered with no. The driver then
    // returns 0, adds no rows and shows no message besides the question itself.
    refusing.answerYes = false;
    EXPECT_EQ(RunRange("10.0.0.1", "10.0.0.20", refusing), 0);
    EXPECT_TRUE(refusing.Rows().empty());
    EXPECT_FALSE(state_.reported) << "a declined scan has no report of its own";
    ASSERT_EQ(refusing.Messages().size(), 1U);
    EXPECT_EQ(refusing.Messages()[0].first,
              "Failed to create Database file for storing scan results.\n\nPlease check if you "
              "have proper permissions or try running this application as Administrator.\n\nDo "
              "you still want to proceed with scanning?");
}

TEST_F(ScanEngine, ListScanUsesTheFileNamesAndAnnouncesEveryAddress) {
    probes_.hosts = {{"10.0.0.7", {"00:1B:2C:00:00:07", "reverse-name", true}},
                     {"10.0.0.9", {"00:1B:2C:00:00:09", "", true}}};
    probes_.names = {{"printer.lab", AddressToNumber("10.0.0.7")}};
    const std::string list = folder_.Write("list.txt", "# lab\nprinter.lab\n10.0.0.9\n10.0.0.8\n");
    RecordingRoutes console(true);
    ScanTarget target;
    target.owner = &console;
    target.stopFlag = &stop_;
    target.listFilePath = list;
    ScanCompletion completion;
    EXPECT_EQ(ListScanDriver(Context(), target, &completion), 0);
    completion.Wait();

    const std::string transcript = console.Transcript();
    EXPECT_EQ(transcript.find(Format(" Processing IP List from input file (%s)\n", list.c_str())),
              0U);
    EXPECT_NE(transcript.find("\n\n Finished processing IP list file. Found 3 IP addresses\n"),
              std::string::npos);
    for (const char* address : {"10.0.0.7", "10.0.0.8", "10.0.0.9"}) {
        EXPECT_NE(transcript.find(std::string("\n Scanning the host ") + address),
                  std::string::npos)
            << address;
    }
    const auto hosts = StoredHosts();
    ASSERT_EQ(hosts.size(), 2U);
    EXPECT_EQ(hosts[0].name, "printer.lab");
    EXPECT_EQ(hosts[1].name, "Unknown");
    EXPECT_EQ(current_.scanType, kScanTypeListFile);
    EXPECT_EQ(current_.startAddress, "");
    EXPECT_EQ(current_.ipListFile, list);
    // The file gives .7, .9 and .8 in that order, and the probes are prepared with a single range
    // from .7 to .9. The addresses are therefore sorted and joined before PrepareScan is called.
    EXPECT_EQ(probes_.prepared, (std::vector<std::pair<AddressNumber, AddressNumber>>{
                                    {AddressToNumber("10.0.0.7"), AddressToNumber("10.0.0.9")}}));
}

TEST_F(ScanEngine, ListFileErrorEndsTheScanWithTheParsersMessage) {
    const std::string list = folder_.Write("list.txt", "# only a comment\n\n");
    RecordingRoutes console(true);
    ScanTarget target;
    target.owner = &console;
    target.stopFlag = &stop_;
    target.listFilePath = list;
    ScanCompletion completion;
    state_.reported = true;  // as an earlier scan leaves it
    ListScanDriver(Context(), target, &completion);
    ASSERT_EQ(console.Errors().size(), 1U);
    EXPECT_EQ(console.Errors()[0],
              Format("\n\nFollowing error occured while parsing IP List file (%s)\nError: No valid "
                     "IP address found in the specified IP List file (%s)\n",
                     list.c_str(), list.c_str()));
    EXPECT_EQ(console.Transcript().find("Summary"), std::string::npos);
    // The flag was set to true above, so this proves that a scan which fails while reading its
    // list clears it, and an older report is not taken for this scan's.
    EXPECT_FALSE(state_.reported);
}

TEST_F(ScanEngine, TwoScansInOneSecondGetTwoFiles) {
    std::tm now{};
    // tm_year counts from 1900 and tm_mon from 0, so 125 and 2 mean March 2025, which the file
    // name shows as mar_2025.
    now.tm_year = 125;
    now.tm_mon = 2;
    now.tm_mday = 5;
    now.tm_hour = 14;
    now.tm_min = 3;
    now.tm_sec = 9;
    ASSERT_EQ(store_.CreateScanDatabase(now), 1);
    const std::string first = store_.CurrentScanDatabasePath();
    EXPECT_EQ(first, settings_.DatabaseFolderPath + "scan_db_05_mar_2025_14_03_09.db");
    store_.CloseScanDatabase();
    // The same time is passed again after the first database was closed. Its file still exists, so
    // the second name gets the suffix _2 and the earlier scan is not overwritten.
    ASSERT_EQ(store_.CreateScanDatabase(now), 1);
    EXPECT_EQ(store_.CurrentScanDatabasePath(),
              settings_.DatabaseFolderPath + "scan_db_05_mar_2025_14_03_09_2.db");
    store_.CloseScanDatabase();
}

// A rescan changes the host's record, so the list follows, and the host's row in the stored
// scan, so that Export and Open DB show what the list shows.
TEST_F(ScanEngine, ARescanUpdatesTheRecordAndTheStoredScan) {
    probes_.hosts = {{"10.0.0.7", {"00:1B:2C:00:00:07", "oldname", true}},
                     {"10.0.0.9", {"00:1B:2C:00:00:09", "other", true}}};
    RecordingRoutes window(false);
    ASSERT_EQ(RunRange("10.0.0.5", "10.0.0.10", window), 0);
    // The workers find the hosts in any order: the host's row is looked up by its address.
    const auto rowOf = [&window](const std::string& address) {
        for (const std::vector<std::string>& row : window.Rows()) {
            if (!row.empty() && row[0] == address) {
                return row;
            }
        }
        return std::vector<std::string>{};
    };
    ASSERT_EQ(StoredRows("ScanData"), 2);
    const std::string file = store_.CurrentScanDatabasePath();
    // Taken after the first scan, so the summary box that it shows is not counted as a message of
    // the rescans.
    const std::size_t summaryBoxes = window.Messages().size();

    // Same MAC in another spelling: the manufacturer found before is kept.
    probes_.hosts = {{"10.0.0.7", {"00:1b:2c:00:00:07", "newname", true}},
                     {"10.0.0.9", {"00:1B:2C:00:00:09", "other", true}}};
    ScanTarget target;
    target.owner = &window;
    target.singleHost = 1;
    target.stopFlag = &stop_;
    target.singleHostName = "10.0.0.7";
    // RescanHost returns 1 when the record and the stored row were both updated, and 0 further
    // down, where the file cannot be written.
    EXPECT_EQ(RescanHost(Context(), target), 1);
    EXPECT_EQ(rowOf("10.0.0.7"),
              (std::vector<std::string>{"10.0.0.7", "newname", "00:1b:2c:00:00:07", "Acme Networks",
                                        "Finished"}));
    ASSERT_EQ(StoredHosts().size(), 2U);
    EXPECT_EQ(StoredHosts()[0].name, "newname");
    EXPECT_EQ(StoredHosts()[0].mac, "00:1b:2c:00:00:07");
    EXPECT_EQ(StoredHosts()[0].vendor, "Acme Networks");

    // The host has gone: the row and the stored host both say so.
    probes_.hosts.erase("10.0.0.7");
    // A host that no longer answers is a valid result and not an error, so the call still returns
    // 1. The name, MAC and vendor are emptied instead of keeping values that no longer hold.
    EXPECT_EQ(RescanHost(Context(), target), 1);
    EXPECT_EQ(rowOf("10.0.0.7"),
              (std::vector<std::string>{"10.0.0.7", "", "", "", "Could not find MAC Address"}));
    EXPECT_EQ(StoredHosts()[0].name, "");
    EXPECT_EQ(StoredHosts()[0].mac, "");
    EXPECT_EQ(StoredHosts()[1].name, "other") << "the other host is untouched";
    EXPECT_EQ(store_.CurrentScanDatabasePath(), file);
    EXPECT_EQ(state_.found, 2) << "a rescan counts nothing";
    EXPECT_EQ(window.Messages().size(), summaryBoxes) << "no failure to tell";

    // A file that can no longer be written: the record still changes, the user is told.
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    if (::access(file.c_str(), W_OK) != 0) {  // root writes anyway
        probes_.hosts = {{"10.0.0.7", {"00:1B:2C:00:00:07", "back", true}}};
        // The new name reaches the list although the file keeps its old row. The record is marked
        // as not stored and one message names the file, so the difference between list and file is
        // visible.
        EXPECT_EQ(RescanHost(Context(), target), 0);
        EXPECT_EQ(rowOf("10.0.0.7").at(1), "back");
        ASSERT_EQ(window.Messages().size(), summaryBoxes + 1);
        EXPECT_NE(window.Messages().back().first.find(file), std::string::npos);
        EXPECT_FALSE(records_.Find(AddressToNumber("10.0.0.7"))->stored);
    }
}

// A scan that is not stored has no file of its own: an earlier scan's file is never taken for
// it, and its report comes from its records.
TEST_F(ScanEngine, AScanNotStoredHasNoFileAndReportsFromItsRecords) {
    probes_.hosts = {{"10.0.0.7", {"00:1B:2C:00:00:07", "seven", true}}};
    RecordingRoutes window(false);
    ASSERT_EQ(RunRange("10.0.0.5", "10.0.0.10", window), 0);
    ASSERT_FALSE(store_.CurrentScanDatabasePath().empty());

    store_.SetStoringFlag(0);
    probes_.hosts = {{"10.0.0.8", {"00:1B:2C:00:00:08", "eight's \"box\"", true}}};
    ASSERT_EQ(RunRange("10.0.0.5", "10.0.0.10", window), 0);
    EXPECT_EQ(store_.CurrentScanDatabasePath(), "");
    const ReportSource source = ReportSourceOfScan(store_, records_, current_);
    ASSERT_TRUE(source.hosts);
    ASSERT_EQ(source.hosts->size(), 1U);
    EXPECT_EQ((*source.hosts)[0].addressText, "10.0.0.8");
    // The quotes survive here because the name comes from the record in memory. The vendor name
    // read from a stored scan in the first test has lost its quotes.
    EXPECT_EQ((*source.hosts)[0].hostName, "eight's \"box\"");
    EXPECT_EQ((*source.hosts)[0].manufacturer, "Acme Networks");
}

}  // namespace
}  // namespace ordalis
