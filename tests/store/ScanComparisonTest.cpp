// Comparing stored scans: files written through ScanStore as a scan writes them, read back
// and compared, and the choice of the previous scan of the same target in a folder.
#include "store/ScanComparison.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "net/Address.h"
#include "store/ChangesSincePrevious.h"
#include "store/PreviousScan.h"
#include "store/ScanStore.h"
#include "store/SqliteHandles.h"
#include "store/StoredScanReader.h"
#include "tests/support/DamagedFile.h"
#include "tests/support/TempFolder.h"

namespace ordalis {
namespace {

// One device row to be stored, kept as plain text so the test tables stay short. The numeric
// address is not given here; WriteScan derives it from the text. An empty mac or vendor stands for
// a value the scan did not get.
struct Host {
    const char* address;
    const char* name;
    const char* mac;
    const char* vendor;
};

// std::tm counts years from 1900 and months from zero, hence the subtraction and the 2. The time
// ends up in the file name: Time(2, 9, 59, 0) gives scan_db_02_mar_2025_09_59_00.db, which the
// tests of the previous-scan choice rely on.
std::tm Time(int day, int hour, int minute, int second) {
    std::tm time{};
    time.tm_year = 2025 - 1900;
    time.tm_mon = 2;  // March
    time.tm_mday = day;
    time.tm_hour = hour;
    time.tm_min = minute;
    time.tm_sec = second;
    return time;
}

// A report row for an address range, type 2, with no list file. Its date text stops at the minute,
// so two scans of one minute can only be told apart by the seconds in their file names.
ScanReportRow RangeRow(const std::string& date, const std::string& start = "10.0.0.1",
                       const std::string& end = "10.0.0.254") {
    ScanReportRow row;
    row.scanDate = date;
    row.scanType = 2;
    row.startAddress = start;
    row.endAddress = end;
    return row;
}

// Writes a scan file into the folder as the driver and workers do; returns its path. A row
// without a date is left out, as an interrupted scan leaves it out.
std::string WriteScan(const std::filesystem::path& folder, const std::tm& created,
                      const std::vector<Host>& hosts, const ScanReportRow& row,
                      ScanOutcome outcome = ScanOutcome::kComplete) {
    ScanStore store;
    store.InitScanStore(1, folder.string() + "/");
    // EXPECT is used throughout this helper because the ASSERT macros return without a value,
    // which does not compile in a function returning a string. A failed step is still reported,
    // and the caller goes on with whatever path comes back.
    EXPECT_EQ(store.CreateScanDatabase(created), 1);
    for (const Host& host : hosts) {
        HostResult result;
        // The number and the text come from the same string, so the two forms of one address
        // cannot disagree in the stored row.
        result.addressNumber = AddressToNumber(host.address);
        result.addressText = host.address;
        result.hostName = host.name;
        result.macAddress = host.mac;
        result.manufacturer = host.vendor;
        EXPECT_EQ(store.InsertScanData(result), 1);
    }
    // The outcome belongs to the report, so both are skipped together. Such a file keeps its
    // device rows but reads back with hasReport false. Passing {} as the row is enough to get one.
    if (!row.scanDate.empty()) {
        EXPECT_EQ(store.InsertScanReport(row), 1);
        EXPECT_EQ(store.RecordScanOutcome({outcome, 100, 254, true}), 1);
    }
    // The file is closed before its path is handed out, so a reader never opens it while this
    // store still has it open. The path stays available after closing.
    store.CloseScanDatabase();
    return store.CurrentScanDatabasePath();
}

// "kind address mac name | details" per change.
std::vector<std::string> Describe(const std::vector<DeviceChange>& changes) {
    std::vector<std::string> lines;
    for (const DeviceChange& change : changes) {
        const ScanDevice& device = ShownDevice(change);
        // Empty fields keep their separators, so spaces in the expected texts count: a device with
        // neither MAC nor name has three spaces before the bar, one with a MAC but no name has
        // two. Without details the line ends in a space after the bar.
        lines.push_back(std::string(ChangeKindName(change.kind)) + " " + device.address + " " +
                        device.macAddress + " " + device.hostName + " | " + ChangeDetails(change));
    }
    return lines;
}

const Host kRouter{"10.0.0.1", "router", "00:1B:2C:00:00:01", "Maker A"};
const Host kPrinter{"10.0.0.5", "printer01", "00:1B:2C:00:00:05", "Maker B"};
// The stored name Unknown counts as no name, so this host serves the cases where a name is missing
// or appears later.
const Host kNas{"10.0.0.9", "Unknown", "00:1B:2C:00:00:09", ""};

// Each case goes through real files: two scans are stored, read back and compared, so a value
// changed by storing or reading would show up here as well as a wrong comparison.
TEST(ScanComparison, ChangesBetweenTwoStoredScans) {
    struct Case {
        const char* message;
        std::vector<Host> earlier;
        std::vector<Host> later;
        // Compared element by element, so the order of the changes is checked too: by address, and
        // gone before new where both fall on the same address.
        std::vector<std::string> expected;
    };
    // Devices pair by MAC, or by address when they have none, and what stays unpaired is gone or
    // new. With one MAC at .1 and .2 earlier and at .1 and .3 later, the two .1 entries pair
    // first; .2 and .3 are left and make a single move. Pairing .1 with .3 instead would report
    // changes for a device that stayed where it was.
    const Case cases[] = {
        {"the same devices in another order: nothing",
         {kRouter, kPrinter, kNas},
         {kNas, kPrinter, kRouter},
         {}},
        {"a device only in the later scan is new",
         {kRouter},
         {kRouter, kPrinter},
         {"new 10.0.0.5 00:1B:2C:00:00:05 printer01 | "}},
        {"a device only in the earlier scan is gone",
         {kRouter, kPrinter},
         {kRouter},
         {"gone 10.0.0.5 00:1B:2C:00:00:05 printer01 | "}},
        {"the same MAC at another address moved",
         {kRouter, kPrinter},
         {kRouter, {"10.0.0.7", "printer01", "00:1B:2C:00:00:05", "Maker B"}},
         {"moved 10.0.0.7 00:1B:2C:00:00:05 printer01 | was 10.0.0.5"}},
        {"another name at the same MAC and address is a rename",
         {kPrinter},
         {{"10.0.0.5", "printer02", "00:1B:2C:00:00:05", "Maker B"}},
         {"renamed 10.0.0.5 00:1B:2C:00:00:05 printer02 | was printer01"}},
        {"moved and renamed at once is one change",
         {kPrinter},
         {{"10.0.0.6", "printer02", "00:1B:2C:00:00:05", "Maker B"}},
         {"moved+renamed 10.0.0.6 00:1B:2C:00:00:05 printer02 | was 10.0.0.5; was printer01"}},
        {"an empty name and Unknown are both no name",
         {kNas},
         {{"10.0.0.9", "", "00:1B:2C:00:00:09", ""}},
         {}},
        {"a name found where there was none is a rename",
         {kNas},
         {{"10.0.0.9", "nas", "00:1B:2C:00:00:09", ""}},
         {"renamed 10.0.0.9 00:1B:2C:00:00:09 nas | was unnamed"}},
        {"names differing in case only are one name (DNS ignores case)",
         {kPrinter},
         {{"10.0.0.5", "PRINTER01", "00:1b:2c:00:00:05", "Maker B"}},
         {}},
        {"a manufacturer change alone is no change",
         {kPrinter},
         {{"10.0.0.5", "printer01", "00:1B:2C:00:00:05", "Other"}},
         {}},
        {"rows without a MAC are keyed on their address",
         {{"192.168.7.1", "far", "", ""}, {"192.168.7.2", "", "", ""}},
         {{"192.168.7.1", "far2", "", ""}, {"192.168.7.3", "", "", ""}},
         {"renamed 192.168.7.1  far2 | was far", "gone 192.168.7.2   | ", "new 192.168.7.3   | "}},
        {"another MAC at the same address is another device",
         {kPrinter},
         {{"10.0.0.5", "printer01", "00:1B:2C:00:00:55", "Maker B"}},
         {"gone 10.0.0.5 00:1B:2C:00:00:05 printer01 | ",
          "new 10.0.0.5 00:1B:2C:00:00:55 printer01 | "}},
        {"a new locally administered MAC is flagged, a gone one is not",
         {{"10.0.0.20", "", "06:00:00:00:00:20", ""}},
         {{"10.0.0.21", "phone", "DA:A1:19:00:00:21", ""}},
         {"gone 10.0.0.20 06:00:00:00:00:20  | ",
          "new 10.0.0.21 DA:A1:19:00:00:21 phone | locally administered MAC"}},
        {"one MAC at two addresses: the unchanged address pairs first",
         {{"10.0.0.1", "gw", "00:1B:2C:00:00:01", ""}, {"10.0.0.2", "gw", "00:1B:2C:00:00:01", ""}},
         {{"10.0.0.1", "gw", "00:1B:2C:00:00:01", ""}, {"10.0.0.3", "gw", "00:1B:2C:00:00:01", ""}},
         {"moved 10.0.0.3 00:1B:2C:00:00:01 gw | was 10.0.0.2"}},
        {"changes come in address order, not text order",
         {},
         {{"10.0.0.10", "", "00:1B:2C:00:00:10", ""}, {"10.0.0.9", "", "00:1B:2C:00:00:11", ""}},
         {"new 10.0.0.9 00:1B:2C:00:00:11  | ", "new 10.0.0.10 00:1B:2C:00:00:10  | "}},
    };
    for (const Case& c : cases) {
        // The cases reuse the same two creation times, so each gets its own folder. In a shared
        // one the names would already be taken and later files would get a suffix such as _2.
        test::TempFolder folder;
        const std::string earlierPath =
            WriteScan(folder.Path(), Time(1, 10, 0, 0), c.earlier, RangeRow("01 Mar 2025 10:00"));
        const std::string laterPath =
            WriteScan(folder.Path(), Time(2, 10, 0, 0), c.later, RangeRow("02 Mar 2025 10:00"));
        // Two readers, because both scans are needed at once and a reader holds only the scan it
        // read last.
        StoredScanReader earlier;
        StoredScanReader later;
        // A failed read ends the whole test, not just this case, since comparing device lists that
        // were not read would only produce misleading differences.
        ASSERT_TRUE(earlier.Read(earlierPath)) << c.message << ": " << earlier.Error().Text();
        ASSERT_TRUE(later.Read(laterPath)) << c.message << ": " << later.Error().Text();
        // Checks that no row was lost on the way to the file and back; otherwise a missing row
        // would look like a comparison error.
        EXPECT_EQ(earlier.Scan().hosts.size(), c.earlier.size()) << c.message;
        // Only the device lists are passed, so the scan dates play no part. The argument order
        // matters: swapping the two would turn new into gone.
        EXPECT_EQ(Describe(CompareScans(earlier.Scan().hosts, later.Scan().hosts)), c.expected)
            << c.message;
    }
}

TEST(ScanComparison, LocallyAdministeredBit) {
    struct Case {
        const char* mac;
        bool expected;
    };
    // The bit is 0x02 of the first octet. DA is 1101 1010 in binary, so it is set; 08 is 0000 1000
    // and 01 is 0000 0001, so it is not. 03 has the multicast bit as well and still counts.
    // Colons, hyphens or no separators are accepted, as is a leading space. Both digits of the
    // octet must be present and hexadecimal, so "2" and "0G" give false even though 2 alone would
    // have the bit.
    const Case cases[] = {
        {"00:1B:2C:3D:4E:5F", false},
        {"02:00:00:00:00:01", true},
        {"06:00:00:00:00:01", true},
        {"0A:00:00:00:00:01", true},
        {"0e:00:00:00:00:01", true},
        {"DA:A1:19:00:00:01", true},
        {"08:00:27:00:00:01", false},
        {"01:00:5E:00:00:01", false},
        {"03:00:00:00:00:00", true},
        {"02-00-00-00-00-01", true},
        {"020000000001", true},
        {"001B2C3D4E5F", false},
        {"", false},
        {"2", false},
        {"Z2:00:00:00:00:00", false},
        {"0G:00:00:00:00:00", false},
        {" 02:00:00:00:00:01", true},
    };
    for (const Case& c : cases) {
        // The quotes in the message make an empty text or a leading space visible when a case
        // fails.
        EXPECT_EQ(IsLocallyAdministered(c.mac), c.expected) << "\"" << c.mac << "\"";
    }
}

TEST(ScanComparison, HostNamesThatAreTheSame) {
    struct Case {
        const char* a;
        const char* b;
        bool expected;
    };
    // Letter case and trailing spaces do not count, and an empty name equals Unknown. A missing
    // name against a real one is a difference, which is what lets a newly found name be reported
    // as a rename.
    const Case cases[] = {
        {"", "Unknown", true},          {"Unknown", "Unknown", true}, {"printer", "PRINTER", true},
        {"printer", "printer2", false}, {"", "printer", false},       {"Unknown", "printer", false},
        {"printer ", "printer", true},
    };
    for (const Case& c : cases) {
        // Checked in both orders, as the answer must not depend on which scan a name came from.
        EXPECT_EQ(IsSameHostName(c.a, c.b), c.expected) << "\"" << c.a << "\" \"" << c.b << "\"";
        EXPECT_EQ(IsSameHostName(c.b, c.a), c.expected) << "\"" << c.b << "\" \"" << c.a << "\"";
    }
}

TEST(ScanComparison, ReadingSaysWhatIsWrongWithAFile) {
    test::TempFolder folder;
    const std::string scan =
        WriteScan(folder.Path(), Time(1, 10, 0, 0), {kRouter}, RangeRow("01 Mar 2025 10:00"));
    const std::string interrupted = WriteScan(folder.Path(), Time(1, 11, 0, 0), {kRouter}, {});
    // The text file and the folder below both carry the .db ending, so it is their content or kind
    // that has to be recognised, not the name.
    const std::string text = folder.Write("notes.db", "not a database at all, just some text\n");
    std::filesystem::create_directory(folder.Path() / "sub.db");
    // Long rows over many pages, the last one then overwritten.
    std::vector<HostResult> many;
    for (int i = 0; i < 300; ++i) {
        HostResult host;
        host.addressText = "10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250);
        host.addressNumber = AddressToNumber(host.addressText);
        host.hostName = std::string(200, 'n');
        many.push_back(host);
    }
    const std::string damaged = folder.File("damaged.db");
    std::string written;
    ASSERT_EQ(WriteScanFile(damaged, many, RangeRow("01 Mar 2025 09:00"), written), 1) << written;
    // Only the end of the file is damaged, so it still opens as SQLite and the error appears while
    // reading. That separates this case from the text file, which is refused as no database.
    ASSERT_TRUE(test::OverwriteLastPage(damaged, 16));
    // One reader serves the good and the bad files in turn, so each Read must replace the result
    // or error of the one before.
    StoredScanReader reader;

    ASSERT_TRUE(reader.Read(scan)) << reader.Error().Text();
    // Used only until the next Read; the later checks ask the reader again.
    const StoredScan& read = reader.Scan();
    EXPECT_TRUE(read.hasReport);
    EXPECT_EQ(read.report.scanDate, "01 Mar 2025 10:00");
    EXPECT_EQ(read.report.endAddress, "10.0.0.254");
    ASSERT_EQ(read.hosts.size(), 1U);
    EXPECT_EQ(read.hosts[0].manufacturer, "Maker A");

    // A missing report row is not a read error. The devices found before the scan stopped are
    // still delivered.
    ASSERT_TRUE(reader.Read(interrupted)) << "an interrupted scan still compares";
    EXPECT_FALSE(reader.Scan().hasReport);
    EXPECT_EQ(reader.Scan().hosts.size(), 1U);

    struct Case {
        const char* message;
        std::string path;
        // A fragment of the message, not the whole of it; the message must also name the path, so
        // the user can tell which of two files failed.
        const char* expected;
    };
    const Case cases[] = {
        {"missing", folder.File("none.db"), "no such file"},
        {"a folder", folder.File("sub.db"), "is a folder"},
        {"not SQLite", text, "is not a scan database"},
        {"damaged part way", damaged,
         "failed part way (database disk image is malformed); the file is damaged"},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(reader.Read(c.path)) << c.message;
        const std::string error = ComparisonReadError(reader.Error());
        EXPECT_NE(error.find(c.path), std::string::npos) << c.message << ": " << error;
        EXPECT_NE(error.find(c.expected), std::string::npos) << c.message << ": " << error;
    }

    // A SQLite file of another program: no ScanData table.
    ScanStore other;
    other.InitScanStore(1, folder.File("other") + "/");
    ASSERT_EQ(other.CreateScanDatabase(Time(1, 12, 0, 0)), 1);
    other.CloseScanDatabase();
    {
        // The connection lives only inside this block, so it is gone before the reader opens the
        // same file.
        SqliteConnection db = OpenDatabase(other.CurrentScanDatabasePath(), SQLITE_OPEN_READWRITE);
        ASSERT_TRUE(db);
        // The file stays a valid SQLite database with its other tables, so opening it succeeds and
        // the query for the devices is what fails. SQLite's own text then appears in brackets in
        // the message.
        ASSERT_EQ(sqlite3_exec(db.get(), "DROP TABLE ScanData", nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }
    EXPECT_FALSE(reader.Read(other.CurrentScanDatabasePath()));
    EXPECT_NE(ComparisonReadError(reader.Error())
                  .find("is not a scan database (no such table: ScanData)"),
              std::string::npos)
        << ComparisonReadError(reader.Error());
}

// googletest builds a new fixture object for each test, so the tests below do not see each other's
// files.
class PreviousScanChoice : public ::testing::Test {
  protected:
    // The stored device is the same in each file, since the choice of the previous scan rests on
    // the report row and the file name, not on the devices.
    std::string Scan(const std::tm& created, const ScanReportRow& row) {
        return WriteScan(folder_.Path(), created, {kRouter}, row);
    }
    // Reduces the result to a bare file name, or "none" when nothing was found, so the
    // expectations do not depend on where the temporary folder lies.
    std::string Found(const std::string& current, const ScanReportRow& row) {
        const auto previous = FindPreviousScan(folder_.Path().string(), current, row);
        return previous ? std::filesystem::path(previous->path).filename().string() : "none";
    }
    test::TempFolder folder_;
};

TEST_F(PreviousScanChoice, NewestEarlierScanOfTheSameTarget) {
    // The file is created a minute before the date in its report row. The expected names below
    // therefore show 09_59 although the rows say 10:00.
    Scan(Time(1, 9, 59, 0), RangeRow("01 Mar 2025 10:00"));
    Scan(Time(2, 9, 59, 0), RangeRow("02 Mar 2025 10:00"));  // the one
    // Newer than the wanted scan but with another end address, so it is another target. The files
    // that follow are also decoys, each ruled out for its own reason.
    Scan(Time(2, 11, 0, 0), RangeRow("02 Mar 2025 11:00", "10.0.0.1", "10.0.0.100"));
    ScanReportRow list;
    list.scanDate = "02 Mar 2025 11:30";
    list.scanType = 3;
    list.ipListFile = "/home/a/hosts.txt";
    Scan(Time(2, 11, 29, 0), list);
    Scan(Time(2, 12, 0, 0), {});                            // interrupted: no report row
    Scan(Time(4, 9, 0, 0), RangeRow("04 Mar 2025 09:00"));  // after the current one
    // A file that cannot be read as a scan is passed over and must not end the search.
    folder_.Write("junk.db", "not a database");
    std::filesystem::create_directory(folder_.Path() / "old");
    // At 23:00 on 2 March this would beat the wanted scan of 10:00 the same day if subfolders were
    // searched.
    WriteScan(folder_.Path() / "old", Time(2, 23, 0, 0), {kRouter}, RangeRow("02 Mar 2025 23:00"));

    const ScanReportRow currentRow = RangeRow("03 Mar 2025 10:00");
    // The current scan lies in the searched folder too, so its path is passed along to keep it
    // from being found as its own predecessor.
    const std::string current = Scan(Time(3, 9, 59, 0), currentRow);
    EXPECT_EQ(Found(current, currentRow), "scan_db_02_mar_2025_09_59_00.db");

    // A copy of the current scan under another name cannot be placed before it.
    std::filesystem::copy_file(current, folder_.Path() / "export.db");
    // The copy has the same date in its row, and its name holds no time to settle the order, so
    // the scan of 2 March remains the answer.
    EXPECT_EQ(Found(current, currentRow), "scan_db_02_mar_2025_09_59_00.db");

    // The same minute: the second in the file name decides; "_2" comes after the plain name.
    const ScanReportRow sameMinute = RangeRow("03 Mar 2025 10:00");
    Scan(Time(3, 9, 59, 30), sameMinute);
    const std::string second = Scan(Time(3, 9, 59, 30), sameMinute);
    EXPECT_EQ(std::filesystem::path(second).filename(), "scan_db_03_mar_2025_09_59_30_2.db");
    // Three scans now share the minute 10:00: 09_59_00, 09_59_30 and 09_59_30_2. Seen from the
    // last, the nearest earlier one is 09_59_30, not 09_59_00.
    EXPECT_EQ(Found(second, sameMinute), "scan_db_03_mar_2025_09_59_30.db");
    EXPECT_EQ(Found(current, currentRow), "scan_db_02_mar_2025_09_59_00.db")
        << "later seconds of the same minute are not earlier";

    // The list scan finds its own earlier run by the list file only.
    list.scanDate = "05 Mar 2025 08:00";
    const std::string listCurrent = Scan(Time(5, 7, 59, 0), list);
    // Range scans of 3 and 4 March are newer than the list run of 2 March, yet none is taken,
    // because the target is matched before the date decides.
    EXPECT_EQ(Found(listCurrent, list), "scan_db_02_mar_2025_11_29_00.db");

    // The first scan of a target has none; nor has a row whose date cannot be read.
    EXPECT_EQ(Found(current, RangeRow("03 Mar 2025 10:00", "10.0.0.1", "10.0.0.2")), "none");
    // Without a date there is nothing to be earlier than, so no scan is chosen rather than simply
    // the newest.
    EXPECT_EQ(Found(current, RangeRow("")), "none");
    // A folder that does not exist gives an empty result, not an exception.
    EXPECT_EQ(FindPreviousScan(folder_.File("missing"), current, currentRow), std::nullopt);
}

// The window's comparison: the earlier scan of the target is found and compared with the
// current file or with the devices of an unstored scan, and counted; no earlier scan, or one
// that cannot be read, leaves the changes empty.
TEST_F(PreviousScanChoice, ChangesSinceTheEarlierScanAreCounted) {
    // Against the first scan, these three devices give one change of each kind: the router is
    // absent and so gone, the printer has a new address, the third device gains a name and the
    // phone is new.
    const Host movedPrinter{"10.0.0.6", "printer01", "00:1B:2C:00:00:05", "Maker B"};
    const Host renamedNas{"10.0.0.9", "nas", "00:1B:2C:00:00:09", ""};
    const Host phone{"10.0.0.20", "", "DA:A1:19:00:00:20", ""};
    const std::string first = WriteScan(folder_.Path(), Time(1, 9, 0, 0), {kRouter, kPrinter, kNas},
                                        RangeRow("01 Mar 2025 09:00"));
    const ScanReportRow row = RangeRow("02 Mar 2025 09:00");
    const std::string current =
        WriteScan(folder_.Path(), Time(2, 9, 0, 0), {movedPrinter, renamedNas, phone}, row);

    const ChangesSincePrevious changes =
        CompareFileWithPreviousScan(folder_.Path().string(), current, row);
    // ASSERT, because the path, date and changes checked next mean nothing if no earlier scan was
    // found.
    ASSERT_TRUE(changes.found);
    EXPECT_EQ(changes.previousPath, first);
    EXPECT_EQ(changes.previousDate, "01 Mar 2025 09:00");
    EXPECT_EQ(changes.error, "");
    // In address order by number: .1, .6, .9, .20. As text, .20 would come before .6.
    EXPECT_EQ(Describe(changes.changes),
              (std::vector<std::string>{
                  "gone 10.0.0.1 00:1B:2C:00:00:01 router | ",
                  "moved 10.0.0.6 00:1B:2C:00:00:05 printer01 | was 10.0.0.5",
                  "renamed 10.0.0.9 00:1B:2C:00:00:09 nas | was unnamed",
                  "new 10.0.0.20 DA:A1:19:00:00:20  | locally administered MAC",
              }));
    EXPECT_EQ(
        std::tuple(changes.newCount, changes.goneCount, changes.movedCount, changes.renamedCount),
        std::tuple(1, 1, 1, 1));

    // An unstored scan brings its devices; nothing in the folder is taken as the current file.
    std::vector<ScanDevice> devices(1);
    devices[0].address = kRouter.address;
    devices[0].addressNumber = AddressToNumber(kRouter.address);
    devices[0].hostName = kRouter.name;
    devices[0].macAddress = kRouter.mac;
    // The empty path says that the current scan has no file. Both stored scans are then
    // candidates, and the one of 2 March is the newest before the date in the row.
    const ChangesSincePrevious unstored = CompareWithPreviousScan(
        folder_.Path().string(), "", RangeRow("03 Mar 2025 09:00"), devices);
    ASSERT_TRUE(unstored.found);
    EXPECT_EQ(unstored.previousPath, current);
    // The scan of 2 March holds .6, .9 and .20, and the unstored one only the router. No MAC
    // matches, so the router is new and the three others are gone.
    EXPECT_EQ(std::tuple(unstored.newCount, unstored.goneCount), std::tuple(1, 3));

    // The first scan of the target has nothing to compare with.
    EXPECT_FALSE(
        CompareFileWithPreviousScan(folder_.Path().string(), first, RangeRow("01 Mar 2025 09:00"))
            .found);

    // An earlier scan that went bad part way is named with what failed, and nothing is
    // counted from it.
    {
        // Done last, as the checks above need this file whole. Dropping only the device table
        // leaves the report row, so the file is still chosen as the previous scan and fails only
        // when its devices are read.
        SqliteConnection db = OpenDatabase(first, SQLITE_OPEN_READWRITE);
        ASSERT_TRUE(db);
        ASSERT_EQ(sqlite3_exec(db.get(), "DROP TABLE ScanData", nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }
    const ChangesSincePrevious unreadable =
        CompareFileWithPreviousScan(folder_.Path().string(), current, row);
    // found stays true with an error set, which lets a caller tell an unreadable earlier scan from
    // a target scanned for the first time.
    EXPECT_TRUE(unreadable.found);
    EXPECT_NE(unreadable.error.find(first), std::string::npos) << unreadable.error;
    EXPECT_TRUE(unreadable.changes.empty());
    EXPECT_EQ(unreadable.goneCount, 0);
}

TEST(ScanComparison, SameScanTarget) {
    ScanReportRow list;
    list.scanType = 3;
    // The path with ".." folds to /a/hosts.txt, so both rows name the same list although their
    // texts differ.
    list.ipListFile = "/a/b/../hosts.txt";
    ScanReportRow sameList = list;
    sameList.ipListFile = "/a/hosts.txt";
    ScanReportRow single = RangeRow("", "10.0.0.5", "10.0.0.5");
    single.scanType = 1;
    // The date is not part of the target; only the kind of scan and what it covered are compared.
    EXPECT_TRUE(IsSameScanTarget(RangeRow("x"), RangeRow("y")));
    EXPECT_FALSE(IsSameScanTarget(RangeRow("x"), RangeRow("x", "10.0.0.2")));
    // Start and end are equal in both rows, so the scan type, 2 against 1, is the only thing that
    // separates them.
    EXPECT_FALSE(IsSameScanTarget(RangeRow("x", "10.0.0.5", "10.0.0.5"), single))
        << "a range of one address is not a single-host scan";
    EXPECT_TRUE(IsSameScanTarget(list, sameList));
    sameList.ipListFile = "/a/other.txt";
    EXPECT_FALSE(IsSameScanTarget(list, sameList));
}

}  // namespace
}  // namespace ordalis
