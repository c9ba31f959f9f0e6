/*
 * Checks how the watch turns text into settings: durations, command words, whole argument lists,
 * host targets and the networks of the interfaces. Most tests run a table of inputs through one
 * parser, which returns whether the text is valid and fills an output argument. Outputs are
 * compared only where the input is valid, except for the error text of host targets, which must be
 * empty on success.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/Address.h"
#include "watch/WatchArguments.h"
#include "watch/WatchTargets.h"

namespace ordalis::watch {
namespace {

// A bare number counts as seconds, and a unit must follow its number directly. The longest
// duration taken is 366 days (366 * 86400 = 31622400 seconds); zero, signs and fractions are
// refused, as is a number too large for 64 bits.
TEST(WatchArgumentsTest, Durations) {
    struct Case {
        const char* text;
        bool valid;
        WatchTime seconds;
    };
    const Case cases[] = {
        {"90", true, 90},    {"90s", true, 90},
        {"5m", true, 300},   {"2h", true, 7200},
        {"1d", true, 86400}, {"366d", true, 366 * 86400},
        {"367d", false, 0},  {"0", false, 0},
        {"-5m", false, 0},   {"5 m", false, 0},
        {"m", false, 0},     {"", false, 0},
        {"1.5h", false, 0},  {"99999999999999999999", false, 0},
    };
    for (const Case& c : cases) {
        WatchTime seconds = 0;
        EXPECT_EQ(ParseDuration(c.text, seconds), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(seconds, c.seconds) << c.text;
        }
    }
}

// Splits with shell-like quoting but runs no shell: "x;" stays an ordinary word and $more is not
// expanded. A pair of empty quotes gives an empty word, while text of blanks alone is refused.
TEST(WatchArgumentsTest, CommandWords) {
    struct Case {
        const char* text;
        bool valid;
        std::vector<std::string> words;
    };
    const std::vector<Case> cases = {
        {"/usr/bin/notify", true, {"/usr/bin/notify"}},
        {"  send  --to   ops ", true, {"send", "--to", "ops"}},
        {"say 'two words' \"and $more\"", true, {"say", "two words", "and $more"}},
        {"a\\ b ''", true, {"a b", ""}},
        {"x; rm -rf /", true, {"x;", "rm", "-rf", "/"}},
        {"open 'quote", false, {}},
        {"   ", false, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words;
        EXPECT_EQ(SplitCommand(c.text, words), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(words, c.words) << c.text;
        }
    }
}

TEST(WatchArgumentsTest, Options) {
    WatchArguments parsed;
    std::string error;
    // The command after --exec is one argument here and is split into words by the parser.
    ASSERT_TRUE(
        ParseWatchArguments({"-h", "10.0.0.1-10.0.0.9", "--every", "1m", "--grace", "2h", "--once",
                             "--json", "--inventory", "/tmp/x.db", "--exec", "notify 'a b'"},
                            parsed, error))
        << error;
    EXPECT_EQ(parsed.hostArgument, "10.0.0.1-10.0.0.9");
    EXPECT_EQ(parsed.every, 60);
    EXPECT_EQ(parsed.grace, 7200);
    EXPECT_TRUE(parsed.once);
    EXPECT_TRUE(parsed.json);
    EXPECT_EQ(parsed.inventoryPath, "/tmp/x.db");
    EXPECT_EQ(parsed.execCommand, (std::vector<std::string>{"notify", "a b"}));
    // An empty command, as the service's configuration leaves it, runs nothing.
    ASSERT_TRUE(ParseWatchArguments({"--exec", "notify", "--exec", " "}, parsed, error)) << error;
    EXPECT_TRUE(parsed.execCommand.empty());
    // The same object is used again, so this also shows that values from the earlier calls give
    // way to the defaults.
    ASSERT_TRUE(ParseWatchArguments({}, parsed, error));
    EXPECT_EQ(parsed.every, kDefaultEvery);
    EXPECT_EQ(parsed.grace, kDefaultGrace);

    // Two sources of targets at once, a missing value, a bad duration, an unknown option, an empty
    // file name and an open quote each end in an error.
    const std::vector<std::vector<std::string>> refused = {
        {"-h", "10.0.0.1", "-f", "list.txt"},
        {"--every"},
        {"--every", "soon"},
        {"--bogus"},
        {"-f", ""},
        {"--exec", "'unclosed"},
    };
    for (const auto& args : refused) {
        EXPECT_FALSE(ParseWatchArguments(args, parsed, error)) << args[0];
        EXPECT_FALSE(error.empty());
    }
}

TEST(WatchArgumentsTest, HostTargetsFollowOrdalisRules) {
    struct Case {
        const char* text;
        bool valid;
        const char* error;
    };
    const Case cases[] = {
        {"10.0.0.7", true, ""},
        {"10.0.0.1-10.0.255.254", true, ""},
        {"10.0.0.9-10.0.0.1", false,
         "'Start IP address' should not be greater than 'End IP address'."},
        {"10.0.0.1-11.0.0.1", false, "Invalid IP address range is specified."},
        {"0.0.0.0", false, "Invalid IP address is specified."},
        {"10.0.0.x", false, "Invalid IP address is specified."},
    };
    for (const Case& c : cases) {
        WatchRange range;
        std::string error;
        EXPECT_EQ(ParseHostTarget(c.text, range, error), c.valid) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
}

TEST(WatchArgumentsTest, DefaultNetworksUpToASlash16) {
    std::vector<std::string> refusals;
    // Each prefix length stands for one outcome: /24 and /16 give a range, /8 is refused with a
    // message, and /32 gives neither.
    const std::vector<InterfaceNetwork> networks = {
        {"eth0", AddressToNumber("192.168.1.20"), 24},
        {"eth1", AddressToNumber("192.168.1.30"), 24},  // the same network: scanned once
        {"wlan0", AddressToNumber("172.16.5.5"), 16},
        {"tun0", AddressToNumber("10.8.0.1"), 8},
        {"ptp0", AddressToNumber("10.9.0.1"), 32},
    };
    const std::vector<WatchRange> ranges = NetworkRanges(networks, refusals);
    ASSERT_EQ(ranges.size(), 2u);
    // The first and last address of the network, .0 and .255, are left out of the range.
    EXPECT_EQ(NumberToAddress(ranges[0].start), "192.168.1.1");
    EXPECT_EQ(NumberToAddress(ranges[0].end), "192.168.1.254");
    EXPECT_EQ(NumberToAddress(ranges[1].start), "172.16.0.1");
    EXPECT_EQ(NumberToAddress(ranges[1].end), "172.16.255.254");
    EXPECT_EQ(refusals, std::vector<std::string>{
                            "the network 10.0.0.0/8 of tun0 is larger than a /16 and is not "
                            "watched; give -h RANGE or -f LISTFILE to watch a part of it"});
    EXPECT_TRUE(RangesCover(ranges, AddressToNumber("172.16.9.9")));
    EXPECT_FALSE(RangesCover(ranges, AddressToNumber("192.168.2.1")));
}

}  // namespace
}  // namespace ordalis::watch
