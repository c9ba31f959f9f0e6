/*
 * Checks the conversions between dotted-quad text and 32-bit address numbers, in which the first
 * octet is the highest byte, and then the range, local-network and scan-type helpers. The later
 * tests write their inputs with AddressToNumber and show results with NumberToAddress, so when a
 * conversion test fails, failures further down may have the same cause. The number 0 doubles as
 * the answer for text that is no address.
 */
#include "net/Address.h"

#include <gtest/gtest.h>

namespace ordalis {
namespace {

TEST(AddressToNumber, ConvertsDottedQuadsAndRefusesEverythingElse) {
    struct Case {
        // A view with an explicit length lets the last row keep its embedded zero byte: 8
        // characters, the zero and "junk" make 13. A parser that stopped at the zero would accept
        // the row as 10.0.0.1.
        std::string_view text;
        AddressNumber number;
    };
    const Case cases[] = {
        {"10.0.0.1", 167772161U},
        {"0.0.0.1", 1U},
        {"255.255.255.255", 0xFFFFFFFFU},
        {"192.168.1.20", 0xC0A80114U},
        {"10.0.0", 0},
        {"10.0.0.256", 0},
        {"10.0.0.1 ", 0},
        {"10.0.0.1.2", 0},
        {"a.b.c.d", 0},
        {"", 0},
        {"0.0.0.0", 0},
        {"10.0.0.1-10.0.0.2", 0},
        {std::string_view("10.0.0.1\0junk", 13), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AddressToNumber(c.text), c.number) << "text: '" << c.text << "'";
    }
}

// Takes the number apart from the highest byte down: 0xC0A8000A is C0, A8, 00, 0A, thus
// 192.168.0.10. In this direction 0 is an ordinary value and prints as 0.0.0.0.
TEST(NumberToAddress, PrintsOctetsWithoutLeadingZeros) {
    EXPECT_EQ(NumberToAddress(167772161U), "10.0.0.1");
    EXPECT_EQ(NumberToAddress(0xC0A8000AU), "192.168.0.10");
    EXPECT_EQ(NumberToAddress(0xFFFFFFFFU), "255.255.255.255");
    EXPECT_EQ(NumberToAddress(0), "0.0.0.0");
}

TEST(RangeRules, CountByLow24BitsAndStayInOneFirstOctet) {
    EXPECT_EQ(RangeAddressCount(AddressToNumber("10.0.0.0"), AddressToNumber("10.255.255.255")),
              16777216U);
    EXPECT_EQ(RangeAddressCount(AddressToNumber("10.0.0.5"), AddressToNumber("10.0.0.5")), 1U);
    EXPECT_EQ(RangeAddressCount(AddressToNumber("10.0.0.1"), AddressToNumber("10.0.0.9")), 9U);
    EXPECT_TRUE(IsWithinOneFirstOctet(AddressToNumber("10.0.0.1"), AddressToNumber("10.9.0.1")));
    EXPECT_FALSE(IsWithinOneFirstOctet(AddressToNumber("10.0.0.1"), AddressToNumber("11.0.0.1")));
    EXPECT_FALSE(IsOrderedRange(AddressToNumber("10.0.0.9"), AddressToNumber("10.0.0.1")));
}

TEST(LocalNetwork, DerivesHostsAndBroadcastFromAddressAndMask) {
    struct Case {
        const char* address;
        const char* mask;
        const char* first;
        const char* last;
        const char* broadcast;
    };
    const Case cases[] = {
        {"192.168.1.20", "255.255.255.0", "192.168.1.1", "192.168.1.254", "192.168.1.255"},
        {"10.1.2.3", "255.255.0.0", "10.1.0.1", "10.1.255.254", "10.1.255.255"},
        {"10.213.0.1", "255.255.240.0", "10.213.0.1", "10.213.15.254", "10.213.15.255"},
    };
    for (const Case& c : cases) {
        LocalNetwork network;
        ComputeLocalNetwork(network, c.address, c.mask);
        EXPECT_EQ(NumberToAddress(network.firstHost), c.first) << c.address << "/" << c.mask;
        EXPECT_EQ(NumberToAddress(network.lastHost), c.last) << c.address << "/" << c.mask;
        EXPECT_EQ(NumberToAddress(network.broadcast), c.broadcast) << c.address << "/" << c.mask;
        EXPECT_EQ(network.broadcastText, c.broadcast) << c.address << "/" << c.mask;
    }
}

TEST(LocalNetwork, UnreadableTextKeepsNumbersAndFallsBackToAllOnesBroadcast) {
    LocalNetwork network;
    ComputeLocalNetwork(network, "192.168.1.20", "255.255.255.0");
    // The mask has three octets and cannot be read. The numbers of the call before stay in place,
    // while the broadcast text changes to all ones, so text and number no longer name the same
    // address.
    ComputeLocalNetwork(network, "10.1.2.3", "255.255.0");
    EXPECT_EQ(NumberToAddress(network.firstHost), "192.168.1.1");
    EXPECT_EQ(NumberToAddress(network.broadcast), "192.168.1.255");
    EXPECT_EQ(network.broadcastText, "255.255.255.255");

    LocalNetwork fresh;
    ComputeLocalNetwork(fresh, "not an address", "255.255.255.0");
    EXPECT_EQ(fresh.firstHost, 0U);
    EXPECT_EQ(fresh.broadcastText, "255.255.255.255");
}

// The wordings are C strings, so EXPECT_STREQ is needed to compare their characters; EXPECT_EQ
// would compare pointers.
TEST(ScanType, ConsoleWordings) {
    EXPECT_STREQ(ScanTypeConsoleWording(kScanTypeSingleHost), "Single Host");
    EXPECT_STREQ(ScanTypeConsoleWording(kScanTypeRange), "Network");
    EXPECT_STREQ(ScanTypeConsoleWording(kScanTypeListFile), "File IP List");
}

}  // namespace
}  // namespace ordalis
