// The reader of stored scan files: real files written as a scan writes them, read whole or
// refused whole.
#include "store/StoredScanReader.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "net/Address.h"
#include "store/ScanStore.h"
#include "store/SqliteHandles.h"
#include "tests/support/DamagedFile.h"
#include "tests/support/EnvironmentOverride.h"
#include "tests/support/HostileScanFiles.h"
#include "tests/support/TempFolder.h"

namespace ordalis {
namespace {

using test::ReadFile;
using test::TempFolder;

// Derives the number from the address text so that the two cannot disagree; the number decides the
// order in which hosts are read back. Workgroup, status and status level keep their defaults
// unless a test sets them.
HostResult Host(const std::string& address, const std::string& name, const std::string& mac,
                const std::string& manufacturer) {
    HostResult host;
    host.addressNumber = AddressToNumber(address);
    host.addressText = address;
    host.hostName = name;
    host.macAddress = mac;
    host.manufacturer = manufacturer;
    return host;
}

// The report row shared by the tests. Its host total, 5000000000, exceeds the 32-bit maximum of
// 4294967295, so a narrowing anywhere between writing and reading would change the value and fail
// the comparison.
ScanReportRow RangeReport() {
    ScanReportRow report;
    report.scanDate = "05 Mar 2025 14:03";
    report.localHostAddress = "10.0.0.2";
    report.localHostName = "workstation";
    report.osVersion = "Debian GNU/Linux 12 (bookworm)";
    report.scanType = 2;
    report.startAddress = "10.0.0.1";
    report.endAddress = "10.0.0.254";
    report.totalScannedHosts = 5000000000u;  // beyond 32 bits
    report.totalFoundHosts = 3;
    return report;
}

// Runs the statements on a new database file at path.
void MakeDatabase(const std::string& path, const std::vector<std::string>& statements) {
    // The create flag only matters when the file is absent. An existing file is opened and
    // changed, which later tests use to alter a scan that WriteScan has just made.
    SqliteConnection db = OpenDatabase(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(db);
    for (const std::string& sql : statements) {
        // A failed ASSERT leaves this helper, not the test that called it, so the statement is
        // printed to show which set-up step broke.
        ASSERT_EQ(sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    }
}

// Writes a complete scan through the production writer, which reports success as 1, and returns
// its path. The check is an EXPECT because a fatal assertion cannot be used in a function that
// returns a value.
std::string WriteScan(const TempFolder& folder, const std::string& name,
                      const std::vector<HostResult>& hosts, const ScanReportRow& report) {
    const std::string path = folder.File(name);
    std::string error;
    EXPECT_EQ(WriteScanFile(path, hosts, report, error), 1) << error;
    return path;
}

// Enough long rows to fill many pages, the last one then overwritten.
std::string WriteDamagedScan(const TempFolder& folder, const std::string& name) {
    std::vector<HostResult> hosts;
    for (int i = 0; i < 300; ++i) {
        hosts.push_back(Host("10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250),
                             std::string(200, 'n'), "00:00:00:00:00:00", "Maker"));
    }
    const std::string path = WriteScan(folder, name, hosts, RangeReport());
    // Only the end of the file is spoiled. The header and schema at its start stay readable, so
    // the reader gets past its first checks and meets the damage while it is fetching rows.
    EXPECT_TRUE(test::OverwriteLastPage(path, 16)) << path;
    return path;
}

TEST(StoredScanReader, AScanIsReadWholeInAddressOrderWithItsReportAndLeftUnchanged) {
    TempFolder folder;
    HostResult conflict = Host("10.0.0.9", "printer", "aa:bb:cc:dd:ee:ff", "Maker B");
    conflict.workgroup = "OFFICE";
    conflict.status = "Address conflict";
    conflict.statusLevel = 2;
    // The hosts are written as .10, .9, .2, which is neither numeric nor text order. Text order
    // would give .10, .2, .9, so only sorting by number yields .2, .9, .10 and puts the conflict
    // row at index 1.
    const std::string path =
        WriteScan(folder, "scan.db",
                  {Host("10.0.0.10", "laptop", "3C:A9:F4:10:20:30", "Intel Corporate"), conflict,
                   Host("10.0.0.2", "", "08:00:27:AB:CD:EF", "")},
                  RangeReport());
    // Taken before the first read, so the comparison at the end covers both Read and ReadReport.
    const std::string bytes = ReadFile(path);

    StoredScanReader reader;
    ASSERT_TRUE(reader.Read(path)) << reader.Error().Text();

    const StoredScan& scan = reader.Scan();
    EXPECT_EQ(scan.path, path);
    ASSERT_EQ(scan.hosts.size(), 3U);
    EXPECT_EQ(scan.hosts[0].address, "10.0.0.2") << "10.0.0.2 comes before 10.0.0.10";
    EXPECT_EQ(scan.hosts[1].address, "10.0.0.9");
    EXPECT_EQ(scan.hosts[2].address, "10.0.0.10");
    const StoredHost& read = scan.hosts[1];
    EXPECT_EQ(read.addressNumber, AddressToNumber("10.0.0.9"));
    EXPECT_EQ(read.hostName, "printer");
    EXPECT_EQ(read.macAddress, "aa:bb:cc:dd:ee:ff");
    EXPECT_EQ(read.manufacturer, "Maker B");
    EXPECT_EQ(read.workgroup, "OFFICE");
    EXPECT_EQ(read.status, "Address conflict");
    EXPECT_EQ(read.statusLevel, 2);
    ASSERT_TRUE(scan.hasReport);
    EXPECT_EQ(scan.report.scanDate, "05 Mar 2025 14:03");
    EXPECT_EQ(scan.report.osVersion, "Debian GNU/Linux 12 (bookworm)");
    EXPECT_EQ(scan.report.endAddress, "10.0.0.254");
    EXPECT_EQ(scan.report.totalScannedHosts, 5000000000u);
    EXPECT_EQ(scan.report.totalFoundHosts, 3);
    EXPECT_EQ(reader.Error().failure, StoredScanFailure::kNone);

    // The same reader is used again on purpose: the three hosts of the earlier Read must be gone,
    // not left beside the new report.
    ASSERT_TRUE(reader.ReadReport(path));
    EXPECT_EQ(reader.Scan().report.startAddress, "10.0.0.1");
    EXPECT_TRUE(reader.Scan().hosts.empty()) << "only the report row is read";
    EXPECT_EQ(ReadFile(path), bytes) << "reading never changes the file";
}

TEST(StoredScanReader, AnEmptyOrInterruptedScanIsAScan) {
    TempFolder folder;
    const std::string empty = WriteScan(folder, "empty.db", {}, RangeReport());
    StoredScanReader reader;
    ASSERT_TRUE(reader.Read(empty)) << reader.Error().Text();
    EXPECT_TRUE(reader.Scan().hosts.empty());
    EXPECT_TRUE(reader.Scan().hasReport);

    // A scan ended before its report row holds its hosts and no row.
    ScanStore store;
    // This drives the store step by step as a running scan does: initialise, create, insert,
    // close. Stopping there leaves out the report row that WriteScanFile would have added.
    store.InitScanStore(1, folder.File("interrupted") + "/");
    ASSERT_EQ(store.CreateScanDatabase(), 1);
    HostResult host = Host("10.0.0.1", "router", "00:11:22:33:44:55", "Maker");
    ASSERT_EQ(store.InsertScanData(host), 1);
    store.CloseScanDatabase();
    // The store picks the file's name itself, so the test has to ask for the path; it is still
    // available after the database is closed.
    const std::string interrupted = store.CurrentScanDatabasePath();
    ASSERT_TRUE(reader.Read(interrupted)) << reader.Error().Text();
    EXPECT_EQ(reader.Scan().hosts.size(), 1U);
    EXPECT_FALSE(reader.Scan().hasReport);
    // A false result from ReadReport has two meanings, and only Error tells them apart: kNone
    // means the file was fine but had no report row.
    EXPECT_FALSE(reader.ReadReport(interrupted));
    EXPECT_EQ(reader.Error().failure, StoredScanFailure::kNone) << "no row is no failure";
}

TEST(StoredScanReader, AFileThatCannotBeReadWholeIsRefusedWholeWithItsCause) {
    TempFolder folder;
    std::filesystem::create_directory(folder.Path() / "folder.db");
    const std::string settings = folder.File("settings-like.db");
    // This database has a genuine ScanReport table but no ScanData, so the presence of a report
    // alone must not make a file count as a scan.
    MakeDatabase(settings, {kCreateScanReportTable});
    const std::string narrow = folder.File("narrow.db");
    // The table has the right name and its first two columns, so the refusal has to come from the
    // first absent column, HostName.
    MakeDatabase(narrow, {"CREATE TABLE ScanData (HostIPAddress INTEGER, HostAddress TEXT)",
                          "INSERT INTO ScanData VALUES (1, '0.0.0.1')"});
    // Each row pairs a file with the failure kind and the exact cause text. The message only
    // labels the row when a check fails. The files are created while this array is being
    // initialised, before the loop begins.
    const struct {
        std::string path;
        StoredScanFailure failure;
        std::string cause;
        const char* message;
    } cases[] = {
        {folder.File("missing.db"), StoredScanFailure::kNoSuchFile, "no such file", "missing"},
        {folder.File("folder.db"), StoredScanFailure::kFolder, "a folder, not a file", "a folder"},
        {folder.Write("notes.db", std::string(4096, 'x') + " plain text"),
         StoredScanFailure::kNotSqlite, "not a scan file: not a SQLite database", "plain text"},
        {settings, StoredScanFailure::kNotScanFile, "not a scan file: no ScanData table",
         "a database of another program"},
        {narrow, StoredScanFailure::kNotScanFile, "not a scan file: no such column: HostName",
         "a ScanData table of another shape"},
        {WriteDamagedScan(folder, "damaged.db"), StoredScanFailure::kDamaged,
         "cannot be read to its end: database disk image is malformed",
         "a damaged page past the first rows"},
    };
    // A new reader for each case keeps the result of one refusal from hiding what the next one
    // leaves behind.
    for (const auto& c : cases) {
        StoredScanReader reader;
        EXPECT_FALSE(reader.Read(c.path)) << c.message;
        EXPECT_EQ(reader.Error().failure, c.failure) << c.message;
        EXPECT_EQ(reader.Error().path, c.path) << c.message;
        EXPECT_EQ(reader.Error().Text(), c.path + ": " + c.cause) << c.message;
        // For the damaged file this matters most: its first rows can be read before the bad page
        // is reached, and they must be dropped rather than handed out as a shorter scan.
        EXPECT_TRUE(reader.Scan().hosts.empty()) << c.message << ": no part of a refused file";
        EXPECT_FALSE(reader.Scan().hasReport) << c.message;
    }
    // SQLite creates an absent file when it is opened with the create flag, so the reader must not
    // leave an empty database behind.
    EXPECT_FALSE(std::filesystem::exists(folder.File("missing.db"))) << "never created";
}

// Files made to run the reader out of time or memory are refused at once, whole, naming the
// cause, and are never written; so are values longer than a scan stores.
TEST(StoredScanReader, AFileBuiltToHurtItsReaderIsRefusedWholeAndLeftUnchanged) {
    TempFolder folder;
    const std::string view = folder.File("view.db");
    // The view offers all eight host columns under their expected names, so a check of the columns
    // alone would accept it. The object's type has to be checked as well.
    MakeDatabase(view, {"CREATE TABLE Hidden (a)", "INSERT INTO Hidden VALUES (1)",
                        "CREATE VIEW ScanData AS SELECT a AS HostIPAddress, 'x' AS HostAddress, "
                        "'n' AS HostName, '' AS MACAddress, '' AS Manufacturer, '' AS Workgroup, "
                        "'Online' AS Status, 0 AS StatusLevel FROM Hidden"});
    // Starts from a valid scan so that ScanData passes and only the report is wrong. The view that
    // replaces it counts upwards without an end condition, so a query that tried to run through
    // all its rows would not finish.
    const std::string reportView = WriteScan(folder, "report-view.db", {}, RangeReport());
    MakeDatabase(
        reportView,
        {"DROP TABLE ScanReport",
         "CREATE VIEW ScanReport AS WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT "
         "i + 1 FROM n) SELECT '05 Mar 2025 14:03' AS ScanDate, '' AS LocalHostAddress, "
         "'' AS LocalHostName, '' AS OSVersion, 2 AS ScanType, '' AS StartAddress, '' AS "
         "EndAddress, i AS TotalScanHosts, 0 AS TotalFoundHosts, '' AS IPListFile FROM n"});
    const std::string virtualTable = folder.File("virtual.db");
    // The fts5 module must be built into the SQLite used here, or creating the table fails in this
    // set-up step.
    MakeDatabase(virtualTable, {"CREATE VIRTUAL TABLE ScanData USING fts5(HostIPAddress, "
                                "HostAddress, HostName, MACAddress, Manufacturer, Workgroup, "
                                "Status, StatusLevel)"});
    const std::string generated = folder.File("generated.db");
    // Without the STORED keyword a generated column is computed whenever it is read. The row on
    // disk is therefore short, and the 3000-byte name appears only in the query's result, where
    // the 1024-byte limit has to catch it. The insert names its columns because a generated one
    // cannot be given a value.
    MakeDatabase(generated,
                 {"CREATE TABLE ScanData (HostIPAddress INTEGER, HostAddress TEXT, HostName TEXT "
                  "GENERATED ALWAYS AS (printf('%.*c', 3000, 'g')), MACAddress TEXT, Manufacturer "
                  "TEXT, Workgroup TEXT, Status TEXT, StatusLevel INTEGER)",
                  "INSERT INTO ScanData (HostIPAddress, HostAddress, Status, StatusLevel) VALUES "
                  "(167772161, '10.0.0.1', 'Online', 0)"});
    // Thousands of steps of SQLite's machine for every row, far beyond what a row takes.
    std::string steps = "CASE HostIPAddress";
    // The rows hold addresses 1 to 10000, so no WHEN 0 arm ever matches. Every evaluation tests
    // all 1000 arms before reaching ELSE 'n', about ten million comparisons over the whole table,
    // while the value itself stays one byte long and passes any length limit.
    for (int i = 1; i <= 1000; ++i) {
        steps += " WHEN 0 THEN 0";
    }
    const std::string busy = folder.File("busy.db");
    MakeDatabase(busy, {"CREATE TABLE ScanData (HostIPAddress INTEGER, HostAddress TEXT, HostName "
                        "TEXT GENERATED ALWAYS AS (" +
                            steps +
                            " ELSE 'n' END), MACAddress TEXT, Manufacturer TEXT, Workgroup "
                            "TEXT, Status TEXT, StatusLevel INTEGER)",
                        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < "
                        "10000) INSERT INTO ScanData (HostIPAddress, HostAddress, Status, "
                        "StatusLevel) SELECT i, 'a', 'Online', 0 FROM n"});
    const std::string longSchema = folder.File("long-schema.db");
    // The columns are right and the table is empty; only its definition is too long. The
    // 20000-byte literal inside the CHECK is kept in the schema text, which takes that entry past
    // 16384 bytes.
    MakeDatabase(longSchema, {"CREATE TABLE ScanData (HostIPAddress INTEGER, HostAddress TEXT, "
                              "HostName TEXT, MACAddress TEXT, Manufacturer TEXT, Workgroup "
                              "TEXT, Status TEXT, StatusLevel INTEGER CHECK (length('" +
                              std::string(20000, 'c') + "')))"});
    const std::string longList = WriteScan(folder, "long-list.db", {}, RangeReport());
    // One byte over the 2048 allowed for this column, in an otherwise valid scan. The list file
    // thus has a wider limit than the 1024 bytes given to the host columns.
    MakeDatabase(longList, {"UPDATE ScanReport SET IPListFile = printf('%.*c', 2049, 'l')"});
    // Makes a scan file in which the named column holds a value of the given size, and returns its
    // path so that it can be called inside the case table.
    const auto longValue = [&](const std::string& name, int rows, const std::string& column,
                               std::size_t bytes) {
        const std::string path = folder.File(name);
        test::WriteLongValueScan(path, rows, column, bytes);
        return path;
    };
    const std::string tooLong = "not a scan file: a value longer than a scan stores: ";
    // Two limits show in the expected causes. A value of 1048576 bytes is over the general limit
    // of 16384, and the message then names no column. Values of 1025, 2000 and 5000 bytes are
    // under that limit but over the column's 1024, so the message names the column.
    const struct {
        std::string path;
        std::string cause;
        const char* message;
    } cases[] = {
        {view, "not a scan file: ScanData is a view, not a table", "a view in the table's place"},
        {reportView, "not a scan file: ScanReport is a view, not a table",
         "a recursive view in the report's place"},
        {virtualTable, "not a scan file: ScanData is a virtual table, not a stored one",
         "a virtual table"},
        {longValue("megabyte.db", 3, "HostName", 1 << 20), tooLong + "more than 16384 bytes",
         "a host name of 1 MB"},
        {longValue("host-name.db", 3, "HostName", 1025),
         tooLong + "HostName of more than 1024 bytes", "a host name one byte too long"},
        {longValue("mac.db", 3, "MACAddress", 5000), tooLong + "MACAddress of more than 1024 bytes",
         "a MAC of 5000 bytes"},
        {longValue("vendor.db", 3, "Manufacturer", 2000),
         tooLong + "Manufacturer of more than 1024 bytes", "a maker's name of 2000 bytes"},
        {generated, tooLong + "HostName of more than 1024 bytes",
         "a host name computed by the table"},
        {longList, tooLong + "IPListFile of more than 2048 bytes", "a list file of 2049 bytes"},
        {longSchema,
         "not a scan file: a schema longer than a scan's: an entry of more than 16384 bytes",
         "a table written in 20,000 bytes"},
        {busy, "not a scan file: reading it takes far more work than a scan file of its rows",
         "a host name that takes thousands of steps a row"},
    };
    for (const auto& c : cases) {
        // Read before the reader touches the file, since the comparison below must show that
        // refusing it wrote nothing.
        const std::string bytes = ReadFile(c.path);
        StoredScanReader reader;
        EXPECT_FALSE(reader.Read(c.path)) << c.message;
        EXPECT_EQ(reader.Error().failure, StoredScanFailure::kNotScanFile) << c.message;
        EXPECT_EQ(reader.Error().Text(), c.path + ": " + c.cause) << c.message;
        EXPECT_TRUE(reader.Scan().hosts.empty()) << c.message;
        EXPECT_FALSE(reader.Scan().hasReport) << c.message;
        EXPECT_EQ(ReadFile(c.path), bytes) << c.message << ": never written";
    }
    // Reading only the report must apply the same checks as reading the whole file; otherwise the
    // endless view or the overlong list file would get through by this shorter way. One reader
    // serves all the remaining calls, so a refusal must not spoil the next read.
    StoredScanReader reader;
    EXPECT_FALSE(reader.ReadReport(reportView));
    EXPECT_EQ(reader.Error().Text(),
              reportView + ": not a scan file: ScanReport is a view, not a table");
    EXPECT_FALSE(reader.ReadReport(longList));
    EXPECT_EQ(reader.Error().failure, StoredScanFailure::kNotScanFile);

    // The longest values a scan could store are read.
    const std::string longest = longValue("longest.db", 3, "HostName", 1024);
    ASSERT_TRUE(reader.Read(longest)) << reader.Error().Text();
    ASSERT_EQ(reader.Scan().hosts.size(), 3U);
    EXPECT_EQ(reader.Scan().hosts[0].hostName, std::string(1024, 'x'));
}

// A writer killed inside a transaction leaves the file half changed with a hot journal beside
// it: the reader gives what was committed and leaves both files as they were.
TEST(StoredScanReader, AFileLeftWithAHotJournalIsReadAsCommittedAndNeverRolledBack) {
    TempFolder folder;
    // A second folder, used for nothing but temporary files, so that anything the reader leaves
    // behind can be told from the scan files themselves.
    TempFolder temporary;
    test::EnvironmentOverride tmpdir("TMPDIR");
    // Must be set before the first Read, because the reader's private copies are expected to go to
    // this folder.
    tmpdir.Set(temporary.Path().string());
    const std::string rows = folder.File("rows.db");
    ASSERT_TRUE(test::WriteScanWithHotJournal(rows, 3));
    const std::string created = folder.File("created.db");
    // With no rows committed, even the creation of the tables belongs to the unfinished
    // transaction. The committed state is an empty database, hence the expected refusal for a
    // missing ScanData table.
    ASSERT_TRUE(test::WriteScanWithHotJournal(created, 0));
    for (const std::string& path : {rows, created}) {
        const std::string bytes = ReadFile(path);
        const std::string journal = ReadFile(path + "-journal");
        StoredScanReader reader;
        // The second pass shows that the first had no lasting effect: had the reader rolled the
        // file back in place, the journal would be gone and the file's bytes would differ.
        for (int pass = 0; pass < 2; ++pass) {
            if (path == rows) {
                ASSERT_TRUE(reader.Read(path)) << reader.Error().Text();
                ASSERT_EQ(reader.Scan().hosts.size(), 3U) << "the committed rows";
                // The main file already lacks this row, and the journal beside it holds the page
                // as it was before. Ignoring the journal would therefore lose the host.
                EXPECT_EQ(reader.Scan().hosts[0].address, "10.0.0.1") << "its deletion undone";
                EXPECT_EQ(reader.Scan().hosts[2].hostName, "h3");
            } else {
                EXPECT_FALSE(reader.Read(path)) << "nothing was committed";
                EXPECT_EQ(reader.Error().Text(), path + ": not a scan file: no ScanData table");
            }
            // Neither file has a committed report row, so this is false for both, though only the
            // second file is refused.
            EXPECT_FALSE(reader.ReadReport(path));
            EXPECT_EQ(ReadFile(path), bytes) << path << ": never rolled back in place";
            EXPECT_EQ(ReadFile(path + "-journal"), journal) << path;
        }
    }
    // Each reader lived inside the loop and has been destroyed by now, so nothing may still be
    // holding a copy.
    EXPECT_TRUE(std::filesystem::is_empty(temporary.Path())) << "the private copies are gone";
}

TEST(StoredScanReader, AReportSourceWithItsOwnHostsIsReadFromThem) {
    ReportSource source;
    // A path that does not exist proves where the data comes from: any attempt to open it would
    // make the read fail.
    source.databasePath = "/nonexistent/never-read.db";
    source.currentReport = RangeReport();
    HostResult host = Host("10.0.0.7", "nas", "00:11:32:00:00:01", "Synology");
    host.status = "Online";
    // The source shares ownership of a constant list, so the hosts cannot be changed through it
    // while a report is being made.
    source.hosts = std::make_shared<const std::vector<HostResult>>(std::vector<HostResult>{host});

    StoredScanReader reader;
    ASSERT_TRUE(reader.Read(source)) << reader.Error().Text();
    ASSERT_EQ(reader.Scan().hosts.size(), 1U);
    EXPECT_EQ(reader.Scan().hosts[0].address, "10.0.0.7");
    EXPECT_EQ(reader.Scan().hosts[0].manufacturer, "Synology");
    EXPECT_EQ(reader.Scan().hosts[0].status, "Online");
    EXPECT_EQ(reader.Scan().report.scanDate, "05 Mar 2025 14:03");

    // The null pointer sends the reader to the database path, and the missing file now surfaces as
    // an error. It also replaces the successful result the same reader held before.
    source.hosts = nullptr;
    EXPECT_FALSE(reader.Read(source)) << "without hosts the file is read";
    EXPECT_EQ(reader.Error().failure, StoredScanFailure::kNoSuchFile);
}

}  // namespace
}  // namespace ordalis
