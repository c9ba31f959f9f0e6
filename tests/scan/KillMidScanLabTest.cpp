// A command-line scan killed with SIGKILL half-way, as a crash or a power cut would end it:
// the real `ordalis` binary scans the namespace lab, and the test kills it once the console
// has shown a chosen share of the addresses taken up. What it leaves must be sound: the scan
// database passes SQLite's integrity check, holds every host that a reader saw committed before
// the kill, each once and right, opens in the stored-scan reader, and the settings file is
// intact; the next run works.
#include <sqlite3.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "net/Address.h"
#include "store/ScanStore.h"
#include "store/Settings.h"
#include "store/SqliteHandles.h"
#include "store/StoredScanReader.h"
#include "tests/support/NamespaceLab.h"
#include "tests/support/RecordingRoutes.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WatchedProgram.h"

namespace ordalis {
namespace {

using test::NamespaceLab;

// One console progress line: "\n [%d%%] Scanning %llu of %llu Hosts...".
struct Progress {
    unsigned long long current = 0;
    unsigned long long total = 0;
};

// The last progress line of the console output; zeros when there is none yet.
Progress LastProgress(const std::string& output) {
    Progress last;
    for (std::size_t at = output.find("\n ["); at != std::string::npos;
         at = output.find("\n [", at + 1)) {
        int percent = 0;
        Progress line;
        if (std::sscanf(output.c_str() + at, "\n [%d%%] Scanning %llu of %llu Hosts...", &percent,
                        &line.current, &line.total) == 3) {
            last = line;
        }
    }
    return last;
}

// The scan database files in the folder.
std::vector<std::string> ScanFiles(const std::filesystem::path& folder) {
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("scan_db_", 0) == 0 && name.size() > 3 &&
            name.compare(name.size() - 3, 3, ".db") == 0) {
            files.push_back(entry.path().string());
        }
    }
    return files;
}

// Addresses read through the stored-scan reader; false when it refuses the file.
bool ReadThroughReader(const std::string& path, std::vector<std::string>* addresses) {
    StoredScanReader reader;
    if (!reader.Read(path)) {
        return false;
    }
    for (const StoredHost& host : reader.Scan().hosts) {
        addresses->push_back(host.address);
    }
    return true;
}

// The one-column answers of a statement, over a connection with the given flags.
std::vector<std::string> Query(const std::string& path, int flags, const char* sql) {
    std::vector<std::string> values;
    SqliteConnection db = OpenDatabase(path, flags);
    if (!db) {
        return {"cannot open " + path};
    }
    SqliteStatement statement = Prepare(db.get(), sql);
    if (!statement) {
        return {std::string("cannot prepare: ") + sqlite3_errmsg(db.get())};
    }
    while (sqlite3_step(statement.get()) == SQLITE_ROW) {
        values.push_back(ColumnText(statement.get(), 0));
    }
    return values;
}

// The integrity check of the sqlite3 tool itself, which opens the file read-write (and so
// also rolls back a journal that a kill left): its lines of output.
std::vector<std::string> IntegrityCheck(const std::string& path) {
    const test::ProgramResult run = test::RunProgram({"sqlite3", path, "PRAGMA integrity_check;"});
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (std::size_t end; (end = run.output.find('\n', from)) != std::string::npos;
         from = end + 1) {
        lines.push_back(run.output.substr(from, end - from));
    }
    if (run.exitCode != 0 || !run.errors.empty()) {
        lines.push_back("sqlite3 ended with " + std::to_string(run.exitCode) + ": " + run.errors);
    }
    return lines;
}

// Every ScanData row by address, the columns joined by "|"; a second row for one address
// shows as "twice".
std::map<std::string, std::string> StoredRows(const std::string& path) {
    std::map<std::string, std::string> rows;
    for (const std::string& row : Query(path, SQLITE_OPEN_READONLY,
                                        "SELECT HostIPAddress || '|' || HostAddress || '|' || "
                                        "HostName || '|' || MACAddress || '|' || Manufacturer || "
                                        "'|' || Workgroup || '|' || Status || '|' || StatusLevel "
                                        "FROM ScanData")) {
        const std::size_t from = row.find('|') + 1;
        const std::string address = row.substr(from, row.find('|', from) - from);
        rows[address] = rows.count(address) == 0 ? row : "twice";
    }
    return rows;
}

class KillMidScanLab : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string whyNot;
        if (!NamespaceLab::CanRun(&whyNot)) {
            GTEST_SKIP() << whyNot;
        }
        lab_ = std::make_unique<NamespaceLab>();
        first_ = AddressToNumber(lab_->FirstHost());
        last_ = AddressToNumber(lab_->LastHost());
        // The lab's hosts and the scanner, which answers for its own address, with the row the
        // scan stores for each (names from the lab's hosts file, "Unknown" without one).
        std::vector<NamespaceLab::Host> all = lab_->Hosts();
        NamespaceLab::Host scanner;
        scanner.address = lab_->ScannerAddress();
        scanner.mac = lab_->ScannerMac();
        all.push_back(scanner);
        for (const NamespaceLab::Host& host : all) {
            std::string vendor = host.vendor;
            std::erase_if(vendor, [](char c) { return c == '"' || c == '\''; });
            expectedRows_[host.address] = std::to_string(AddressToNumber(host.address)) + "|" +
                                          host.address + "|" +
                                          (host.name.empty() ? "Unknown" : host.name) + "|" +
                                          host.mac + "|" + vendor + "|||0";
        }
    }

    // A settings file in the home as the window would have saved it, with the thread count.
    static void WriteSettings(const test::TempFolder& home, std::int32_t threads) {
        ScanSettings settings;
        settings.DatabaseFolderPath = home.Path().string() + "/";
        settings.ThreadCount = threads;
        ASSERT_EQ(CreateSettingsDatabase(settings, home.File(kSettingsFileName)), 1);
    }

    static std::vector<std::string> ScanArguments(const test::TempFolder& home,
                                                  const std::string& report,
                                                  const std::string& range) {
        return {ORDALIS_BINARY, "-o", home.File(report), "-h", range};
    }

    static std::vector<std::string> Environment(const test::TempFolder& home) {
        return {"ORDALIS_HOME=" + home.Path().string(), "NO_COLOR=1"};
    }

    std::string FullRange() const { return lab_->FirstHost() + "-" + lab_->LastHost(); }

    std::unique_ptr<NamespaceLab> lab_;
    AddressNumber first_ = 0;
    AddressNumber last_ = 0;
    std::map<std::string, std::string> expectedRows_;
};

TEST_F(KillMidScanLab, KilledScanLeavesASoundFileWithEveryCommittedHostAndTheNextRunWorks) {
    const std::uint64_t total = std::uint64_t{last_} - first_ + 1;
    struct Case {
        std::int32_t threads;
        unsigned percent;  // the share of the addresses taken up when the kill is sent
        const char* why;
    };
    const Case cases[] = {
        {1, 30, "one worker, a third of the way: every host before its address is stored"},
        {1, 65, "one worker, two thirds of the way"},
        {200, 50, "200 workers inserting at once, half-way"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const test::TempFolder home;
        WriteSettings(home, c.threads);
        const std::uint64_t threshold = total * c.percent / 100;

        Progress atKill;
        std::string output;
        std::map<std::string, std::string> committedBeforeKill;
        {
            std::vector<std::string> command = {"ip", "netns", "exec", lab_->ScannerNamespace()};
            for (const std::string& argument : ScanArguments(home, "killed.csv", FullRange())) {
                command.push_back(argument);
            }
            test::WatchedProgram scan(command, Environment(home));
            const bool reached = scan.WaitForOutput(
                [&](const std::string& text) {
                    atKill = LastProgress(text);
                    return atKill.current >= threshold;
                },
                std::chrono::seconds(120));
            // What a reader sees in the file while the scan runs is committed: the kill must
            // not take it away. Found hosts are committed in batches, so the first may take a
            // moment to appear.
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
            while (reached && committedBeforeKill.empty() &&
                   std::chrono::steady_clock::now() < until) {
                const std::vector<std::string> files = ScanFiles(home.Path());
                if (files.size() == 1) {
                    committedBeforeKill = StoredRows(files[0]);
                }
                if (committedBeforeKill.empty()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            }
            scan.Kill(SIGKILL);
            const int status = scan.Wait(std::chrono::seconds(30));
            output = scan.Output();
            ASSERT_TRUE(reached) << "the progress never reached " << threshold << ":\n" << output;
            ASSERT_FALSE(committedBeforeKill.empty()) << "no host was committed before the kill";
            ASSERT_EQ(status, 128 + SIGKILL) << output;
        }
        ASSERT_EQ(output.find("Finished scanning"), std::string::npos)
            << "the scan ended before the kill:\n"
            << output;
        EXPECT_EQ(atKill.total, total);

        const std::vector<std::string> files = ScanFiles(home.Path());
        ASSERT_EQ(files.size(), 1U) << output;
        const std::string& database = files[0];
        const bool hotJournal = std::filesystem::exists(database + "-journal");
        std::printf("[ measured ] %d threads, killed at %llu of %llu addresses%s\n", c.threads,
                    atKill.current, atKill.total,
                    hotJournal ? ", inside an insert (a journal was left)" : "");

        // First the stored-scan reader, which reads a file left with a hot journal from a
        // private copy, before any read-write connection rolls a journal back.
        std::vector<std::string> readerAddresses;
        const std::string bytes = test::ReadFile(database);
        EXPECT_TRUE(ReadThroughReader(database, &readerAddresses))
            << "the stored-scan reader cannot open the file that the kill left";
        StoredScanReader reportReader;
        EXPECT_FALSE(reportReader.ReadReport(database)) << "a killed scan leaves no ScanReport row";
        EXPECT_EQ(reportReader.Error().failure, StoredScanFailure::kNone);
        EXPECT_EQ(test::ReadFile(database), bytes) << "the reader never writes the file";

        EXPECT_EQ(IntegrityCheck(database), std::vector<std::string>{"ok"});
        const std::map<std::string, std::string> stored = StoredRows(database);
        for (const auto& [address, row] : stored) {
            const auto expected = expectedRows_.find(address);
            ASSERT_NE(expected, expectedRows_.end()) << "not a lab host: " << row;
            EXPECT_EQ(row, expected->second);
        }
        std::set<std::string> fromReader(readerAddresses.begin(), readerAddresses.end());
        std::set<std::string> fromFile;
        for (const auto& [address, row] : stored) {
            fromFile.insert(address);
        }
        EXPECT_EQ(fromReader, fromFile) << "the reader gives the rows the rollback keeps";
        EXPECT_EQ(readerAddresses.size(), stored.size());

        for (const auto& [address, row] : committedBeforeKill) {
            const auto kept = stored.find(address);
            EXPECT_TRUE(kept != stored.end() && kept->second == row)
                << address << " was committed before the kill but is not in the file";
        }
        // The settings file is intact and reads back as written.
        const std::string settingsPath = home.File(kSettingsFileName);
        EXPECT_EQ(IntegrityCheck(settingsPath), std::vector<std::string>{"ok"});
        ScanSettings settings;
        settings.settingsFilePath = settingsPath;
        test::RecordingRoutes routes(true);
        ASSERT_TRUE(LoadSettings(settings, LocalNetwork{}, routes)) << routes.Transcript();
        EXPECT_EQ(settings.ThreadCount, c.threads);
        EXPECT_EQ(settings.DatabaseFolderPath, home.Path().string() + "/");
        EXPECT_EQ(settings.IsDatabaseEnabled, 1);
        EXPECT_EQ(Query(settingsPath, SQLITE_OPEN_READONLY, "SELECT count(*) FROM Settings"),
                  std::vector<std::string>{"19"});

        // The next run over the first /24 completes, in a file of its own, and leaves the
        // killed scan's file as it was.
        const std::string base = lab_->Network().substr(0, lab_->Network().rfind('.'));
        const std::string range = base + ".1-" + base + ".254";
        std::size_t inRange = 0;
        for (const auto& [address, row] : expectedRows_) {
            const AddressNumber a = AddressToNumber(address);
            inRange += a >= AddressToNumber(base + ".1") && a <= AddressToNumber(base + ".254");
        }
        std::string next;
        ASSERT_EQ(
            lab_->RunInScanner(ScanArguments(home, "next.csv", range), &next, Environment(home)), 0)
            << next;
        EXPECT_NE(next.find("\n\n Finished scanning 254 hosts. Found " + std::to_string(inRange) +
                            " Hosts"),
                  std::string::npos)
            << next;
        const std::vector<std::string> after = ScanFiles(home.Path());
        ASSERT_EQ(after.size(), 2U);
        const std::string& nextDatabase = after[0] == database ? after[1] : after[0];
        EXPECT_EQ(StoredRows(nextDatabase).size(), inRange);
        EXPECT_EQ(Query(nextDatabase, SQLITE_OPEN_READONLY, "SELECT count(*) FROM ScanReport"),
                  std::vector<std::string>{"1"});
        EXPECT_EQ(StoredRows(database), stored) << "the next run changed the killed scan's file";
    }
}

// A kill inside an insert's commit leaves a hot rollback journal: the database file already
// holds some of the new pages and the journal the old ones. The rows committed before must
// still open in the stored-scan reader, which the window's Open DB and the export use.
TEST(HotJournal, AFileKilledInsideAnInsertOpensInTheStoredScanReader) {
    const test::TempFolder folder;
    ScanStore store;
    store.InitScanStore(1, folder.Path().string() + "/");
    ASSERT_EQ(store.CreateScanDatabase(), 1);
    const std::vector<std::string> committed = {"10.1.0.1", "10.1.0.2", "10.1.0.3"};
    for (const std::string& address : committed) {
        HostResult host;
        host.addressNumber = AddressToNumber(address);
        host.addressText = address;
        host.hostName = "Unknown";
        host.macAddress = "00:11:22:33:44:55";
        ASSERT_EQ(store.InsertScanData(host), 1);
    }
    store.CloseScanDatabase();
    const std::string database = store.CurrentScanDatabasePath();

    // A process that dies in the middle of writing rows: a one-page cache makes SQLite write
    // changed pages into the file before the commit, as it does during every commit.
    const pid_t child = fork();
    if (child == 0) {
        sqlite3* db = nullptr;
        if (sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK &&
            sqlite3_exec(db,
                         "PRAGMA cache_size=1; BEGIN; "
                         "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                         "WHERE i < 2000) INSERT INTO ScanData SELECT i, '10.2.0.1', "
                         "printf('%0200d', i), '', '', '', '', 0, 0, '' FROM n;",
                         nullptr, nullptr, nullptr) == SQLITE_OK) {
            ::kill(::getpid(), SIGKILL);
        }
        _exit(1);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the writer did not die";
    ASSERT_TRUE(std::filesystem::exists(database + "-journal")) << "no journal was left";

    std::vector<std::string> addresses;
    const std::string bytes = test::ReadFile(database);
    EXPECT_TRUE(ReadThroughReader(database, &addresses))
        << "the stored-scan reader cannot open a file with a hot journal";
    EXPECT_EQ(addresses, committed);
    EXPECT_EQ(test::ReadFile(database), bytes) << "read from a copy, never rolled back in place";

    // A read-write connection rolls the journal back: the file is sound with the rows that
    // were committed.
    EXPECT_EQ(IntegrityCheck(database), std::vector<std::string>{"ok"});
    EXPECT_EQ(Query(database, SQLITE_OPEN_READONLY, "SELECT count(*) FROM ScanData"),
              std::vector<std::string>{"3"});
}

}  // namespace
}  // namespace ordalis
