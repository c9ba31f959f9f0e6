// The mDNS reverse query and the reading of answers, real and hostile.
#include "net/MdnsReverseQuery.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace ordalis {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Two digits make one byte, so "4321" becomes 0x43, 0x21. A single digit left over at the end is
// dropped.
Bytes FromHex(const std::string& hex) {
    Bytes bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

constexpr AddressNumber kPrinter = 0x0AD50114;  // 10.213.1.20

// avahi-daemon 0.8 (Debian) answering a legacy unicast PTR query with id 0x4321 for
// 20.1.213.10.in-addr.arpa: the question repeated, the answer's name compressed to it.
const std::string kAvahiAnswer =
    "43218400000100010000000002323001310332313302313007696e2d61646472046172706100000c0001c00c"
    "000c00010000000a00120a6c61627072696e746572056c6f63616c00";

// Builds the 12-byte DNS header with id 0 and no authority or additional records. Only the low
// byte of each count is written, so counts must stay below 256. The counts are not compared with
// what follows, which lets the tests announce records that are never sent.
Bytes Header(std::uint16_t flags, std::uint16_t questions, std::uint16_t answers) {
    return {0,
            0,
            static_cast<std::uint8_t>(flags >> 8),
            static_cast<std::uint8_t>(flags),
            0,
            static_cast<std::uint8_t>(questions),
            0,
            static_cast<std::uint8_t>(answers),
            0,
            0,
            0,
            0};
}

// Labels on the wire, ending with the root; raw label bytes, nothing checked.
Bytes Name(const std::vector<std::string>& labels) {
    // Each label is preceded by its length, so {"pc", "local"} takes 3 + 6 + 1 = 10 bytes. A
    // 64-byte label is written with length byte 0x40, whose top bits no longer mean a plain label;
    // a refusal test relies on that. An empty list yields the root name, a single zero byte.
    Bytes out;
    for (const std::string& label : labels) {
        out.push_back(static_cast<std::uint8_t>(label.size()));
        out.insert(out.end(), label.begin(), label.end());
    }
    out.push_back(0);
    return out;
}

// A negative dataLength writes the true size of the data. Any other value is written as it stands
// while the data stays unchanged, which is how the tests make a record whose length field
// disagrees with its content.
Bytes Record(const Bytes& owner, std::uint16_t type, const Bytes& data, int dataLength = -1) {
    Bytes out = owner;
    const auto length =
        static_cast<std::uint16_t>(dataLength < 0 ? static_cast<int>(data.size()) : dataLength);
    // These ten bytes are type, class, time to live and data length, high byte first. The class is
    // IN with the top bit set, which mDNS uses as its cache-flush mark, so a reader that compares
    // the whole field with 1 would miss these records.
    const Bytes fixed = {static_cast<std::uint8_t>(type >> 8),
                         static_cast<std::uint8_t>(type),
                         0x80,
                         1,
                         0,
                         0,
                         0,
                         120,
                         static_cast<std::uint8_t>(length >> 8),
                         static_cast<std::uint8_t>(length)};
    out.insert(out.end(), fixed.begin(), fixed.end());
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& part : parts) {
        out.insert(out.end(), part.begin(), part.end());
    }
    return out;
}

// The reverse name of kPrinter, 26 bytes on the wire. The two must change together, or the lookups
// for the printer find nothing.
const Bytes kOwner = Name({"20", "1", "213", "10", "in-addr", "arpa"});

// A multicast answer (id 0, no question) with one PTR record for the printer.
Bytes PointerAnswer(const Bytes& target, int dataLength = -1) {
    // The header announces exactly one answer, so bytes that a test appends behind the record
    // belong to no record.
    return Join({Header(0x8400, 0, 1), Record(kOwner, 12, target, dataLength)});
}

TEST(ReverseLookupName, ReversesTheOctets) {
    EXPECT_EQ(ReverseLookupName(kPrinter), "20.1.213.10.in-addr.arpa");
    EXPECT_EQ(ReverseLookupName(0xC0A80001), "1.0.168.192.in-addr.arpa");
    EXPECT_EQ(ReverseLookupName(0), "0.0.0.0.in-addr.arpa");
}

TEST(MdnsReverseQuery, AsksPtrOfEachReverseNameWithTheChosenClassBit) {
    const std::array<AddressNumber, 1> one{kPrinter};
    EXPECT_EQ(BuildMdnsReverseQuery(one, 0x4321, false),
              FromHex("432100000001000000000000023230013103323133023130"
                      "07696e2d616464720461727061"
                      "00000c0001"));
    const Bytes unicast = BuildMdnsReverseQuery(one, 0, true);
    EXPECT_EQ(unicast[0], 0);
    EXPECT_EQ(unicast[1], 0);
    // The class is the last field of a question, so with a single question its high byte is the
    // second to last byte of the packet.
    EXPECT_EQ(unicast[unicast.size() - 2], 0x80) << "QU bit";
    const std::array<AddressNumber, 3> three{kPrinter, 0x0AD50002, 0x0AD5FFFE};
    const Bytes many = BuildMdnsReverseQuery(three, 0, false);
    EXPECT_EQ(many[5], 3) << "question count";
    // The sum starts with the header. A name takes two bytes more than its text: each dot becomes
    // a length byte, and the first length byte and the final root are added. For the printer that
    // is 24 + 2, plus 4 for type and class, so 30. The total holds only while every name is
    // written in full, without compression.
    std::size_t expected = 12;
    for (const AddressNumber address : three) {
        expected += ReverseLookupName(address).size() + 2 + 4;  // name on the wire, type, class
    }
    EXPECT_EQ(many.size(), expected);
}

TEST(MdnsReverseAnswer, ReadsARealAvahiAnswerByRecordNameIgnoringCase) {
    const Bytes packet = FromHex(kAvahiAnswer);
    EXPECT_EQ(FindMdnsReverseName(packet, kPrinter).value_or("?"), "labprinter.local");
    EXPECT_FALSE(FindMdnsReverseName(packet, 0x0AD50115).has_value()) << "another address";
    // The same with the owner name in upper case.
    const Bytes upper = PointerAnswer(Name({"labprinter", "local"}));
    Bytes shouting = upper;
    // Only the owner name behind the 12-byte header is changed. Its length bytes are at most 7,
    // far below 'a', so the letter test leaves them alone. The target keeps its lower case, and
    // the expected result with it.
    for (std::size_t i = 12; i < 12 + kOwner.size(); ++i) {
        if (shouting[i] >= 'a' && shouting[i] <= 'z') {
            shouting[i] = static_cast<std::uint8_t>(shouting[i] - 'a' + 'A');
        }
    }
    EXPECT_EQ(FindMdnsReverseName(shouting, kPrinter).value_or("?"), "labprinter.local");
}

TEST(MdnsReverseAnswer, EveryCutOfARealAnswerIsRefused) {
    const Bytes full = FromHex(kAvahiAnswer);
    // The loop ends one byte short of the full packet, so even the loss of the target's final root
    // byte must be noticed. The parser is called directly because its missing result means a
    // damaged packet, whereas a name lookup also comes back without a value when no record
    // matches.
    for (std::size_t size = 0; size < full.size(); ++size) {
        const Bytes cut(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(size));
        EXPECT_FALSE(ParseMdnsPointers(cut).has_value()) << "cut to " << size << " bytes";
    }
}

TEST(MdnsReverseAnswer, AcceptsNamesWithinTheRules) {
    const std::string label63(63, 'a');
    // 3 labels of 63 and one of 61: 4 * 64 - 2 + 1 = 255 bytes on the wire, the most allowed.
    const Bytes longest = Name({label63, label63, label63, std::string(61, 'b')});
    // A target that ends in a pointer back to the "local" label earlier in the packet.
    Bytes compressed = Join({Header(0x8400, 0, 2), Record(Name({"x", "local"}), 1, {10, 0, 0, 1})});
    // The first record's owner follows the header, and its label "x" takes two bytes. Offset 14 is
    // therefore the length byte of "local", which is where a compression pointer has to land.
    const auto localAt = static_cast<std::uint8_t>(12 + 2);
    // The header above already counts two answers, and this appends the second. The earlier bytes
    // keep their offsets, so the pointer stays valid.
    compressed = Join({compressed, Record(kOwner, 12, {3, 'n', 'a', 's', 0xC0, localAt})});
    struct Case {
        const char* why;
        Bytes packet;
        std::string name;
    };
    // The longest name sits exactly on the limit of 255 bytes. The refusal test below lengthens
    // its last label by one byte, to 256, so the two tests together fix the limit from both sides.
    const std::vector<Case> cases = {
        {"plain", PointerAnswer(Name({"printer", "local"})), "printer.local"},
        {"UTF-8 letters", PointerAnswer(Name({"drucker-b\xc3\xbcro", "local"})),
         "drucker-b\xc3\xbcro.local"},
        {"markup is text: the report escapes it",
         PointerAnswer(Name({"<script>alert(1)</script>", "local"})),
         "<script>alert(1)</script>.local"},
        {"255 bytes on the wire", PointerAnswer(longest),
         label63 + "." + label63 + "." + label63 + "." + std::string(61, 'b')},
        {"compressed target after another record", compressed, "nas.local"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindMdnsReverseName(c.packet, kPrinter).value_or("(none)"), c.name) << c.why;
    }
}

TEST(MdnsReverseAnswer, RefusesHostileAndMalformedAnswers) {
    const std::string label63(63, 'a');
    // Pointer at the start of the target pointing at itself: offset of the record's data.
    const std::size_t dataAt = 12 + kOwner.size() + 10;
    // The header, the 26-byte owner and the ten fixed bytes put the data at offset 48, which fits
    // the low byte of a pointer. In the mutual case the pointer at 48 leads to 50 and the one at
    // 50 back to 48, so following them without a limit would never end.
    const auto self = static_cast<std::uint8_t>(dataAt);
    // Two pointers pointing at each other, the second one first.
    const Bytes mutual = PointerAnswer({0xC0, static_cast<std::uint8_t>(dataAt + 2), 0xC0, self});
    // The owner name pointing at the header.
    const Bytes intoHeader = Join({Header(0x8400, 0, 1), Record({0xC0, 2}, 12, Name({"a"}))});
    struct Case {
        const char* why;
        Bytes packet;
    };
    // Where the data length is too long by two, four spare bytes follow, so the record still lies
    // inside the packet and only the mismatch with the name can refuse it. The zero-byte label
    // passes its size because a plain literal would end at the zero. The direction override is
    // split before "cod" since 'c' is a hex digit and would be read as part of the escape.
    const std::vector<Case> cases = {
        {"pointer to itself", PointerAnswer({0xC0, self})},
        {"pointer loop forwards", mutual},
        {"pointer past the end", PointerAnswer({0xC0, 0xFF})},
        {"pointer cut in half", PointerAnswer({0xC0})},
        {"owner pointing into the header", intoHeader},
        {"label type 01 (64 and up)", PointerAnswer(Name({std::string(64, 'a')}))},
        {"label type 10", PointerAnswer({0x80, 'a', 0})},
        {"name over 255 bytes",
         PointerAnswer(Name({label63, label63, label63, std::string(62, 'b')}))},
        {"label runs past the data", PointerAnswer({10, 'a', 'b'}, 3)},
        {"no final root label", PointerAnswer({3, 'a', 'b', 'c'})},
        {"data length shorter than the name", PointerAnswer(Name({"printer", "local"}), 5)},
        {"data length longer than the name",
         Join({PointerAnswer(Name({"pc", "local"}), 12), {0, 0, 0, 0}})},
        {"data length past the packet", PointerAnswer(Name({"pc", "local"}), 400)},
        {"line feed", PointerAnswer(Name({"evil\nname", "local"}))},
        {"carriage return", PointerAnswer(Name({"evil\rname", "local"}))},
        {"escape sequence", PointerAnswer(Name({"\x1b[2Jx", "local"}))},
        {"zero byte", PointerAnswer(Name({std::string("a\0b", 3), "local"}))},
        {"DEL", PointerAnswer(Name({"a\x7f", "local"}))},
        {"C1 control in UTF-8", PointerAnswer(Name({"a\xc2\x85", "local"}))},
        {"broken UTF-8", PointerAnswer(Name({"a\xff", "local"}))},
        {"a direction override, which shows another name", PointerAnswer(Name({"a\xe2\x80\xae"
                                                                               "cod",
                                                                               "local"}))},
        {"dot inside a label", PointerAnswer(Name({"a.b", "local"}))},
        {"control character in the owner",
         Join({Header(0x8400, 0, 1),
               Record(Name({"20\n", "in-addr", "arpa"}), 12, Name({"pc", "local"}))})},
        {"a query, not a response",
         Join({Header(0x0000, 0, 1), Record(kOwner, 12, Name({"pc", "local"}))})},
        {"an error code", Join({Header(0x8403, 0, 1), Record(kOwner, 12, Name({"pc", "local"}))})},
        {"more answers counted than sent",
         Join({Header(0x8400, 0, 2), Record(kOwner, 12, Name({"pc", "local"}))})},
        {"questions counted but missing", Join({Header(0x8400, 3, 0)})},
    };
    for (const Case& c : cases) {
        EXPECT_FALSE(FindMdnsReverseName(c.packet, kPrinter).has_value()) << c.why;
    }
}

TEST(MdnsReverseAnswer, ListsEveryPointerAndPassesOverOtherRecordsAndRootTargets) {
    const Bytes other = Name({"21", "1", "213", "10", "in-addr", "arpa"});
    // Of the four records, the address record and the pointer to the root are left out of the
    // list. The root target comes before the printer's real name, so the lookup has to go on past
    // it, and past the neighbour, to reach "pc.local".
    const Bytes packet =
        Join({Header(0x8400, 0, 4), Record(Name({"pc", "local"}), 1, {10, 213, 1, 20}),
              Record(kOwner, 12, Name({})), Record(other, 12, Name({"cam", "local"})),
              Record(kOwner, 12, Name({"pc", "local"}))});
    const auto pointers = ParseMdnsPointers(packet);
    // Both of these checks are fatal because the lines after them dereference the result and index
    // into it.
    ASSERT_TRUE(pointers.has_value());
    ASSERT_EQ(pointers->size(), 2U);
    EXPECT_EQ((*pointers)[0].owner, "21.1.213.10.in-addr.arpa");
    EXPECT_EQ((*pointers)[0].target, "cam.local");
    EXPECT_EQ(FindMdnsReverseName(packet, kPrinter).value_or("?"), "pc.local");
}

}  // namespace
}  // namespace ordalis
