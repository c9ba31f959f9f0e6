// The real ordalis-compare binary over scan files written as a scan writes them: its table,
// its exit statuses and its reports read back by Python's own parsers.
#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "net/Address.h"
#include "store/ScanStore.h"
#include "store/SqliteHandles.h"
#include "tests/compare/ChangeLines.h"
#include "tests/support/DamagedFile.h"
#include "tests/support/HostileScanFiles.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempFolder.h"

namespace ordalis {
namespace {

using test::Compare;
using test::Hex;
using test::Lines;
using test::Parsed;
using test::RowLine;

// One device as WriteScan stores it. The MAC address is what ties a device in one list to the same
// device in the other, so within a list each one must be unique.
struct Host {
    const char* address;
    const char* name;
    const char* mac;
    const char* vendor;
};

// Stores a scan through ScanStore's own calls, in the order create, hosts, report row, outcome,
// close, and returns the path of the file. The checks are EXPECTs, so a failed step marks the test
// failed but the function still returns a path. Scans that share a folder are given different
// days.
std::string WriteScan(const std::filesystem::path& folder, int day, const std::vector<Host>& hosts,
                      ScanOutcome outcome = ScanOutcome::kComplete) {
    ScanStore store;
    store.InitScanStore(1, folder.string() + "/");
    std::tm created{};
    created.tm_year = 2025 - 1900;
    // Months count from 0 in std::tm, so 2 is March, matching the text of scanDate below.
    created.tm_mon = 2;
    created.tm_mday = day;
    created.tm_hour = 10;
    EXPECT_EQ(store.CreateScanDatabase(created), 1);
    for (const Host& host : hosts) {
        HostResult result;
        result.addressNumber = AddressToNumber(host.address);
        result.addressText = host.address;
        result.hostName = host.name;
        result.macAddress = host.mac;
        result.manufacturer = host.vendor;
        EXPECT_EQ(store.InsertScanData(result), 1);
    }
    ScanReportRow row;
    // The leading zero is fixed text, so day must have one digit: 5 gives "05 Mar 2025 10:01",
    // while 12 would give "012".
    row.scanDate = "0" + std::to_string(day) + " Mar 2025 10:01";
    row.scanType = 2;
    row.startAddress = "10.0.0.1";
    row.endAddress = "10.0.0.254";
    EXPECT_EQ(store.InsertScanReport(row), 1);
    // An incomplete scan is stored with 100 of 254 addresses probed. The refusal texts expected in
    // the stopped and failed scan test quote these two numbers, so they must change together.
    EXPECT_EQ(store.RecordScanOutcome(
                  {outcome, outcome == ScanOutcome::kComplete ? 254U : 100U, 254, true}),
              1);
    // The database is closed before its path is handed out, so the program under test never meets
    // a connection still open here.
    store.CloseScanDatabase();
    return store.CurrentScanDatabasePath();
}

// One name that strains all the report formats: markup characters for HTML and XML, a double quote
// and a comma for CSV, a line feed for the table's rows, and a two-byte UTF-8 character for the
// column alignment.
const char kOddName[] = "<b>&\"x',y\nCaf\xC3\xA9";

// The five devices before the changes. Their number is quoted in the expected text "the same 5
// devices", and the failed scan is written from this list too.
const std::vector<Host> kEarlier = {
    {"10.0.0.1", "router", "00:1B:2C:00:00:01", "Maker A"},
    {"10.0.0.5", "printer01", "00:1B:2C:00:00:05", "Maker B"},
    {"10.0.0.9", "nas", "00:1B:2C:00:00:09", ""},
    {"10.0.0.20", "old", "00:1B:2C:00:00:20", ""},
    {"10.0.0.30", "cam", "00:1B:2C:00:00:30", ""},
};
const std::vector<Host> kLater = {
    {"10.0.0.1", "Router", "00:1b:2c:00:00:01", "Maker A"},
    {"10.0.0.7", "printer01", "00:1B:2C:00:00:05", "Maker B"},
    {"10.0.0.9", "nas2", "00:1B:2C:00:00:09", ""},
    {"10.0.0.31", "cam2", "00:1B:2C:00:00:30", ""},
    {"10.0.0.40", "phone", "DA:A1:19:00:00:40", ""},
    {"10.0.0.50", kOddName, "00:1B:2C:00:00:50", "Joe's \"Best\", NICs"},
};
// Change, IP address, MAC address, host name, manufacturer, details.
const std::vector<std::vector<std::string>> kExpectedCells = {
    {"moved", "10.0.0.7", "00:1B:2C:00:00:05", "printer01", "Maker B", "was 10.0.0.5"},
    {"renamed", "10.0.0.9", "00:1B:2C:00:00:09", "nas2", "", "was nas"},
    {"gone", "10.0.0.20", "00:1B:2C:00:00:20", "old", "", ""},
    {"moved+renamed", "10.0.0.31", "00:1B:2C:00:00:30", "cam2", "", "was 10.0.0.30; was cam"},
    {"new", "10.0.0.40", "DA:A1:19:00:00:40", "phone", "", "locally administered MAC"},
    {"new", "10.0.0.50", "00:1B:2C:00:00:50", kOddName, "Joes Best, NICs", ""},
};
// A device that both moved and was renamed counts only under moved+renamed, so the five numbers
// add up to the six rows of kExpectedCells.
const char kSummary[] = "2 new, 1 gone, 1 moved, 1 renamed, 1 moved+renamed";

// The byte offset of the character at a character offset of a UTF-8 line.
std::size_t ByteOffset(const std::string& line, std::size_t characters) {
    std::size_t at = 0;
    for (std::size_t seen = 0; at < line.size(); ++at) {
        // Bytes of the form 10xxxxxx continue a UTF-8 character and are skipped. The order of the
        // two conditions matters: seen goes up only on a byte that starts a character. In "Café x"
        // the blank is character 4 but byte 5.
        if ((static_cast<unsigned char>(line[at]) & 0xC0) != 0x80 && seen++ == characters) {
            return at;
        }
    }
    // A line with fewer characters gives its own size, which substr still accepts as a start; it
    // then yields an empty string instead of throwing.
    return at;
}

// Gives each test its own folder holding the two scans, dated 1 and 2 March. Tests that write more
// scans into the folder use later days.
class CompareProgram : public ::testing::Test {
  protected:
    void SetUp() override {
        earlier_ = WriteScan(folder_.Path(), 1, kEarlier);
        later_ = WriteScan(folder_.Path(), 2, kLater);
    }

    test::TempFolder folder_;
    std::string earlier_;
    std::string later_;
};

TEST_F(CompareProgram, PrintsEveryKindOfChangeAsAnAlignedTable) {
    const test::ProgramResult result = Compare({earlier_, later_});
    // Status 1 means that changes were found, not that the program failed. The test stops here
    // otherwise, since the lines below would have nothing to check.
    ASSERT_EQ(result.exitCode, 1) << result.output << result.errors;
    EXPECT_EQ(result.errors, "");
    const std::vector<std::string> lines = Lines(result.output);
    // The title line, six rows, an empty line and the summary make nine lines. A raw line feed in
    // the odd name would add a tenth.
    ASSERT_EQ(lines.size(), kExpectedCells.size() + 3) << result.output;
    EXPECT_EQ(lines[kExpectedCells.size() + 1], "");
    EXPECT_EQ(lines.back(), kSummary);

    const std::vector<std::string> titles = {"Change",    "IP Address",   "MAC Address",
                                             "Host Name", "Manufacturer", "Details"};
    std::vector<std::size_t> columns;  // character offsets of the titles
    for (const std::string& title : titles) {
        // The expected titles are plain ASCII, so a byte position in the title line serves as a
        // character position too. The rows may hold longer characters and need ByteOffset.
        columns.push_back(lines[0].find(title));
        ASSERT_NE(columns.back(), std::string::npos) << lines[0];
    }
    for (std::size_t row = 0; row < kExpectedCells.size(); ++row) {
        const std::string& line = lines[row + 1];
        // Empty cells at the end of a row are not padded, as in the "gone" row, which has neither
        // manufacturer nor details. The line may therefore end before the last columns begin.
        EXPECT_NE(line.back(), ' ') << "no trailing spaces: " << line;
        for (std::size_t column = 0; column < titles.size(); ++column) {
            std::string cell = kExpectedCells[row][column];
            if (cell == kOddName) {
                cell = "<b>&\"x',y\\x0aCaf\xC3\xA9";  // a line break never reaches the terminal raw
            }
            const std::size_t at = ByteOffset(line, columns[column]);
            // For an empty cell this compares two empty strings and proves nothing. The check for
            // a blank after the cell is what shows that such a column was really left empty.
            EXPECT_EQ(line.substr(at, cell.size()), cell)
                << "row " << row << " column " << titles[column] << ": " << line;
            // The last column has no neighbour, and a cell that ends the line has no character
            // after it to look at.
            if (column + 1 < titles.size() && at + cell.size() < line.size()) {
                EXPECT_EQ(line[at + cell.size()], ' ') << line;
            }
        }
    }
}

// Status 0 means no changes, 1 changes and 2 trouble, so that a calling script can tell a
// difference from a failure.
TEST_F(CompareProgram, ExitStatusLikeDiff) {
    const std::string text = folder_.Write("notes.db", "just text\n");
    const std::string dbReport = folder_.File("changes.db");
    // Long rows over many pages, the last one then overwritten.
    std::vector<HostResult> many(300);
    for (std::size_t i = 0; i < many.size(); ++i) {
        many[i].addressText = "10.1." + std::to_string(i / 250) + "." + std::to_string(i % 250);
        many[i].addressNumber = AddressToNumber(many[i].addressText);
        // 300 names of 200 bytes make 60,000 bytes of names alone, so the damaged last page lies
        // far from the start of the file.
        many[i].hostName = std::string(200, 'n');
    }
    const std::string damaged = folder_.File("damaged.db");
    std::string written;
    ASSERT_EQ(WriteScanFile(damaged, many, ScanReportRow{}, written), 1) << written;
    ASSERT_TRUE(test::OverwriteLastPage(damaged, 16));
    // The expected text is searched for as a part of the output, so a row can give just the words
    // that matter to it.
    struct Case {
        const char* message;
        std::vector<std::string> args;
        int exitCode;
        const char* expected;  // in standard output for 0 and 1, in standard error for 2
    };
    // In the two rows with control characters the argument holds the real ESC or BEL byte, while
    // the expected text holds a backslash, an x and two hex digits. Passing the raw byte through
    // would fail the search.
    const Case cases[] = {
        {"the same scan twice", {earlier_, earlier_}, 0, "No changes: the same 5 devices"},
        {"changes", {earlier_, later_}, 1, kSummary},
        {"file names after --", {"--", earlier_, later_}, 1, kSummary},
        {"help", {"--help"}, 0, "Usage: ordalis-compare [--partial] OLD.db NEW.db [-o REPORT]\n"},
        {"no arguments", {}, 2, "two stored scans are needed"},
        {"one scan", {earlier_}, 2, "1 was given"},
        {"three scans", {earlier_, later_, later_}, 2, "3 were given"},
        {"unknown option", {"-x", earlier_, later_}, 2, "unknown option -x"},
        {"an option's control characters are escaped, the hint's line break is not",
         {"-\x1b[2J", earlier_, later_},
         2,
         "unknown option -\\x1b[2J\nRun ordalis-compare --help for the usage.\n"},
        {"-o without a file", {earlier_, later_, "-o"}, 2, "-o needs the report file"},
        {"-o twice", {earlier_, later_, "-o", "a.csv", "-o", "b.csv"}, 2, "-o is given twice"},
        {"a missing scan", {earlier_, folder_.File("gone.db")}, 2, "no such file"},
        {"a file name reaches the terminal with its control characters escaped",
         {earlier_, folder_.File("gone\x1b]0;x\x07.db")},
         2,
         "gone\\x1b]0;x\\x07.db: no such file"},
        {"a file that is not a scan", {text, later_}, 2, "is not a scan database"},
        {"a scan damaged part way",
         {earlier_, damaged},
         2,
         "failed part way (database disk image is malformed); the file is damaged"},
        {"a .db report", {earlier_, later_, "-o", dbReport}, 2, "name the report .html, .csv"},
        {"a report in a missing folder",
         {earlier_, later_, "-o", folder_.File("no/r.csv")},
         2,
         "cannot write the report"},
    };
    for (const Case& c : cases) {
        const test::ProgramResult result = Compare(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.message << ": " << result.errors;
        // On trouble standard output must stay empty, so that a script reading it never takes half
        // a table for a result.
        if (c.exitCode == 2) {
            EXPECT_EQ(result.output, "") << c.message;
            // rfind with position 0 tests only the start of the text, so the message must begin
            // with the program's name.
            EXPECT_EQ(result.errors.rfind("ordalis-compare: ", 0), 0U) << c.message;
            EXPECT_NE(result.errors.find(c.expected), std::string::npos)
                << c.message << ": " << result.errors;
        } else {
            EXPECT_EQ(result.errors, "") << c.message;
            EXPECT_NE(result.output.find(c.expected), std::string::npos)
                << c.message << ": " << result.output;
        }
    }
    // The refusal has to come before the report file is opened, or an empty changes.db would be
    // left behind.
    EXPECT_FALSE(std::filesystem::exists(dbReport)) << "a refused report is not written";
}

// Small files made to run a reader out of time or memory are refused at once, naming the file
// and the cause; a file a killed writer left with a hot journal is compared as committed. The
// files are never written.
TEST_F(CompareProgram, HostileScanFilesAreRefusedOrReadAsCommittedAndNeverWritten) {
    const std::string view = folder_.File("view.db");
    test::WriteRecursiveViewScan(view);
    const std::string huge = folder_.File("huge.db");
    // 1 << 20 is 1,048,576, 64 times the 16384 bytes named in the expected refusal.
    test::WriteLongValueScan(huge, 40000, "HostName", 1 << 20);
    const std::string hot = folder_.File("hot.db");
    ASSERT_TRUE(test::WriteScanWithHotJournal(hot, 3));
    const std::string committed = folder_.File("committed.db");
    // The same three devices without a journal. Comparing them with the hot file gives "No
    // changes" only if the half-done write in that file is left out of the reading.
    test::WriteLongValueScan(committed, 3, "", 0);
    const struct {
        std::vector<std::string> args;
        int exitCode;
        std::string expected;  // in standard output for 0, in standard error for 2
    } cases[] = {
        {{earlier_, view},
         2,
         "ordalis-compare: " + view +
             " is not a scan database (ScanData is a view, not a table); give a stored scan"},
        {{huge, earlier_},
         2,
         "ordalis-compare: " + huge +
             " is not a scan database (a value longer than a scan stores: more than 16384 "
             "bytes); give a stored scan"},
        {{committed, hot}, 0, "No changes: the same 3 devices in both scans.\n"},
    };
    for (const auto& c : cases) {
        // The bytes of both files are kept from before the run and compared afterwards, so even a
        // change that leaves the devices alike is noticed.
        std::vector<std::string> files;
        for (const std::string& path : c.args) {
            files.push_back(test::ReadFile(path));
        }
        const std::string journal = test::ReadFile(hot + "-journal");
        // The program goes in front of a copy, because c.args must go on naming just the two scans
        // for the byte comparison below.
        std::vector<std::string> argv = c.args;
        argv.insert(argv.begin(), ORDALIS_COMPARE_BINARY);
        const test::ProgramResult result = test::RunProgram(argv, {"LC_ALL=C"}, 30);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.args[1] << ": " << result.errors;
        EXPECT_NE((c.exitCode == 0 ? result.output : result.errors).find(c.expected),
                  std::string::npos)
            << result.output << result.errors;
        for (std::size_t i = 0; i < files.size(); ++i) {
            EXPECT_EQ(test::ReadFile(c.args[i]), files[i]) << c.args[i] << " was written";
        }
        // SQLite normally plays a hot journal back into the database and then deletes it when the
        // file is next opened for writing. An unchanged journal shows that the comparison did
        // neither.
        EXPECT_EQ(test::ReadFile(hot + "-journal"), journal);
    }
}

// A scan that was stopped or failed never reached some devices: compared as if whole, they
// would read as gone or new. It is refused unless --partial asks for the devices seen in both.
TEST_F(CompareProgram, AStoppedOrFailedScanIsRefusedUnlessOnlyDevicesSeenInBothAreCompared) {
    // The stopped scan holds the later devices and the failed one the earlier devices, so with
    // --partial each can stand in for the complete scan of the same list.
    const std::string stopped = WriteScan(folder_.Path(), 3, kLater, ScanOutcome::kStopped);
    const std::string failed = WriteScan(folder_.Path(), 4, kEarlier, ScanOutcome::kFailed);
    // A scan stored before outcomes were recorded has no table of them: it counts as complete.
    const std::string older = WriteScan(folder_.Path(), 5, kLater);
    {
        // The connection lives in its own block so that it is closed, and the dropped table is
        // committed, before the program opens the file.
        SqliteConnection db = OpenDatabase(older, SQLITE_OPEN_READWRITE);
        ASSERT_TRUE(db);
        ASSERT_EQ(sqlite3_exec(db.get(), "DROP TABLE ScanOutcome", nullptr, nullptr, nullptr),
                  SQLITE_OK);
    }
    struct Case {
        const char* message;
        std::vector<std::string> args;
        int exitCode;
        const char* expected;  // in standard error for 2, else in standard output
    };
    // These strings are named variables because the cases keep only their c_str() pointers, which
    // stay valid only as long as the strings do.
    const std::string refusedStopped =
        stopped + " is a scan that was stopped before its end (100 of 254 addresses probed): " +
        "devices it never reached would read as gone or new. Give --partial to compare only the " +
        "devices seen in both scans.";
    const std::string refusedFailed =
        failed + " is a scan that failed before its end (100 of 254 addresses probed)";
    // The option is tried before and after the file names. The failed scan against earlier_
    // compares kEarlier with itself, which is why status 0 is expected there.
    const Case cases[] = {
        {"a stopped later scan", {earlier_, stopped}, 2, refusedStopped.c_str()},
        {"a failed earlier scan", {failed, later_}, 2, refusedFailed.c_str()},
        {"a report is not written either",
         {earlier_, stopped, "-o", folder_.File("r.csv")},
         2,
         refusedStopped.c_str()},
        {"--partial", {"--partial", earlier_, stopped}, 1, "moved+renamed"},
        {"--partial after the files", {failed, later_, "--partial"}, 1, "moved+renamed"},
        {"--partial, nothing changed among both",
         {"--partial", failed, earlier_},
         0,
         "No changes among the devices seen in both scans.\n"},
        {"an older scan without an outcome", {earlier_, older}, 1, kSummary},
    };
    for (const Case& c : cases) {
        const test::ProgramResult result = Compare(c.args);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.message << ": " << result.errors;
        const std::string& text = c.exitCode == 2 ? result.errors : result.output;
        EXPECT_NE(text.find(c.expected), std::string::npos) << c.message << ": " << text;
        if (c.exitCode == 2) {
            EXPECT_EQ(result.output, "") << c.message;
        }
        // Searching for the bare words works because no device present in both lists has "new" or
        // "gone" in its name; a test device named so would break it.
        if (c.args[0] == "--partial" || c.args.back() == "--partial") {
            EXPECT_EQ(result.output.find("new"), std::string::npos) << c.message << result.output;
            EXPECT_EQ(result.output.find("gone"), std::string::npos) << c.message << result.output;
        }
    }
    EXPECT_FALSE(std::filesystem::exists(folder_.File("r.csv")));

    // With --partial the changes of the devices seen in both are all there.
    const test::ProgramResult partial = Compare({"--partial", earlier_, stopped});
    const std::vector<std::string> lines = Lines(partial.output);
    // The title line, the three changed devices seen in both scans, an empty line and the summary.
    ASSERT_EQ(lines.size(), 6U) << partial.output;
    // The blank after the word matters: without it "moved" would also accept a moved+renamed row.
    EXPECT_EQ(lines[1].rfind("moved ", 0), 0U) << lines[1];
    EXPECT_EQ(lines[2].rfind("renamed ", 0), 0U) << lines[2];
    EXPECT_EQ(lines[3].rfind("moved+renamed ", 0), 0U) << lines[3];
}

// The expected lines are built from kExpectedCells in the form that Parsed returns, so one list of
// changes checks all the formats. What differs is whether the line feed is escaped and whether
// earlier values are added.
TEST_F(CompareProgram, ReportsReadBackByStandardParsers) {
    // HTML, XML and CSV show control characters as visible escapes; JSON escapes its own way.
    const auto expectedRows = [](bool visible, bool withDetails) {
        std::vector<std::string> lines;
        // The cells are copied on purpose, since the odd name is replaced in them and the shared
        // table must keep the raw one.
        for (auto cells : kExpectedCells) {
            if (visible && cells[3] == kOddName) {
                cells[3] = "<b>&\"x',y\\x0aCaf\xC3\xA9";
            }
            lines.push_back(RowLine(cells));
            if (withDetails && cells[0] != "new" && cells[0] != "gone") {
                const Host& before =
                    *std::find_if(kEarlier.begin(), kEarlier.end(),
                                  [&](const Host& h) { return std::string(h.mac) == cells[2]; });
                lines.push_back("previous " + Hex(before.address) + " " + Hex(before.name));
            }
            if (withDetails && cells[5] == "locally administered MAC") {
                lines.push_back("flag");
            }
        }
        return lines;
    };
    const std::vector<std::string> rows = expectedRows(true, false);
    // JSON and XML add the earlier values and the flag.
    const std::vector<std::string> detailed = expectedRows(true, true);
    // A JSON parser turns the escape back into a real line feed, so the raw name is expected here.
    const std::vector<std::string> jsonDetailed = expectedRows(false, true);
    // For CSV the title line is read back as an ordinary row, so it is expected in front of the
    // others.
    std::vector<std::string> csvRows = rows;
    csvRows.insert(csvRows.begin(), RowLine({"Change", "IP Address", "MAC Address", "Host Name",
                                             "Manufacturer", "Details"}));
    struct Case {
        const char* file;
        const char* parser;
        const std::vector<std::string>* expected;
    };
    // The upper-case .JSON must be recognised like .json, and a .txt name gets the HTML report.
    const Case cases[] = {
        {"changes.csv", "csv", &csvRows},  {"changes.JSON", "json", &jsonDetailed},
        {"changes.xml", "xml", &detailed}, {"changes.html", "html", &rows},
        {"changes.txt", "html", &rows},
    };
    for (const Case& c : cases) {
        // The file exists beforehand, so the report must replace it completely; leftover text
        // would upset the parser or the comparison.
        const std::string path = folder_.Write(c.file, "stale content of an earlier run");
        const test::ProgramResult result = Compare({earlier_, later_, "-o", path});
        ASSERT_EQ(result.exitCode, 1) << c.file << ": " << result.errors;
        EXPECT_EQ(Parsed(c.parser, path), *c.expected) << c.file;
    }
    for (const auto& entry : std::filesystem::directory_iterator(folder_.Path())) {
        EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos)
            << "no temporary file left: " << entry.path();
    }

    // Without changes the report still says so: a CSV of the header alone.
    const std::string empty = folder_.File("none.csv");
    // Comparing a scan with itself gives status 0, yet the report named by -o must still be
    // written.
    ASSERT_EQ(Compare({later_, later_, "-o", empty}).exitCode, 0);
    EXPECT_EQ(test::ReadFile(empty),
              "Change,IP Address,MAC Address,Host Name,Manufacturer,Details\n");
}

}  // namespace
}  // namespace ordalis
