// The driver asks the hosts that DNS did not name for their own names, once, after the
// workers: over fake probes, so that what reaches rows, the scan database and the reports can
// be chosen, hostile names included.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "store/ReportEscaping.h"
#include "store/ReportWriters.h"
#include "tests/scan/ScanEngineFixture.h"
#include "tests/support/EnvironmentOverride.h"

namespace ordalis {
namespace {

using test::RecordingRoutes;

// Fake probes whose hosts name themselves from a table.
class NamingProbes : public scan_test::FakeProbes {
  public:
    std::vector<HostNames> answers;

    std::vector<HostNames> LookUpLocalNames(const std::vector<AddressNumber>& addresses,
                                            AddressNumber localAddress,
                                            const std::atomic<int>*) override {
        const std::lock_guard lock(mutex);
        ++calls;
        asked = addresses;
        askedFrom = localAddress;
        std::vector<HostNames> named;
        for (const HostNames& answer : answers) {
            if (std::find(addresses.begin(), addresses.end(), answer.address) != addresses.end()) {
                named.push_back(answer);
            }
        }
        return named;
    }

    int calls = 0;
    std::vector<AddressNumber> asked;
    AddressNumber askedFrom = 0;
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
        return ScanContext{settings_, localHost_, manufacturers_, naming_,
                           store_,    state_,     current_,       {}};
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

    EXPECT_EQ(naming_.calls, 1) << "one batch for all hosts, not one wait per host";
    std::vector<AddressNumber> asked = naming_.asked;
    std::sort(asked.begin(), asked.end());
    EXPECT_EQ(asked,
              (std::vector<AddressNumber>{AddressToNumber("10.0.0.8"), AddressToNumber("10.0.0.9"),
                                          AddressToNumber("10.0.0.10")}));
    EXPECT_EQ(naming_.askedFrom, AddressToNumber("10.0.0.1"));

    std::map<std::string, std::string> names;
    for (const auto& row : window.Rows()) {
        names[row[0]] = row[1];
        EXPECT_EQ(row[4], "Finished") << row[0];
    }
    EXPECT_EQ(names, (std::map<std::string, std::string>{{"10.0.0.7", "printer01"},
                                                         {"10.0.0.8", "DESK8"},
                                                         {"10.0.0.9", "camera.local"},
                                                         {"10.0.0.10", ""}}));
    using Stored = std::map<std::string, std::pair<std::string, std::string>>;
    EXPECT_EQ(this->Stored(), (Stored{{"10.0.0.7", {"printer01", ""}},
                                      {"10.0.0.8", {"DESK8", "OFFICE"}},
                                      {"10.0.0.9", {"camera.local", ""}},
                                      {"10.0.0.10", {"Unknown", ""}}}));
}

TEST_F(LocalNamesScan, NobodyIsAskedWhenNamesAreOffStoppedOrSwitchedOffByTheEnvironment) {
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
        naming_.calls = 0;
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
        EXPECT_EQ(naming_.calls, 0) << c.why;
        for (const auto& [address, stored] : Stored()) {
            EXPECT_EQ(stored.second, "") << c.why << " " << address;
            EXPECT_NE(stored.first, "DESK8") << c.why;
        }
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
        EXPECT_EQ(row[1].empty(), !named) << row[0] << " shows " << row[1];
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
