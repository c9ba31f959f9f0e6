/*
 * Builds real scan databases in a temporary folder, writes reports from them in five formats, and
 * compares the results with golden files, with dumps of the database or with what independent
 * parsers read back. The fixture's CreateScan fills a database through the store and returns a
 * ReportSource, which the tests pass either to WriteReport with a path or to a single-format
 * writer with an open stream. The failure tests check three things together: the return value 0,
 * the ReportFailure reason, and that files already in place keep their content with no temporary
 * files beside them.
 */
#include "store/ReportWriters.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "BuildConfig.h"
#include "net/Address.h"
#include "store/ScanStore.h"
#include "store/SqliteHandles.h"
#include "tests/support/HostileScanFiles.h"
#include "tests/support/ReportParser.h"
#include "tests/support/TempFolder.h"

namespace ordalis {
namespace {

using test::ParsedReport;
using test::ParseReportWithPython;
using test::ReadFile;
using test::TempFolder;

// These numbers go straight into WriteReport, so they pin the numeric value of each format;
// renumbering the formats would make the tests below fail.
constexpr std::int32_t kHtml = 1;
constexpr std::int32_t kCsv = 2;
constexpr std::int32_t kXml = 3;
constexpr std::int32_t kJson = 4;
constexpr std::int32_t kSqlite = 5;

// ORDALIS_SOURCE_DIR has to be a string literal, because it is joined to the folder name at
// compile time. The golden files are read from the source tree, not from the build folder.
const std::string kGoldenFolder = ORDALIS_SOURCE_DIR "/tests/store/golden/";

// A golden file with the configured product page in place of its placeholder.
std::string ReadGolden(const std::string& name) {
    std::string text = ReadFile(kGoldenFolder + name);
    const std::string placeholder = "@ORDALIS_PRODUCT_URL@";
    // The search starts from the beginning after each replacement, so the loop ends only if the
    // product URL does not itself contain the placeholder.
    for (auto at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder)) {
        text.replace(at, placeholder.size(), build::kProductUrl);
    }
    return text;
}

std::tm ScanStartTime() {
    // std::tm counts years from 1900 and months from 0, so 125 and 2 mean March 2025. This is the
    // same moment as the scanDate text in GoldenReport, which is a separate value and has to be
    // changed along with it.
    std::tm time{};
    time.tm_year = 2025 - 1900;
    time.tm_mon = 2;
    time.tm_mday = 5;
    time.tm_hour = 14;
    time.tm_min = 3;
    time.tm_sec = 9;
    return time;
}

HostResult Host(std::string address, std::string name, std::string mac, std::string manufacturer) {
    // addressNumber stays unset here; CreateScan derives it from addressText just before the row
    // is inserted.
    HostResult host;
    host.addressText = std::move(address);
    host.hostName = std::move(name);
    host.macAddress = std::move(mac);
    host.manufacturer = std::move(manufacturer);
    return host;
}

// The hosts of the golden files, in the order a scan found them (neither the address order
// nor the text order: 10.0.0.2 must come before 10.0.0.10 and 10.0.0.9 before 10.0.0.100).
std::vector<HostResult> GoldenHosts() {
    return {
        Host("10.0.0.9", "router", "00:11:22:33:44:55", "Joe's \"Best\" NICs"),
        Host("192.168.0.7", "printer01", "00:1B:A9:12:34:56", "Brother Industries, LTD."),
        Host("10.0.0.100", "", "AA:BB:CC:DD:EE:FF", ""),
        Host("10.0.0.10", "laptop", "3C:A9:F4:10:20:30", "Intel Corporate"),
        Host("10.0.0.20", "Unknown", "00:11:32:01:02:03", "Synology Incorporated"),
        Host("10.0.0.2", "workstation", "08:00:27:AB:CD:EF", "PCS Systemtechnik GmbH"),
    };
}

ScanReportRow GoldenReport() {
    // The report row is independent of the host rows: CreateScan stores it unchanged, even beside
    // an empty host list. Its found total of 6 matches GoldenHosts, so adding a golden host means
    // changing this number and the golden files too.
    ScanReportRow report;
    report.scanDate = "05 Mar 2025 14:03";
    report.localHostAddress = "10.0.0.2";
    report.localHostName = "workstation";
    report.osVersion = "Debian GNU/Linux 12 (bookworm)";
    report.scanType = 2;
    report.startAddress = "10.0.0.1";
    report.endAddress = "192.168.0.254";
    report.totalScannedHosts = 5000000000u;  // beyond 32 bits
    report.totalFoundHosts = 6;
    return report;
}

// A stream that keeps what reaches it and counts how often it is closed.
class RecordingStream {
  public:
    // The stream carries a pointer to this object, so the object must outlive the stream and must
    // not move while it is open. Only write and close are supplied; the stream is write-only.
    // fopencookie is a GNU extension of the C library.
    std::FILE* Open() {
        cookie_io_functions_t functions{};
        functions.write = &RecordingStream::Write;
        functions.close = &RecordingStream::Close;
        return fopencookie(this, "w", functions);
    }
    // stdio buffers what is written, so this text is complete only after the stream has been
    // flushed or closed.
    const std::string& Written() const { return written_; }
    int CloseCount() const { return closeCount_; }

  private:
    static ssize_t Write(void* cookie, const char* data, size_t size) {
        static_cast<RecordingStream*>(cookie)->written_.append(data, size);
        // Reporting the full size tells stdio that the bytes were taken; a smaller number would
        // count as a write error.
        return static_cast<ssize_t>(size);
    }
    static int Close(void* cookie) {
        // Runs when fclose is called on the stream, which is how a test can tell whether a writer
        // closed it.
        ++static_cast<RecordingStream*>(cookie)->closeCount_;
        return 0;
    }

    std::string written_;
    int closeCount_ = 0;
};

// Writes a report through WriteReport; the mode tells whether it appends ("a+") or not.
int WriteReportFile(const std::string& path, const char* mode, std::int32_t format,
                    std::int32_t append, const ReportSource& source) {
    // The mode is not passed on; it only has to agree with the append flag, so that each call site
    // reads like the stream mode it stands for.
    EXPECT_EQ(append, std::string(mode) == "a+" ? 1 : 0) << path;
    return WriteReport(path, format, append, source);
}

// Everything a SQLite file holds, table by table and row by row, as text: two files with the
// same dump hold the same scan (a copy made through SQLite's backup differs from its source
// only in the header's change counters).
std::string DatabaseDump(const std::string& path) {
    // Opening read-only keeps the dump from creating a missing file or changing the one it looks
    // at.
    SqliteConnection connection = OpenDatabase(path, SQLITE_OPEN_READONLY);
    if (!connection) {
        return "<cannot open " + path + ">";
    }
    std::string dump;
    // Sorting by table name makes the dump independent of the order in which the tables were
    // created. The CREATE statement goes into the text as well, so two files with equal rows but
    // different columns do not compare equal.
    SqliteStatement tables = Prepare(
        connection.get(), "SELECT name, sql FROM sqlite_schema WHERE type='table' ORDER BY name");
    while (tables && sqlite3_step(tables.get()) == SQLITE_ROW) {
        const std::string name = ColumnText(tables.get(), 0);
        dump += ColumnText(tables.get(), 1) + "\n";
        SqliteStatement rows = Prepare(connection.get(), ("SELECT * FROM " + name).c_str());
        // If the SELECT cannot be prepared, the loop does not run and result keeps this value; the
        // separate test of rows below catches that case.
        int result = SQLITE_DONE;
        while (rows && (result = sqlite3_step(rows.get())) == SQLITE_ROW) {
            for (int i = 0; i < sqlite3_column_count(rows.get()); ++i) {
                dump += "|" + ColumnText(rows.get(), i);
            }
            dump += "\n";
        }
        // A table that stops part way leaves a mark in the text, so a shortened dump cannot pass
        // for a complete one.
        if (!rows || result != SQLITE_DONE) {
            dump += "<read error>\n";
        }
    }
    return dump;
}

// The names in a folder that are not in the expected set: leftovers of a report.
std::vector<std::string> OtherFiles(const std::filesystem::path& folder,
                                    const std::vector<std::string>& expected) {
    // Only the folder's own entries are looked at, not those of its subfolders. An expected name
    // that is absent is not reported, so tests that need a file to exist check for it separately.
    std::vector<std::string> others;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (std::find(expected.begin(), expected.end(), name) == expected.end()) {
            others.push_back(name);
        }
    }
    return others;
}

// googletest builds a new fixture for each test, so each one starts with an empty folder and a
// store that has no database yet.
class ReportWritersTest : public ::testing::Test {
  protected:
    // A scan database made the way a scan makes it. The store keeps its read-write connection
    // open, as it does while a scan runs, so the writers read beside it.
    ReportSource CreateScan(std::vector<HostResult> hosts,
                            const ScanReportRow& report = GoldenReport()) {
        // The order matters: the store needs its folder before it can create a database there, and
        // the database must exist before rows go in. The hosts are taken by value because their
        // address numbers are filled in here.
        store_.InitScanStore(1, (folder_.Path() / "scans").string());
        EXPECT_EQ(store_.CreateScanDatabase(ScanStartTime()), 1);
        for (HostResult& host : hosts) {
            host.addressNumber = AddressToNumber(host.addressText);
            EXPECT_EQ(store_.InsertScanData(host), 1) << host.addressText;
        }
        EXPECT_EQ(store_.InsertScanReport(report), 1);
        // The report travels in the source as well as in the database. A test may alter the copy
        // in the source without touching the stored row, as the scan type test does.
        return {store_.CurrentScanDatabasePath(), report};
    }

    // A ScanData row as a file from elsewhere may hold it, without the store's quote stripping.
    void InsertRawRow(const ReportSource& source, const std::vector<std::string>& values) {
        // This is a second connection, opened beside the one the store still holds. It closes when
        // the helper returns, before a report is written from the file.
        SqliteConnection connection = OpenDatabase(source.databasePath, SQLITE_OPEN_READWRITE);
        // A failing ASSERT leaves only this helper, not the test that called it; the test then
        // goes on without the row.
        ASSERT_TRUE(connection);
        SqliteStatement statement =
            Prepare(connection.get(), "INSERT INTO ScanData VALUES (?,?,?,?,?,'','',0,0,'')");
        ASSERT_TRUE(statement);
        // The first parameter is the address as a number, and the four texts follow from parameter
        // 2: address, host name, MAC address and manufacturer. With fewer than four values the
        // remaining parameters would be stored as NULL.
        sqlite3_bind_int64(statement.get(), 1, AddressToNumber(values.at(0)));
        for (std::size_t i = 0; i < values.size(); ++i) {
            BindText(statement.get(), static_cast<int>(i) + 2, values[i]);
        }
        ASSERT_EQ(sqlite3_step(statement.get()), SQLITE_DONE);
    }

    // Members are destroyed in reverse order, so the store goes first, while the folder that holds
    // its database still exists.
    TempFolder folder_;
    ScanStore store_;
};

struct FormatCase {
    std::int32_t format;
    const char* golden;
    const char* message;
};

TEST_F(ReportWritersTest, EachTextFormatIsItsTemplateByteForByte) {
    const ReportSource source = CreateScan(GoldenHosts());
    // The last four rows are numbers outside 1 to 5. They must give exactly the HTML document, not
    // a failure, so a caller with an unknown format still gets a report.
    const FormatCase cases[] = {
        {kHtml, "scan.html", "format 1 is HTML"},
        {kCsv, "scan.csv", "format 2 is CSV"},
        {kXml, "scan.xml", "format 3 is XML"},
        {kJson, "scan.json", "format 4 is JSON"},
        {0, "scan.html", "format 0 falls back to HTML"},
        {6, "scan.html", "format 6 falls back to HTML"},
        {-1, "scan.html", "a negative format falls back to HTML"},
        {std::numeric_limits<std::int32_t>::max(), "scan.html", "a huge format falls back to HTML"},
    };
    for (const FormatCase& c : cases) {
        // The path is the same for each case, so from the second case on the writer also has to
        // replace an existing report completely; any remainder of a longer one would break the
        // comparison.
        const std::string path = folder_.File("report.out");
        EXPECT_EQ(WriteReportFile(path, "w", c.format, 0, source), 1) << c.message;
        EXPECT_EQ(ReadFile(path), ReadGolden(c.golden)) << c.message;
    }
}

TEST_F(ReportWritersTest, AScanWithoutHostsGivesEmptyDocuments) {
    // The hosts are empty but the report row is still GoldenReport, so the statistics in the HTML
    // document are filled in although the table has no rows.
    const ReportSource source = CreateScan({});
    const FormatCase cases[] = {
        {kHtml, "empty.html", "HTML: a table with only its header row"},
        {kCsv, "empty.csv", "CSV: only the header line"},
        {kXml, "empty.xml", "XML: an empty host list"},
        {kJson, "empty.json", "JSON: an empty array"},
    };
    for (const FormatCase& c : cases) {
        const std::string path = folder_.File("empty.out");
        EXPECT_EQ(WriteReportFile(path, "w", c.format, 0, source), 1) << c.message;
        EXPECT_EQ(ReadFile(path), ReadGolden(c.golden)) << c.message;
    }

    // With no hosts and no header there is nothing to add, so the file must keep exactly its old
    // four bytes.
    const std::string csvPath = folder_.Write("appended.csv", "a,b\n");
    EXPECT_EQ(WriteReportFile(csvPath, "a+", kCsv, 1, source), 1);
    EXPECT_EQ(ReadFile(csvPath), "a,b\n") << "CSV in append mode writes no header";
    // The header depends on what the file already holds, not on the append flag alone: here the
    // flag is also 1, but there is no file yet.
    const std::string newCsvPath = folder_.File("new.csv");
    EXPECT_EQ(WriteReportFile(newCsvPath, "a+", kCsv, 1, source), 1);
    EXPECT_EQ(ReadFile(newCsvPath), ReadGolden("empty.csv"))
        << "appending onto nothing starts a new table with its header";

    const std::string sqlitePath = folder_.File("empty.db");
    EXPECT_EQ(WriteReportFile(sqlitePath, "w", kSqlite, 0, source), 1);
    EXPECT_EQ(DatabaseDump(sqlitePath), DatabaseDump(source.databasePath)) << "SQLite: a copy";
}

TEST_F(ReportWritersTest, HtmlRowsAlternateClassesInAddressOrder) {
    const ReportSource source = CreateScan(GoldenHosts());
    RecordingStream recording;
    std::FILE* stream = recording.Open();
    ASSERT_EQ(WriteHtmlReport(stream, source), 1);
    // The writer leaves the stream open, and closing it pushes the buffered rest into the
    // recording before the text is examined.
    std::fclose(stream);
    const std::string& html = recording.Written();

    const char* expectedRows[] = {
        "<tr class=\"firstrow\"><td>10.0.0.2</td>",
        "<tr class=\"secondrow\"><td>10.0.0.9</td>",
        "<tr class=\"firstrow\"><td>10.0.0.10</td>",
        "<tr class=\"secondrow\"><td>10.0.0.20</td>",
        "<tr class=\"firstrow\"><td>10.0.0.100</td>",
        "<tr class=\"secondrow\"><td>192.168.0.7</td>",
    };
    // Starting at 0 works for the first row too, because the document has its head and statistics
    // before the table.
    std::size_t previous = 0;
    for (const char* row : expectedRows) {
        const std::size_t at = html.find(row);
        ASSERT_NE(at, std::string::npos) << row;
        EXPECT_GT(at, previous) << row << " comes after the row before it";
        previous = at;
    }
}

TEST_F(ReportWritersTest, HtmlStatisticsFollowTheScanType) {
    struct StatisticsCase {
        std::int32_t scanType;
        const char* expectedTypeItems;
        const char* message;
    };
    const StatisticsCase cases[] = {
        {1, "<li>Scan Type: Single Host </li><li>Host Name/IP Address: nas.local </li>",
         "type 1 names the single host"},
        {2,
         "<li>Scan Type: Network Scan </li><li>Start Host Address: nas.local </li>"
         "<li>End Host Address: 10.0.0.254 </li>",
         "type 2 gives the range"},
        {3,
         "<li>Scan Type: IP List File </li><li>Domain/IP List File Path: /srv/lists/office.txt "
         "</li>",
         "type 3 gives the list file"},
        {0,
         "<li>Scan Type: IP List File </li><li>Domain/IP List File Path: /srv/lists/office.txt "
         "</li>",
         "type 0 is shown as a list scan"},
        {7,
         "<li>Scan Type: IP List File </li><li>Domain/IP List File Path: /srv/lists/office.txt "
         "</li>",
         "type 7 is shown as a list scan"},
    };
    ScanReportRow report = GoldenReport();
    report.startAddress = "nas.local";
    report.endAddress = "10.0.0.254";
    report.ipListFile = "/srv/lists/office.txt";
    // The largest 64-bit value must print with all its 20 digits; a signed conversion on the way
    // would turn it into -1.
    report.totalScannedHosts = std::numeric_limits<std::uint64_t>::max();
    report.totalFoundHosts = 0;
    // One database serves all cases. Its stored row keeps scan type 2 from GoldenReport, while
    // each case changes only its own copy of the source. The writer therefore passes only if it
    // takes the statistics from currentReport and not from the database.
    const ReportSource stored = CreateScan({}, report);
    for (const StatisticsCase& c : cases) {
        ReportSource source = stored;
        source.currentReport.scanType = c.scanType;
        RecordingStream recording;
        std::FILE* stream = recording.Open();
        ASSERT_EQ(WriteHtmlReport(stream, source), 1) << c.message;
        std::fclose(stream);
        const std::string& html = recording.Written();
        // The list's opening tag is matched in full, so a change to its style, even to a space in
        // it, makes this test fail at the search and not in the comparison.
        const std::string listStart =
            "<ul style='padding-left:30px; font-size:12px; font-family:Verdana; line-height:180% "
            ";'>";
        const std::size_t begin = html.find(listStart);
        const std::size_t end = html.find("</ul>");
        // Both positions must be valid before they are used as offsets below; with npos the
        // substring would have no meaningful start or length.
        ASSERT_NE(begin, std::string::npos) << c.message;
        ASSERT_NE(end, std::string::npos) << c.message;
        // The four items common to all scan types come first, then those of the type, then the two
        // totals. The runs of spaces before the totals are part of the expected output.
        const std::string expected =
            std::string(
                "<li>Scan Date: 05 Mar 2025 14:03 </li><li>Local Host Name: workstation "
                "</li><li>Local Host IP Address: 10.0.0.2 </li><li>Operating System: "
                "Debian GNU/Linux 12 (bookworm) </li>") +
            c.expectedTypeItems +
            "<li>Total Hosts Scanned:          18446744073709551615</li>"
            "<li>Total Hosts Found:       0</li>";
        // The text between the tags begins after the whole opening tag, so its length is
        // subtracted from the distance as well.
        EXPECT_EQ(html.substr(begin + listStart.size(), end - begin - listStart.size()), expected)
            << c.message;
    }
}

TEST_F(ReportWritersTest, AppendModeExtendsCsvAndAddsWholeDocumentsOtherwise) {
    const ReportSource source = CreateScan(GoldenHosts());
    const std::string csv = ReadGolden("scan.csv");
    const std::string header = "IP Address,Host Name,MAC Address,Manufacturer\n";
    // The rows of the golden file without its header line are what a second report adds to the
    // first. This relies on the golden file starting with exactly the header text above.
    const std::string csvRows = csv.substr(header.size());
    const struct {
        std::int32_t format;
        std::string expected;
        const char* message;
    } cases[] = {
        {kCsv, csv + csvRows, "CSV: the second report adds rows without a second header"},
        {kHtml, ReadGolden("scan.html") + ReadGolden("scan.html"), "HTML: a second document"},
        {kXml, ReadGolden("scan.xml") + ReadGolden("scan.xml"), "XML: a second document"},
        {kJson, ReadGolden("scan.json") + ReadGolden("scan.json"), "JSON: a second document"},
    };
    for (const auto& c : cases) {
        const std::string path = folder_.File("appended.out");
        // The first write does not append, which clears what the case before it left under the
        // same path.
        EXPECT_EQ(WriteReportFile(path, "w", c.format, 0, source), 1) << c.message;
        EXPECT_EQ(WriteReportFile(path, "a+", c.format, 1, source), 1) << c.message;
        EXPECT_EQ(ReadFile(path), c.expected) << c.message;
    }
}

TEST_F(ReportWritersTest, SqliteReportReplacesTheOutputFileWithACopy) {
    const ReportSource source = CreateScan(GoldenHosts());
    const std::string database = DatabaseDump(source.databasePath);
    // Two files that both fail to open or to read could give similar dumps. Finding a known host
    // first shows that the dump holds real rows and makes the comparisons below meaningful.
    ASSERT_NE(database.find("|10.0.0.100|"), std::string::npos) << database;
    const struct {
        const char* mode;
        std::int32_t append;
        const char* message;
    } cases[] = {
        {"w", 0, "a fresh stream"},
        {"a+", 1, "append mode still replaces the whole file"},
    };
    for (const auto& c : cases) {
        // The file is filled again with plain text for each case. In append mode, adding a
        // database after that text would not give a file SQLite can open.
        const std::string path = folder_.Write("report.db", "an older report, longer than nothing");
        EXPECT_EQ(WriteReportFile(path, c.mode, kSqlite, c.append, source), 1) << c.message;
        EXPECT_EQ(DatabaseDump(path), database) << c.message;
        // Equal dumps would not reveal unused pages or trailing bytes, so the sizes are compared
        // too.
        EXPECT_EQ(std::filesystem::file_size(path), std::filesystem::file_size(source.databasePath))
            << c.message << ": page for page, nothing of the older file left";
    }
    // Only the scan folder and the report may be there; a temporary copy or a journal beside the
    // report would be listed by its name.
    EXPECT_EQ(OtherFiles(folder_.Path(), {"scans", "report.db"}), std::vector<std::string>{})
        << "no temporary file or journal is left";
}

// The SQLite copy of a file that a killed writer left with a hot journal is the committed
// scan; the file and its journal stay as they were.
TEST_F(ReportWritersTest, ASqliteCopyOfAFileWithAHotJournalIsTheCommittedScan) {
    const std::string scan = folder_.File("killed.db");
    // The second argument is the number of committed hosts, which the reader must find again in
    // the copy below.
    ASSERT_TRUE(test::WriteScanWithHotJournal(scan, 3));
    // Both files are captured before the copy is made. Opening the scan for writing would make
    // SQLite play back the journal, which changes the database and removes the journal, and the
    // later comparisons would show it.
    const std::string bytes = ReadFile(scan);
    const std::string journal = ReadFile(scan + "-journal");
    // Only the path is set. The SQLite report copies the database, so the current report can stay
    // at its defaults.
    ReportSource source;
    source.databasePath = scan;
    const std::string copy = folder_.File("copy.db");
    ASSERT_EQ(WriteReport(copy, kReportSqlite, 0, source), 1);
    EXPECT_EQ(ReadFile(scan), bytes) << "never rolled back in place";
    EXPECT_EQ(ReadFile(scan + "-journal"), journal);
    EXPECT_FALSE(std::filesystem::exists(copy + "-journal"));
    // Reading the copy as a stored scan shows more than that it exists: it must be complete
    // without any journal beside it.
    StoredScanReader reader;
    ASSERT_TRUE(reader.Read(copy)) << reader.Error().Text();
    ASSERT_EQ(reader.Scan().hosts.size(), 3U);
    EXPECT_EQ(reader.Scan().hosts[0].address, "10.0.0.1");
}

TEST_F(ReportWritersTest, SingleWritersLeaveTheStreamOpen) {
    const ReportSource good = CreateScan(GoldenHosts());
    using SingleWriter = int (*)(std::FILE*, const ReportSource&);
    // WriteCsvReport takes an append flag as its third argument, so a lambda without captures
    // wraps it to fit the common pointer type.
    const SingleWriter writers[] = {
        &WriteHtmlReport,
        [](std::FILE* s, const ReportSource& r) { return WriteCsvReport(s, r, 0); },
        &WriteXmlReport,
        &WriteJsonReport,
    };
    for (const SingleWriter writer : writers) {
        RecordingStream recording;
        std::FILE* stream = recording.Open();
        EXPECT_EQ(writer(stream, good), 1);
        // The count must still be 0 after the writer returns and become 1 only through the fclose
        // below. Ownership of the stream stays with the caller.
        EXPECT_EQ(recording.CloseCount(), 0);
        EXPECT_GE(std::fputs("after", stream), 0) << "the stream still takes writes";
        std::fclose(stream);
        EXPECT_EQ(recording.CloseCount(), 1);
        EXPECT_TRUE(recording.Written().ends_with("after"));
    }
}

TEST_F(ReportWritersTest, AnUnreadableDatabaseGivesZeroAndLeavesTheOutputAlone) {
    const std::string missing = folder_.File("missing.db");
    const std::string withoutScanData = folder_.File("settings-like.db");
    const std::string narrowScanData = folder_.File("narrow.db");
    {
        // Both connections close at the end of this block, so the files are complete and unlocked
        // before a writer opens them.
        SqliteConnection connection =
            OpenDatabase(withoutScanData, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        ASSERT_TRUE(connection);
        // This database is valid and has a report table, so opening it succeeds and only the query
        // for the hosts can fail.
        ASSERT_EQ(sqlite3_exec(connection.get(), kCreateScanReportTable, nullptr, nullptr, nullptr),
                  SQLITE_OK);
        SqliteConnection narrow =
            OpenDatabase(narrowScanData, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        ASSERT_TRUE(narrow);
        // The table exists and even has a row, but the query names columns it does not have, so it
        // fails when it is prepared and not while rows are read.
        ASSERT_EQ(sqlite3_exec(narrow.get(),
                               "CREATE TABLE ScanData (HostIPAddress INTEGER, HostAddress TEXT);"
                               "INSERT INTO ScanData VALUES (1, '0.0.0.1')",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }
    // The content is longer than a usual page of 4096 bytes and does not begin with SQLite's
    // header text, so SQLite rejects it for what it holds and not for being too short.
    const std::string notADatabase =
        folder_.Write("notes.db", std::string(4096, 'x') + "not a database at all");
    const struct {
        std::string path;
        const char* message;
    } databases[] = {
        {missing, "a missing file"},
        {withoutScanData, "a database without the ScanData table"},
        {narrowScanData, "a ScanData table without the report's columns"},
        {notADatabase, "a file that is not a database"},
    };
    const std::string previous = folder_.Write("previous.out", "the previous report");
    for (const auto& database : databases) {
        const ReportSource source{database.path, GoldenReport()};
        for (const std::int32_t format : {kHtml, kCsv, kXml, kJson, kSqlite}) {
            for (const std::int32_t append : {0, 1}) {
                // The reason is reset for each call, so a value left by the call before cannot
                // satisfy the check.
                ReportFailure failure = ReportFailure::kNone;
                EXPECT_EQ(WriteReport(previous, format, append, source, &failure), 0)
                    << database.message << ", format " << format;
                EXPECT_EQ(failure, ReportFailure::kCannotRead)
                    << database.message << ", format " << format;
                // The file has to survive in both modes, which also rules out an append that
                // writes the start of a document before it notices that the database cannot be
                // read.
                EXPECT_EQ(ReadFile(previous), "the previous report")
                    << database.message << ", format " << format;
            }
        }
        // The SQLite format is left out, as this test has no stream writer to call for it.
        for (const std::int32_t format : {kHtml, kCsv, kXml, kJson}) {
            RecordingStream recording;
            std::FILE* stream = recording.Open();
            EXPECT_EQ(format == kHtml  ? WriteHtmlReport(stream, source)
                      : format == kCsv ? WriteCsvReport(stream, source, 0)
                      : format == kXml ? WriteXmlReport(stream, source)
                                       : WriteJsonReport(stream, source),
                      0)
                << database.message << ", single writer of format " << format;
            std::fclose(stream);
            // A caller's stream cannot be rolled back, so a writer has to have its query ready
            // before it sends the first byte. That is why not even a document head may appear
            // here.
            EXPECT_EQ(recording.Written(), "") << database.message << ", format " << format;
        }
    }
    // SQLite creates a missing file when it is opened with the create flag, so the writers must
    // open the scan without it.
    EXPECT_FALSE(std::filesystem::exists(missing)) << "reading never creates the database";
    EXPECT_EQ(
        OtherFiles(folder_.Path(), {"settings-like.db", "narrow.db", "notes.db", "previous.out"}),
        std::vector<std::string>{})
        << "no temporary file is left";
}

TEST_F(ReportWritersTest, AReportThatCannotBePlacedGivesZeroAndChangesNothing) {
    const ReportSource source = CreateScan(GoldenHosts());
    // The raw bytes are kept because one of the cases names the database as its own output, which
    // would destroy the scan while it is being read.
    const std::string database = ReadFile(source.databasePath);
    const std::string aFile = folder_.Write("plain-file", "x");
    // The folder is empty, so it could be removed or replaced without an error from the system;
    // the check at the end shows that it is neither replaced nor filled.
    std::filesystem::create_directory(folder_.Path() / "a-folder");
    const struct {
        std::string outputPath;
        const char* message;
    } cases[] = {
        {folder_.File("a-folder"), "the output path is a folder"},
        {aFile + "/report.db", "a regular file stands where a folder should"},
        {folder_.File("no/such/folder/report.db"), "the folder does not exist"},
        {source.databasePath, "the output path is the database itself"},
        {"", "an empty path"},
    };
    for (const auto& c : cases) {
        for (const std::int32_t format : {kHtml, kCsv, kXml, kJson, kSqlite}) {
            ReportFailure failure = ReportFailure::kNone;
            EXPECT_EQ(WriteReport(c.outputPath, format, 0, source, &failure), 0)
                << c.message << ", format " << format;
            EXPECT_EQ(failure, ReportFailure::kCannotWrite) << c.message << ", format " << format;
        }
        // CanWriteReport gets only a path and an append flag, so it cannot know that the path is
        // the scan being read. That conflict shows only in WriteReport, and this case is left out
        // here.
        if (c.outputPath != source.databasePath) {
            EXPECT_FALSE(CanWriteReport(c.outputPath, 0)) << c.message;
        }
    }
    EXPECT_EQ(ReadFile(aFile), "x");
    EXPECT_EQ(ReadFile(source.databasePath), database) << "the database is left intact";
    EXPECT_TRUE(std::filesystem::is_empty(folder_.Path() / "a-folder"));
    // The folders no/such/folder must not have been created on the way, or they would be listed
    // here.
    EXPECT_EQ(OtherFiles(folder_.Path(), {"scans", "plain-file", "a-folder"}),
              std::vector<std::string>{});
}

TEST_F(ReportWritersTest, AReportThatCannotReachTheDiskIsAFailure) {
    const ReportSource source = CreateScan(GoldenHosts());
    for (const std::int32_t format : {kHtml, kCsv, kXml, kJson, kSqlite}) {
        ReportFailure failure = ReportFailure::kNone;
        // On Linux, /dev/full can be opened but fails each write as if the disk were full. A short
        // report may fit into the stdio buffer, so the failure can come as late as the flush or
        // the close, and the writer has to check those results as well.
        EXPECT_EQ(WriteReport("/dev/full", format, 0, source, &failure), 0) << "format " << format;
        EXPECT_EQ(failure, ReportFailure::kCannotWrite) << "format " << format;
    }
}

TEST_F(ReportWritersTest, ADeviceIsWrittenInPlace) {
    const ReportSource source = CreateScan(GoldenHosts());
    for (const std::int32_t format : {kHtml, kCsv, kXml, kJson}) {
        // Replacing the target with a finished temporary file, which suits regular files, would
        // put an ordinary file where the device was. A device therefore has to be opened and
        // written directly.
        EXPECT_EQ(WriteReport("/dev/null", format, 0, source), 1) << "format " << format;
    }
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

// A scan file whose last ScanData page is damaged: the schema reads, the query prepares, and
// stepping through the rows fails.
void DamageLastPage(const std::string& path) {
    const auto size = std::filesystem::file_size(path);
    // More than 16 pages of 4096 bytes, 65536 bytes in all, keeps the last page well away from the
    // schema at the start of the file.
    ASSERT_GT(size, 16u * 4096u);
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    // Exactly the last 4096 bytes are overwritten and the file keeps its length, so SQLite finds
    // the page where it expects it.
    ASSERT_EQ(std::fseek(file, static_cast<long>(size - 4096), SEEK_SET), 0);
    // 0xff is not a page type SQLite knows, so it reports corruption as soon as it reads this page
    // as part of the table.
    const std::string garbage(4096, '\xff');
    ASSERT_EQ(std::fwrite(garbage.data(), 1, garbage.size(), file), garbage.size());
    // Closing writes the buffered garbage to the file; the check below would otherwise read the
    // old page.
    std::fclose(file);
    SqliteConnection connection = OpenDatabase(path, SQLITE_OPEN_READONLY);
    ASSERT_TRUE(connection);
    SqliteStatement statement = Prepare(connection.get(), kSelectScanData);
    ASSERT_TRUE(statement) << "the damage must leave the schema readable";
    // The query sorts, so the first step reads every row and fails; the writers have begun
    // their documents by then.
    ASSERT_EQ(sqlite3_step(statement.get()), SQLITE_CORRUPT) << "stepping must fail";
}

TEST_F(ReportWritersTest, AReadFailurePartWayIsAFailureAndLeavesNoReport) {
    // Enough long rows to fill many pages; the last page is then overwritten.
    std::vector<HostResult> hosts;
    for (int i = 0; i < 300; ++i) {
        hosts.push_back(Host("10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250),
                             std::string(200, 'n'), "00:00:00:00:00:00", "Maker"));
    }
    const ReportSource source = CreateScan(hosts);
    // The store's connection is closed first, so no open connection is working on the file while
    // its bytes are changed directly.
    store_.CloseScanDatabase();
    DamageLastPage(source.databasePath);

    // SQLite is not in this list, since these checks concern writers that go through the rows and
    // build a document from them.
    for (const std::int32_t format : {kHtml, kCsv, kXml, kJson}) {
        for (const std::int32_t append : {0, 1}) {
            const std::string message =
                "format " + std::to_string(format) + ", append " + std::to_string(append);
            // The file is written anew in each round, so damage from one format cannot carry over
            // into the check of the next.
            const std::string previous = folder_.Write("previous.out", "the previous report");
            const std::string absent = folder_.File("absent.out");
            for (const std::string& path : {previous, absent}) {
                ReportFailure failure = ReportFailure::kNone;
                EXPECT_EQ(WriteReport(path, format, append, source, &failure), 0) << message;
                // The reason differs from the kCannotRead of an unreadable database: there the
                // query could not begin, here it began and then failed.
                EXPECT_EQ(failure, ReportFailure::kReadFailed) << message;
            }
            EXPECT_EQ(ReadFile(previous), "the previous report") << message;
            EXPECT_FALSE(std::filesystem::exists(absent)) << message;
        }
        RecordingStream recording;
        std::FILE* stream = recording.Open();
        // Only the result is checked. What the writer has already sent to the caller's stream
        // stays there, so an incomplete document is possible and the caller has to rely on the
        // return value.
        EXPECT_EQ(format == kHtml  ? WriteHtmlReport(stream, source)
                  : format == kCsv ? WriteCsvReport(stream, source, 0)
                  : format == kXml ? WriteXmlReport(stream, source)
                                   : WriteJsonReport(stream, source),
                  0)
            << "a single writer of format " << format << " tells the failure too";
        std::fclose(stream);
    }
    // absent.out is not among the expected names, so a report that was started and left behind
    // under it would be listed too.
    EXPECT_EQ(OtherFiles(folder_.Path(), {"scans", "previous.out"}), std::vector<std::string>{});
}

TEST_F(ReportWritersTest, TheReportKeepsTheReplacedFilesPermissionsAndFollowsLinks) {
    const ReportSource source = CreateScan(GoldenHosts());
    const std::string existing = folder_.Write("kept-mode.csv", "older");
    // A newly created file often gets 0644, so 0640 shows whether the old permissions were carried
    // over to the new content.
    std::filesystem::permissions(existing, std::filesystem::perms(0640));
    ASSERT_EQ(WriteReport(existing, kCsv, 0, source), 1);
    EXPECT_EQ(ReadFile(existing), ReadGolden("scan.csv"));
    EXPECT_EQ(std::filesystem::status(existing).permissions(), std::filesystem::perms(0640));

    const std::filesystem::path target = folder_.Path() / "real" / "target.json";
    std::filesystem::create_directory(target.parent_path());
    // The temporary stream is destroyed at the end of the statement, which closes the file before
    // the report replaces it.
    std::ofstream(target) << "older";
    const std::filesystem::path link = folder_.Path() / "link.json";
    std::filesystem::create_symlink(target, link);
    ASSERT_EQ(WriteReport(link.string(), kJson, 0, source), 1);
    EXPECT_TRUE(std::filesystem::is_symlink(link)) << "the link stays a link";
    EXPECT_EQ(ReadFile(target.string()), ReadGolden("scan.json")) << "its target is replaced";
    // The folder of the link's target is searched, since a temporary file for the replacement may
    // be made beside the real file and not beside the link.
    EXPECT_EQ(OtherFiles(target.parent_path(), {"target.json"}), std::vector<std::string>{});
}

TEST_F(ReportWritersTest, AnEmptyReportReplacesOrKeepsTheFile) {
    const std::string older = folder_.Write("older.html", "older");
    // No source is passed: this call needs no database, only a place to write to. Its second
    // argument is the append flag.
    EXPECT_EQ(WriteEmptyReport(older, 0), 1);
    EXPECT_EQ(ReadFile(older), "") << "without append the file is emptied";
    const std::string kept = folder_.Write("kept.csv", "a,b\n");
    EXPECT_EQ(WriteEmptyReport(kept, 1), 1);
    EXPECT_EQ(ReadFile(kept), "a,b\n") << "with append the file stays as it was";
    const std::string created = folder_.File("created.csv");
    EXPECT_EQ(WriteEmptyReport(created, 1), 1);
    EXPECT_TRUE(std::filesystem::exists(created)) << "with append a missing file is created";
    // A missing folder is not created, just as with a full report.
    EXPECT_EQ(WriteEmptyReport(folder_.File("no/such/folder/x.html"), 0), 0);
}

// Texts from reverse DNS, the MAC registry or another stored file, with everything that could
// break a document.
struct HostileRow {
    std::string address;
    std::string name;
    std::string mac;
    std::string manufacturer;  // as stored
};

TEST_F(ReportWritersTest, HostileTextsComeBackExactlyThroughIndependentParsers) {
    // The statistics of the HTML report also contain outside text, so they get markup and quotes
    // too. Scan type 3 makes the document show the list file's path, which would not appear with
    // type 2.
    ScanReportRow report = GoldenReport();
    report.localHostName = "<b>desk</b> & \"co\"";
    report.osVersion = "Linux 'x' <6>";
    report.scanType = 3;
    report.ipListFile = "/srv/a&b/<list> \"x\".txt";
    // These are the values before storage. The store removes both kinds of quotes from the
    // manufacturer but leaves host names alone: O'Brien "Net" Ltd is stored as OBrien Net Ltd,
    // while the name beside it keeps its quotes.
    const ReportSource source = CreateScan(
        {
            Host("10.0.1.1", "<script>alert(1)</script>&amp;", "00:00:00:00:00:01",
                 "Tom & Jerry <Networks>"),
            Host("10.0.1.2", "it's a \"quoted\" name", "00:00:00:00:00:02", "O'Brien \"Net\" Ltd"),
            Host("10.0.1.3", "comma,separated,name", "00:00:00:00:00:03", "Acme, Inc."),
            Host("10.0.1.4", "back\\slash\\\\double\\", "00:00:00:00:00:04", "C:\\vendor\\"),
            Host("10.0.1.5",
                 "ctrl\x01"
                 "bell\x07tab\tend\x1f",
                 "00:00:00:00:00:05", "bad\x02maker"),
            Host("10.0.1.6", "line\rbreak\nboth\r\nend\r", "00:00:00:00:00:06", "two\nlines"),
            Host("10.0.1.7", "naïve café 日本 🙂", "00:00:00:00:00:07", "Société Générale"),
            Host("10.0.1.8", "\"starts with a quote", "00:00:00:00:00:08", ""),
            Host("10.0.1.9", "</td></tr><tr class=\"firstrow\"><td>", "00:00:00:00:00:09",
                 "]]><!-- --><![CDATA["),
            Host("10.0.1.10", "=HYPERLINK(\"http://x.test\",\"y\")", "00:00:00:00:00:10",
                 "+cmd| /C calc!A0"),
            Host("10.0.1.11", "-2+3", "00:00:00:00:00:11", "@SUM(1,2)"),
        },
        report);
    // This row bypasses the store, so its manufacturer keeps its quotes and its MAC field can hold
    // markup. Its address is the highest, which makes it the last row, index 11.
    InsertRawRow(source, {"10.0.2.1", "plain", "<mac>&\"'", "Acme \"Quoted\", Inc. <b>&\\"});

    // The order is that of the addresses, and the numbered indexes used further down depend on it.
    // A row added in the middle shifts them.
    const std::vector<HostileRow> stored = {
        {"10.0.1.1", "<script>alert(1)</script>&amp;", "00:00:00:00:00:01",
         "Tom & Jerry <Networks>"},
        {"10.0.1.2", "it's a \"quoted\" name", "00:00:00:00:00:02", "OBrien Net Ltd"},
        {"10.0.1.3", "comma,separated,name", "00:00:00:00:00:03", "Acme, Inc."},
        {"10.0.1.4", "back\\slash\\\\double\\", "00:00:00:00:00:04", "C:\\vendor\\"},
        {"10.0.1.5",
         "ctrl\x01"
         "bell\x07tab\tend\x1f",
         "00:00:00:00:00:05", "bad\x02maker"},
        {"10.0.1.6", "line\rbreak\nboth\r\nend\r", "00:00:00:00:00:06", "two\nlines"},
        {"10.0.1.7", "naïve café 日本 🙂", "00:00:00:00:00:07", "Société Générale"},
        {"10.0.1.8", "\"starts with a quote", "00:00:00:00:00:08", ""},
        {"10.0.1.9", "</td></tr><tr class=\"firstrow\"><td>", "00:00:00:00:00:09",
         "]]><!-- --><![CDATA["},
        {"10.0.1.10", "=HYPERLINK(\"http://x.test\",\"y\")", "00:00:00:00:00:10",
         "+cmd| /C calc!A0"},
        {"10.0.1.11", "-2+3", "00:00:00:00:00:11", "@SUM(1,2)"},
        {"10.0.2.1", "plain", "<mac>&\"'", "Acme \"Quoted\", Inc. <b>&\\"},
    };
    // Turns the rows into plain lists of cells, the form in which the parser returns them.
    const auto rowsOf = [](const std::vector<HostileRow>& rows) {
        std::vector<std::vector<std::string>> values;
        for (const HostileRow& row : rows) {
            values.push_back({row.address, row.name, row.mac, row.manufacturer});
        }
        return values;
    };

    // Control characters reach no reader raw: HTML, XML and CSV show them as visible escapes
    // (XML 1.0 cannot carry most of them); JSON has its own escapes, which read back.
    std::vector<HostileRow> shown = stored;
    // Index 4 is 10.0.1.5. Each control byte becomes four visible characters, so byte 1 is shown
    // as a backslash followed by x01, and the tab is treated the same way.
    shown[4].name = "ctrl\\x01bell\\x07tab\\x09end\\x1f";
    shown[4].manufacturer = "bad\\x02maker";
    // Index 5 is 10.0.1.6. A carriage return and a line feed are escaped one by one, so the pair
    // gives two escapes and no line break is normalized by a parser.
    shown[5].name = "line\\x0dbreak\\x0aboth\\x0d\\x0aend\\x0d";
    shown[5].manufacturer = "two\\x0alines";
    // The JSON report strips quotes from every manufacturer.
    std::vector<HostileRow> jsonRows = stored;
    // Row 11 is the only one whose stored manufacturer still has quotes. Host names keep theirs in
    // JSON, so no other value changes.
    jsonRows[11].manufacturer = "Acme Quoted, Inc. <b>&\\";
    // A spreadsheet takes a cell that begins with = + - @ as a formula; a quote keeps it text.
    std::vector<HostileRow> csvShown = shown;
    // Rows 9 and 10 cover the four leading characters: = and + in the first, - and @ in the
    // second. The quote is part of the cell, so the parser returns it with the text.
    csvShown[9].name = "'" + csvShown[9].name;
    csvShown[9].manufacturer = "'" + csvShown[9].manufacturer;
    csvShown[10].name = "'" + csvShown[10].name;
    csvShown[10].manufacturer = "'" + csvShown[10].manufacturer;
    // A CSV parser sees the header as an ordinary row, so it comes first in the expected list.
    std::vector<std::vector<std::string>> csvRows = {
        {"IP Address", "Host Name", "MAC Address", "Manufacturer"}};
    for (const auto& row : rowsOf(csvShown)) {
        csvRows.push_back(row);
    }
    // The texts are compared after parsing, so the markup appears here unescaped. The spaces at
    // the end of some items belong to the document and must be kept.
    const std::vector<std::string> htmlItems = {
        "Scan Date: 05 Mar 2025 14:03 ",
        "Local Host Name: <b>desk</b> & \"co\" ",
        "Local Host IP Address: 10.0.0.2 ",
        "Operating System: Linux 'x' <6> ",
        "Scan Type: IP List File ",
        "Domain/IP List File Path: /srv/a&b/<list> \"x\".txt ",
        "Total Hosts Scanned:          5000000000",
        "Total Hosts Found:       6",
    };

    const struct {
        std::int32_t format;
        const char* kind;
        std::vector<std::vector<std::string>> rows;
        std::vector<std::string> items;
    } cases[] = {
        {kHtml, "html", rowsOf(shown), htmlItems},
        {kXml, "xml", rowsOf(shown), {}},
        {kJson, "json", rowsOf(jsonRows), {}},
        {kCsv, "csv", csvRows, {}},
    };
    for (const auto& c : cases) {
        const std::string path = folder_.File(std::string("hostile.") + c.kind);
        // The report is written before the parser is looked for, so a machine without Python still
        // checks that writing succeeds for the first format.
        ASSERT_EQ(WriteReportFile(path, "w", c.format, 0, source), 1) << c.kind;
        const ParsedReport parsed = ParseReportWithPython(c.kind, path);
        if (!parsed.available) {
            // Skipping ends the whole test, not only this round of the loop.
            GTEST_SKIP() << "python3 is not installed";
        }
        EXPECT_EQ(parsed.error, "") << c.kind;
        // The row counts must agree before the loop indexes both lists.
        ASSERT_EQ(parsed.rows.size(), c.rows.size()) << c.kind;
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            EXPECT_EQ(parsed.rows[i], c.rows[i]) << c.kind << " row " << i;
        }
        EXPECT_EQ(parsed.items, c.items) << c.kind;
    }
}

TEST_F(ReportWritersTest, ZeroBytesInStoredValuesAreWrittenWhole) {
    // A stored file from elsewhere may hold zero bytes in its texts; a value cut there would
    // lose its tail and leave a quoted CSV field open.
    const ReportSource source = CreateScan({Host("10.0.1.1", "one", "00:00:00:00:00:01", "A")});
    // The explicit length is needed, because a string built from the literal alone would end at
    // the zero byte and hold just "na".
    const std::string name("na\0me", 5);
    const std::string vendor("Ven\0dor", 7);
    InsertRawRow(source, {"10.0.2.1", name, "00:00:00:00:00:02", vendor});

    const std::string csvPath = folder_.File("zero.csv");
    ASSERT_EQ(WriteReportFile(csvPath, "w", kCsv, 0, source), 1);
    // The name appears without quotes and the manufacturer within them, so the pattern also checks
    // that the quoted field is closed and the line is ended after the zero byte.
    EXPECT_NE(ReadFile(csvPath).find("10.0.2.1,na\\x00me,00:00:00:00:00:02,\"Ven\\x00dor\"\n"),
              std::string::npos);
    const std::string htmlPath = folder_.File("zero.html");
    ASSERT_EQ(WriteReportFile(htmlPath, "w", kHtml, 0, source), 1);
    const std::string html = ReadFile(htmlPath);
    EXPECT_NE(html.find("<td>na\\x00me</td><td>00:00:00:00:00:02</td><td>Ven\\x00dor</td>"),
              std::string::npos);
    EXPECT_NE(html.find("</html>"), std::string::npos) << "the document runs to its end";
}

TEST_F(ReportWritersTest, BrokenUtf8BecomesReplacementCharactersInXmlAndJson) {
    // The UTF-8 form of U+FFFD, the replacement character.
    const std::string replacement = "\xEF\xBF\xBD";
    // The literals are split after the escapes because \x takes all hexadecimal digits that
    // follow, and the b of "byte" is one of them.
    const ReportSource source = CreateScan({
        Host("10.0.3.1",
             "lone\xff"
             "byte",
             "00:00:00:00:00:01", "cut \xe6\x97"),
        Host("10.0.3.2", "surrogate\xed\xa0\x80!", "00:00:00:00:00:02", "overlong\xc0\xaf"),
    });
    // The number of replacements follows the bytes. The cut sequence e6 97 is the valid start of a
    // longer character and gives one. In ed a0 80 the second byte is not allowed after the first,
    // so each of the three bytes gives one, and c0 af gives two.
    const std::vector<std::vector<std::string>> expected = {
        {"10.0.3.1", "lone" + replacement + "byte", "00:00:00:00:00:01", "cut " + replacement},
        {"10.0.3.2", "surrogate" + replacement + replacement + replacement + "!",
         "00:00:00:00:00:02", "overlong" + replacement + replacement},
    };
    for (const auto& [format, kind] : {std::pair{kXml, "xml"}, std::pair{kJson, "json"}}) {
        const std::string path = folder_.File(std::string("broken.") + kind);
        ASSERT_EQ(WriteReportFile(path, "w", format, 0, source), 1) << kind;
        const ParsedReport parsed = ParseReportWithPython(kind, path);
        if (!parsed.available) {
            GTEST_SKIP() << "python3 is not installed";
        }
        // A strict parser rejects a document with invalid UTF-8, so an empty error shows that the
        // output is well-formed before the rows are compared.
        EXPECT_EQ(parsed.error, "") << kind;
        EXPECT_EQ(parsed.rows, expected) << kind;
    }
}

}  // namespace
}  // namespace ordalis
