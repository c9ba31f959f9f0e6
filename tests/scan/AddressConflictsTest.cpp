// How the scan tells address conflicts: the status text, the console's warning line, the
// stored Status and StatusLevel of conflicting hosts only, and the window row's status cell.
#include "scan/AddressConflicts.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <map>

#include "base/OutputRoutes.h"
#include "store/ScanStore.h"
#include "store/SqliteHandles.h"
#include "tests/support/RecordingRoutes.h"
#include "tests/support/TempFolder.h"

namespace ordalis {
namespace {

using test::RecordingRoutes;

const std::vector<std::string> kTwoMacs{"00:1A:2B:3C:4D:5E", "00:1A:2B:3C:4D:5F"};
const std::vector<std::string> kThreeMacs{"02:42:AC:11:00:03", "00:16:3E:00:00:01",
                                          "00:16:3E:00:00:02"};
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
        EXPECT_EQ(AddressConflictStatus(c.macs).rfind(kAddressConflictStatusPrefix, 0), 0U)
            << c.what << ": the window's colour depends on the prefix";
    }
    EXPECT_EQ(AddressConflictWarning(AddressToNumber("10.0.0.5"), kTwoMacs),
              "\n Warning: Address conflict at 10.0.0.5: 00:1A:2B:3C:4D:5E, 00:1A:2B:3C:4D:5F "
              "answer for it. Give each device its own address.");
}

// A stored scan with the hosts .5, .6 and .77; the report marks the conflicting ones.
class StoredConflicts : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(store_.InitScanStore(1, folder_.Path().string()), 1);
        ASSERT_EQ(store_.CreateScanDatabase(), 1);
        for (const char* address : {"10.0.0.5", "10.0.0.6", "10.0.0.77"}) {
            HostResult host;
            host.addressNumber = AddressToNumber(address);
            host.addressText = address;
            host.hostName = "Unknown";
            host.macAddress = "00:1A:2B:3C:4D:5E";
            ASSERT_EQ(store_.InsertScanData(host), 1) << address;
        }
    }

    // Status and StatusLevel by address, as stored.
    std::map<std::string, std::pair<std::string, int>> StoredStatus() {
        store_.CloseScanDatabase();
        std::map<std::string, std::pair<std::string, int>> stored;
        SqliteConnection db = OpenDatabase(store_.CurrentScanDatabasePath(), SQLITE_OPEN_READONLY);
        SqliteStatement row =
            Prepare(db.get(), "select HostAddress, Status, StatusLevel from ScanData");
        while (sqlite3_step(row.get()) == SQLITE_ROW) {
            stored[reinterpret_cast<const char*>(sqlite3_column_text(row.get(), 0))] = {
                reinterpret_cast<const char*>(sqlite3_column_text(row.get(), 1)),
                sqlite3_column_int(row.get(), 2)};
        }
        return stored;
    }

    test::TempFolder folder_;
    ScanStore store_;
};

TEST_F(StoredConflicts, TheConsolePrintsALinePerConflictAndTheStoreMarksItsHosts) {
    RecordingRoutes console(true);
    ReportAddressConflicts(kConflicts, &store_, console);

    EXPECT_EQ(console.Transcript(),
              "\n Warning: Address conflict at 10.0.0.5: 00:1A:2B:3C:4D:5E, 00:1A:2B:3C:4D:5F "
              "answer for it. Give each device its own address."
              "\n Warning: Address conflict at 10.0.0.77: 02:42:AC:11:00:03, 00:16:3E:00:00:01, "
              "00:16:3E:00:00:02 answer for it. Give each device its own address."
              "\n Warning: Address conflict at 10.0.0.9: 00:1A:2B:3C:4D:5E, 00:1A:2B:3C:4D:5F "
              "answer for it. Give each device its own address.\n");
    EXPECT_TRUE(console.Errors().empty()) << "a warning, not a failure of the scan";
    EXPECT_TRUE(console.Rows().empty());

    const std::map<std::string, std::pair<std::string, int>> expected{
        {"10.0.0.5", {"Address conflict: 00:1A:2B:3C:4D:5E, 00:1A:2B:3C:4D:5F", 2}},
        {"10.0.0.6", {"", 0}},  // no conflict: exactly as before
        {"10.0.0.77",
         {"Address conflict: 02:42:AC:11:00:03, 00:16:3E:00:00:01, 00:16:3E:00:00:02", 2}},
    };
    EXPECT_EQ(StoredStatus(), expected) << "no row is added for the host that was not stored";
}

TEST_F(StoredConflicts, TheWindowMarksTheRowOfEachConflictWhereverTheRowIs) {
    RecordingRoutes window(false);
    // The rows in another order than the addresses, as a sorted list has them.
    window.SetRow(0, {"10.0.0.77", "nas", "02:42:AC:11:00:03", "", "Finished"});
    window.SetRow(1, {"10.0.0.6", "", "00:1A:2B:3C:4D:60", "", "Finished"});
    window.SetRow(2, {"10.0.0.5", "", "00:1A:2B:3C:4D:5E", "Acme", "Finished"});
    ReportAddressConflicts(kConflicts, nullptr, window);

    const std::vector<std::vector<std::string>> expected{
        {"10.0.0.77", "nas", "02:42:AC:11:00:03", "",
         "Address conflict: 02:42:AC:11:00:03, 00:16:3E:00:00:01, 00:16:3E:00:00:02"},
        {"10.0.0.6", "", "00:1A:2B:3C:4D:60", "", "Finished"},
        {"10.0.0.5", "", "00:1A:2B:3C:4D:5E", "Acme",
         "Address conflict: 00:1A:2B:3C:4D:5E, 00:1A:2B:3C:4D:5F"},
    };
    EXPECT_EQ(window.Rows(), expected);
    EXPECT_EQ(window.Transcript(), "") << "the window tells it in its rows, not in a message";
    EXPECT_TRUE(window.Messages().empty());

    const auto stored = StoredStatus();
    for (const auto& [address, status] : stored) {
        EXPECT_EQ(status, (std::pair<std::string, int>{"", 0}))
            << address << ": a scan that is not stored leaves the file alone";
    }
}

TEST_F(StoredConflicts, MarkingTellsNothingAndWarningChangesNothing) {
    // The driver marks before the scan's report and summary, and warns after the summary.
    RecordingRoutes console(true);
    WarnAddressConflicts(kConflicts, console);
    EXPECT_NE(console.Transcript(), "");
    for (const auto& [address, status] : StoredStatus()) {
        EXPECT_EQ(status, (std::pair<std::string, int>{"", 0})) << address << ": not yet marked";
    }
    ASSERT_EQ(store_.CreateScanDatabase(), 1);  // a fresh file for the second half
    HostResult host;
    host.addressNumber = AddressToNumber("10.0.0.5");
    host.addressText = "10.0.0.5";
    ASSERT_EQ(store_.InsertScanData(host), 1);
    RecordingRoutes quiet(true);
    MarkAddressConflicts(kConflicts, &store_, quiet);
    EXPECT_EQ(quiet.Transcript(), "");
    EXPECT_EQ(StoredStatus().at("10.0.0.5").second, kAddressConflictStatusLevel);

    RecordingRoutes window(false);
    window.SetRow(0, {"10.0.0.5", "", "", "", "Finished"});
    WarnAddressConflicts(kConflicts, window);
    EXPECT_EQ(window.Transcript(), "");
    EXPECT_EQ(window.Rows()[0][kColumnStatus], "Finished");
}

TEST_F(StoredConflicts, WithoutConflictsNothingIsToldOrChanged) {
    RecordingRoutes console(true);
    ReportAddressConflicts({}, &store_, console);
    EXPECT_EQ(console.Transcript(), "");
    for (const auto& [address, status] : StoredStatus()) {
        EXPECT_EQ(status, (std::pair<std::string, int>{"", 0})) << address;
    }
}

}  // namespace
}  // namespace ordalis
