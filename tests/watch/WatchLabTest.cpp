// The real ordalis-watch binary in a namespace lab, one cycle a run (--once) on one inventory:
// every run is also a restart. Between runs the lab changes as a network does: a host moves,
// one leaves, one joins, a randomised MAC changes, two devices answer for one address.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>

#include <bit>
#include <chrono>
#include <ctime>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "net/Address.h"
#include "tests/support/DuplicateAddressHost.h"
#include "tests/support/NamespaceLab.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WatchedProgram.h"

namespace ordalis {
namespace {

using test::NamespaceLab;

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

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The event lines of a text notice: those indented under its time line.
std::vector<std::string> EventLines(const std::string& output) {
    std::vector<std::string> events;
    for (const std::string& line : Lines(output)) {
        if (line.rfind("  ", 0) == 0) {
            events.push_back(line.substr(2));
        }
    }
    return events;
}

std::string LabHostNamespace(const NamespaceLab& lab, const std::string& address) {
    const auto& hosts = lab.Hosts();
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        if (hosts[i].address == address) {
            return lab.Name() + "-h" + std::to_string(i + 1);
        }
    }
    throw std::runtime_error("no lab host at " + address);
}

const NamespaceLab::Host& LabHost(const NamespaceLab& lab, const std::string& address) {
    for (const auto& host : lab.Hosts()) {
        if (host.address == address) {
            return host;
        }
    }
    throw std::runtime_error("no lab host at " + address);
}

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

std::string IntegrityCheck(const std::string& path) {
    sqlite3* db = nullptr;
    std::string answer = "cannot open";
    if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* statement = nullptr;
        if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &statement, nullptr) ==
                SQLITE_OK &&
            sqlite3_step(statement) == SQLITE_ROW) {
            answer = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
        }
        sqlite3_finalize(statement);
    }
    sqlite3_close(db);
    return answer;
}

class WatchLab : public ::testing::Test {
  protected:
    // One cycle of the real program in the lab's scanner namespace.
    test::ProgramResult Cycle(const NamespaceLab& lab, const std::string& grace) {
        std::string output;
        test::ProgramResult result;
        result.exitCode = lab.RunInScanner({ORDALIS_WATCH_BINARY, "-h", range_, "--once", "--grace",
                                            grace, "--inventory", Inventory()},
                                           &output, Environment());
        result.output = output;
        return result;
    }
    std::vector<std::string> Environment() const {
        return {"ORDALIS_HOME=" + home_.Path().string(), "NO_COLOR=1"};
    }
    std::string Inventory() const { return home_.File("inventory.db"); }

    test::TempFolder home_;
    std::string range_;
};

TEST_F(WatchLab, CyclesTellNewGoneMovedMacChangedAndConflictsButNotARestart) {
    SKIP_WITHOUT_LAB();
    NamespaceLab lab;
    const std::string block = lab.Network().substr(0, lab.Network().find('.', 4));
    range_ = block + ".0.1-" + block + ".1.255";
    const NamespaceLab::Host& moved = LabHost(lab, block + ".0.10");
    const NamespaceLab::Host& leaving = LabHost(lab, block + ".1.20");
    const std::string movedTo = block + ".0.50";
    const std::string joinAt = block + ".1.77";
    const std::string prefix = std::to_string(std::popcount(AddressToNumber(lab.Mask())));

    // The first cycle records the network in one line, without a "new" event.
    test::ProgramResult result = Cycle(lab, "1h");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    std::vector<std::string> events = EventLines(result.output);
    ASSERT_EQ(events.size(), 1u) << result.output;
    EXPECT_EQ(events[0].rfind("inventory started with ", 0), 0u) << result.output;
    EXPECT_EQ(result.output.find("new:"), std::string::npos) << result.output;

    // A restart on the same network raises nothing.
    result = Cycle(lab, "1h");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output, "");
    // The leaving host was last seen by that cycle, which began before this moment.
    const std::time_t leavingLastSeen = std::time(nullptr);

    // One host moves, one leaves, a device of a randomised MAC joins under a name.
    const std::string movedNamespace = LabHostNamespace(lab, moved.address);
    RunTool(
        {"ip", "-n", movedNamespace, "addr", "del", moved.address + "/" + prefix, "dev", "eth0"});
    RunTool({"ip", "-n", movedNamespace, "addr", "add", movedTo + "/" + prefix, "brd", "+", "dev",
             "eth0"});
    SetLabName(lab, moved.address, "");
    SetLabName(lab, movedTo, moved.name);
    RunTool({"ip", "-n", LabHostNamespace(lab, leaving.address), "link", "set", "eth0", "down"});
    const test::DuplicateAddressHost joined(lab, joinAt);
    SetLabName(lab, joinAt, "phone.lab");
    result = Cycle(lab, "1h");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(EventLines(result.output),
              (std::vector<std::string>{"new: " + joinAt + " " + joined.Mac() + " phone.lab",
                                        "moved: " + movedTo + " " + moved.mac + " " + moved.name +
                                            " (" + moved.vendor + "), was " + moved.address}))
        << result.output;

    // The randomised MAC changes; the host that left is gone once its grace has passed.
    const std::string newMac = "02:4C:41:44:55:51";
    RunTool({"ip", "-n", lab.Name() + "-h9999", "link", "set", "eth0", "address", newMac});
    while (std::time(nullptr) <= leavingLastSeen + 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    result = Cycle(lab, "2s");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    events = EventLines(result.output);
    ASSERT_EQ(events.size(), 2u) << result.output;
    EXPECT_EQ(events[1],
              "MAC changed: " + joinAt + " " + newMac + " phone.lab, was " + joined.Mac());
    EXPECT_EQ(events[0].rfind("gone: " + leaving.address + " " + leaving.mac + " " + leaving.name +
                                  " (" + leaving.vendor + "), last seen ",
                              0),
              0u)
        << events[0];

    // The device of the randomised MAC takes the moved host's address as well.
    RunTool({"ip", "-n", lab.Name() + "-h9999", "addr", "add", movedTo + "/" + prefix, "brd", "+",
             "dev", "eth0"});
    result = Cycle(lab, "1h");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    events = EventLines(result.output);
    ASSERT_FALSE(events.empty()) << result.output;
    EXPECT_EQ(events.back(),
              "address conflict: " + movedTo + " answered by " + newMac + ", " + moved.mac)
        << result.output;
    for (const std::string& event : events) {
        EXPECT_EQ(event.find("new:"), std::string::npos) << result.output;
    }
    EXPECT_EQ(IntegrityCheck(Inventory()), "ok");
}

TEST_F(WatchLab, TermEndsTheWatchAndKillLeavesAWholeInventory) {
    SKIP_WITHOUT_LAB();
    NamespaceLab lab;
    const std::string block = lab.Network().substr(0, lab.Network().find('.', 4));
    range_ = block + ".0.1-" + block + ".0.255";
    const std::vector<std::string> watch = {
        "ip",      "netns", "exec",   lab.ScannerNamespace(), ORDALIS_WATCH_BINARY, "-h", range_,
        "--every", "1s",    "--json", "--inventory",          Inventory()};
    {
        test::WatchedProgram program(watch, Environment());
        ASSERT_TRUE(program.WaitForOutput(
            [](const std::string& out) {
                return out.find("\"event\":\"started\"") != std::string::npos;
            },
            std::chrono::seconds(60)))
            << program.Output();
        program.Kill(SIGTERM);
        EXPECT_EQ(program.Wait(std::chrono::seconds(30)), 0) << program.Output();
    }
    EXPECT_EQ(IntegrityCheck(Inventory()), "ok");
    // Killed at whatever moment the cycles have reached, a few times over.
    for (const int cyclesSeen : {1, 2, 3}) {
        test::WatchedProgram program(watch, Environment());
        // Each cycle of this quiet network reopens and rewrites the inventory; the kill comes
        // while the watch runs its cycles.
        std::this_thread::sleep_for(std::chrono::milliseconds(700 * cyclesSeen));
        program.Kill(SIGKILL);
        program.Wait(std::chrono::seconds(30));
        EXPECT_EQ(IntegrityCheck(Inventory()), "ok") << cyclesSeen;
    }
    const test::ProgramResult after = [&] {
        std::string output;
        test::ProgramResult result;
        result.exitCode = lab.RunInScanner(
            {ORDALIS_WATCH_BINARY, "-h", range_, "--once", "--inventory", Inventory()}, &output,
            Environment());
        result.output = output;
        return result;
    }();
    EXPECT_EQ(after.exitCode, 0) << after.output;
    EXPECT_EQ(after.output, "");
}

TEST_F(WatchLab, ACycleThatCannotScanSaysWhyAndTheNextOneGoesOn) {
    SKIP_WITHOUT_LAB();
    NamespaceLab lab;
    const std::string block = lab.Network().substr(0, lab.Network().find('.', 4));
    range_ = block + ".0.1-" + block + ".0.255";
    const std::time_t firstCycle = std::time(nullptr);
    test::ProgramResult result = Cycle(lab, "1h");
    ASSERT_EQ(result.exitCode, 0) << result.output;
    ASSERT_EQ(EventLines(result.output).size(), 1u) << result.output;

    // The scanner's link goes down: past the grace, still nothing is gone.
    RunTool({"ip", "-n", lab.ScannerNamespace(), "link", "set", lab.InterfaceName(), "down"});
    while (std::time(nullptr) <= firstCycle + 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    result = Cycle(lab, "1s");
    EXPECT_EQ(result.exitCode, 2) << result.output;
    EXPECT_NE(result.output.find("ordalis-watch: no network to watch: no interface is up with an "
                                 "IPv4 address\n"),
              std::string::npos)
        << result.output;
    EXPECT_EQ(result.output.find("gone"), std::string::npos) << result.output;

    // Back up, the bridge takes a moment to forward: until then a cycle finds nobody, which the
    // watch takes for a fault of its own and tells; a later cycle goes on (at most 5 tries).
    RunTool({"ip", "-n", lab.ScannerNamespace(), "link", "set", lab.InterfaceName(), "up"});
    for (int tries = 0; tries < 5; ++tries) {
        result = Cycle(lab, "1h");
        if (result.exitCode == 0) {
            break;
        }
        EXPECT_NE(result.output.find("no device answered"), std::string::npos) << result.output;
        std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    EXPECT_EQ(result.exitCode, 0) << result.output;
    EXPECT_EQ(result.output, "");

    // Every device of the targets silent at once (here: the scanner's own address left out and
    // both lab hosts of the range off their link) reads as a fault of this side, not as all of
    // them gone.
    range_ = block + ".0.2-" + block + ".0.255";
    for (const std::string& address : {block + ".0.10", block + ".0.254"}) {
        RunTool({"ip", "-n", LabHostNamespace(lab, address), "link", "set", "eth0", "down"});
    }
    result = Cycle(lab, "1s");
    EXPECT_EQ(result.exitCode, 2) << result.output;
    EXPECT_NE(result.output.find("ordalis-watch: the cycle could not scan: no device answered"),
              std::string::npos)
        << result.output;
    EXPECT_EQ(result.output.find("gone"), std::string::npos) << result.output;
}

}  // namespace
}  // namespace ordalis
