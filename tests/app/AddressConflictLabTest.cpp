// A real command-line scan of a namespace lab where two devices hold one address: the console
// warns once for it after the summary, and the scan file marks that host's Status and
// StatusLevel while every other host keeps an empty Status.
#include <sqlite3.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "net/Address.h"
#include "tests/support/DuplicateAddressHost.h"
#include "tests/support/NamespaceLab.h"
#include "tests/support/TempFolder.h"

namespace ordalis {
namespace {

using test::DuplicateAddressHost;
using test::NamespaceLab;

// Moves on one character after a match, so overlapping matches count too: "aa" is found twice in
// "aaa".
std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

TEST(AddressConflictLab, TheCommandLineWarnsAndStoresTheConflict) {
    SKIP_WITHOUT_LAB();
    NamespaceLab lab;
    // Cuts the network's text at its last dot, so the scan covers .1 to .255 of that one block,
    // whatever else the lab's network holds.
    const std::string block = lab.Network().substr(0, lab.Network().rfind('.'));
    const std::string first = block + ".1";
    const std::string last = block + ".255";
    const auto inBlock = [&](const NamespaceLab::Host& host) {
        const AddressNumber a = AddressToNumber(host.address);
        return a >= AddressToNumber(first) && a <= AddressToNumber(last);
    };
    const auto& hosts = lab.Hosts();
    const auto shared = std::find_if(hosts.begin(), hosts.end(), [&](const NamespaceLab::Host& h) {
        return inBlock(h) && !h.isGateway && h.arpDelayMilliseconds == 0;
    });
    ASSERT_NE(shared, hosts.end());
    ASSERT_GE(std::count_if(hosts.begin(), hosts.end(), inBlock), 2)
        << "another host to stay unmarked";
    // Must be up before the scan starts and stay up through it; it lives until the test ends.
    const DuplicateAddressHost duplicate(lab, shared->address);

    // ORDALIS_HOME points here, so the scan file lands in this folder and is found below by its
    // name prefix alone.
    test::TempFolder home;
    std::string output;
    ASSERT_EQ(
        lab.RunInScanner({ORDALIS_BINARY, "-o", home.File("report.csv"), "-h", first + "-" + last},
                         &output, {"ORDALIS_HOME=" + home.Path().string(), "NO_COLOR=1"}),
        0)
        << output;

    // The MACs in the order they first answered, which the network decides.
    const std::vector<std::string> orders[] = {{shared->mac, duplicate.Mac()},
                                               {duplicate.Mac(), shared->mac}};
    // Filled from whichever order the console printed, it becomes the text expected in the scan
    // file, so console and file must agree on the order; still empty after the loop means that
    // neither line was printed.
    std::string status;
    for (const auto& macs : orders) {
        const std::string line = "\n Warning: Address conflict at " + shared->address + ": " +
                                 macs[0] + ", " + macs[1] +
                                 " answer for it. Give each device its own address.";
        if (output.find(line) != std::string::npos) {
            status = "Address conflict: " + macs[0] + ", " + macs[1];
            EXPECT_GT(output.find(line), output.find("Summary of MAC IP Scan Report"))
                << "after the summary\n"
                << output;
        }
    }
    EXPECT_FALSE(status.empty()) << output;
    // Counts the bare prefix, so a second warning fails the test whatever address or MAC order it
    // names.
    EXPECT_EQ(Count(output, "Warning: Address conflict"), 1U) << output;

    std::string database;
    for (const auto& entry : std::filesystem::directory_iterator(home.Path())) {
        if (entry.path().filename().string().rfind("scan_db_", 0) == 0) {
            database = entry.path().string();
        }
    }
    ASSERT_FALSE(database.empty());
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2(database.c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    const std::unique_ptr<sqlite3, int (*)(sqlite3*)> closer(db, sqlite3_close);
    sqlite3_stmt* statement = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT HostAddress, Status, StatusLevel FROM ScanData", -1,
                                 &statement, nullptr),
              SQLITE_OK);
    // Declared after closer and so destroyed first: sqlite3_close refuses to close a connection
    // that still has an unfinalized statement.
    const std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> finalizer(statement,
                                                                          sqlite3_finalize);
    std::map<std::string, std::pair<std::string, int>> stored;
    while (sqlite3_step(statement) == SQLITE_ROW) {
        // The texts are copied into strings at once because SQLite's pointers hold only until the
        // next step.
        stored[reinterpret_cast<const char*>(sqlite3_column_text(statement, 0))] = {
            reinterpret_cast<const char*>(sqlite3_column_text(statement, 1)),
            sqlite3_column_int(statement, 2)};
    }
    ASSERT_GE(stored.size(), 2U);
    for (const auto& [address, row] : stored) {
        if (address == shared->address) {
            EXPECT_EQ(row, (std::pair<std::string, int>{status, 2})) << address;
        } else {
            EXPECT_EQ(row, (std::pair<std::string, int>{"", 0})) << address << ": no conflict";
        }
    }
    // The loop above would also pass with the shared address missing from the rows, so its
    // presence is checked on its own.
    EXPECT_EQ(stored.count(shared->address), 1U);
}

}  // namespace
}  // namespace ordalis
