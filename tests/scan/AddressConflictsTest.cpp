// How the scan tells address conflicts: the status text, the console's warning lines, the
// records and the stored Status and StatusLevel of conflicting hosts only.
#include "scan/AddressConflicts.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <map>

#include "base/OutputRoutes.h"
#include "scan/HostRecords.h"
#include "store/ScanStore.h"
#include "store/SqliteHandles.h"
#include "tests/support/RecordingRoutes.h"
#include "tests/support/TempFolder.h"

namespace ordalis {
namespace {

using test::RecordingRoutes;

// The two differ only in their last digit, so a text that named one device twice would not match
// the expected one.
const std::vector<std::string> kTwoMacs{"00:1A:2B:3C:4D:5E", "00:1A:2B:3C:4D:5F"};
// Sorting would move 02:42:AC:11:00:03 from the first place to the last, so the expected texts
// match only while the given order is kept.
const std::vector<std::string> kThreeMacs{"02:42:AC:11:00:03", "00:16:3E:00:00:01",
                                          "00:16:3E:00:00:02"};
// Set against the fixture's hosts .5, .6 and .77, this list covers each case: .5 and .77 are
// stored and in conflict, .6 is stored without one, and .9 is in conflict without a record or a
// row.
const AddressConflictList kConflicts{
    {AddressToNumber("10.0.0.5"), kTwoMacs},
    {AddressToNumber("10.0.0.77"), kThreeMacs},
    {AddressToNumber("10.0.0.9"), kTwoMacs},  // answered, but its host was not stored
};

TEST(AddressConflictTexts, NameTheMacsInTheOrderTheyAnswered) {
    struct Case {
        std::vector<std::string> macs;
        const char* status;
        const char* what;
    };
    const Case cases[] = {
        {kTwoMacs, "Address conflict: 00:1A:2B:3C:4D:5E, 00:1A:2B:3C:4D:5F", "two devices"},
        {kThreeMacs, "Address conflict: 02:42:AC:11:00:03, 00:16:3E:00:00:01, 00:16:3E:00:00:02",
         "three devices, not sorted"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AddressConflictStatus(c.macs), c.status) << c.what;
        // Searching backwards from position 0 can match only at the very start, so 0 means the
        // text begins with the prefix; anything else gives npos.
        EXPECT_EQ(AddressConflictStatus(c.macs).rfind(kAddressConflictStatusPrefix, 0), 0U)
            << c.what << ": the window's colour depends on the prefix";
    }
    EXPECT_EQ(AddressConflictWarning(AddressToNumber("10.0.0.5"), kTwoMacs),
              "\n Warning: Address conflict at 10.0.0.5: 00:1A:2B:3C:4D:5E, 00:1A:2B:3C:4D:5F "
              "answer for it. Give each device its own address.");
}

// A stored scan with the hosts .5, .6 and .77, and their records; the marks go to both.
class StoredConflicts : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test works on a
        // half-filled store.
        ASSERT_EQ(store_.InitScanStore(1, folder_.Path().string()), 1);
        ASSERT_EQ(store_.CreateScanDatabase(), 1);
        // The window has to be attached before the first Found, or it would miss hosts; a test
        // counts three rows in it.
        records_.SetObserver(&window_);
        for (const char* address : {"10.0.0.5", "10.0.0.6", "10.0.0.77"}) {
            HostResult host;
            host.addressNumber = AddressToNumber(address);
            host.addressText = address;
            host.hostName = "Unknown";
            // Every host gets the same MAC, even .77, whose conflict list does not contain it, so
            // a status built from the stored MAC would not match.
            host.macAddress = "00:1A:2B:3C:4D:5E";
            ASSERT_EQ(store_.InsertScanData(host), 1) << address;
            records_.Found(AddressToNumber(address), address, host.macAddress, "Finished");
            // Starting from true lets the refused mark show as a change to false on .5, while .6
            // keeps its value.
            records_.MarkStored(AddressToNumber(address), true);
        }
    }

    // Status and StatusLevel by address, as stored.
    std::map<std::string, std::pair<std::string, int>> StoredStatus() {
        // The store gives up its connection before the file is opened again read-only, so tests
        // call this once the marking is done.
        store_.CloseScanDatabase();
        std::map<std::string, std::pair<std::string, int>> stored;
        SqliteConnection db = OpenDatabase(store_.CurrentScanDatabasePath(), SQLITE_OPEN_READONLY);
        SqliteStatement row =
            Prepare(db.get(), "select HostAddress, Status, StatusLevel from ScanData");
        while (sqlite3_step(row.get()) == SQLITE_ROW) {
            // SQLite keeps these text pointers valid only until the next step, so the assignment
            // copies both into strings.
            stored[reinterpret_cast<const char*>(sqlite3_column_text(row.get(), 0))] = {
                reinterpret_cast<const char*>(sqlite3_column_text(row.get(), 1)),
                sqlite3_column_int(row.get(), 2)};
        }
        return stored;
    }

    // An address without a record gives the status text of a default HostRecord instead of
    // dereferencing an empty optional.
    std::string StatusOf(const char* address) {
        return records_.Find(AddressToNumber(address)).value_or(HostRecord{}).StatusText();
    }

    // Members are destroyed in reverse order: the records go before the window they report to, and
    // the store before the folder that holds its file.
    test::TempFolder folder_;
    ScanStore store_;
    RecordingRoutes window_{false};  // declared before the records, which tell it
    HostRecordTable records_;
};

TEST_F(StoredConflicts, TheRecordsAndTheStoredHostsAreMarkedAndTheConsoleGetsALinePerConflict) {
    EXPECT_TRUE(MarkAddressConflicts(kConflicts, records_, &store_));
    const RecordingRoutes& window = window_;

    EXPECT_EQ(StatusOf("10.0.0.5"), "Address conflict: 00:1A:2B:3C:4D:5E, 00:1A:2B:3C:4D:5F");
    EXPECT_EQ(StatusOf("10.0.0.6"), "Finished") << "no conflict: exactly as before";
    EXPECT_EQ(records_.Find(AddressToNumber("10.0.0.77"))->conflictingMacs, kThreeMacs);
    EXPECT_FALSE(records_.Find(AddressToNumber("10.0.0.9"))) << "no record is made up";
    ASSERT_EQ(window.Rows().size(), 3U) << "a window's rows follow the records";
    EXPECT_EQ(window.Rows()[0][4], "Address conflict: 00:1A:2B:3C:4D:5E, 00:1A:2B:3C:4D:5F");
    EXPECT_TRUE(window.Messages().empty()) << "the window tells it in its rows";

    const std::map<std::string, std::pair<std::string, int>> expected{
        {"10.0.0.5", {"Address conflict: 00:1A:2B:3C:4D:5E, 00:1A:2B:3C:4D:5F", 2}},
        {"10.0.0.6", {"", 0}},
        {"10.0.0.77",
         {"Address conflict: 02:42:AC:11:00:03, 00:16:3E:00:00:01, 00:16:3E:00:00:02", 2}},
    };
    EXPECT_EQ(StoredStatus(), expected) << "no row is added for the host that was not stored";

    const std::vector<std::string> warnings = AddressConflictWarnings(kConflicts);
    ASSERT_EQ(warnings.size(), 3U);
    EXPECT_EQ(warnings[1],
              "\n Warning: Address conflict at 10.0.0.77: 02:42:AC:11:00:03, 00:16:3E:00:00:01, "
              "00:16:3E:00:00:02 answer for it. Give each device its own address.");
}

TEST_F(StoredConflicts, AScanThatIsNotStoredMarksOnlyItsRecords) {
    // With a null store there is nothing to write, which still counts as success.
    EXPECT_TRUE(MarkAddressConflicts(kConflicts, records_, nullptr));
    EXPECT_EQ(StatusOf("10.0.0.5"), "Address conflict: 00:1A:2B:3C:4D:5E, 00:1A:2B:3C:4D:5F");
    for (const auto& [address, status] : StoredStatus()) {
        EXPECT_EQ(status, (std::pair<std::string, int>{"", 0}))
            << address << ": a scan that is not stored leaves the file alone";
    }
}

TEST_F(StoredConflicts, AMarkTheFileRefusesFailsAndTheRecordSaysItIsNotStoredAsShown) {
    {
        // Another writer makes the file refuse every change of its hosts, as a full disk would.
        SqliteConnection db = OpenDatabase(store_.CurrentScanDatabasePath(), SQLITE_OPEN_READWRITE);
        // The trigger is part of the file's schema, so it outlives this connection and also stops
        // updates made through the store's own. RAISE(ABORT) fails the UPDATE and undoes its
        // changes, while reads still work.
        ASSERT_EQ(sqlite3_exec(db.get(),
                               "CREATE TRIGGER refuse BEFORE UPDATE ON ScanData BEGIN SELECT "
                               "RAISE(ABORT, 'database or disk is full'); END",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }
    EXPECT_FALSE(MarkAddressConflicts(kConflicts, records_, &store_));
    EXPECT_EQ(StatusOf("10.0.0.5"), "Address conflict: 00:1A:2B:3C:4D:5E, 00:1A:2B:3C:4D:5F")
        << "the scan still shows what it found";
    // SetUp had marked this record as stored; the refused update clears that, because the file
    // still holds the row without the conflict.
    EXPECT_FALSE(records_.Find(AddressToNumber("10.0.0.5"))->stored);
    EXPECT_TRUE(records_.Find(AddressToNumber("10.0.0.6"))->stored) << "not in conflict";
}

TEST_F(StoredConflicts, WithoutConflictsNothingChanges) {
    EXPECT_TRUE(MarkAddressConflicts({}, records_, &store_));
    EXPECT_TRUE(AddressConflictWarnings({}).empty());
    for (const auto& [address, status] : StoredStatus()) {
        EXPECT_EQ(status, (std::pair<std::string, int>{"", 0})) << address;
    }
}

}  // namespace
}  // namespace ordalis
