/*
 * Runs ParseIpListFile on small files, special paths and streams, and compares the returned count,
 * the address list, the names and the error text. Most tests go through the fixture, which hands
 * the parser outputs already filled with stale data, a recorder for its messages and a resolver
 * that answers from a table. The recorded messages are replaced by each parse, so a test has to
 * check them before it parses again, whereas the resolver's list of questions grows until a test
 * clears it. The last test calls the parser directly to use its default resolver.
 */
#include "net/IpListFile.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/RecordingRoutes.h"
#include "tests/support/TempFolder.h"

namespace ordalis {
namespace {

using test::RecordingRoutes;
using test::TempFolder;

// Answers from a fixed table and remembers what it was asked, so no test needs DNS.
class FakeResolver {
  public:
    // The returned function holds a pointer to this object, so the resolver has to outlive it; in
    // return it sees table entries that a test adds later. A name that is not in the table gives
    // false and leaves the address untouched.
    ForwardLookupFunction Function() {
        return [this](std::string_view name, AddressNumber& address) {
            // Noted before the search, so names that are not found show up as questions too.
            asked.emplace_back(name);
            const auto found = table.find(std::string(name));
            if (found == table.end()) {
                return false;
            }
            address = AddressToNumber(found->second);
            return true;
        };
    }

    std::map<std::string, std::string> table = {
        {"my-router", "192.168.1.1"},       {"printer", "10.0.0.50"},
        {"printer.lan", "10.0.0.50"},       {"10.0.0.1-gateway", "10.0.0.1"},
        {std::string(99, 'n'), "10.9.9.9"}, {std::string(100, 'n'), "10.9.9.10"},
    };
    std::vector<std::string> asked;
};

// The return value and the three output arguments of one parse, gathered so that a test can hold
// several results side by side.
struct ParseResult {
    std::size_t count = 0;
    IpList list;
    IpListNames names;
    std::string errorText;
};

class IpListFileTest : public testing::Test {
  protected:
    ParseResult Parse(const std::string& content, bool consoleMode = true) {
        return ParsePath(folder.Write("list.txt", content), consoleMode);
    }

    // Each call uses a fresh recorder but the fixture's one resolver. The console mode decides
    // where lookups are announced: in the transcript when true, as statuses when false.
    ParseResult ParsePath(const std::string& path, bool consoleMode = true) {
        RecordingRoutes routes(consoleMode);
        ParseResult result;
        // Leftovers of an earlier scan must not survive.
        IpListBuilder stale;
        stale.Add(AddressToNumber("172.16.0.1"));
        result.list = stale.Build();
        result.names[AddressToNumber("172.16.0.1")] = "stale";
        result.errorText = "stale";
        result.count = ParseIpListFile(path, routes, result.list, result.names, result.errorText,
                                       resolver.Function());
        // The recorder ends with this call, so its texts are copied into the fixture for the test
        // to read.
        transcript = routes.Transcript();
        statuses = routes.Statuses();
        return result;
    }

    TempFolder folder;
    FakeResolver resolver;
    std::string transcript;
    std::vector<std::string> statuses;
};

using Intervals = std::vector<std::pair<const char*, const char*>>;

// Keeps the order it is given, so expected intervals have to be written in ascending order,
// already merged, to equal the parser's list.
AddressIntervals Numbers(const Intervals& intervals) {
    AddressIntervals numbers;
    for (const auto& [first, last] : intervals) {
        numbers.emplace_back(AddressToNumber(first), AddressToNumber(last));
    }
    return numbers;
}

TEST_F(IpListFileTest, ExpandsEveryLineFormIntoSortedDistinctAddresses) {
    struct Case {
        const char* why;
        std::string content;
        Intervals expected;
        std::size_t count;
    };
    const std::vector<Case> cases = {
        {"a single address", "10.0.0.1\n", {{"10.0.0.1", "10.0.0.1"}}, 1},
        {"a /30 block keeps its network and broadcast addresses",
         "192.168.1.77/30\n",
         {{"192.168.1.76", "192.168.1.79"}},
         4},
        {"the prefix is read up to the first non-digit",
         "10.0.0.0/24abc\n",
         {{"10.0.0.0", "10.0.0.255"}},
         256},
        {"the prefix may start with white space and a plus sign",
         "10.0.0.0/ \t+24\n",
         {{"10.0.0.0", "10.0.0.255"}},
         256},
        {"a /31 block", "10.0.0.5/31\n", {{"10.0.0.4", "10.0.0.5"}}, 2},
        {"a /8 block", "10.20.30.40/8\n", {{"10.0.0.0", "10.255.255.255"}}, 16777216},
        {"the last /8 block ends at the top of the address space",
         "255.1.2.3/8\n",
         {{"255.0.0.0", "255.255.255.255"}},
         16777216},
        {"a range", "10.0.0.1-10.0.0.5\n", {{"10.0.0.1", "10.0.0.5"}}, 5},
        {"a range of one address", "10.0.0.7-10.0.0.7\n", {{"10.0.0.7", "10.0.0.7"}}, 1},
        {"a range over a whole first octet",
         "10.0.0.0-10.255.255.255\n",
         {{"10.0.0.0", "10.255.255.255"}},
         16777216},
        {"duplicates and an address inside a block are kept once",
         "10.0.0.1\n10.0.0.1\n10.0.0.0/30\n10.0.0.2-10.0.0.3\n",
         {{"10.0.0.0", "10.0.0.3"}},
         4},
        {"overlapping and touching blocks merge",
         "11.0.0.0/8\n10.5.0.0-10.5.0.9\n10.0.0.0/8\n",
         {{"10.0.0.0", "11.255.255.255"}},
         33554432},
        {"addresses come out in numeric order whatever the line order",
         "192.168.0.1\n10.0.0.2\n9.255.255.255\n",
         {{"9.255.255.255", "9.255.255.255"},
          {"10.0.0.2", "10.0.0.2"},
          {"192.168.0.1", "192.168.0.1"}},
         3},
        {"comments, blank lines and white space are skipped",
         "# office\n\n   \n\t# lab 10.0.0.9\n  \t10.0.0.3 \v\f\n",
         {{"10.0.0.3", "10.0.0.3"}},
         1},
        {"carriage returns of CR LF lines are removed",
         "10.0.0.1\r\n10.0.0.2\r\n",
         {{"10.0.0.1", "10.0.0.2"}},
         2},
        {"the last line needs no line feed",
         "10.0.0.1\n10.0.0.9",
         {{"10.0.0.1", "10.0.0.1"}, {"10.0.0.9", "10.0.0.9"}},
         2},
        {"a host name with a hyphen is resolved",
         "my-router\n",
         {{"192.168.1.1", "192.168.1.1"}},
         1},
        {"a dash line whose sides are not both addresses is a host name",
         "10.0.0.1-gateway\n",
         {{"10.0.0.1", "10.0.0.1"}},
         1},
        {"a host name of 99 characters is accepted",
         std::string(99, 'n') + "\n",
         {{"10.9.9.9", "10.9.9.9"}},
         1},
    };
    // The checks in the loop do not stop it, so one run reports all failing rows, each with its
    // reason from the trace.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const ParseResult result = Parse(c.content);
        EXPECT_EQ(result.errorText, "");
        // The count is the number of distinct addresses, not of lines: the four lines of the
        // duplicates row overlap but give 4 because the /30 block alone covers .0 to .3.
        EXPECT_EQ(result.count, c.count);
        EXPECT_EQ(result.list.size(), c.count);
        EXPECT_EQ(result.list.Intervals(), Numbers(c.expected));
    }
}

// One bad line discards the whole file: the count is 0, and the addresses and names gathered
// before it are gone as well. The caller gets either a complete list or none.
TEST_F(IpListFileTest, StopsAtTheFirstBadLineWithItsNumberAndTrimmedText) {
    struct Case {
        const char* why;
        std::string content;
        std::string message;
    };
    // These are the fixed parts of the four messages. They are compared byte for byte, including
    // the blank before the line feed, so a change of wording in the parser has to be made here
    // too.
    const std::string cidr = "Error: Invalid IP Address CIDR specified. \nLine ";
    const std::string range = "Error: Invalid IP address range specified. \nLine ";
    const std::string host = "Error: Invalid hostname as IP adddress is not found. \nLine ";
    const std::string tooLong = "Error: Hostname length is greater than max allowed size. \nLine ";
    const std::vector<Case> cases = {
        {"prefix 32", "10.0.0.0/32\n", cidr + "1: 10.0.0.0/32"},
        {"prefix 7", "10.0.0.0/7\n", cidr + "1: 10.0.0.0/7"},
        {"block of 0.0.0.0", "0.0.0.0/8\n", cidr + "1: 0.0.0.0/8"},
        {"no prefix digits read as 0", "10.0.0.0/\n", cidr + "1: 10.0.0.0/"},
        {"letters as prefix", "10.0.0.0/abc\n", cidr + "1: 10.0.0.0/abc"},
        {"negative prefix", "10.0.0.0/-8\n", cidr + "1: 10.0.0.0/-8"},
        {"prefix too large for any integer", "10.0.0.0/99999999999999999999024\n",
         cidr + "1: 10.0.0.0/99999999999999999999024"},
        {"short address in a block", "10.0.0/24\n", cidr + "1: 10.0.0/24"},
        {"blank before the slash", "10.0.0.0 /24\n", cidr + "1: 10.0.0.0 /24"},
        {"a slash wins over a dash", "10.0.0.1-10.0.0.5/24\n", cidr + "1: 10.0.0.1-10.0.0.5/24"},
        {"reversed range", "10.0.0.9-10.0.0.1\n", range + "1: 10.0.0.9-10.0.0.1"},
        {"range over two first octets", "10.0.0.1-11.0.0.1\n", range + "1: 10.0.0.1-11.0.0.1"},
        {"an address with a comment after it is a host name", "10.0.0.1 # office\n",
         host + "1: 10.0.0.1 # office"},
        {"0.0.0.0 is no address, so it is looked up", "0.0.0.0\n", host + "1: 0.0.0.0"},
        {"a range from 0.0.0.0 is looked up as a name", "0.0.0.0-10.0.0.5\n",
         host + "1: 0.0.0.0-10.0.0.5"},
        {"blanks around the dash make a host name", "10.0.0.1 - 10.0.0.5\n",
         host + "1: 10.0.0.1 - 10.0.0.5"},
        {"unknown host", "10.0.0.1\nno-such-host\n", host + "2: no-such-host"},
        {"host name of 100 characters", std::string(100, 'n') + "\n",
         tooLong + "1: " + std::string(100, 'n')},
        {"blank and comment lines count", "# a\n\n10.0.0.1\n   \n10.0.0.9-10.0.0.1\n10.0.0.2\n",
         range + "5: 10.0.0.9-10.0.0.1"},
        {"the message shows the trimmed line", "\n  \t10.0.0.0/33 \r\n", cidr + "2: 10.0.0.0/33"},
        {"a name found before the bad line is dropped too", "printer\n10.0.0.0/33\n",
         cidr + "2: 10.0.0.0/33"},
        {"only the first bad line counts", "10.0.0.0/33\n10.0.0.9-10.0.0.1\n",
         cidr + "1: 10.0.0.0/33"},
        // A line can carry terminal control sequences; they reach no terminal raw.
        {"control characters in a bad line are shown as escapes",
         "10.0.0.0/33\x1b]0;owned\x07\x1b[2J\n", cidr + "1: 10.0.0.0/33\\x1b]0;owned\\x07\\x1b[2J"},
        {"control characters in an unknown name are shown as escapes", "evil\x1b[31mname\n",
         host + "1: evil\\x1b[31mname"},
        // A line made only of digits and dots follows the dotted-quad rules of "-h", never
        // the resolver's older ones, which read 010 as octal and fill in missing octets.
        {"a leading zero is not read as octal", "010.213.0.10\n", host + "1: 010.213.0.10"},
        {"three octets are not filled in", "10.213.10\n", host + "1: 10.213.10"},
        {"a single number is no address", "167772161\n", host + "1: 167772161"},
        {"an octet above 255", "10.0.0.256\n", host + "1: 10.0.0.256"},
        {"five octets", "10.0.0.1.1\n", host + "1: 10.0.0.1.1"},
        {"a byte order mark counts only before the first line",
         "10.0.0.1\n\xEF\xBB\xBF"
         "10.0.0.2\n",
         host + "2: \\ufeff10.0.0.2"},
        {"control characters in a long name are shown as escapes",
         "\x9b" + std::string(99, 'n') + "\n", tooLong + "1: \\x9b" + std::string(99, 'n')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const ParseResult result = Parse(c.content);
        EXPECT_EQ(result.count, 0U);
        EXPECT_EQ(result.errorText, c.message);
        // The fixture filled both outputs beforehand, so these checks prove that the parser
        // empties them on an error.
        EXPECT_TRUE(result.list.empty());
        EXPECT_TRUE(result.names.empty());
    }
}

TEST_F(IpListFileTest, RefusesFilesWithoutAddressesOrThatCannotBeRead) {
    struct Case {
        const char* why;
        std::string path;
        std::string message;
    };
    // Write creates a file and returns its path, while File just forms a path, which is how the
    // missing file stays missing. On Linux a folder can be opened for reading and fails at the
    // first read, so a successful open alone is not enough to avoid the open error.
    const std::vector<Case> cases = {
        {"an empty file", folder.Write("empty.txt", ""),
         "Error: No valid IP address found in the specified IP List file (" +
             folder.File("empty.txt") + ")"},
        {"only comments and blank lines", folder.Write("comments.txt", "# one\n\n  # two\r\n\t\n"),
         "Error: No valid IP address found in the specified IP List file (" +
             folder.File("comments.txt") + ")"},
        {"a missing file", folder.File("missing.txt"),
         "Error: Failed to open file: " + folder.File("missing.txt")},
        {"a folder", folder.Path().string(),
         "Error: Failed to open file: " + folder.Path().string()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const ParseResult result = ParsePath(c.path);
        EXPECT_EQ(result.count, 0U);
        EXPECT_EQ(result.errorText, c.message);
        EXPECT_TRUE(result.list.empty());
        EXPECT_TRUE(result.names.empty());
    }
}

TEST_F(IpListFileTest, CutsErrorTextsTo999Bytes) {
    // The prefix is read as 7, up to the first x, so the line is refused as a block and its whole
    // length goes into the message.
    const std::string longLine = "10.0.0.0/7" + std::string(5000, 'x');
    const ParseResult badLine = Parse("10.0.0.1\n" + longLine + "\n");
    EXPECT_EQ(badLine.errorText,
              ("Error: Invalid IP Address CIDR specified. \nLine 2: " + longLine).substr(0, 999));

    // The three parts alone come to 1102 characters with their slashes, so the path exceeds the
    // limit by itself. None of these folders exist, so opening fails.
    const std::string longPath = folder.File(std::string(200, 'd') + "/" + std::string(200, 'e') +
                                             "/" + std::string(700, 'f'));
    const ParseResult missing = ParsePath(longPath);
    EXPECT_EQ(missing.errorText, ("Error: Failed to open file: " + longPath).substr(0, 999));
}

TEST_F(IpListFileTest, KeepsTheNameOfEveryHostNameLineAndTheLastForOneAddress) {
    const ParseResult result = Parse("10.0.0.50\nprinter\nmy-router\n10.0.0.0/24\nprinter.lan\n");
    ASSERT_EQ(result.errorText, "");
    EXPECT_EQ(result.count, 257U);
    const IpListNames expected = {
        {AddressToNumber("10.0.0.50"), "printer.lan"},
        {AddressToNumber("192.168.1.1"), "my-router"},
    };
    EXPECT_EQ(result.names, expected);
    EXPECT_EQ(resolver.asked, (std::vector<std::string>{"printer", "my-router", "printer.lan"}));
}

TEST_F(IpListFileTest, AnnouncesEachLookupOnTheConsoleOrAsStatus) {
    Parse("  my-router\t\n10.0.0.1\nprinter\n", true);
    EXPECT_EQ(transcript,
              "\n [File IP List] Getting IP address for domain my-router"
              "\n [File IP List] Getting IP address for domain printer");
    EXPECT_TRUE(statuses.empty());

    Parse("my-router\n10.0.0.1\nprinter\n", false);
    EXPECT_EQ(statuses,
              (std::vector<std::string>{"[File IP List] Getting IP address for domain my-router",
                                        "[File IP List] Getting IP address for domain printer"}));
    EXPECT_EQ(transcript, "");

    // The table does not have this name, yet it is announced, so the text has to be escaped
    // regardless of how the lookup ends.
    Parse("my\x1b[2Jrouter\n", true);
    EXPECT_EQ(transcript, "\n [File IP List] Getting IP address for domain my\\x1b[2Jrouter")
        << "the name from the file reaches the console with its control characters escaped";
}

TEST_F(IpListFileTest, LooksUpNothingAfterABadLineAndNothingTooLong) {
    Parse("printer\n10.0.0.0/33\nmy-router\n" + std::string(100, 'n') + "\n");
    EXPECT_EQ(resolver.asked, std::vector<std::string>{"printer"});
    // Questions add up over parses; without this the printer of the first file would fail the
    // check below.
    resolver.asked.clear();
    Parse(std::string(100, 'n') + "\n");
    EXPECT_TRUE(resolver.asked.empty());
}

TEST_F(IpListFileTest, ReadsLongLinesAndManyLines) {
    // A comment of one mebibyte on a single line must be skipped as one line, however the parser
    // buffers its input.
    std::string content = "# " + std::string(1 << 20, 'c') + "\n";
    for (int i = 0; i < 60000; ++i) {
        content += "10." + std::to_string(i / 256) + "." + std::to_string(i % 256) + ".1\n";
    }
    // The prefix reads as 8, and the block swallows the addresses above, so the total is exactly
    // 16777216.
    content += "10.0.0.0/8junk\n";
    const ParseResult result = Parse(content);
    EXPECT_EQ(result.errorText, "");
    EXPECT_EQ(result.count, 16777216U);

    const ParseResult bad = Parse(content + "10.0.0.0/33\n");
    // One comment, 60000 addresses and the block make 60002 lines, so the added line is number
    // 60003. Skipped lines have to be counted for this to hold.
    EXPECT_EQ(bad.errorText, "Error: Invalid IP Address CIDR specified. \nLine 60003: 10.0.0.0/33");
}

TEST_F(IpListFileTest, AStreamWithoutLineEndsIsRefusedNotReadForever) {
    // The device delivers zero bytes without end and never a line feed, so the parser has to give
    // up at some length instead of waiting for the line to finish.
    const ParseResult result = ParsePath("/dev/zero");
    EXPECT_EQ(result.count, 0U);
    std::string zeros;
    // Each zero byte is shown as the four characters \x00, so 999 of them are more than enough to
    // fill the message up to its cut.
    for (int i = 0; i < 999; ++i) {
        zeros += "\\x00";
    }
    EXPECT_EQ(result.errorText,
              ("Error: Hostname length is greater than max allowed size. \nLine 1: " + zeros)
                  .substr(0, 999));
    EXPECT_TRUE(resolver.asked.empty());
}

TEST_F(IpListFileTest, AnOverlongLineShowsItsControlCharactersAsEscapes) {
    std::string line = "\x1b]0;owned\x07\x1b[2J";
    // Adds 16777216 characters after the control sequences. Those stand at the front of the line,
    // so their escapes fall within the part of the message that survives the cut.
    line += std::string(16 * 1024 * 1024, 'n');
    const ParseResult result = Parse(line + "\n");
    EXPECT_EQ(result.count, 0U);
    EXPECT_EQ(result.errorText,
              ("Error: Hostname length is greater than max allowed size. \nLine 1: "
               "\\x1b]0;owned\\x07\\x1b[2J" +
               std::string(999, 'n'))
                  .substr(0, 999));
}

TEST_F(IpListFileTest, AByteOrderMarkBeforeTheFirstLineIsNoPartOfIt) {
    // The literal is split after the mark because a hex escape takes in all hex digits that
    // follow; joined, \xBF would run on into the 10 of the address. Before "printer" no split is
    // needed, as p is no hex digit.
    const ParseResult result = Parse(
        "\xEF\xBB\xBF"
        "10.213.0.10\r\n10.0.0.1\n");
    EXPECT_EQ(result.errorText, "");
    // Has to stop the test on failure, since the lines below index the list. They also expect
    // numeric order, which here is the reverse of the file's.
    ASSERT_EQ(result.count, 2U);
    EXPECT_EQ(result.list[0], AddressToNumber("10.0.0.1"));
    EXPECT_EQ(result.list[1], AddressToNumber("10.213.0.10"));

    const ParseResult named = Parse("\xEF\xBB\xBFprinter\n");
    EXPECT_EQ(named.errorText, "");
    EXPECT_EQ(named.names, (IpListNames{{AddressToNumber("10.0.0.50"), "printer"}}));
}

TEST_F(IpListFileTest, DigitsAndDotsNeverReachTheResolver) {
    // These entries would let a lookup succeed, the first with the octal reading of 010 as 8. If
    // such a line reached the resolver, it would give an address and the count would be 1.
    resolver.table["010.213.0.10"] = "8.213.0.10";
    resolver.table["10.213.10"] = "10.213.0.10";
    for (const char* line : {"010.213.0.10", "10.213.10", "0.0.0.0", "1..2.3"}) {
        SCOPED_TRACE(line);
        resolver.asked.clear();
        const ParseResult result = Parse(std::string(line) + "\n");
        EXPECT_EQ(result.count, 0U);
        // The last two lines have no table entry, so a count of 0 would not prove that they were
        // kept from the resolver; the empty list of questions does.
        EXPECT_TRUE(resolver.asked.empty());
        EXPECT_EQ(transcript, "") << "no lookup is announced";
    }
}

TEST_F(IpListFileTest, PathsInMessagesShowTheirControlCharactersAsEscapes) {
    const std::string path = folder.File("list\x1b[2J.txt");
    const ParseResult missing = ParsePath(path);
    EXPECT_EQ(missing.errorText, "Error: Failed to open file: " + folder.File("list\\x1b[2J.txt"));
    // The same path now exists, which leads to the other message. The raw name has to be used to
    // open the file and the escaped one just for the text, or this file would not be found.
    folder.Write("list\x1b[2J.txt", "# nothing\n");
    const ParseResult empty = ParsePath(path);
    EXPECT_EQ(empty.errorText, "Error: No valid IP address found in the specified IP List file (" +
                                   folder.File("list\\x1b[2J.txt") + ")");
}

TEST_F(IpListFileTest, ReadsAFifoOnceItsWriterComes) {
    const std::string fifo = folder.File("list.fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO blocks until the other end is opened too, so the writer needs a thread of its
    // own while the parser opens the reading end here. The length of a FIFO is not known in
    // advance, so the parser has to read until the writer closes it.
    std::thread writer([&fifo] {
        std::FILE* file = std::fopen(fifo.c_str(), "w");
        if (file != nullptr) {
            std::fputs("10.0.0.2\n10.0.0.1\nprinter\n", file);
            std::fclose(file);
        }
    });
    const ParseResult result = ParsePath(fifo);
    // The writer can finish because the parser opened the FIFO. A parser that turned the path down
    // without opening it would leave the writer blocked in fopen and this join waiting.
    writer.join();
    EXPECT_EQ(result.errorText, "");
    EXPECT_EQ(result.count, 3U);
}

TEST_F(IpListFileTest, ResolvesThroughTheSystemResolverByDefault) {
    RecordingRoutes routes(true);
    IpList list;
    IpListNames names;
    std::string errorText;
    const std::string path = folder.Write("hosts.txt", "localhost\n10.0.0.1\n");
    ASSERT_EQ(ParseIpListFile(path, routes, list, names, errorText), 2U) << errorText;
    EXPECT_EQ(list[0], AddressToNumber("10.0.0.1"));
    EXPECT_EQ(list[1], AddressToNumber("127.0.0.1"));
    EXPECT_EQ(names, (IpListNames{{AddressToNumber("127.0.0.1"), "localhost"}}));
}

}  // namespace
}  // namespace ordalis
