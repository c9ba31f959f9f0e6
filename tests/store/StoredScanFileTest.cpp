/*
 * Exercises the row-by-row reader of stored scans against database files built with plain SQLite
 * calls in a temporary folder. A file is opened first, then its hosts are pulled with repeated
 * NextHost calls until one returns false, and the report row is read separately. Failed opens must
 * say whether the file could not be opened or could not be queried. The last test checks the text
 * cutting on its own, without a database.
 */
#include "store/StoredScanFile.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "store/ScanStore.h"
#include "tests/support/TempFolder.h"

namespace ordalis {
namespace {

using test::TempFolder;

// Runs the statements on a new database file at path.
void MakeDatabase(const std::string& path, const std::vector<std::string>& statements) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &raw), SQLITE_OK);
    for (const std::string& sql : statements) {
        char* error = nullptr;
        // EXPECT rather than ASSERT lets the loop go on, so the error text is still freed and the
        // connection still closed after a failing statement.
        EXPECT_EQ(sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, &error), SQLITE_OK)
            << (error != nullptr ? error : "");
        sqlite3_free(error);
    }
    sqlite3_close(raw);
}

TEST(StoredScanFile, AMissingFileCannotBeOpenedAndIsNotCreated) {
    TempFolder folder;
    const std::string path = folder.File("missing.db");
    StoredScanFile file;
    EXPECT_EQ(file.Open(path), StoredScanOpen::kCannotOpen);
    EXPECT_FALSE(std::filesystem::exists(path));
    // Reading after a failed open must be harmless: no host comes and the report keeps its zero
    // scan type.
    StoredHostRow row;
    EXPECT_FALSE(file.NextHost(row));
    EXPECT_EQ(file.ReadScanReport().scanType, 0);
}

TEST(StoredScanFile, ATextFileOrADatabaseWithoutScanDataCannotBeQueried) {
    TempFolder folder;
    StoredScanFile file;
    // SQLite reads a file's header only when a statement needs it, so a text file passes the open
    // and fails at the first query.
    EXPECT_EQ(file.Open(folder.Write("notes.db", "not a database, only some text\n")),
              StoredScanOpen::kCannotQuery);
    const std::string other = folder.File("other.db");
    MakeDatabase(other, {"create table Other (x integer)"});
    EXPECT_EQ(file.Open(other), StoredScanOpen::kCannotQuery);
}

TEST(StoredScanFile, HostsComeInAddressOrderAndTheReportIsCutToItsLimits) {
    TempFolder folder;
    const std::string path = folder.File("scan.db");
    const std::string longHost(250, 'h');
    MakeDatabase(path,
                 {kCreateScanReportTable, kCreateScanDataTable,
                  "insert into ScanData values (167772170, '10.0.0.10', 'laptop', "
                  "'3C:A9:F4:10:20:30', 'Intel Corporate', '', 'Alive', 0, 0, '')",
                  "insert into ScanData values (167772162, '10.0.0.2', 'workstation', "
                  "'08:00:27:AB:CD:EF', 'PCS', '', 'Alive', 0, 0, '')",
                  "insert into ScanReport values ('2026-12-16 08:00:00', '10.0.0.1', '" + longHost +
                      "', 'Linux', 1, '10.0.0.1', '10.0.0.254', 254, 2, '', 0, '')"});
    StoredScanFile file;
    ASSERT_EQ(file.Open(path), StoredScanOpen::kOpened);
    StoredHostRow row;
    ASSERT_TRUE(file.NextHost(row));
    EXPECT_EQ(row.address, "10.0.0.2");
    EXPECT_EQ(row.hostName, "workstation");
    EXPECT_EQ(row.macAddress, "08:00:27:AB:CD:EF");
    EXPECT_EQ(row.manufacturer, "PCS");
    EXPECT_EQ(row.status, "Alive");
    ASSERT_TRUE(file.NextHost(row));
    EXPECT_EQ(row.address, "10.0.0.10");
    EXPECT_FALSE(file.NextHost(row));

    const ScanReportRow report = file.ReadScanReport();
    EXPECT_EQ(report.scanDate, "2026-12-16 08:00:00");
    // The stored name has 250 bytes and comes back as its first 199.
    EXPECT_EQ(report.localHostName, std::string(199, 'h'));
    EXPECT_EQ(report.scanType, 1);
    EXPECT_EQ(report.endAddress, "10.0.0.254");
    EXPECT_EQ(report.totalScannedHosts, 254U);
    EXPECT_EQ(report.totalFoundHosts, 2);
    file.Close();
}

TEST(CutStoredText, ACutNeverSplitsAUtf8Character) {
    EXPECT_EQ(CutStoredText("short", 10), "short");
    EXPECT_EQ(CutStoredText("abcdef", 3), "abc");
    // "a" then the three bytes of U+20AC: a cut inside the euro sign drops all of it.
    const std::string euro = "a\xE2\x82\xAC";
    EXPECT_EQ(CutStoredText(euro, 2), "a");
    EXPECT_EQ(CutStoredText(euro, 3), "a");
    EXPECT_EQ(CutStoredText(euro, 4), euro);
}

}  // namespace
}  // namespace ordalis
