/*
 * Runs the real binary inside a namespace lab and compares what it prints and writes with what the
 * lab holds. Scan starts the program with a temporary folder as its ORDALIS_HOME, and the reports
 * and list files go into the same folder. HostsIn turns an address range into the hosts a scan
 * should find, which the range tests hold against the console text, the reports and the scan
 * database. The expected console texts are exact down to spaces and blank lines, so a change to
 * the program's wording needs one here too.
 */
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "net/Address.h"
#include "tests/app/ReportChecks.h"
#include "tests/app/UsageText.h"
#include "tests/support/NamespaceLab.h"
#include "tests/support/TempFolder.h"

namespace ordalis {
namespace {

using test::NamespaceLab;

// A real command-line scan of the namespace lab, run by the real binary inside the lab.
class CommandLineLab : public ::testing::Test {
  protected:
    // A skip here keeps the test body from running, so the tests may use lab_ without a null
    // check.
    void SetUp() override {
        std::string whyNot;
        if (!NamespaceLab::CanRun(&whyNot)) {
            GTEST_SKIP() << whyNot;
        }
        lab_ = std::make_unique<NamespaceLab>();
    }

    // The tests expect 0 for a scan that ran to its end, even one that found no host, and 1 for a
    // list file the program refuses. NO_COLOR keeps the output plain so that its text can be
    // matched exactly.
    int Scan(const std::vector<std::string>& args, std::string* output) {
        std::vector<std::string> argv = {ORDALIS_BINARY};
        argv.insert(argv.end(), args.begin(), args.end());
        return lab_->RunInScanner(argv, output,
                                  {"ORDALIS_HOME=" + home_.Path().string(), "NO_COLOR=1"});
    }

    // The lab hosts inside [first, last], by address text; the scanner answers for its own
    // address too, as every device on the link does.
    std::map<std::string, NamespaceLab::Host> HostsIn(const std::string& first,
                                                      const std::string& last) const {
        std::map<std::string, NamespaceLab::Host> hosts;
        // A copy, because the scanner is added to it; only the scanner's address and MAC are
        // filled in.
        std::vector<NamespaceLab::Host> all = lab_->Hosts();
        NamespaceLab::Host scanner;
        scanner.address = lab_->ScannerAddress();
        scanner.mac = lab_->ScannerMac();
        all.push_back(scanner);
        for (const auto& host : all) {
            // Both ends belong to the range. The comparison uses numbers because address texts do
            // not sort in address order.
            const AddressNumber a = AddressToNumber(host.address);
            if (a >= AddressToNumber(first) && a <= AddressToNumber(last)) {
                hosts[host.address] = host;
            }
        }
        return hosts;
    }

    // A newline at the end adds no empty line: "a\nb\n" gives two lines, so a CSV's line count is
    // its header plus its rows.
    static std::vector<std::string> Lines(const std::string& text) {
        std::vector<std::string> lines;
        std::istringstream in(text);
        for (std::string line; std::getline(in, line);) {
            lines.push_back(line);
        }
        return lines;
    }

    // Declared before lab_ and so destroyed after it: the folder outlasts the lab whose programs
    // write into it.
    test::TempFolder home_;
    std::unique_ptr<NamespaceLab> lab_;
};

TEST_F(CommandLineLab, RangeScanFindsEveryLabHostAndWritesTheReport) {
    const std::string first = lab_->FirstHost();
    const std::string last = lab_->LastHost();
    const std::string report = home_.File("report.csv");
    std::string output;
    ASSERT_EQ(Scan({"-o", report, "-h", first + "-" + last}, &output), 0) << output;

    const auto expected = HostsIn(first, last);
    const std::uint64_t total = RangeAddressCount(AddressToNumber(first), AddressToNumber(last));
    const std::string parameters = test::ExpectedBanner() +
                                   "\n\n MAC IP Scan Parameters\n ==============================="
                                   "\n\n Scan Type: Network \n Start IP Address: " +
                                   first + "\n End IP Address: " + last +
                                   "\n Output Report File (CSV): " + report +
                                   " \n\n\n MAC IP Scanning is in progress, please wait...\n\n";
    // Position 0 means the output begins with this block; nothing may be printed before the
    // banner.
    EXPECT_EQ(output.find(parameters), 0U) << output;
    EXPECT_NE(output.find("\n\n Finished scanning " + std::to_string(total) + " hosts. Found " +
                          std::to_string(expected.size()) + " Hosts"),
              std::string::npos)
        << output;
    EXPECT_NE(output.find("\n Total Scanned Hosts:      " + std::to_string(total)),
              std::string::npos);
    EXPECT_NE(output.find("\n ["), std::string::npos) << "progress lines";
    // The space after the path is part of the match, so a longer path that only begins with this
    // one does not pass.
    EXPECT_NE(output.find("\n Scan Report File:   " + report + " "), std::string::npos);
    EXPECT_NE(output.find("\n Scan Database File: " + home_.Path().string() + "/scan_db_"),
              std::string::npos);
    // The four-address scan in the next test does print such lines; this scan must not.
    EXPECT_EQ(output.find("Scanning the host"), std::string::npos);

    const auto lines = Lines(test::ReadFile(report));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "IP Address,Host Name,MAC Address,Manufacturer");
    std::map<std::string, std::string> rows;
    // Starts at 1 to pass over the header. The text before the first comma, the address, is the
    // key.
    for (std::size_t i = 1; i < lines.size(); ++i) {
        rows[lines[i].substr(0, lines[i].find(','))] = lines[i];
    }
    // Equal sizes rule out extra rows. In the loop below, an address missing from the report gives
    // an empty string and fails the comparison, so the two checks together demand exactly the
    // expected hosts.
    ASSERT_EQ(rows.size(), expected.size()) << test::ReadFile(report);
    for (const auto& [address, host] : expected) {
        const std::string name = host.name.empty() ? "Unknown" : host.name;
        std::string vendor = host.vendor;
        // The report wraps the maker in double quotes and drops quotes within it: a maker O'Neil
        // "X" Ltd is expected as "ONeil X Ltd".
        std::erase_if(vendor, [](char c) { return c == '"' || c == '\''; });
        EXPECT_EQ(rows[address], address + "," + name + "," + host.mac + ",\"" + vendor + "\"")
            << address;
    }

    // The scan file holds the same hosts and the ScanReport row.
    std::string database;
    for (const auto& entry : std::filesystem::directory_iterator(home_.Path())) {
        if (entry.path().filename().string().rfind("scan_db_", 0) == 0) {
            database = entry.path().string();
        }
    }
    ASSERT_FALSE(database.empty());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db,
                                 "SELECT ScanType, StartAddress, EndAddress, TotalScanHosts, "
                                 "TotalFoundHosts, LocalHostAddress FROM ScanReport",
                                 -1, &statement, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(statement), SQLITE_ROW);
    // 2 is the stored form of the type that the console names Network for this same scan.
    EXPECT_EQ(sqlite3_column_int(statement, 0), 2);
    EXPECT_EQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)), first);
    EXPECT_EQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 2)), last);
    EXPECT_EQ(static_cast<std::uint64_t>(sqlite3_column_int64(statement, 3)), total);
    EXPECT_EQ(sqlite3_column_int(statement, 4), static_cast<int>(expected.size()));
    EXPECT_EQ(reinterpret_cast<const char*>(sqlite3_column_text(statement, 5)),
              lab_->ScannerAddress());
    // The statement goes first, as sqlite3_close refuses a connection with an open statement.
    sqlite3_finalize(statement);
    sqlite3_close(db);
}

TEST_F(CommandLineLab, EveryFormatAppendAndAnEmptyScan) {
    const std::string first = lab_->Network().substr(0, lab_->Network().rfind('.')) + ".1";
    const std::string last = lab_->Network().substr(0, lab_->Network().rfind('.')) + ".255";
    const auto expected = HostsIn(first, last);
    // Without a host, the loop that looks for each MAC would check nothing and still pass.
    ASSERT_FALSE(expected.empty());
    const std::string range = first + "-" + last;
    std::string output;

    struct Format {
        const char* file;
        const char* name;
        const char* start;
    };
    // Upper case in "r.XML" must not matter, and .txt, which has no format of its own here, must
    // give HTML.
    const Format formats[] = {
        {"r.html", "HTML", "<!DOCTYPE html PUBLIC"},
        {"r.XML", "XML", "<?xml version='1.0' encoding='UTF-8'?>\n<root>\n<host_ip_mac_list>"},
        {"r.json", "JSON", "{\n\t\"host_ip_mac_list\": {\n\t\t\"host\": ["},
        {"r.txt", "HTML", "<!DOCTYPE html PUBLIC"},
    };
    for (const Format& format : formats) {
        const std::string path = home_.File(format.file);
        // The options are in upper case here and in lower case elsewhere, so both spellings are
        // exercised.
        ASSERT_EQ(Scan({"-O", path, "-H", range}, &output), 0) << output;
        EXPECT_NE(output.find(std::string("\n Output Report File (") + format.name + "): " + path),
                  std::string::npos)
            << format.file;
        const std::string content = test::ReadFile(path);
        // rfind from position 0 can match only there, which makes this a test of how the file
        // begins.
        EXPECT_EQ(content.rfind(format.start, 0), 0U) << format.file;
        for (const auto& [address, host] : expected) {
            EXPECT_NE(content.find(host.mac), std::string::npos) << format.file << " " << address;
        }
    }

    // A SQLite report is a copy of the scan database.
    const std::string copy = home_.File("r.db");
    ASSERT_EQ(Scan({"-o", copy, "-h", range}, &output), 0) << output;
    EXPECT_NE(output.find("\n Output Report File (SQLite): " + copy), std::string::npos);
    const std::string marker = "\n Scan Database File: ";
    const std::size_t at = output.find(marker);
    ASSERT_NE(at, std::string::npos);
    // Takes the text between the marker and the next space, so the path itself must hold no space:
    // "/t/scan_db_1 " after the marker gives "/t/scan_db_1".
    const std::string database = output.substr(
        at + marker.size(), output.find(' ', at + marker.size()) - at - marker.size());
    // A copy made by SQLite's backup: the same pages, only the header's change counters differ.
    for (const char* query : {"SELECT group_concat(HostAddress || MACAddress || Manufacturer) "
                              "FROM ScanData",
                              "SELECT ScanDate || TotalScanHosts || TotalFoundHosts FROM "
                              "ScanReport"}) {
        EXPECT_EQ(test::QueryValue(copy, query), test::QueryValue(database, query)) << query;
        // Two failed queries would give equal values and pass the line above, so the error value
        // is ruled out too.
        EXPECT_NE(test::QueryValue(copy, query), "<error>") << query;
    }
    EXPECT_EQ(std::filesystem::file_size(copy), std::filesystem::file_size(database));

    // "-oo" twice into one CSV: the second run's rows follow without a second header.
    const std::string csv = home_.File("all.csv");
    ASSERT_EQ(Scan({"-oo", csv, "-h", range}, &output), 0) << output;
    ASSERT_EQ(Scan({"-oo", csv, "-h", range}, &output), 0) << output;
    const auto lines = Lines(test::ReadFile(csv));
    // One header plus the hosts of both runs: with 5 hosts, 1 + 2 * 5 = 11 lines.
    EXPECT_EQ(lines.size(), 1 + 2 * expected.size());
    EXPECT_EQ(
        std::count(lines.begin(), lines.end(), "IP Address,Host Name,MAC Address,Manufacturer"), 1);

    // A range without hosts leaves an empty report and prints no report path.
    const std::string empty = home_.Write("empty.html", "stale");
    // Needs a lab with no host from .100 to .103; both ends count, which makes the 4 scanned hosts
    // expected below.
    const std::string quietFirst = lab_->Network().substr(0, lab_->Network().rfind('.')) + ".100";
    const std::string quietLast = lab_->Network().substr(0, lab_->Network().rfind('.')) + ".103";
    ASSERT_EQ(Scan({"-o", empty, "-h", quietFirst + "-" + quietLast}, &output), 0) << output;
    EXPECT_EQ(test::ReadFile(empty), "");
    EXPECT_EQ(output.find("Scan Report File"), std::string::npos);
    EXPECT_NE(output.find("\n\n Finished scanning 4 hosts. Found 0 Hosts"), std::string::npos);
    // Every address but the one counted last is announced.
    std::size_t announced = 0;
    for (std::size_t from = output.find("\n Scanning the host "); from != std::string::npos;
         from = output.find("\n Scanning the host ", from + 1)) {
        ++announced;
    }
    EXPECT_EQ(announced, 3U) << output;
}

TEST_F(CommandLineLab, SingleHostAndListFileScans) {
    const NamespaceLab::Host* named = nullptr;
    // The host needs a name because the list file below gives it by name; the gateway is passed
    // over because the list adds it by its address.
    for (const auto& host : lab_->Hosts()) {
        if (!host.name.empty() && !host.isGateway) {
            named = &host;
            break;
        }
    }
    ASSERT_NE(named, nullptr);
    std::string output;
    const std::string single = home_.File("single.html");
    ASSERT_EQ(Scan({"-o", single, "-h", named->address}, &output), 0) << output;
    EXPECT_NE(output.find("\n\n Scan Type: Single Host \n Start IP Address: " + named->address +
                          "\n End IP Address: " + named->address),
              std::string::npos)
        << output;
    EXPECT_NE(output.find(" Started Scanning of 1 Hosts"), std::string::npos);
    EXPECT_NE(test::ReadFile(single).find("<td>" + named->mac + "</td>"), std::string::npos);

    // A list mixing a name, an address, a block and a range.
    const std::string base = lab_->Network().substr(0, lab_->Network().rfind('.'));
    // The /30 stands for four addresses, .0 to .3, and the range for five, .8 to .12; the line
    // with "#" must add none.
    const std::string list =
        home_.Write("hosts.txt", "# lab hosts\n" + named->name + "\n" + lab_->Gateway() + "\n" +
                                     base + ".0/30\n" + base + ".8-" + base + ".12\n");
    const std::string report = home_.File("list.json");
    ASSERT_EQ(Scan({"-o", report, "-f", list}, &output), 0) << output;
    EXPECT_NE(output.find("\n\n Scan Type: File IP List\n IP/Domain List File Path: " + list),
              std::string::npos);
    EXPECT_NE(output.find("\n [File IP List] Getting IP address for domain " + named->name),
              std::string::npos);
    // A set, because the program is expected to count distinct addresses, and the named host or
    // the gateway may also lie in the block or the range. There are at most 2 + 4 + 5 = 11; a
    // gateway at .1 would already be in the block and leave at most 10.
    std::set<AddressNumber> addresses = {AddressToNumber(named->address),
                                         AddressToNumber(lab_->Gateway())};
    for (int last = 0; last <= 3; ++last) {
        addresses.insert(AddressToNumber(base + "." + std::to_string(last)));
    }
    for (int last = 8; last <= 12; ++last) {
        addresses.insert(AddressToNumber(base + "." + std::to_string(last)));
    }
    EXPECT_NE(output.find("\n\n Finished processing IP list file. Found " +
                          std::to_string(addresses.size()) + " IP addresses\n"),
              std::string::npos)
        << output;
    const std::string json = test::ReadFile(report);
    EXPECT_NE(json.find("\"host_name\": \"" + named->name + "\""), std::string::npos) << json;
    EXPECT_NE(json.find(lab_->Gateway()), std::string::npos);

    // A list file error is refused input.
    const std::string bad = home_.Write("bad.txt", "10.0.0.9-10.0.0.1\n");
    // The range runs backwards, from .9 down to .1, so the program must return 1 and quote the
    // line with its number.
    EXPECT_EQ(Scan({"-o", home_.File("bad.html"), "-f", bad}, &output), 1);
    EXPECT_NE(output.find("Error: Invalid IP address range specified. \nLine 1: 10.0.0.9-10.0.0.1"),
              std::string::npos)
        << output;
}

}  // namespace
}  // namespace ordalis
