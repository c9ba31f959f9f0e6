/*
 * Drives CheckScanInput with made-up dialog states and compares the whole result, so that no
 * window, file system or name server takes part. A table of cases feeds one parameterised test:
 * each row gives the checked button, the text, the two addresses and the answer of the fake
 * lookup, then what must come back. Two single tests follow, for the trimmed text of the result
 * and for missing function arguments. Expected messages are compared whole, so one changed
 * character in the wording fails here.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "net/Address.h"
#include "ui/dialogs/ScanInputCheck.h"

namespace ordalis::ui {
namespace {

constexpr char kMissingRangeAddress[] = "Specify valid host address for scanning operation";
constexpr char kRangeTooWide[] =
    "Invalid IP address range is specified.You can scan 256*256*256 Hosts (*.*.0.0/8) at a "
    "time.\n\nExample of valid address range, 192.100.1.0-192.255.100.1";
constexpr char kRangeReversed[] = "'End Host Address' must be greater than 'Start Host Address'";
constexpr char kMissingListFile[] =
    "Specified 'IP List File' does not exist. Please verify the file path and make sure it is "
    "not used by other application";
constexpr char kMissingHost[] = "Specify valid host name or IP address for scanning operation.";
constexpr char kInvalidAddress[] =
    "Invalid IP address is specified. Please enter the valid hostname or IP address.";
constexpr char kHostNameTooLong[] =
    "Hostname length is greater than max allowed size. Please verify and specify correct hostname";
constexpr char kLookupFailed[] =
    "Failed to find the IP adddress for the specified hostname.\n\nPlease make sure you have "
    "specified valid hostname.";

constexpr char kExistingList[] = "/lists/hosts.txt";
constexpr AddressNumber kResolved = 0xC0A80A0BU;  // 192.168.10.11, what every name resolves to
// The two sides of the length limit: 99 characters still go to the lookup, 100 are refused before
// it.
const std::string kName99(99, 'h');
const std::string kName100(100, 'h');

// None stands for a dialog with no button checked. Such a case expects the type code of a range,
// 2, yet has its text checked as a host.
enum class Radio { None, SingleHost, Network, File };

// Rows are initialised by position, so a new field has to go in at the same place in each row of
// kCases.
struct Case {
    const char* why;
    Radio radio;
    std::string text;
    const char* start;  // address texts of the two address controls ("" for blank)
    const char* end;
    // True in several rows that must not be looked up, such as "12345": a check that asked anyway
    // would then accept the input and fail the row.
    bool lookupSucceeds;
    // expected
    const char* message;  // nullptr when accepted
    // 1 for a single host, 2 for a range or no button, 3 for a list file; refused input expects
    // its code as well.
    std::int32_t scanType;
    const char* resultStart;
    // Stays 0 unless a lookup ran and succeeded; an address typed directly lands in the start
    // address instead.
    AddressNumber resolved;
    bool lookedUp;
};

// GoogleTest finds this function by argument type and prints the reason in place of the bytes of
// the struct.
void PrintTo(const Case& c, std::ostream* out) {
    *out << c.why;
}

// A blank control counts as 0, so the empty text does not reach AddressToNumber.
AddressNumber Number(const char* text) {
    return *text == '\0' ? 0 : AddressToNumber(text);
}

// Sends one case through the check with a file predicate that knows one list file and a
// lookup that records the names it was asked for.
class ScanInputCheckTable : public testing::TestWithParam<Case> {};

TEST_P(ScanInputCheckTable, GivesTheResultsAndMessage) {
    const Case& c = GetParam();
    ScanInputState input;
    // The three flags come from one Radio value, so at most one is true; None leaves all of them
    // false.
    input.singleHostChecked = c.radio == Radio::SingleHost;
    input.networkChecked = c.radio == Radio::Network;
    input.fileChecked = c.radio == Radio::File;
    input.text = c.text;
    input.startAddress = Number(c.start);
    input.endAddress = Number(c.end);
    std::vector<std::string> lookups;
    const auto fileExists = [](const std::string& path) { return path == kExistingList; };
    const auto lookup = [&](std::string_view name, AddressNumber& address) {
        // The name arrives as a view, so a copy is kept for the checks after the call.
        lookups.emplace_back(name);
        // A failed lookup leaves the address untouched, and the row then expects a resolved
        // address of 0.
        if (c.lookupSucceeds) {
            address = kResolved;
        }
        return c.lookupSucceeds;
    };

    const ScanInputResult result = CheckScanInput(input, fileExists, lookup);

    EXPECT_EQ(result.accepted, c.message == nullptr) << c.why;
    EXPECT_EQ(result.message, c.message == nullptr ? "" : c.message) << c.why;
    EXPECT_EQ(result.scanType, c.scanType) << c.why;
    EXPECT_EQ(result.singleHostSelected, c.radio == Radio::SingleHost) << c.why;
    EXPECT_EQ(result.networkSelected, c.radio == Radio::Network) << c.why;
    EXPECT_EQ(result.fileSelected, c.radio == Radio::File) << c.why;
    // Both sides are converted first, so a mismatch is printed as addresses and not as plain
    // numbers.
    EXPECT_EQ(NumberToAddress(result.startAddress), NumberToAddress(Number(c.resultStart)))
        << c.why;
    EXPECT_EQ(result.endAddress, Number(c.end)) << c.why;
    EXPECT_EQ(result.resolvedAddress, c.resolved) << c.why;
    // One lookup at most: a second request for the same name fails the row.
    EXPECT_EQ(lookups.size(), c.lookedUp ? 1U : 0U) << c.why;
    // The size check above does not stop the test when it fails, so front() needs its own guard
    // against an empty list. The name asked for has to be the trimmed text.
    if (c.lookedUp && !lookups.empty()) {
        EXPECT_EQ(lookups.front(), result.text) << c.why;
    }
}

// clang-format off
const Case kCases[] = {
    // Network
    {"range of one host is accepted", Radio::Network, "", "10.0.0.1", "10.0.0.1", false,
     nullptr, 2, "10.0.0.1", 0, false},
    {"range across /16 blocks of one first octet is accepted", Radio::Network, "x", "10.1.0.1",
     "10.200.0.1", false, nullptr, 2, "10.1.0.1", 0, false},
    {"range ends above 127.255.255.255 compare unsigned", Radio::Network, "", "192.168.1.1",
     "192.168.1.254", false, nullptr, 2, "192.168.1.1", 0, false},
    {"reversed range is refused", Radio::Network, "", "10.0.0.9", "10.0.0.1", false,
     kRangeReversed, 2, "10.0.0.9", 0, false},
    {"range over two first octets is refused", Radio::Network, "", "10.0.0.1", "11.0.0.1",
     false, kRangeTooWide, 2, "10.0.0.1", 0, false},
    {"range over two first octets wins over the order", Radio::Network, "", "11.0.0.1",
     "10.0.0.1", false, kRangeTooWide, 2, "11.0.0.1", 0, false},
    {"blank start address is refused", Radio::Network, "", "", "10.0.0.1", false,
     kMissingRangeAddress, 2, "", 0, false},
    {"blank end address is refused", Radio::Network, "", "10.0.0.1", "", false,
     kMissingRangeAddress, 2, "10.0.0.1", 0, false},
    {"network ignores the text field", Radio::Network, "no such host", "10.0.0.1", "10.0.0.2",
     false, nullptr, 2, "10.0.0.1", 0, false},
    // File (IP List)
    {"existing list file is accepted", Radio::File, kExistingList, "", "", false, nullptr, 3, "",
     0, false},
    {"list file path is trimmed before the test", Radio::File, std::string(" \t") +
     kExistingList + "  ", "10.0.0.1", "10.0.0.2", false, nullptr, 3, "10.0.0.1", 0, false},
    {"missing list file is refused", Radio::File, "/lists/other.txt", "", "", false,
     kMissingListFile, 3, "", 0, false},
    {"file scan with empty text is refused", Radio::File, "", "", "", false, kMissingListFile,
     3, "", 0, false},
    // Single host as an address
    {"single address is accepted and becomes the start", Radio::SingleHost, "10.0.0.5",
     "192.168.1.1", "192.168.1.254", false, nullptr, 1, "10.0.0.5", 0, false},
    {"surrounding white space is trimmed", Radio::SingleHost, "  172.16.0.1\t", "", "", false,
     nullptr, 1, "172.16.0.1", 0, false},
    {"255.255.255.255 is refused", Radio::SingleHost, "255.255.255.255", "10.0.0.1", "", false,
     kInvalidAddress, 1, "10.0.0.1", 0, false},
    {"octet above 255 is refused", Radio::SingleHost, "300.1.1.1", "", "", false,
     kInvalidAddress, 1, "", 0, false},
    {"bare number is refused, not looked up", Radio::SingleHost, "12345", "", "", true,
     kInvalidAddress, 1, "", 0, false},
    {"15 characters of digits and dots are an address and refused", Radio::SingleHost,
     "1.2.3.4.5.6.7.8", "", "", true, kInvalidAddress, 1, "", 0, false},
    {"three octets are refused", Radio::SingleHost, "10.0.0", "", "", true, kInvalidAddress, 1,
     "", 0, false},
    // Single host as a name
    {"16 characters of digits and dots are a name and looked up", Radio::SingleHost,
     "10.100.100.100.1", "", "", true, nullptr, 1, "", kResolved, true},
    {"host name is looked up", Radio::SingleHost, "server1.lab", "10.0.0.1", "10.0.0.9", true,
     nullptr, 1, "10.0.0.1", kResolved, true},
    {"host name of 99 characters is looked up", Radio::SingleHost, kName99, "", "", true,
     nullptr, 1, "", kResolved, true},
    {"host name of 100 characters is refused", Radio::SingleHost, kName100, "", "", true,
     kHostNameTooLong, 1, "", 0, false},
    {"host name of 150 characters is refused", Radio::SingleHost, std::string(150, 'n'), "", "",
     true, kHostNameTooLong, 1, "", 0, false},
    {"failed lookup is refused", Radio::SingleHost, "nohost.invalid", "", "", false,
     kLookupFailed, 1, "", 0, true},
    {"blank input is refused", Radio::SingleHost, "", "10.0.0.1", "10.0.0.2", true,
     kMissingHost, 1, "10.0.0.1", 0, false},
    {"white space only is blank", Radio::SingleHost, " \t \r\n", "", "", true, kMissingHost, 1,
     "", 0, false},
    // No button checked: range type code, single-host checks
    {"no button checked checks the text as a host", Radio::None, "10.0.0.7", "", "", false,
     nullptr, 2, "10.0.0.7", 0, false},
    {"no button checked and blank text is refused", Radio::None, "", "10.0.0.1", "10.0.0.2",
     false, kMissingHost, 2, "10.0.0.1", 0, false},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Cases, ScanInputCheckTable, testing::ValuesIn(kCases));

TEST(ScanInputCheck, ResultTextIsTrimmed) {
    ScanInputState input;
    input.singleHostChecked = true;
    const std::string typed = "  server1.lab \t";
    input.text = typed;
    const auto lookup = [](std::string_view, AddressNumber& address) {
        address = kResolved;
        return true;
    };
    // The list-file predicate refuses everything here, and the host is still accepted: a
    // single-host check does not depend on it.
    const ScanInputResult result = CheckScanInput(
        input, [](const std::string&) { return false; }, lookup);
    EXPECT_TRUE(result.accepted);
    EXPECT_EQ(result.text, "server1.lab");
}

// An empty lookup function yields the same message as a name that cannot be found. The file
// predicate is empty too, and a single-host check has to get by without it.
TEST(ScanInputCheck, MissingLookupFunctionCountsAsFailedLookup) {
    ScanInputState input;
    input.singleHostChecked = true;
    input.text = "server1.lab";
    const ScanInputResult result = CheckScanInput(input, nullptr, nullptr);
    EXPECT_FALSE(result.accepted);
    EXPECT_EQ(result.message, kLookupFailed);
}

}  // namespace
}  // namespace ordalis::ui
