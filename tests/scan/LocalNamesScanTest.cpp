// The driver asks the hosts that DNS did not name for their own names, in batches while the
// sweep goes on, and names rows and stored hosts once the workers have ended: over fake probes,
// so that what reaches rows, the scan database and the reports can be chosen, hostile names
// included, and so that the lookups can be held up to show what runs alongside what.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "scan/LocalNames.h"
#include "scan/ScanWorkers.h"
#include "store/ReportEscaping.h"
#include "store/ReportWriters.h"
#include "store/SqliteHandles.h"
#include "tests/platform/RefusingThreadStarter.h"
#include "tests/scan/ScanEngineFixture.h"
#include "tests/support/EnvironmentOverride.h"

namespace ordalis {
namespace {

using namespace std::chrono_literals;
using test::RecordingRoutes;

// A bound for the waits that hold a fake up until something else happened: far longer than
// any of them takes, so that only a missing event runs into it.
constexpr auto kEventBound = 10s;

// Fake probes whose hosts name themselves from a table. Hooks run at the start of a lookup
// (with its addresses) and before a MAC request, to hold either up until an event.
class NamingProbes : public scan_test::FakeProbes {
  public:
    std::vector<HostNames> answers;
    std::function<void(const std::vector<AddressNumber>&, const std::atomic<int>*)> onLookUp;
    std::function<void(std::string_view)> beforeMacRequest;

    bool GetMacAddress(std::string_view address, std::string& mac) override {
        if (beforeMacRequest) {
            beforeMacRequest(address);
        }
        return FakeProbes::GetMacAddress(address, mac);
    }

    std::vector<HostNames> LookUpLocalNames(const std::vector<AddressNumber>& addresses,
                                            AddressNumber localAddress,
                                            const std::atomic<int>* stop) override {
        {
            const std::lock_guard lock(mutex);
            ++calls;
            asked.insert(asked.end(), addresses.begin(), addresses.end());
            askedFrom = localAddress;
        }
        lookUpStarted.notify_all();
        if (onLookUp) {
            onLookUp(addresses, stop);
        }
        const std::lock_guard lock(mutex);
        std::vector<HostNames> named;
        for (const HostNames& answer : answers) {
            if (std::find(addresses.begin(), addresses.end(), answer.address) != addresses.end()) {
                named.push_back(answer);
            }
        }
        return named;
    }

    // Waits (bounded) until a lookup has asked the address; false when none did.
    bool WaitUntilAsked(AddressNumber address) {
        std::unique_lock lock(mutex);
        return lookUpStarted.wait_for(lock, kEventBound, [&] {
            return std::find(asked.begin(), asked.end(), address) != asked.end();
        });
    }

    int Calls() const {
        const std::lock_guard lock(mutex);
        return calls;
    }

    // Every address asked, over all lookups, sorted.
    std::vector<AddressNumber> Asked() const {
        const std::lock_guard lock(mutex);
        std::vector<AddressNumber> sorted = asked;
        std::sort(sorted.begin(), sorted.end());
        return sorted;
    }

    void Reset() {
        const std::lock_guard lock(mutex);
        calls = 0;
        asked.clear();
    }

    int calls = 0;
    std::vector<AddressNumber> asked;
    AddressNumber askedFrom = 0;
    std::condition_variable lookUpStarted;
};

HostNames Answer(const char* address, std::string name, std::string workgroup = {}) {
    HostNames host;
    host.address = AddressToNumber(address);
    host.name = std::move(name);
    host.workgroup = std::move(workgroup);
    host.source = host.workgroup.empty() ? LocalNameSource::kMdns : LocalNameSource::kNetbios;
    return host;
}

class LocalNamesScan : public scan_test::ScanEngineFixture {
  protected:
    void SetUp() override {
        ScanEngineFixture::SetUp();
        probes_.stopFlag = nullptr;
        noLocalNames_.Unset();
    }

    ScanContext Context() {
        return ScanContext{settings_, localHost_, manufacturers_, naming_, store_,
                           state_,    records_,   current_,       {}};
    }

    int RunRange(const char* start, const char* end, OutputRoutes& routes) {
        ScanCompletion completion;
        return RangeScanDriver(Context(), Range(start, end, routes), &completion);
    }

    // Host name and workgroup of every stored host, by address.
    std::map<std::string, std::pair<std::string, std::string>> Stored() {
        std::map<std::string, std::pair<std::string, std::string>> hosts;
        SqliteConnection db = OpenDatabase(store_.CurrentScanDatabasePath(), SQLITE_OPEN_READONLY);
        SqliteStatement rows =
            Prepare(db.get(), "select HostAddress, HostName, Workgroup from ScanData");
        while (rows && sqlite3_step(rows.get()) == SQLITE_ROW) {
            hosts[ColumnText(rows.get(), 0)] = {ColumnText(rows.get(), 1),
                                                ColumnText(rows.get(), 2)};
        }
        return hosts;
    }

    void UseLab() {
        naming_.hosts = {
            {"10.0.0.7", {"00:1B:2C:00:00:07", "printer01", true}},
            {"10.0.0.8", {"00:1B:2C:00:00:08", "", true}},
            {"10.0.0.9", {"00:1B:2C:00:00:09", "", true}},
            {"10.0.0.10", {"00:1B:2C:00:00:0A", "", true}},
        };
        naming_.answers = {Answer("10.0.0.8", "DESK8", "OFFICE"),
                           Answer("10.0.0.9", "camera.local"),
                           // DNS named this one: its own answer must not replace that name.
                           Answer("10.0.0.7", "SHOULDNOTBEUSED", "NOPE")};
    }

    NamingProbes naming_;
    test::EnvironmentOverride noLocalNames_{"ORDALIS_NO_LOCAL_NAMES"};
};

TEST_F(LocalNamesScan, UnnamedHostsAreAskedOnceAndNamedInRowsAndStore) {
    UseLab();
    RecordingRoutes window(false);
    EXPECT_EQ(RunRange("10.0.0.1", "10.0.0.20", window), 0);

    EXPECT_GE(naming_.Calls(), 1);
    EXPECT_EQ(naming_.Asked(),
              (std::vector<AddressNumber>{AddressToNumber("10.0.0.8"), AddressToNumber("10.0.0.9"),
                                          AddressToNumber("10.0.0.10")}))
        << "each unnamed host asked once, over all batches";
    EXPECT_EQ(naming_.askedFrom, AddressToNumber("10.0.0.1"));

    std::map<std::string, std::string> names;
    for (const auto& row : window.Rows()) {
        names[row[0]] = row[1];
        EXPECT_EQ(row[4], "Finished") << row[0];
    }
    EXPECT_EQ(names, (std::map<std::string, std::string>{{"10.0.0.7", "printer01"},
                                                         {"10.0.0.8", "DESK8"},
                                                         {"10.0.0.9", "camera.local"},
                                                         {"10.0.0.10", "Unknown"}}));
    using Stored = std::map<std::string, std::pair<std::string, std::string>>;
    EXPECT_EQ(this->Stored(), (Stored{{"10.0.0.7", {"printer01", ""}},
                                      {"10.0.0.8", {"DESK8", "OFFICE"}},
                                      {"10.0.0.9", {"camera.local", ""}},
                                      {"10.0.0.10", {"Unknown", ""}}}));
}

// Names that the scan file refuses fail the scan loudly: the list shows them, the file and its
// reports lack them, and the scan does not call itself a success.
TEST_F(LocalNamesScan, NamesTheScanFileRefusesFailTheScan) {
    UseLab();
    // Once the hosts are asked, another writer makes the file refuse every change of its hosts,
    // as a full disk would.
    std::atomic<bool> refuse{false};
    naming_.onLookUp = [&](const std::vector<AddressNumber>&, const std::atomic<int>*) {
        if (!refuse.exchange(false)) {
            return;
        }
        SqliteConnection db = OpenDatabase(store_.CurrentScanDatabasePath(), SQLITE_OPEN_READWRITE);
        sqlite3_busy_timeout(db.get(), 5000);
        EXPECT_EQ(sqlite3_exec(db.get(),
                               "CREATE TRIGGER refuse BEFORE UPDATE ON ScanData BEGIN SELECT "
                               "RAISE(ABORT, 'database or disk is full'); END",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
    };
    for (const bool console : {true, false}) {
        refuse = true;
        RecordingRoutes routes(console);
        EXPECT_EQ(RunRange("10.0.0.1", "10.0.0.20", routes), 0);
        EXPECT_TRUE(state_.Failed()) << console;
        EXPECT_EQ(records_.Find(AddressToNumber("10.0.0.8"))->hostName, "DESK8")
            << "the scan keeps what it found";
        EXPECT_FALSE(records_.Find(AddressToNumber("10.0.0.8"))->stored);
        const std::string file = store_.CurrentScanDatabasePath();
        const std::string told = console ? routes.Transcript() : [&] {
            std::string boxes;
            for (const auto& message : routes.Messages()) {
                boxes += message.first + "\n";
            }
            return boxes;
        }();
        EXPECT_NE(told.find("Failed to store the names the hosts gave themselves in the scan "
                            "database (" +
                            file + ")"),
                  std::string::npos)
            << told;
        EXPECT_EQ(told.find("completed successfully"), std::string::npos) << told;
        EXPECT_NE(Stored().at("10.0.0.8").first, "DESK8") << "the file lacks the name";
    }
}

TEST_F(LocalNamesScan, NoHostIsNamedWhenNamesAreOffStoppedOrSwitchedOffByTheEnvironment) {
    struct Case {
        const char* why;
        int findHostName;
        bool environmentOff;
        bool stopBeforeNaming;
    };
    const Case cases[] = {
        {"host name resolution is off in the settings", 0, false, false},
        {"ORDALIS_NO_LOCAL_NAMES=1", 1, true, false},
        {"the scan was stopped", 1, false, true},
    };
    for (const Case& c : cases) {
        UseLab();
        naming_.Reset();
        settings_.FindHostName = c.findHostName;
        if (c.environmentOff) {
            noLocalNames_.Set("1");
        } else {
            noLocalNames_.Unset();
        }
        stop_ = 0;
        if (c.stopBeforeNaming) {
            // Stopped while the last host is probed: the workers end, the naming must not run.
            naming_.stopAfterMacRequests = 20;
            naming_.stopFlag = &stop_;
        } else {
            naming_.stopAfterMacRequests = 0;
        }
        RecordingRoutes console(true);
        settings_.ThreadCount = 1;
        EXPECT_EQ(RunRange("10.0.0.1", "10.0.0.20", console), 0) << c.why;
        if (!c.stopBeforeNaming) {
            // A stopped scan may have asked while its sweep went on; it names nobody.
            EXPECT_EQ(naming_.Calls(), 0) << c.why;
        }
        for (const auto& [address, stored] : Stored()) {
            EXPECT_EQ(stored.second, "") << c.why << " " << address;
            EXPECT_NE(stored.first, "DESK8") << c.why;
        }
    }
}

// The lookups' bounded waits pass while the sweep goes on. The last address's MAC request
// waits until a host found before it has been asked: asked only after the workers, it never is.
// Slow lookups run side by side: the first batch's lookup waits until a host found after it
// started is asked, which a lookup that held up the next would never see. The names still
// reach rows and store.
TEST_F(LocalNamesScan, HostsAreAskedWhileTheSweepGoesOnInBatchesThatDoNotWaitForEachOther) {
    UseLab();
    settings_.ThreadCount = 1;
    const AddressNumber first = AddressToNumber("10.0.0.8");
    const AddressNumber later = AddressToNumber("10.0.0.10");
    std::atomic<bool> askedDuringSweep{false};
    std::atomic<bool> laterAskedAlongside{false};
    naming_.beforeMacRequest = [&](std::string_view address) {
        if (address == "10.0.0.10") {
            naming_.WaitUntilAsked(first);  // so 10.0.0.10 comes in a batch of its own
        } else if (address == "10.0.0.20") {
            askedDuringSweep = naming_.WaitUntilAsked(later);
        }
    };
    naming_.onLookUp = [&](const std::vector<AddressNumber>& addresses, const std::atomic<int>*) {
        if (std::find(addresses.begin(), addresses.end(), first) != addresses.end()) {
            laterAskedAlongside = naming_.WaitUntilAsked(later);
        }
    };
    RecordingRoutes window(false);
    EXPECT_EQ(RunRange("10.0.0.1", "10.0.0.20", window), 0);

    EXPECT_TRUE(askedDuringSweep) << "asked only once the workers had ended";
    EXPECT_TRUE(laterAskedAlongside) << "a waiting lookup held up the next batch";
    EXPECT_GE(naming_.Calls(), 2);
    EXPECT_EQ(naming_.Asked(),
              (std::vector<AddressNumber>{first, AddressToNumber("10.0.0.9"), later}));
    std::map<std::string, std::string> names;
    for (const auto& row : window.Rows()) {
        names[row[0]] = row[1];
    }
    EXPECT_EQ(names["10.0.0.8"], "DESK8");
    EXPECT_EQ(names["10.0.0.9"], "camera.local");
    EXPECT_EQ(Stored()["10.0.0.8"], (std::pair<std::string, std::string>{"DESK8", "OFFICE"}));
}

// A stop while a lookup runs reaches it through the stop flag; the scan ends without naming.
TEST_F(LocalNamesScan, AStopWhileHostsAreAskedEndsTheLookupsAndNamesNobody) {
    UseLab();
    settings_.ThreadCount = 1;
    naming_.stopFlag = &stop_;
    naming_.stopAfterMacRequests = 20;
    std::atomic<bool> lookupSawStop{false};
    naming_.beforeMacRequest = [&](std::string_view address) {
        if (address == "10.0.0.20") {  // the stop comes with this request
            naming_.WaitUntilAsked(AddressToNumber("10.0.0.8"));
        }
    };
    naming_.onLookUp = [&](const std::vector<AddressNumber>&, const std::atomic<int>* flag) {
        // As the real lookups do: the flag handed in ends the wait.
        const auto bound = std::chrono::steady_clock::now() + kEventBound;
        while (flag != nullptr && *flag != 1 && std::chrono::steady_clock::now() < bound) {
            std::this_thread::sleep_for(1ms);
        }
        lookupSawStop = flag != nullptr && *flag == 1;
    };
    RecordingRoutes window(false);
    EXPECT_EQ(RunRange("10.0.0.1", "10.0.0.20", window), 0);
    EXPECT_TRUE(lookupSawStop);
    for (const auto& row : window.Rows()) {
        if (row[0] != "10.0.0.7") {  // named by DNS
            EXPECT_EQ(row[1], "Unknown") << row[0] << " named after the stop";
        }
    }
    for (const auto& [address, stored] : Stored()) {
        EXPECT_EQ(stored.second, "") << address;
        EXPECT_NE(stored.first, "DESK8") << address;
    }
}

// A lookup whose thread the system refuses runs on the asker's own thread: no host goes
// unasked. The asker's own thread refused: it says so, and the driver asks after the sweep.
TEST_F(LocalNamesScan, TheAskerCopesWithRefusedThreads) {
    UseLab();
    RecordingRoutes window(false);
    Watch(window);
    records_.Found(AddressToNumber("10.0.0.8"), "10.0.0.8", "00:1B:2C:00:00:08", "Finished");
    const ScanContext context = Context();  // the asker keeps a reference
    {
        platform::test::RefusingThreadStarter firstLookupRefused({2});
        UnnamedHosts hosts;
        LocalNameAsker asker(context, hosts, &stop_);
        ASSERT_TRUE(asker.Start(firstLookupRefused));
        hosts.Add(AddressToNumber("10.0.0.8"));
        asker.Finish();
        EXPECT_EQ(firstLookupRefused.Refused(), 1);
        EXPECT_EQ(asker.Apply().named, 1);
        EXPECT_EQ(window.Rows()[0][1], "DESK8");
    }
    {
        platform::test::RefusingThreadStarter refused({}, true);
        UnnamedHosts hosts;
        LocalNameAsker asker(context, hosts, &stop_);
        EXPECT_FALSE(asker.Start(refused));
        hosts.Add(AddressToNumber("10.0.0.9"));
        asker.Finish();  // returns at once: nothing runs
        EXPECT_EQ(asker.Apply().named, 0);
        EXPECT_EQ(hosts.Take().size(), 1U) << "the host is left for the driver to ask";
    }
}

// The window's rescan of one row asks the host for its own name when DNS has none, through the
// same checks as a scan; a host that DNS names is not asked.
TEST_F(LocalNamesScan, ARescanAsksItsHostWhenDnsHasNoName) {
    UseLab();
    naming_.answers.push_back(Answer("10.0.0.10", "bad\x1b[31mname"));
    struct Case {
        const char* address;
        const char* name;
        bool asked;
        const char* why;
    };
    const Case cases[] = {
        {"10.0.0.8", "DESK8", true, "named by its own answer"},
        {"10.0.0.7", "printer01", false, "DNS names it"},
        {"10.0.0.10", "", true, "a name with control characters is refused"},
    };
    for (const Case& c : cases) {
        naming_.Reset();
        RecordingRoutes window(false);
        Watch(window);
        records_.Clear();
        records_.Found(AddressToNumber(c.address), c.address, "00:1B:2C:00:00:01", "Finished");
        records_.SetName(AddressToNumber(c.address), "old", "");
        ScanTarget target;
        target.owner = &window;
        target.singleHost = 1;
        target.stopFlag = &stop_;
        target.singleHostName = c.address;
        RescanHost(Context(), target);
        EXPECT_EQ(window.Rows()[0][1], c.name) << c.why;
        EXPECT_EQ(window.Rows()[0][4], "Finished") << c.why;
        EXPECT_EQ(naming_.Asked(), c.asked ? std::vector<AddressNumber>{AddressToNumber(c.address)}
                                           : std::vector<AddressNumber>{})
            << c.why;
    }
}

TEST_F(LocalNamesScan, HostileNamesAreRefusedOrComeOutEscapedInEveryReport) {
    const std::string markup = "<script>alert(\"x\")</script>&'a,b";
    struct Case {
        const char* address;
        std::string name;
        std::string workgroup;
        std::string storedName;
        std::string storedWorkgroup;
        const char* why;
    };
    const std::vector<Case> cases = {
        {"10.0.0.11", std::string(256, 'a'), "", "Unknown", "", "a name over 255 characters"},
        {"10.0.0.12", "bad\x01name", "GROUP", "Unknown", "", "a control character"},
        {"10.0.0.13", "esc\x1b[31mape", "", "Unknown", "", "an escape sequence"},
        {"10.0.0.14", "line\nbreak", "", "Unknown", "", "a line break"},
        {"10.0.0.15", "bad\xff utf8", "", "Unknown", "", "broken UTF-8"},
        {"10.0.0.16", "DESK16", "GROUP\x7f", "DESK16", "", "a workgroup with DEL is dropped"},
        {"10.0.0.17", "DESK17", std::string(16, 'W'), "DESK17", "", "a workgroup over 15"},
        {"10.0.0.18", markup, "<b>&", markup, "<b>&", "markup is kept, to be escaped"},
        {"10.0.0.19", std::string(255, 'n'), "", std::string(255, 'n'), "", "255 is taken"},
    };
    for (const Case& c : cases) {
        naming_.hosts[c.address] = {"00:1B:2C:00:00:11", "", true};
        naming_.answers.push_back(Answer(c.address, c.name, c.workgroup));
    }
    RecordingRoutes window(false);
    EXPECT_EQ(RunRange("10.0.0.1", "10.0.0.20", window), 0);
    const auto stored = Stored();
    for (const Case& c : cases) {
        ASSERT_EQ(stored.count(c.address), 1U) << c.why;
        EXPECT_EQ(stored.at(c.address).first, c.storedName) << c.why;
        EXPECT_EQ(stored.at(c.address).second, c.storedWorkgroup) << c.why;
    }
    for (const auto& row : window.Rows()) {
        const bool named = row[0] == "10.0.0.16" || row[0] == "10.0.0.17" ||
                           row[0] == "10.0.0.18" || row[0] == "10.0.0.19";
        EXPECT_EQ(row[1] == "Unknown", !named) << row[0] << " shows " << row[1];
    }

    // The reports read the stored scan: the markup name reaches each one escaped, never raw.
    const ReportSource source{store_.CurrentScanDatabasePath(), current_};
    struct Report {
        const char* file;
        std::int32_t format;
        std::string expected;
    };
    const Report reports[] = {
        {"r.html", 1, EscapeHtml(markup)},
        {"r.csv", 2, "10.0.0.18," + CsvField(markup) + ","},
        {"r.xml", 3, "<host_name>" + EscapeXml(markup) + "</host_name>"},
        {"r.json", 4, "\"host_name\": \"" + EscapeJson(markup) + "\""},
    };
    for (const Report& report : reports) {
        const std::string path = folder_.File(report.file);
        ASSERT_EQ(WriteReport(path, report.format, 0, source), 1) << report.file;
        const std::string text = test::ReadFile(path);
        EXPECT_NE(text.find(report.expected), std::string::npos) << report.file << "\n" << text;
        if (report.format == 1 || report.format == 3) {  // markup only matters in markup
            EXPECT_EQ(text.find("<script>"), std::string::npos) << report.file;
        }
    }
    EXPECT_NE(EscapeHtml(markup), markup) << "the markup needs escaping at all";
}

}  // namespace
}  // namespace ordalis
