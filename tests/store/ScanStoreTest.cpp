// The scan database's inserts against real SQLite faults: a trigger added to the file after
// it was made refuses chosen rows with SQLite's own error, as a full disk or a file turned
// read-only would. A refused insert says so, and the first reason is kept for the message.
#include "store/ScanStore.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "store/SqliteHandles.h"
#include "tests/support/TempFolder.h"

namespace ordalis {
namespace {

class ScanStoreInserts : public ::testing::Test {
  protected:
    void SetUp() override {
        store_.InitScanStore(1, folder_.Path().string() + "/scans/");
        ASSERT_EQ(store_.CreateScanDatabase(), 1);
    }

    // Runs SQL on a connection of its own, as another program would change the file.
    void Change(const std::string& sql) {
        SqliteConnection db = OpenDatabase(store_.CurrentScanDatabasePath(), SQLITE_OPEN_READWRITE);
        ASSERT_TRUE(db);
        ASSERT_EQ(sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db.get());
    }

    int Rows(const char* table) {
        SqliteConnection db = OpenDatabase(store_.CurrentScanDatabasePath(), SQLITE_OPEN_READONLY);
        SqliteStatement count =
            Prepare(db.get(), (std::string("select count(*) from ") + table).c_str());
        return count && sqlite3_step(count.get()) == SQLITE_ROW ? sqlite3_column_int(count.get(), 0)
                                                                : -1;
    }

    static HostResult Host(const char* address) {
        HostResult host;
        host.addressNumber = 1;
        host.addressText = address;
        host.macAddress = "00:1B:2C:00:00:01";
        return host;
    }

    test::TempFolder folder_;
    ScanStore store_;
};

TEST_F(ScanStoreInserts, ARefusedInsertReturnsZeroAndKeepsTheFirstReason) {
    EXPECT_EQ(store_.FirstInsertError(), "");
    Change(
        "CREATE TRIGGER full BEFORE INSERT ON ScanData WHEN NEW.HostAddress = '10.0.0.2' "
        "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;"
        "CREATE TRIGGER locked BEFORE INSERT ON ScanReport "
        "BEGIN SELECT RAISE(ABORT, 'attempt to write a readonly database'); END;");
    HostResult first = Host("10.0.0.1");
    HostResult refused = Host("10.0.0.2");
    HostResult third = Host("10.0.0.3");
    EXPECT_EQ(store_.InsertScanData(first), 1);
    EXPECT_EQ(store_.InsertScanData(refused), 0);
    EXPECT_EQ(store_.InsertScanData(third), 1) << "one refusal does not end the storing";
    EXPECT_EQ(store_.FirstInsertError(), "database or disk is full");
    ScanReportRow row;
    row.scanDate = "05 Mar 2025 14:03";
    EXPECT_EQ(store_.InsertScanReport(row), 0);
    EXPECT_EQ(store_.FirstInsertError(), "database or disk is full") << "the first reason stays";
    EXPECT_EQ(Rows("ScanData"), 2);
    EXPECT_EQ(Rows("ScanReport"), 0);

    store_.CloseScanDatabase();
    ASSERT_EQ(store_.CreateScanDatabase(), 1);
    EXPECT_EQ(store_.FirstInsertError(), "") << "a new scan database starts without one";
}

TEST_F(ScanStoreInserts, AnInsertWithoutAnOpenDatabaseSaysSo) {
    store_.CloseScanDatabase();
    HostResult host = Host("10.0.0.1");
    EXPECT_EQ(store_.InsertScanData(host), 0);
    EXPECT_EQ(store_.InsertScanReport(ScanReportRow{}), 0);
    EXPECT_EQ(store_.FirstInsertError(), "no scan database is open");
}

TEST_F(ScanStoreInserts, ATableDroppedUnderTheStoreFailsThePrepareWithSqlitesReason) {
    Change("DROP TABLE ScanData");
    HostResult host = Host("10.0.0.1");
    EXPECT_EQ(store_.InsertScanData(host), 0);
    EXPECT_EQ(store_.FirstInsertError(), "no such table: ScanData");
}

// A scan's rows wait for their batch: a refused row is lost alone and told once by
// CommitScanData, a batch that cannot be written at all loses every row of it.
TEST_F(ScanStoreInserts, QueuedRowsThatTheirBatchCouldNotWriteAreToldOnce) {
    struct Case {
        const char* why;
        const char* sql;
        int rowsLeft;
        std::vector<std::int64_t> lost;
        const char* reason;
    };
    const Case cases[] = {
        {"one row refused",
         "CREATE TRIGGER full BEFORE INSERT ON ScanData WHEN NEW.HostAddress = '10.0.0.2' "
         "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;",
         2,
         {2},
         "database or disk is full"},
        {"the table gone", "DROP TABLE ScanData", -1, {1, 2, 3}, "no such table: ScanData"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        ASSERT_EQ(store_.CreateScanDatabase(), 1);
        Change(c.sql);
        for (int i = 1; i <= 3; ++i) {
            HostResult host = Host(("10.0.0." + std::to_string(i)).c_str());
            host.addressNumber = i;
            EXPECT_EQ(store_.QueueScanData(host), 1);
        }
        EXPECT_EQ(store_.CommitScanData(), c.lost);
        EXPECT_EQ(store_.CommitScanData(), std::vector<std::int64_t>()) << "told once";
        EXPECT_EQ(store_.FirstInsertError(), c.reason);
        EXPECT_EQ(Rows("ScanData"), c.rowsLeft);
    }
}

// A row found with none after it is in the file soon, with no further call: a scan killed
// later keeps it.
TEST_F(ScanStoreInserts, ALoneQueuedRowIsCommittedWithoutAnotherCall) {
    EXPECT_EQ(store_.QueueScanData(Host("10.0.0.1")), 1);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Rows("ScanData") == 0 && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(Rows("ScanData"), 1);
    EXPECT_EQ(store_.CommitScanData(), std::vector<std::int64_t>());
}

// Names from the hosts go in with one commit: every one, or none when one is refused.
TEST_F(ScanStoreInserts, HostNamesAreUpdatedTogetherOrNotAtAll) {
    for (int i = 1; i <= 3; ++i) {
        HostResult host = Host(("10.0.0." + std::to_string(i)).c_str());
        host.addressNumber = i;
        host.hostName = "Unknown";
        ASSERT_EQ(store_.InsertScanData(host), 1);
    }
    const auto names = [this] {
        std::string text;
        SqliteConnection db = OpenDatabase(store_.CurrentScanDatabasePath(), SQLITE_OPEN_READONLY);
        SqliteStatement rows =
            Prepare(db.get(), "select HostName, Workgroup from ScanData order by HostIPAddress");
        while (rows && sqlite3_step(rows.get()) == SQLITE_ROW) {
            text += ColumnText(rows.get(), 0) + "/" + ColumnText(rows.get(), 1) + " ";
        }
        return text;
    };
    EXPECT_EQ(
        store_.UpdateScanDataNames({{1, "desk", "OFFICE"}, {3, "cam.local", ""}, {9, "x", ""}}), 2)
        << "an address without a row changes nothing";
    EXPECT_EQ(names(), "desk/OFFICE Unknown/ cam.local/ ");

    Change(
        "CREATE TRIGGER refuse BEFORE UPDATE ON ScanData WHEN NEW.HostName = 'bad' "
        "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END;");
    EXPECT_EQ(store_.UpdateScanDataNames({{2, "printer", "OFFICE"}, {3, "bad", ""}}), 0);
    EXPECT_EQ(names(), "desk/OFFICE Unknown/ cam.local/ ") << "the first name is rolled back";
    EXPECT_EQ(store_.UpdateScanDataNames({{2, "printer", "OFFICE"}}), 1)
        << "the connection works after the rollback";

    store_.CloseScanDatabase();
    EXPECT_EQ(store_.UpdateScanDataNames({{2, "printer", ""}}), 0);
}

}  // namespace
}  // namespace ordalis
