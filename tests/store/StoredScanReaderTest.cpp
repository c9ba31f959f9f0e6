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
#include "tests/support/TempFolder.h"

namespace ordalis {
namespace {

using test::ReadFile;
using test::TempFolder;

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
    SqliteConnection db = OpenDatabase(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    ASSERT_TRUE(db);
    for (const std::string& sql : statements) {
        ASSERT_EQ(sqlite3_exec(db.get(), sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql;
    }
}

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
    EXPECT_TRUE(test::OverwriteLastPage(path, 16)) << path;
    return path;
}

TEST(StoredScanReader, AScanIsReadWholeInAddressOrderWithItsReportAndLeftUnchanged) {
    TempFolder folder;
    HostResult conflict = Host("10.0.0.9", "printer", "aa:bb:cc:dd:ee:ff", "Maker B");
    conflict.workgroup = "OFFICE";
    conflict.status = "Address conflict";
    conflict.statusLevel = 2;
    const std::string path =
        WriteScan(folder, "scan.db",
                  {Host("10.0.0.10", "laptop", "3C:A9:F4:10:20:30", "Intel Corporate"), conflict,
                   Host("10.0.0.2", "", "08:00:27:AB:CD:EF", "")},
                  RangeReport());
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
    store.InitScanStore(1, folder.File("interrupted") + "/");
    ASSERT_EQ(store.CreateScanDatabase(), 1);
    HostResult host = Host("10.0.0.1", "router", "00:11:22:33:44:55", "Maker");
    ASSERT_EQ(store.InsertScanData(host), 1);
    store.CloseScanDatabase();
    const std::string interrupted = store.CurrentScanDatabasePath();
    ASSERT_TRUE(reader.Read(interrupted)) << reader.Error().Text();
    EXPECT_EQ(reader.Scan().hosts.size(), 1U);
    EXPECT_FALSE(reader.Scan().hasReport);
    EXPECT_FALSE(reader.ReadReport(interrupted));
    EXPECT_EQ(reader.Error().failure, StoredScanFailure::kNone) << "no row is no failure";
}

TEST(StoredScanReader, AFileThatCannotBeReadWholeIsRefusedWholeWithItsCause) {
    TempFolder folder;
    std::filesystem::create_directory(folder.Path() / "folder.db");
    const std::string settings = folder.File("settings-like.db");
    MakeDatabase(settings, {kCreateScanReportTable});
    const std::string narrow = folder.File("narrow.db");
    MakeDatabase(narrow, {"CREATE TABLE ScanData (HostIPAddress INTEGER, HostAddress TEXT)",
                          "INSERT INTO ScanData VALUES (1, '0.0.0.1')"});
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
    for (const auto& c : cases) {
        StoredScanReader reader;
        EXPECT_FALSE(reader.Read(c.path)) << c.message;
        EXPECT_EQ(reader.Error().failure, c.failure) << c.message;
        EXPECT_EQ(reader.Error().path, c.path) << c.message;
        EXPECT_EQ(reader.Error().Text(), c.path + ": " + c.cause) << c.message;
        EXPECT_TRUE(reader.Scan().hosts.empty()) << c.message << ": no part of a refused file";
        EXPECT_FALSE(reader.Scan().hasReport) << c.message;
    }
    EXPECT_FALSE(std::filesystem::exists(folder.File("missing.db"))) << "never created";
}

TEST(StoredScanReader, AReportSourceWithItsOwnHostsIsReadFromThem) {
    ReportSource source;
    source.databasePath = "/nonexistent/never-read.db";
    source.currentReport = RangeReport();
    HostResult host = Host("10.0.0.7", "nas", "00:11:32:00:00:01", "Synology");
    host.status = "Online";
    source.hosts = std::make_shared<const std::vector<HostResult>>(std::vector<HostResult>{host});

    StoredScanReader reader;
    ASSERT_TRUE(reader.Read(source)) << reader.Error().Text();
    ASSERT_EQ(reader.Scan().hosts.size(), 1U);
    EXPECT_EQ(reader.Scan().hosts[0].address, "10.0.0.7");
    EXPECT_EQ(reader.Scan().hosts[0].manufacturer, "Synology");
    EXPECT_EQ(reader.Scan().hosts[0].status, "Online");
    EXPECT_EQ(reader.Scan().report.scanDate, "05 Mar 2025 14:03");

    source.hosts = nullptr;
    EXPECT_FALSE(reader.Read(source)) << "without hosts the file is read";
    EXPECT_EQ(reader.Error().failure, StoredScanFailure::kNoSuchFile);
}

}  // namespace
}  // namespace ordalis
