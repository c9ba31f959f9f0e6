// The NetBIOS node status request and the reading of answers, real and hostile.
#include "net/NetbiosNameQuery.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace ordalis {
namespace {

// Each pair of digits becomes one byte, so "12348400" gives 0x12, 0x34, 0x84, 0x00. A single digit
// left over at the end is dropped, and a pair that does not start a hex number makes std::stoi
// throw, which fails the test.
std::vector<std::uint8_t> FromHex(const std::string& hex) {
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

// nmbd 4.17 (Debian samba) answering a node status request with id 0x1234: LABDESK <00>,
// <03>, <20> unique, LABGROUP <00> and <1e> group, then the statistics.
const std::string kNmbdAnswer =
    "12348400000000010000000020434b41414141414141414141414141414141414141414141414141414141"
    "41410000210001000000000089054c41424445534b20202020202020200004004c41424445534b202020"
    "20202020200304004c41424445534b20202020202020202004004c414247524f55502020202020202000"
    "84004c414247524f5550202020202020201e84000000000000000000000000000000000000000000000000"
    "0000000000000000000000000000000000000000000000";

struct Entry {
    std::string name;  // padded with blanks to 15
    std::uint8_t suffix = 0;
    std::uint16_t flags = 0;
};

// A node status answer with the entries; count and data length as given when not negative.
std::vector<std::uint8_t> Answer(const std::vector<Entry>& entries, int count = -1,
                                 int dataLength = -1, std::uint16_t flags = 0x8400,
                                 std::uint16_t type = 0x21) {
    // The twelve header bytes: id 0x1234, flags, no questions, one answer, and two more counts at
    // zero. Tests below patch the packet by offset, byte 5 for the question count and byte 7 for
    // the answer count, so this layout must stay put.
    std::vector<std::uint8_t> out = {0x12,
                                     0x34,
                                     static_cast<std::uint8_t>(flags >> 8),
                                     static_cast<std::uint8_t>(flags),
                                     0,
                                     0,
                                     0,
                                     1,
                                     0,
                                     0,
                                     0,
                                     0};
    // The name starts at offset 12, which the pointer tests overwrite. Length byte, 32 letters and
    // closing zero take 34 bytes, so the record's type follows at offset 46.
    out.push_back(32);
    out.push_back('C');
    out.push_back('K');
    out.insert(out.end(), 30, 'A');
    out.push_back(0);
    std::vector<std::uint8_t> data;
    data.push_back(static_cast<std::uint8_t>(count < 0 ? static_cast<int>(entries.size()) : count));
    for (const Entry& entry : entries) {
        std::string name = entry.name;
        // Shorter names are filled with blanks and a longer one would be cut to fifteen, so each
        // entry keeps its 18 bytes. Zero bytes inside a name survive, since std::string stores its
        // length.
        name.resize(15, ' ');
        data.insert(data.end(), name.begin(), name.end());
        data.push_back(entry.suffix);
        data.push_back(static_cast<std::uint8_t>(entry.flags >> 8));
        data.push_back(static_cast<std::uint8_t>(entry.flags));
    }
    data.insert(data.end(), 46, 0);  // statistics
    // Without an override the length is the true one: 1 + 18 + 46 = 65 bytes for a single entry.
    // An override of count or length changes only that field, not the bytes that are written.
    const auto length =
        static_cast<std::uint16_t>(dataLength < 0 ? static_cast<int>(data.size()) : dataLength);
    const std::vector<std::uint8_t> tail = {
        static_cast<std::uint8_t>(type >> 8),   static_cast<std::uint8_t>(type),  0, 1, 0, 0, 0, 0,
        static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length)};
    out.insert(out.end(), tail.begin(), tail.end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

TEST(NetbiosStatusRequest, AsksTheWildcardNameForNodeStatus) {
    const std::vector<std::uint8_t> request = BuildNetbiosStatusRequest(0xBEEF);
    // "*" and fifteen zero bytes, each byte as two letters 'A' + nibble: "CK" and 30 "A".
    std::string letters;
    for (int i = 0; i < 30; ++i) {
        letters += "41";
    }
    // Fifty bytes in all: a 12-byte header with one question, 34 bytes of encoded name, then type
    // 0x0021 and class 0x0001.
    EXPECT_EQ(request, FromHex("beef0000000100000000000020434b" + letters + "0000210001"));
}

// LABDESK appears under three suffixes and LABGROUP under two, yet one name of each kind comes
// out. The id comes back through the second argument, which the other tests leave out.
TEST(NetbiosStatusResponse, ReadsTheWorkstationAndWorkgroupOfARealNmbdAnswer) {
    std::uint16_t id = 0;
    const auto names = ParseNetbiosStatusResponse(FromHex(kNmbdAnswer), &id);
    ASSERT_TRUE(names.has_value());
    EXPECT_EQ(names->workstation, "LABDESK");
    EXPECT_EQ(names->group, "LABGROUP");
    EXPECT_EQ(id, 0x1234);
}

// The record declares 0x89 = 137 data bytes, 1 + 5 * 18 + 46, and the packet ends exactly there.
// So a cut that costs only the last statistics byte must be refused as well, even though the names
// are whole.
TEST(NetbiosStatusResponse, EveryCutOfARealAnswerIsRefused) {
    const std::vector<std::uint8_t> full = FromHex(kNmbdAnswer);
    for (std::size_t size = 0; size < full.size(); ++size) {
        const std::vector<std::uint8_t> cut(full.begin(),
                                            full.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_FALSE(ParseNetbiosStatusResponse(cut).has_value()) << "cut to " << size << " bytes";
    }
}

TEST(NetbiosStatusResponse, TakesOnlyValidNamesOfTheRightKind) {
    constexpr std::uint16_t kGroup = 0x8000;
    struct Case {
        const char* why;
        std::vector<Entry> entries;
        std::string workstation;
        std::string group;
    };
    // Names with zero bytes are built with an explicit length, since a plain literal would end at
    // the first zero. An empty expected text means that no name of that kind qualified.
    const std::vector<Case> cases = {
        {"group first, other suffixes passed over",
         {{"OFFICE", 0x1E, kGroup},
          {"OFFICE", 0x00, kGroup},
          {"PC7", 0x20, 0},
          {"PC7", 0x00, 0x0400}},
         "PC7",
         "OFFICE"},
        {"padding zero bytes are trimmed like blanks",
         {{std::string("NAS\0\0\0\0\0\0\0\0\0\0\0\0", 15), 0x00, 0}},
         "NAS",
         ""},
        {"inner blank kept, padding trimmed", {{"MY PC", 0x00, 0}}, "MY PC", ""},
        {"all fifteen characters", {{"ABCDEFGHIJKLMNO", 0x00, 0}}, "ABCDEFGHIJKLMNO", ""},
        {"a control character rejects the name, not the group",
         {{"DESK\x07", 0x00, 0}, {"WG", 0x00, kGroup}},
         "",
         "WG"},
        {"escape sequence rejected", {{"\x1b[31mRED", 0x00, 0}}, "", ""},
        {"DEL rejected", {{"A\x7f", 0x00, 0}}, "", ""},
        {"a byte above ASCII rejected", {{"CAF\xc9", 0x00, 0}}, "", ""},
        {"a zero byte inside rejected", {{std::string("AB\0CD", 5), 0x00, 0}}, "", ""},
        {"blanks only rejected, the next unique name taken",
         {{"", 0x00, 0}, {"SECOND", 0x00, 0}},
         "SECOND",
         ""},
        {"markup is text: the report escapes it",
         {{"<script>", 0x00, 0}, {"<b>&", 0x00, kGroup}},
         "<script>",
         "<b>&"},
        {"a name in conflict or being released is passed over",
         {{"CLASH", 0x00, 0x0800}, {"GOING", 0x00, 0x1000}, {"REAL", 0x00, 0}},
         "REAL",
         ""},
        {"the first valid name of each kind wins",
         {{"ONE", 0x00, 0}, {"TWO", 0x00, 0}, {"G1", 0x00, kGroup}, {"G2", 0x00, kGroup}},
         "ONE",
         "G1"},
        {"no names at all", {}, "", ""},
    };
    for (const Case& c : cases) {
        const auto names = ParseNetbiosStatusResponse(Answer(c.entries));
        // The packet is well formed in each case, so parsing must succeed even when no name is
        // usable; only a malformed packet gives no value.
        ASSERT_TRUE(names.has_value()) << c.why;
        EXPECT_EQ(names->workstation, c.workstation) << c.why;
        EXPECT_EQ(names->group, c.group) << c.why;
    }
}

TEST(NetbiosStatusResponse, RefusesPacketsThatAreNotWellFormedAnswers) {
    const std::vector<Entry> one = {{"PC", 0x00, 0}};
    // A byte with its two top bits set starts a pointer, and the rest is the offset: 0xC0, 12
    // leads to offset 12, the pointer itself. A reader that simply followed it would never finish.
    std::vector<std::uint8_t> selfPointer = Answer(one);
    selfPointer[12] = 0xC0;  // the answer's name points at itself
    selfPointer[13] = 12;
    std::vector<std::uint8_t> forwardPointer = Answer(one);
    forwardPointer[12] = 0xC0;
    forwardPointer[13] = 40;
    std::vector<std::uint8_t> noAnswers = Answer(one);
    noAnswers[7] = 0;
    std::vector<std::uint8_t> questionRunsOut = Answer(one);
    questionRunsOut[5] = 200;  // two hundred questions that are not there
    struct Case {
        const char* why;
        std::vector<std::uint8_t> packet;
    };
    // The numbers decide: in 0x8403 the low four bits hold a non-zero result, and 0xA800 carries 5
    // in the opcode bits where 0x8400 has 0. Four names need 1 + 4 * 18 = 73 bytes but only 37 are
    // declared, and 255 names need 4,591 where 65 exist. A length of 2000 exceeds the whole
    // 121-byte packet.
    const std::vector<Case> cases = {
        {"a request, not an answer", Answer(one, -1, -1, 0x0000)},
        {"an error code", Answer(one, -1, -1, 0x8403)},
        {"another opcode", Answer(one, -1, -1, 0xA800)},
        {"a name query answer, not node status", Answer(one, -1, -1, 0x8400, 0x20)},
        {"more names counted than the data holds", Answer(one, 4, 1 + 18 * 2)},
        {"count of 255 in a short record", Answer(one, 255)},
        {"data length past the packet", Answer(one, -1, 2000)},
        {"empty data", Answer(one, -1, 0)},
        {"name points at itself", selfPointer},
        {"name points forward", forwardPointer},
        {"no answer record", noAnswers},
        {"questions past the end", questionRunsOut},
        {"empty packet", {}},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(ParseNetbiosStatusResponse(c.packet).has_value()) << c.why;
    }
}

TEST(CleanNetbiosName, TrimsPaddingAndChecksTheRules) {
    EXPECT_EQ(CleanNetbiosName("SERVER         ").value_or("?"), "SERVER");
    // Sixteen characters, one more than the fifteen a name may have.
    EXPECT_FALSE(CleanNetbiosName("SIXTEEN-LETTERS!").has_value());
    EXPECT_FALSE(CleanNetbiosName("               ").has_value());
    EXPECT_FALSE(CleanNetbiosName("TAB\tNAME").has_value());
    EXPECT_EQ(CleanNetbiosName(" LEADING").value_or("?"), " LEADING");
}

}  // namespace
}  // namespace ordalis
