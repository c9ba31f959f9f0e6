// How a scan ended, kept in its file beside the ScanReport row and read back: a scan file
// never passes for complete unless its scan recorded that it was.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

#include "store/PreviousScan.h"
#include "store/ReportFormat.h"
#include "store/ReportWriters.h"
#include "store/ScanStore.h"
#include "store/SqliteHandles.h"
#include "store/StoredScanReader.h"
#include "tests/support/TempFolder.h"

namespace ordalis {
namespace {

using test::TempFolder;

std::tm Day(int day) {
    std::tm time{};
    time.tm_year = 2025 - 1900;
    time.tm_mon = 2;
    time.tm_mday = day;
    time.tm_hour = 9;
    return time;
}

ScanReportRow Row(int day) {
    ScanReportRow row;
    row.scanDate = "0" + std::to_string(day) + " Mar 2025 09:01";
    row.scanType = 2;
    row.startAddress = "10.0.0.1";
    row.endAddress = "10.0.0.254";
    row.totalScannedHosts = 254;
    return row;
}

// A scan file as the driver leaves it; without an outcome when the scan never got to record
// one (its process ended first). Then the SQL runs on it.
std::string Scan(const TempFolder& folder, int day, const ScanOutcomeRecord* outcome,
                 const std::string& sql = {}) {
    ScanStore store;
    store.InitScanStore(1, folder.Path().string() + "/");
    EXPECT_EQ(store.CreateScanDatabase(Day(day)), 1);
    EXPECT_EQ(store.InsertScanReport(Row(day)), 1);
    if (outcome != nullptr) {
        EXPECT_EQ(store.RecordScanOutcome(*outcome), 1);
    }
    store.CloseScanDatabase();
    const std::string path = store.CurrentScanDatabasePath();
    if (!sql.empty()) {
        SqliteConnection db = OpenDatabase(path, SQLITE_OPEN_READWRITE);
        EXPECT_EQ(sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    }
    return path;
}

TEST(ScanOutcomeTable, EachFileSaysHowItsScanEndedAndOnlyARecordedCompleteScanIsComplete) {
    const ScanOutcomeRecord complete{ScanOutcome::kComplete, 254, 254, true};
    const ScanOutcomeRecord stopped{ScanOutcome::kStopped, 109, 254, true};
    const ScanOutcomeRecord failed{ScanOutcome::kFailed, 0, 254, true};
    struct Case {
        const char* message;
        const ScanOutcomeRecord* recorded;
        std::string sql;
        ScanOutcome outcome;
        std::uint64_t probed;
        std::uint64_t target;
        bool isRecorded;
    };
    const Case cases[] = {
        {"complete", &complete, "", ScanOutcome::kComplete, 254, 254, true},
        {"stopped", &stopped, "", ScanOutcome::kStopped, 109, 254, true},
        {"failed", &failed, "", ScanOutcome::kFailed, 0, 254, true},
        {"never recorded: the process ended first", nullptr, "", ScanOutcome::kFailed, 0, 0, true},
        {"stored before outcomes were recorded", nullptr, "DROP TABLE ScanOutcome",
         ScanOutcome::kComplete, 0, 0, false},
        {"a word the store never writes", &complete, "UPDATE ScanOutcome SET Outcome = 'done'",
         ScanOutcome::kFailed, 254, 254, true},
        {"no row", &complete, "DELETE FROM ScanOutcome", ScanOutcome::kFailed, 0, 0, true},
        {"a table of another shape", nullptr,
         "DROP TABLE ScanOutcome; CREATE TABLE ScanOutcome (Other TEXT)", ScanOutcome::kFailed, 0,
         0, true},
    };
    TempFolder folder;
    int day = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const std::string path = Scan(folder, day++, c.recorded, c.sql);
        // The spec's tables keep their shape: the outcome has a table of its own.
        SqliteConnection db = OpenDatabase(path, SQLITE_OPEN_READONLY);
        SqliteStatement columns =
            Prepare(db.get(), "select count(*) from pragma_table_info('ScanReport')");
        ASSERT_EQ(sqlite3_step(columns.get()), SQLITE_ROW);
        EXPECT_EQ(sqlite3_column_int(columns.get(), 0), 12);

        StoredScanReader reader;
        ASSERT_TRUE(reader.Read(path)) << reader.Error().Text();
        for (const ScanOutcomeRecord& read :
             {reader.Scan().outcome, (reader.ReadReport(path), reader.Scan().outcome)}) {
            EXPECT_EQ(ScanOutcomeName(read.outcome), ScanOutcomeName(c.outcome));
            EXPECT_EQ(read.probedAddresses, c.probed);
            EXPECT_EQ(read.targetAddresses, c.target);
            EXPECT_EQ(read.recorded, c.isRecorded);
            EXPECT_EQ(read.Complete(), c.outcome == ScanOutcome::kComplete);
        }
    }
}

// The window's earlier scan is never one that was stopped or failed: its missing devices
// would show as new ones.
TEST(ScanOutcomeTable, TheEarlierScanOfATargetIsTheLastCompleteOne) {
    TempFolder folder;
    const ScanOutcomeRecord complete{ScanOutcome::kComplete, 254, 254, true};
    const ScanOutcomeRecord stopped{ScanOutcome::kStopped, 40, 254, true};
    const ScanOutcomeRecord failed{ScanOutcome::kFailed, 254, 254, true};
    Scan(folder, 1, &complete);
    const std::string older = Scan(folder, 2, nullptr, "DROP TABLE ScanOutcome");
    Scan(folder, 3, &stopped);
    Scan(folder, 4, &failed);
    Scan(folder, 5, nullptr);  // never recorded
    const std::string current = Scan(folder, 6, &complete);
    const auto previous = FindPreviousScan(folder.Path().string(), current, Row(6));
    ASSERT_TRUE(previous.has_value());
    EXPECT_EQ(previous->path, older) << "an older file without an outcome counts as complete";
}

// The SQLite report of a scan that could not be stored is made from its hosts: it says how the
// scan ended as the scan's own file would.
TEST(ScanOutcomeTable, ASqliteReportMadeFromTheHostsFoundRecordsHowTheScanEnded) {
    TempFolder folder;
    HostResult host;
    host.addressNumber = 0x0A000007;
    host.addressText = "10.0.0.7";
    host.macAddress = "00:1B:2C:00:00:07";
    ReportSource source;
    source.currentReport = Row(1);
    source.hosts = std::make_shared<const std::vector<HostResult>>(std::vector<HostResult>{host});
    source.outcome = ScanOutcomeRecord{ScanOutcome::kStopped, 60, 254, true};
    const std::string report = folder.File("report.db");
    ASSERT_EQ(WriteReport(report, kReportSqlite, 0, source), 1);
    StoredScanReader reader;
    ASSERT_TRUE(reader.Read(report)) << reader.Error().Text();
    EXPECT_EQ(reader.Scan().hosts.size(), 1U);
    EXPECT_EQ(reader.Scan().outcome.outcome, ScanOutcome::kStopped);
    EXPECT_EQ(reader.Scan().outcome.probedAddresses, 60U);
    EXPECT_EQ(reader.Scan().outcome.targetAddresses, 254U);
}

}  // namespace
}  // namespace ordalis
