// Replies from the link: ARP packets from any host of the LAN and the kernel's netlink
// neighbour answers. The first input byte picks the reader; for netlink the next bytes give
// the sequence, interface and address asked for.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz/FuzzSupport.h"
#include "platform/linux/ArpPacket.h"
#include "platform/linux/NeighbourMessages.h"

namespace {

using ordalis::fuzz::Check;
namespace linux_detail = ordalis::platform::linux_detail;

// False only when all the bytes are zero. The group bit is left to CheckArp; a neighbour entry is
// not tested for it.
bool UsableMac(const linux_detail::MacBytes& mac) {
    bool zero = true;
    for (const unsigned char b : mac) {
        zero = zero && b == 0;
    }
    return !zero;
}

// Tests accepted packets only; a refusal passes whatever the bytes are. The size check must stay
// first, because the later ones read the packet at fixed offsets.
void CheckArp(const std::uint8_t* data, std::size_t size) {
    const auto reply = linux_detail::ParseArpReply(data, size);
    if (!reply) {
        return;
    }
    Check(size >= linux_detail::kArpPacketSize, "an ARP reply read from a short packet");
    Check(data[7] == 2, "an ARP request taken as a reply");
    // The lowest bit of the first byte marks a group address: 01:00:5e:00:00:01 fails here, while
    // 02:00:00:00:00:01 passes.
    Check(UsableMac(reply->mac) && (reply->mac[0] & 1) == 0, "a zero or group sender MAC");
    Check(std::memcmp(reply->mac.data(), data + 8, 6) == 0, "the sender MAC is not bytes 8-13");
    // Network byte order: bytes 192, 168, 1, 9 give 0xC0A80109. Each byte is widened before its
    // shift, as a promoted int would overflow for 128 and above shifted by 24.
    const std::uint32_t sender = (std::uint32_t{data[14]} << 24) | (std::uint32_t{data[15]} << 16) |
                                 (std::uint32_t{data[16]} << 8) | data[17];
    Check(reply->sender == sender, "the sender address is not bytes 14-17");
}

// Takes the expected values from the input itself, so that a fuzzed message can match them. The
// messages start after these 12 bytes and may be empty.
void CheckNeighbour(const std::uint8_t* data, std::size_t size) {
    if (size < 12) {
        return;
    }
    std::uint32_t sequence = 0;
    std::uint32_t address = 0;
    std::int32_t interfaceIndex = 0;
    // Copied rather than read through a cast pointer, since the data need not be aligned; the
    // values are in the host's byte order.
    std::memcpy(&sequence, data, 4);
    std::memcpy(&interfaceIndex, data + 4, 4);
    std::memcpy(&address, data + 8, 4);
    const auto answer =
        linux_detail::ParseNeighbourAnswer(data + 12, size - 12, sequence, interfaceIndex, address);
    if (answer.found) {
        Check(answer.answered, "an entry found in no answer");
        Check(UsableMac(answer.mac), "a zero MAC found");
    }
    // These rules run one way: an answer may be answered without being found or done, but neither
    // of those may be set without it.
    if (answer.done || answer.found) {
        Check(answer.answered, "a result without a message of the sequence");
    }
    if (answer.error != 0) {
        Check(answer.done, "an error that does not end the answer");
    }
    // Its result is not compared; the call only runs the reader over the same arbitrary bytes.
    linux_detail::RequestSequence(data + 12, size - 12);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) {
        return 0;
    }
    // The selector byte is cut off before the reader sees the data, so a one-byte input tests it
    // with a length of zero.
    if (data[0] % 2 == 0) {
        CheckArp(data + 1, size - 1);
    } else {
        CheckNeighbour(data + 1, size - 1);
    }
    return 0;
}
