/*
 * Runs the inventory against real SQLite files in temporary folders and checks what survives on
 * disk. Host and Mac build scan results, Cycle compares them with contents taken from Load, and
 * Apply writes the outcome, which a newly opened Inventory then reads back through Load and
 * EventLog. The order matters: a file is opened before it is loaded or changed, and each later
 * cycle is computed from freshly loaded contents, since events are differences from what was
 * known. Other tests change a closed file behind the inventory's back, or fork a writer and kill
 * it halfway.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/TempFolder.h"
#include "watch/Inventory.h"

namespace ordalis::watch {
namespace {

using test::TempFolder;

StoredHost Host(int lastOctet, const std::string& mac, const std::string& name = "") {
    StoredHost host;
    host.address =
        "10.0." + std::to_string(lastOctet / 256) + "." + std::to_string(lastOctet % 256);
    host.addressNumber = (10LL << 24) + lastOctet;
    host.macAddress = mac;
    host.hostName = name;
    return host;
}

// Puts the low 24 bits of the number into the last three bytes, so Mac(300) is 00:1A:2B:00:01:2C.
// The leading 00 has the locally administered bit clear, so these devices are not taken for
// randomised ones.
std::string Mac(int number) {
    char text[32];
    std::snprintf(text, sizeof text, "00:1A:2B:%02X:%02X:%02X", (number >> 16) & 0xFF,
                  (number >> 8) & 0xFF, number & 0xFF);
    return text;
}

// Only computes; nothing reaches the file until the result is given to Apply. The contents must be
// those last loaded, or known devices would be reported as new again.
CycleResult Cycle(const InventoryContents& contents, WatchTime now,
                  const std::vector<StoredHost>& hosts) {
    CycleInput input;
    input.now = now;
    input.grace = 100;
    input.hosts = hosts;
    return ComputeCycle(contents.devices, contents.conflicts, input);
}

// Runs SQL on the file with sqlite3's own connection, as someone altering it would.
void AlterFile(const std::string& path, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    char* message = nullptr;
    const int result = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message);
    // The message is copied before it is freed, because the assertion at the end still prints it.
    const std::string text = message != nullptr ? message : "";
    sqlite3_free(message);
    sqlite3_close(db);
    // Checked last, since a failing ASSERT returns from the function at once and would otherwise
    // leave the connection open.
    ASSERT_EQ(result, SQLITE_OK) << text;
}

std::string IntegrityCheck(const std::string& path) {
    sqlite3* db = nullptr;
    // Without the create flag a missing file is an error here. Creating it would give an empty
    // database that passes the check.
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        // SQLite usually hands back a handle even when opening fails, and it has to be closed too.
        sqlite3_close(db);
        return "cannot open";
    }
    sqlite3_stmt* statement = nullptr;
    std::string answer = "no answer";
    if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        // The column text belongs to the statement and dies with it, so it is copied into the
        // string before finalizing.
        answer = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    }
    // Finalizing comes first because sqlite3_close refuses a connection that still has statements;
    // a statement that was never prepared is null, which finalize accepts.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return answer;
}

TEST(InventoryTest, ACycleWrittenIsReadBackWithItsEvents) {
    TempFolder folder;
    const std::string path = folder.File("inventory.db");
    std::string error;
    {
        // This object ends with the block, so what is checked further down can only come from the
        // file.
        Inventory inventory;
        ASSERT_TRUE(inventory.Open(path, error)) << error;
        InventoryContents contents;
        ASSERT_TRUE(inventory.Load(contents, error)) << error;
        EXPECT_TRUE(contents.devices.empty());
        ASSERT_TRUE(
            inventory.Apply(Cycle(contents, 10, {Host(1, Mac(1), "nas"), Host(2, Mac(2))}), error))
            << error;
        // Loaded again so that the second cycle sees the two devices just written; with the old
        // empty contents it would start the inventory a second time.
        ASSERT_TRUE(inventory.Load(contents, error)) << error;
        StoredHost conflicting = Host(2, Mac(3));
        ASSERT_TRUE(inventory.Apply(Cycle(contents, 70,
                                          {Host(1, Mac(1), "nas"), Host(2, Mac(2)), conflicting,
                                           Host(5, "02:00:00:00:00:05", "pho\nne")}),
                                    error))
            << error;
    }
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    Inventory reopened;
    ASSERT_TRUE(reopened.Open(path, error)) << error;
    InventoryContents contents;
    ASSERT_TRUE(reopened.Load(contents, error)) << error;
    // Three MACs from Mac plus the 02: one. The indexes below depend on the order Load returns,
    // with Mac(1) first and the 02: address last.
    ASSERT_EQ(contents.devices.size(), 4u);
    EXPECT_EQ(contents.devices[0].key, Mac(1));
    EXPECT_EQ(contents.devices[0].name, "nas");
    EXPECT_EQ(contents.devices[0].firstSeen, 10);
    EXPECT_EQ(contents.devices[0].lastSeen, 70);
    // The line break is stored as it came; only the event log below shows it escaped, as \x0a.
    EXPECT_EQ(contents.devices[3].name, "pho\nne");
    // The first byte 02 has the bit of value 2 set, which marks a locally administered address.
    EXPECT_TRUE(contents.devices[3].locallyAdministered);
    ASSERT_EQ(contents.conflicts.size(), 1u);
    EXPECT_EQ(contents.conflicts[0].address, "10.0.0.2");
    EXPECT_EQ(contents.conflicts[0].macs, (std::vector<std::string>{Mac(2), Mac(3)}));
    std::vector<std::string> log;
    ASSERT_TRUE(reopened.EventLog(log, error)) << error;
    // The first cycle leaves one line for both its devices instead of two "new" lines, and in the
    // second the new devices come before the conflict.
    EXPECT_EQ(log, (std::vector<std::string>{
                       "inventory started with 2 devices", "new: 10.0.0.2 " + Mac(3),
                       "new: 10.0.0.5 02:00:00:00:00:05 pho\\x0ane",
                       "address conflict: 10.0.0.2 answered by " + Mac(2) + ", " + Mac(3)}));
    // The conflict is known: the same cycle again raises nothing.
    const CycleResult again = Cycle(contents, 130,
                                    {Host(1, Mac(1), "nas"), Host(2, Mac(2)), Host(2, Mac(3)),
                                     Host(5, "02:00:00:00:00:05", "pho\nne")});
    EXPECT_TRUE(again.events.empty());
}

struct Refusal {
    const char* what;
    std::string sql;  // run on a valid inventory before it is opened again
};

// AlterFile asserts that SQLite accepts each change, so the refusal has to come from the
// inventory's own checks. The inserted rows share one layout and each bends a single value, so a
// case points at one rule; 167772169 is the number of 10.0.0.9.
TEST(InventoryTest, AnAlteredFileIsRefusedWithItsCause) {
    const std::vector<Refusal> refusals = {
        {"a trigger", "CREATE TRIGGER t AFTER INSERT ON Events BEGIN DELETE FROM Devices; END"},
        {"a view", "CREATE VIEW v AS SELECT * FROM Devices"},
        {"another version", "PRAGMA user_version=7"},
        {"a state out of range",
         "INSERT INTO Devices VALUES('00:1A:2B:00:00:09','00:1A:2B:00:00:09','10.0.0.9',"
         "167772169,'','','',0,5,1,2)"},
        {"a key that is not the MAC",
         "INSERT INTO Devices VALUES('X','00:1A:2B:00:00:09','10.0.0.9',167772169,'','','',0,0,1,"
         "2)"},
        {"a name longer than any lookup gives",
         "INSERT INTO Devices VALUES('00:1A:2B:00:00:09','00:1A:2B:00:00:09','10.0.0.9',"
         "167772169,printf('%2000s','x'),'','',0,0,1,2)"},
        {"a blob where a text belongs",
         "INSERT INTO Devices VALUES('00:1A:2B:00:00:09','00:1A:2B:00:00:09','10.0.0.9',167772169,"
         "X'00','','',0,0,1,2)"},
        {"an address that is not its number",
         "INSERT INTO Devices VALUES('00:1A:2B:00:00:09','00:1A:2B:00:00:09','7',167772169,'','',"
         "'',0,0,1,2)"},
        {"first seen after last seen",
         "INSERT INTO Devices VALUES('00:1A:2B:00:00:09','00:1A:2B:00:00:09','10.0.0.9',"
         "167772169,'','','',0,0,9,2)"},
    };
    for (const Refusal& refusal : refusals) {
        // A new folder for each case keeps one alteration from causing the refusal of the next.
        TempFolder folder;
        const std::string path = folder.File("inventory.db");
        std::string error;
        {
            Inventory inventory;
            // Opening creates the tables that the SQL below inserts into or refers to.
            ASSERT_TRUE(inventory.Open(path, error)) << error;
        }
        AlterFile(path, refusal.sql);
        Inventory inventory;
        InventoryContents contents;
        // Either step may refuse. Load runs only if Open succeeded, so the error is that of the
        // step that failed.
        const bool used = inventory.Open(path, error) && inventory.Load(contents, error);
        EXPECT_FALSE(used) << refusal.what;
        EXPECT_NE(error.find("is not used"), std::string::npos) << refusal.what << ": " << error;
        EXPECT_TRUE(contents.devices.empty()) << refusal.what;
    }
}

TEST(InventoryTest, ALinkAForeignFileAndNonSqliteAreRefused) {
    TempFolder folder;
    std::string error;
    const std::string target = folder.File("target.db");
    {
        // The target is a valid inventory, which leaves the link itself as the only reason to
        // refuse.
        Inventory made;
        ASSERT_TRUE(made.Open(target, error)) << error;
    }
    const std::string link = folder.File("link.db");
    std::filesystem::create_symlink(target, link);
    Inventory inventory;
    EXPECT_FALSE(inventory.Open(link, error));
    EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;

    const std::string shared = folder.Write("shared.db", "");
    // Set explicitly because the mode a new file gets depends on the umask.
    ASSERT_EQ(chmod(shared.c_str(), 0666), 0);
    EXPECT_FALSE(inventory.Open(shared, error));
    EXPECT_NE(error.find("others may write it"), std::string::npos) << error;

    const std::string text = folder.Write("text.db", std::string(4096, 'x'));
    // With the mode in order, the refusal must come from the content, which has no SQLite header.
    ASSERT_EQ(chmod(text.c_str(), 0600), 0);
    EXPECT_FALSE(inventory.Open(text, error));
    EXPECT_NE(error.find("is not used"), std::string::npos) << error;

    // Giving a file to another user takes root, so this case runs only then.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(target.c_str(), 65534, 65534), 0);
        EXPECT_FALSE(inventory.Open(target, error));
        EXPECT_NE(error.find("another user"), std::string::npos) << error;
    }
}

// A child writes a large cycle and stops inside its transaction after a given number of SQLite
// steps, with a small page cache so that changed pages have reached the file; it is killed
// there. The inventory must then be whole, hold the cycle before, and take the next cycle.
TEST(InventoryTest, AWriterKilledInsideItsTransactionLeavesTheInventoryWhole) {
    // The counts stop the same cycle at different depths. Each must stay below the steps the whole
    // cycle takes, or the child finishes and the test fails.
    for (const int stepsBeforeKill : {1000, 20000, 80000}) {
        TempFolder folder;
        const std::string path = folder.File("inventory.db");
        std::string error;
        InventoryContents before;
        {
            // Closed again before the fork below, since an SQLite connection must not be carried
            // into a child process.
            Inventory inventory;
            ASSERT_TRUE(inventory.Open(path, error)) << error;
            ASSERT_TRUE(inventory.Apply(Cycle({}, 10, {Host(1, Mac(1)), Host(2, Mac(2))}), error))
                << error;
            ASSERT_TRUE(inventory.Load(before, error)) << error;
        }
        std::vector<StoredHost> many;
        // 5999 hosts, of which the first two are already known, make a transaction long enough for
        // the largest step count.
        for (int i = 1; i < 6000; ++i) {
            many.push_back(Host(i, Mac(i), "host-" + std::to_string(i)));
        }
        const CycleResult big = Cycle(before, 70, many);
        // The child sends one byte at the kill point. If it ends earlier, the pipe closes and the
        // parent reads end of file instead.
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ready[0]);
            Inventory inventory;
            std::string childError;
            if (!inventory.Open(path, childError)) {
                // _exit leaves without running the test program's exit handlers, which belong to
                // the parent.
                _exit(3);
            }
            // The cache size holds for one connection only, so it is set on the inventory's own.
            sqlite3_exec(inventory.Connection(), "PRAGMA cache_size=5", nullptr, nullptr, nullptr);
            // SQLite takes a plain function pointer, so the lambda cannot capture the descriptor
            // and reaches it through a static.
            static int signalFd = -1;
            signalFd = ready[1];
            sqlite3_progress_handler(
                inventory.Connection(), stepsBeforeKill,
                [](void*) -> int {
                    const char byte = 'k';
                    (void)!write(signalFd, &byte, 1);
                    // pause returns after a handled signal, so the loop keeps the child inside the
                    // transaction until it is killed.
                    for (;;) {
                        pause();
                    }
                },
                nullptr);
            inventory.Apply(big, childError);
            _exit(4);  // the whole cycle was written before the kill point
        }
        // While the parent held its own write end open, the read below would never see end of file
        // and would hang if the child ended early.
        close(ready[1]);
        char byte = 0;
        const ssize_t got = read(ready[0], &byte, 1);
        close(ready[0]);
        // SIGKILL cannot be caught, so the child gets no chance to roll back or close the file.
        kill(child, SIGKILL);
        int status = 0;
        // Waiting makes sure that the child and its file locks are gone before the inventory is
        // opened again.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_EQ(got, 1) << "the child ended with status " << status << " before the kill point";
        ASSERT_TRUE(WIFSIGNALED(status));

        Inventory reopened;
        ASSERT_TRUE(reopened.Open(path, error)) << stepsBeforeKill << ": " << error;
        EXPECT_EQ(IntegrityCheck(path), "ok") << stepsBeforeKill;
        InventoryContents after;
        ASSERT_TRUE(reopened.Load(after, error)) << error;
        // The two devices of the first cycle, with none of the rows from the killed one.
        ASSERT_EQ(after.devices.size(), 2u) << stepsBeforeKill;
        EXPECT_EQ(after.devices[1].lastSeen, 10);
        // Device 2 is missing but was last seen at 10, and 100 - 10 = 90 is within the grace of
        // 100, so only the new device raises an event.
        ASSERT_TRUE(reopened.Apply(Cycle(after, 100, {Host(1, Mac(1)), Host(3, Mac(3))}), error))
            << error;
        std::vector<std::string> log;
        ASSERT_TRUE(reopened.EventLog(log, error)) << error;
        EXPECT_EQ(log, (std::vector<std::string>{"inventory started with 2 devices",
                                                 "new: 10.0.0.3 " + Mac(3)}));
        EXPECT_EQ(IntegrityCheck(path), "ok") << stepsBeforeKill;
    }
}

}  // namespace
}  // namespace ordalis::watch
