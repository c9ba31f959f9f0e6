// ARP packets, the choice of interface for a target, and the MAC text.
#include <gtest/gtest.h>
#include <linux/netlink.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "platform/MacAddress.h"
#include "platform/linux/ArpPacket.h"
#include "platform/linux/LinkTable.h"
#include "platform/linux/NeighbourMessages.h"

namespace ordalis::platform::linux_detail {
namespace {

TEST(MacText, TwoUpperCaseDigitsAByteSeparatedByColons) {
    struct Case {
        std::vector<unsigned char> bytes;
        const char* text;
    };
    // The length is free: 8 bytes and 1 byte work like 6, a lone 0x7 keeps its leading zero, and
    // no bytes give an empty text.
    const Case cases[] = {
        {{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E}, "00:1A:2B:3C:4D:5E"},
        {{0xAB, 0x00, 0xCD, 0x00, 0xEF, 0x00}, "AB:00:CD:00:EF:00"},
        {{0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F}, "0A:0B:0C:0D:0E:0F"},
        {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, "FF:FF:FF:FF:FF:FF"},
        {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01}, "00:00:00:00:00:00:00:01"},
        {{0x7}, "07"},
        {{}, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatMacAddress(c.bytes.data(), c.bytes.size()), c.text) << c.text;
    }
}

TEST(ArpPacket, ARequestAsksForTheTargetFromOurAddress) {
    const MacBytes mac{0x02, 0x4C, 0x41, 0x42, 0x00, 0x01};
    // The target 0x0AD50FFE has the bytes 0A D5 0F FE, which appear below as 10, 213, 15, 254.
    const auto packet = BuildArpRequest(mac, 0x0AD50001, 0x0AD50FFE);
    const std::vector<unsigned char> expected{
        0x00, 0x01, 0x08, 0x00, 6,    4,    0x00, 0x01,  // Ethernet, IPv4, request
        0x02, 0x4C, 0x41, 0x42, 0x00, 0x01,              // sender MAC
        10,   213,  0,    1,                             // sender address
        0,    0,    0,    0,    0,    0,                 // target MAC: asked for
        10,   213,  15,   254};                          // target address
    // Comparing whole vectors checks the length too: 8 + 6 + 4 + 6 + 4 = 28 bytes.
    EXPECT_EQ(std::vector<unsigned char>(packet.begin(), packet.end()), expected);
}

TEST(ArpPacket, OnlyARealReplyGivesItsSender) {
    const MacBytes mac{0x00, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
    auto reply = BuildArpRequest(mac, 0x0AD50A4D, 0x0AD50001);
    // Byte 7 is the low byte of the operation: 1 asks, 2 answers.
    reply[7] = 2;
    const auto parsed = ParseArpReply(reply.data(), reply.size());
    ASSERT_TRUE(parsed.has_value());
    EXPECT_EQ(parsed->sender, 0x0AD50A4DU);
    EXPECT_EQ(parsed->mac, mac);

    struct Case {
        std::size_t at;
        unsigned char value;
        const char* what;
    };
    // Each row gives an offset and the byte put there, for instance 8 at offset 4, where Ethernet
    // has a length of 6. In the last row the lowest bit of the first MAC byte is set, which marks
    // a group address and so no single sender.
    const Case spoiled[] = {
        {7, 1, "a request"},           {1, 6, "IEEE 802 hardware"},
        {2, 0x86, "another protocol"}, {4, 8, "8-byte hardware addresses"},
        {5, 16, "IPv6 addresses"},     {8, 0x01, "a multicast sender MAC"},
    };
    for (const Case& c : spoiled) {
        // A fresh copy each round, so that a rejection comes from this row's byte and not from an
        // earlier one.
        auto packet = reply;
        packet[c.at] = c.value;
        EXPECT_FALSE(ParseArpReply(packet.data(), packet.size()).has_value()) << c.what;
    }
    EXPECT_FALSE(ParseArpReply(reply.data(), reply.size() - 1).has_value()) << "cut short";
    auto zero = reply;
    std::fill(zero.begin() + 8, zero.begin() + 14, 0);
    EXPECT_FALSE(ParseArpReply(zero.data(), zero.size()).has_value()) << "a zero MAC";
}

// Gives an Ethernet link that is up; a test then changes the one property it is about. The index
// is also the last MAC byte, so the links differ.
LinkAddress MakeLink(int index, std::uint32_t address, int prefix) {
    LinkAddress link;
    link.index = index;
    link.address = address;
    link.prefixLength = prefix;
    link.up = true;
    link.ethernet = true;
    link.mac = {0x02, 0, 0, 0, 0, static_cast<unsigned char>(index)};
    return link;
}

TEST(LinkTable, ATargetGoesToTheLinkWhoseSubnetHoldsIt) {
    // This link, the loopback and the tunnel each hold a target of the cases below, so only their
    // flags can keep Find from choosing them.
    LinkAddress down = MakeLink(5, 0xAC100001, 16);  // 172.16.0.1/16
    down.up = false;
    LinkAddress loopback = MakeLink(1, 0x7F000001, 8);
    loopback.loopback = true;
    LinkAddress tunnel = MakeLink(6, 0xAC110001, 16);  // 172.17.0.1/16
    tunnel.noArp = true;
    const LinkTable links({
        loopback,
        MakeLink(2, 0x0AD50001, 20),  // 10.213.0.1/20
        MakeLink(3, 0xC0A80105, 30),  // 192.168.1.5/30: .4 to .7
        MakeLink(4, 0xC0A80208, 31),  // 192.168.2.8/31: .8 and .9
        MakeLink(7, 0xC0A80301, 32),  // 192.168.3.1/32
        down,
        tunnel,
    });
    using Kind = ArpRoute::Kind;
    struct Case {
        std::uint32_t target;
        Kind kind;
        int index;
        const char* what;
    };
    const Case cases[] = {
        {0x0AD50A4D, Kind::kLink, 2, "a host of the /20"},
        {0x0AD504FF, Kind::kLink, 2, "an address ending in .255 inside the /20"},
        {0x0AD50300, Kind::kLink, 2, "an address ending in .0 inside the /20"},
        {0x0AD50FFF, Kind::kNone, 0, "the broadcast address of the /20"},
        {0x0AD50000, Kind::kNone, 0, "the network address of the /20"},
        {0x0AD51001, Kind::kNone, 0, "the next /20"},
        {0x0AD50001, Kind::kOwn, 2, "our own address"},
        {0xC0A80106, Kind::kLink, 3, "the other host of the /30"},
        {0xC0A80107, Kind::kNone, 0, "the broadcast address of the /30"},
        {0xC0A80209, Kind::kLink, 4, "the peer of a /31"},
        {0xC0A80302, Kind::kNone, 0, "next to a /32"},
        {0xAC100005, Kind::kNone, 0, "on a link that is down"},
        {0xAC110005, Kind::kNone, 0, "on a link without ARP"},
        {0x7F000002, Kind::kNone, 0, "on the loopback"},
    };
    for (const Case& c : cases) {
        const ArpRoute route = links.Find(c.target);
        EXPECT_EQ(route.kind, c.kind) << c.what;
        // Without a route there is no link to compare; the 0 in those rows is a filler.
        if (c.kind != Kind::kNone) {
            EXPECT_EQ(route.link.index, c.index) << c.what;
        }
    }
}

}  // namespace
}  // namespace ordalis::platform::linux_detail

namespace ordalis::platform::linux_detail {
namespace {

// The kernel's error is a negative errno; a reply with any other value (INT_MIN among them,
// whose negation overflows) is no errno and reads as a protocol error.
TEST(NeighbourAnswer, AnErrorReplyGivesItsErrnoAndAnyOtherValueAProtocolError) {
    const struct {
        int sent;  // the nlmsgerr's error field
        // -5000 is negative but beyond the kernel's errno range, which ends at 4095, so it gives
        // EPROTO like the positive 5.
        int expected;
    } cases[] = {
        {-EOPNOTSUPP, EOPNOTSUPP}, {0, 0}, {5, EPROTO}, {INT_MIN, EPROTO}, {-5000, EPROTO},
    };
    for (const auto& c : cases) {
        // Encoded with 0 and then overwritten in place, so that values such as INT_MIN reach the
        // parser unchanged.
        std::vector<unsigned char> reply = EncodeNetlinkError(7, 0);
        std::memcpy(reply.data() + NLMSG_HDRLEN + offsetof(nlmsgerr, error), &c.sent,
                    sizeof c.sent);
        // The 7 matches the sequence encoded above, so the reply counts as the answer to this
        // question.
        const NeighbourAnswer answer = ParseNeighbourAnswer(reply.data(), reply.size(), 7, 1, 0);
        // An error message ends the exchange even with the value 0, which is an acknowledgement.
        EXPECT_TRUE(answer.done) << c.sent;
        EXPECT_EQ(answer.error, c.expected) << c.sent;
    }
}

}  // namespace
}  // namespace ordalis::platform::linux_detail
