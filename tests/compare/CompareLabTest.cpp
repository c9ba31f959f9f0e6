// The real ordalis-compare binary over two scan files that the real ordalis binary wrote while
// scanning a namespace lab, with the lab changed between the scans: one host taken away, one
// added, one moved to another address and one renamed in the lab's name lookups.
#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "net/Address.h"
#include "tests/compare/ChangeLines.h"
#include "tests/support/DuplicateAddressHost.h"
#include "tests/support/NamespaceLab.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempFolder.h"

namespace ordalis {
namespace {

using test::Compare;
using test::Hex;
using test::Lines;
using test::Parsed;
using test::RowLine;

using test::NamespaceLab;

// The blank-separated words of a text.
std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

void RunTool(const std::vector<std::string>& argv) {
    std::string output;
    if (test::RunProgram(argv, &output, {}, std::chrono::seconds(20)) != 0) {
        std::string command;
        for (const std::string& part : argv) {
            command += (command.empty() ? "" : " ") + part;
        }
        throw std::runtime_error("`" + command + "` failed: " + output);
    }
}

// The namespace of the lab host at the address: lab.sh numbers its hosts NAME-h1, NAME-h2, ...
// in the order of the lab's host list; checked against the address the namespace holds.
std::string HostNamespace(const NamespaceLab& lab, const std::string& address) {
    const auto& hosts = lab.Hosts();
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        if (hosts[i].address != address) {
            continue;
        }
        const std::string name = lab.Name() + "-h" + std::to_string(i + 1);
        std::string shown;
        test::RunProgram({"ip", "-n", name, "-4", "-o", "addr", "show", "dev", "eth0"}, &shown, {},
                         std::chrono::seconds(20));
        if (shown.find(" " + address + "/") == std::string::npos) {
            throw std::runtime_error(name + " does not hold " + address + ": " + shown);
        }
        return name;
    }
    throw std::runtime_error("no lab host at " + address);
}

// Rewrites the scanner's hosts file (what its reverse lookups read): every line for the
// address is dropped, then the entry (when a name is given) is added.
void SetLabName(const NamespaceLab& lab, const std::string& address, const std::string& name) {
    const std::string path = "/etc/netns/" + lab.ScannerNamespace() + "/hosts";
    std::string kept;
    for (const std::string& line : Lines(test::ReadFile(path))) {
        if (line.rfind(address + "\t", 0) != 0) {
            kept += line + "\n";
        }
    }
    if (!name.empty()) {
        kept += address + "\t" + name + "\n";
    }
    std::ofstream out(path, std::ios::trunc);
    out << kept;
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + path);
    }
}

const NamespaceLab::Host& LabHost(const NamespaceLab& lab, const std::string& address) {
    for (const auto& host : lab.Hosts()) {
        if (host.address == address) {
            return host;
        }
    }
    throw std::runtime_error("no lab host at " + address);
}

std::string PlainVendor(std::string vendor) {
    std::erase_if(vendor, [](char c) { return c == '"' || c == '\''; });
    return vendor;
}

class CompareLab : public ::testing::Test {
  protected:
    // Scans the range with the real program in the lab: the path of the scan file it wrote.
    std::string ScanLab(const NamespaceLab& lab, const std::string& range,
                        const std::string& report) {
        const auto started = std::chrono::steady_clock::now();
        std::string output;
        const int status =
            lab.RunInScanner({ORDALIS_BINARY, "-o", home_.File(report), "-h", range}, &output,
                             {"ORDALIS_HOME=" + home_.Path().string(), "NO_COLOR=1"});
        std::cout
            << "[ lab scan ] " << range << " took "
            << std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count()
            << " s\n";
        EXPECT_EQ(status, 0) << output;
        const std::string marker = "\n Scan Database File: ";
        const std::size_t at = output.find(marker);
        if (at == std::string::npos) {
            ADD_FAILURE() << "no scan file named: " << output;
            return {};
        }
        const std::size_t from = at + marker.size();
        return output.substr(from, output.find(' ', from) - from);
    }

    test::TempFolder home_;
};

TEST_F(CompareLab, TwoRealScansOfAChangedLabShowEveryKindOfChange) {
    SKIP_WITHOUT_LAB();
    NamespaceLab lab;
    // The first /22 of the lab: the scanner, the gateway and four named hosts (one of them
    // ignores ping).
    const std::string block = lab.Network().substr(0, lab.Network().find('.', 4));
    const std::string first = block + ".0.1";
    const std::string last = block + ".3.255";
    const std::string range = first + "-" + last;
    const auto inRange = [&](const std::string& address) {
        const AddressNumber a = AddressToNumber(address);
        return a >= AddressToNumber(first) && a <= AddressToNumber(last);
    };
    const NamespaceLab::Host& renamed = LabHost(lab, block + ".0.10");
    const NamespaceLab::Host& gone = LabHost(lab, block + ".1.20");
    const NamespaceLab::Host& moved = LabHost(lab, block + ".3.0");
    const std::string movedTo = block + ".3.50";
    const std::string newAddress = block + ".2.77";
    const std::string newName = "newcomer.lab";
    const std::string newerName = "raspberry.lab";
    for (const NamespaceLab::Host* host : {&renamed, &gone, &moved}) {
        ASSERT_FALSE(host->name.empty()) << host->address;
        ASSERT_FALSE(host->isGateway) << host->address;
        ASSERT_EQ(host->arpDelayMilliseconds, 0) << host->address;
    }
    // As many in the later scan: one gone, one new. The scanner answers for its own address.
    std::size_t devices = 1;
    for (const auto& host : lab.Hosts()) {
        devices += inRange(host.address) ? 1 : 0;
    }

    const std::string earlier = ScanLab(lab, range, "before.csv");
    ASSERT_FALSE(earlier.empty());

    // One host leaves the link, one moves within it, one gets another name, one joins.
    RunTool({"ip", "-n", HostNamespace(lab, gone.address), "link", "set", "eth0", "down"});
    const std::string movedNamespace = HostNamespace(lab, moved.address);
    const std::string prefixLength = std::to_string(std::popcount(AddressToNumber(lab.Mask())));
    RunTool({"ip", "-n", movedNamespace, "addr", "del", moved.address + "/" + prefixLength, "dev",
             "eth0"});
    RunTool({"ip", "-n", movedNamespace, "addr", "add", movedTo + "/" + prefixLength, "brd", "+",
             "dev", "eth0"});
    SetLabName(lab, moved.address, "");
    SetLabName(lab, movedTo, moved.name);
    SetLabName(lab, renamed.address, newerName);
    // A device of its own MAC (a locally administered one) at a free address.
    const test::DuplicateAddressHost joined(lab, newAddress);
    SetLabName(lab, newAddress, newName);

    const std::string later = ScanLab(lab, range, "after.csv");
    ASSERT_FALSE(later.empty());
    ASSERT_NE(later, earlier);
    for (const std::string& scan : {earlier, later}) {
        EXPECT_EQ(scan.rfind(home_.File("scan_db_"), 0), 0U) << scan << ": in ORDALIS_HOME";
        EXPECT_EQ(scan.substr(scan.size() - 3), ".db") << scan;
    }

    // Change, IP address, MAC address, host name, manufacturer, details; in address order.
    const std::vector<std::vector<std::string>> expectedCells = {
        {"renamed", renamed.address, renamed.mac, newerName, PlainVendor(renamed.vendor),
         "was " + renamed.name},
        {"gone", gone.address, gone.mac, gone.name, PlainVendor(gone.vendor), ""},
        {"new", newAddress, joined.Mac(), newName, "", "locally administered MAC"},
        {"moved", movedTo, moved.mac, moved.name, PlainVendor(moved.vendor),
         "was " + moved.address},
    };
    const std::string summary = "1 new, 1 gone, 1 moved, 1 renamed";

    const test::ProgramResult table = Compare({earlier, later});
    EXPECT_EQ(table.exitCode, 1) << table.output << table.errors;
    EXPECT_EQ(table.errors, "");
    const std::vector<std::string> lines = Lines(table.output);
    ASSERT_EQ(lines.size(), expectedCells.size() + 3) << table.output;
    EXPECT_EQ(lines.back(), summary) << table.output;
    // Columns are padded with blanks: the words of each line are those of its cells in order.
    for (std::size_t row = 0; row < expectedCells.size(); ++row) {
        std::string cells;
        for (const std::string& cell : expectedCells[row]) {
            cells += cell + " ";
        }
        EXPECT_EQ(Words(lines[row + 1]), Words(cells)) << "row " << row << "\n" << table.output;
    }

    // The reports, read back by Python's own parsers.
    std::vector<std::string> rows;
    std::vector<std::string> detailed;  // JSON and XML add the earlier values and the flag
    for (const auto& cells : expectedCells) {
        rows.push_back(RowLine(cells));
        detailed.push_back(RowLine(cells));
        if (cells[0] == "renamed") {
            detailed.push_back("previous " + Hex(renamed.address) + " " + Hex(renamed.name));
        } else if (cells[0] == "moved") {
            detailed.push_back("previous " + Hex(moved.address) + " " + Hex(moved.name));
        } else if (cells[0] == "new") {
            detailed.push_back("flag");
        }
    }
    std::vector<std::string> csvRows = rows;
    csvRows.insert(csvRows.begin(), RowLine({"Change", "IP Address", "MAC Address", "Host Name",
                                             "Manufacturer", "Details"}));
    struct Case {
        const char* file;
        const char* parser;
        const std::vector<std::string>* expected;
    };
    const Case cases[] = {
        {"report.json", "json", &detailed},
        {"report.csv", "csv", &csvRows},
        {"report.html", "html", &rows},
        {"report.xml", "xml", &detailed},
    };
    for (const Case& c : cases) {
        const std::string path = home_.File(c.file);
        const test::ProgramResult result = Compare({earlier, later, "-o", path});
        ASSERT_EQ(result.exitCode, 1) << c.file << ": " << result.errors;
        EXPECT_EQ(result.output, table.output) << c.file;
        EXPECT_EQ(Parsed(c.parser, path), *c.expected) << c.file;
    }

    // A scan against itself, and a scan file that is not there.
    for (const std::string& scan : {earlier, later}) {
        const test::ProgramResult same = Compare({scan, scan});
        EXPECT_EQ(same.exitCode, 0) << scan << ": " << same.errors;
        EXPECT_EQ(same.output,
                  "No changes: the same " + std::to_string(devices) + " devices in both scans.\n")
            << scan;
    }
    const std::string missing = home_.File("scan_db_missing.db");
    const test::ProgramResult absent = Compare({earlier, missing});
    EXPECT_EQ(absent.exitCode, 2);
    EXPECT_EQ(absent.output, "");
    EXPECT_NE(absent.errors.find("cannot read " + missing + ": no such file"), std::string::npos)
        << absent.errors;
}

}  // namespace
}  // namespace ordalis
