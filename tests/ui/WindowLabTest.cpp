#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <fstream>

#include "net/Address.h"
#include "tests/support/NamespaceLab.h"
#include "tests/support/TempFolder.h"

namespace ordalis {
namespace {

using test::NamespaceLab;

std::string ThisProgram() {
    char path[PATH_MAX] = {};
    const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : std::string();
}

// A real scan of the namespace lab from the window with 200 threads: the test binary runs itself
// inside the lab's scanner namespace, where it opens the main window on this X server, clicks
// through the input dialog and checks the list, rescans a host that has gone since, and checks
// that Export and Open DB agree with the list (see WindowLabInner).
TEST(WindowLab, ScansTheLabFromTheWindowRescansAGoneHostAndAnEmptyRangeEndsWithExportOff) {
    SKIP_WITHOUT_LAB();
    NamespaceLab lab;
    test::TempFolder home;

    // Every lab host and the scanner itself, which answers for its own address, in address
    // order: the order the window sorts the list into when the scan ends. A host without a
    // name shows "Unknown", as its stored row and the scan's reports hold it.
    std::vector<NamespaceLab::Host> hosts = lab.Hosts();
    NamespaceLab::Host scanner;
    scanner.address = lab.ScannerAddress();
    scanner.mac = lab.ScannerMac();
    hosts.push_back(scanner);
    std::sort(hosts.begin(), hosts.end(), [](const auto& a, const auto& b) {
        return AddressToNumber(a.address) < AddressToNumber(b.address);
    });
    const std::string expected = home.File("expected.tsv");
    {
        std::ofstream out(expected);
        for (const auto& host : hosts) {
            out << host.address << '\t' << (host.name.empty() ? "Unknown" : host.name) << '\t'
                << host.mac << '\t' << host.vendor << '\n';
        }
    }
    // The lab puts no host between the scanner (.0.1) and .0.9.
    const std::string emptyFirst = "10.213.0.2";
    const std::string emptyLast = "10.213.0.9";
    for (const auto& host : hosts) {
        const AddressNumber a = AddressToNumber(host.address);
        ASSERT_FALSE(a >= AddressToNumber(emptyFirst) && a <= AddressToNumber(emptyLast))
            << host.address;
    }

    // A named host goes down after the scan; the window rescans it.
    const auto gone = std::find_if(lab.Hosts().begin(), lab.Hosts().end(),
                                   [](const auto& host) { return !host.name.empty(); });
    ASSERT_NE(gone, lab.Hosts().end());
    const std::string goneNamespace =
        lab.Name() + "-h" + std::to_string(gone - lab.Hosts().begin() + 1);

    std::string output;
    const int status = lab.RunInScanner(
        {ThisProgram(), "--window-lab-inner", lab.FirstHost(), lab.LastHost(), emptyFirst,
         emptyLast, expected, gone->address, goneNamespace, home.Path().string()},
        &output,
        {"ORDALIS_HOME=" + home.Path().string(), std::string("DISPLAY=") + std::getenv("DISPLAY"),
         "QT_QPA_PLATFORM=xcb"},
        std::chrono::seconds(300));
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("window lab scan: 0 mismatches"), std::string::npos) << output;
}

// A scan stopped part way is no earlier scan: the complete scan after it is compared with the
// complete one before it and shows no device as new or gone (see WindowLabInner).
TEST(WindowLab, AScanStoppedPartWayIsNeverTheEarlierScan) {
    SKIP_WITHOUT_LAB();
    NamespaceLab lab;
    test::TempFolder home;
    const std::size_t rows = lab.Hosts().size() + 1;  // the scanner answers for itself
    std::string output;
    const int status =
        lab.RunInScanner({ThisProgram(), "--window-lab-inner", "--stopped-then-full",
                          lab.FirstHost(), lab.LastHost(), std::to_string(rows)},
                         &output,
                         {"ORDALIS_HOME=" + home.Path().string(),
                          std::string("DISPLAY=") + std::getenv("DISPLAY"), "QT_QPA_PLATFORM=xcb"},
                         std::chrono::seconds(300));
    EXPECT_EQ(status, 0) << output;
    EXPECT_NE(output.find("window lab scan: 0 mismatches"), std::string::npos) << output;
}

}  // namespace
}  // namespace ordalis
