/*
 * Builds and reads the netlink messages that ask the kernel for the hardware address of an IPv4
 * neighbour. Requests and encoded answers take the same path: a fixed body, attributes appended to
 * a byte vector, then Message puts the header in front. ParseNeighbourAnswer goes the other way
 * and reduces one datagram to a single NeighbourAnswer. The sequence number ties an answer to its
 * request, so the caller must pass the same one to both. Addresses are in host order at the
 * interface and in network order inside the messages.
 */
#include "platform/linux/NeighbourMessages.h"

// The kernel's netlink macros are C casts.
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wcast-align"

#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace ordalis::platform::linux_detail {

namespace {

// NUD_INCOMPLETE and NUD_FAILED stay out: the kernel has no confirmed hardware address in those
// states.
constexpr std::uint16_t kUsableStates =
    NUD_REACHABLE | NUD_STALE | NUD_DELAY | NUD_PROBE | NUD_PERMANENT;

// Lays the bytes out most significant first, whatever the byte order of the host: 0xC0A80001 is
// stored as C0 A8 00 01. The result is meant for copying into a message or comparing with a value
// copied out of one, not for arithmetic.
std::uint32_t ToNetworkOrder(std::uint32_t address) {
    const std::array<unsigned char, 4> bytes{
        static_cast<unsigned char>(address >> 24), static_cast<unsigned char>(address >> 16),
        static_cast<unsigned char>(address >> 8), static_cast<unsigned char>(address)};
    std::uint32_t value = 0;
    std::memcpy(&value, bytes.data(), sizeof value);
    return value;
}

// Appends a netlink message of the type with the body and the attributes' bytes.
template <typename Body>
std::vector<unsigned char> Message(std::uint16_t type, std::uint16_t flags, std::uint32_t sequence,
                                   const Body& body, const std::vector<unsigned char>& attributes) {
    // For a one-address request this is 16 bytes of header, 12 of ndmsg and 8 of attribute, 36 in
    // all. The header must state that full length, as the receiver finds the end of the message by
    // it.
    std::vector<unsigned char> bytes(NLMSG_LENGTH(sizeof(Body)) + attributes.size(), 0);
    nlmsghdr header{};
    header.nlmsg_len = static_cast<std::uint32_t>(bytes.size());
    header.nlmsg_type = type;
    header.nlmsg_flags = flags;
    header.nlmsg_seq = sequence;
    std::memcpy(bytes.data(), &header, sizeof header);
    std::memcpy(bytes.data() + NLMSG_HDRLEN, &body, sizeof body);
    // Attributes must start on a 4-byte boundary. They do here because the ndmsg body has 12
    // bytes, so no padding is put between the two.
    std::copy(attributes.begin(), attributes.end(), bytes.begin() + NLMSG_LENGTH(sizeof(Body)));
    return bytes;
}

void AppendAttribute(std::vector<unsigned char>& attributes, std::uint16_t type, const void* data,
                     std::size_t size) {
    rtattr attribute{};
    // The stated length leaves out the padding, while the space taken includes it. A 6-byte MAC
    // has rta_len 4 + 6 = 10 but takes 12 bytes, the last two zero, so that the next attribute is
    // aligned again.
    attribute.rta_len = static_cast<std::uint16_t>(RTA_LENGTH(size));
    attribute.rta_type = type;
    const std::size_t start = attributes.size();
    attributes.resize(start + RTA_SPACE(size), 0);
    std::memcpy(attributes.data() + start, &attribute, sizeof attribute);
    std::memcpy(attributes.data() + start + RTA_LENGTH(0), data, size);
}

}  // namespace

std::vector<unsigned char> BuildNeighbourRequest(bool dump, std::uint32_t sequence,
                                                 int interfaceIndex, std::uint32_t address) {
    ndmsg body{};
    body.ndm_family = AF_INET;
    body.ndm_ifindex = interfaceIndex;
    std::vector<unsigned char> attributes;
    // A dump carries no address, so its answer can hold any neighbour; ParseNeighbourAnswer picks
    // out the one wanted.
    if (!dump) {
        const std::uint32_t destination = ToNetworkOrder(address);
        AppendAttribute(attributes, NDA_DST, &destination, sizeof destination);
    }
    return Message(RTM_GETNEIGH,
                   static_cast<std::uint16_t>(NLM_F_REQUEST | (dump ? NLM_F_DUMP : 0)), sequence,
                   body, attributes);
}

namespace {

// The kernel sends an error as a negative errno (0 acknowledges); any other value is no errno,
// and negating INT_MIN would overflow.
int ErrorNumberOf(const nlmsgerr* error) {
    constexpr int kMaxErrno = 4095;
    if (error->error == 0) {
        return 0;
    }
    // So -2 becomes 2 (ENOENT), while 5 and -5000 both become EPROTO.
    return error->error < 0 && error->error >= -kMaxErrno ? -error->error : EPROTO;
}

}  // namespace

NeighbourAnswer ParseNeighbourAnswer(const unsigned char* data, std::size_t size,
                                     std::uint32_t sequence, int interfaceIndex,
                                     std::uint32_t address) {
    NeighbourAnswer answer;
    // Messages are read from an aligned copy.
    std::vector<nlmsghdr> aligned((size + sizeof(nlmsghdr) - 1) / sizeof(nlmsghdr) + 1);
    // The size is rounded up to whole headers plus one spare, so the vector has storage even for
    // an empty datagram: 20 bytes give (20 + 15) / 16 + 1 = 3 headers.
    std::memcpy(aligned.data(), data, size);
    const std::uint32_t wanted = ToNetworkOrder(address);
    auto length = static_cast<unsigned int>(size);
    for (const nlmsghdr* message = aligned.data(); NLMSG_OK(message, length);
         message = NLMSG_NEXT(message, length)) {
        if (message->nlmsg_seq != sequence) {
            continue;  // the late answer to an earlier question
        }
        // Set before the entry is looked at, so an entry filtered out below still counts as an
        // answer. A one-address query then ends as absent instead of waiting for its deadline.
        answer.answered = true;
        if (message->nlmsg_type == NLMSG_DONE) {
            answer.done = true;
            return answer;
        }
        if (message->nlmsg_type == NLMSG_ERROR) {
            answer.done = true;
            // The error body is read only when the message's own length covers it.
            if (message->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr))) {
                answer.error = ErrorNumberOf(static_cast<const nlmsgerr*>(NLMSG_DATA(message)));
            }
            return answer;
        }
        if (message->nlmsg_type != RTM_NEWNEIGH ||
            message->nlmsg_len < NLMSG_LENGTH(sizeof(ndmsg))) {
            continue;
        }
        const auto* neighbour = static_cast<const ndmsg*>(NLMSG_DATA(message));
        // The interface is compared here too, since the same IPv4 address can be a neighbour on
        // several interfaces, each with its own entry.
        if (neighbour->ndm_family != AF_INET || neighbour->ndm_ifindex != interfaceIndex ||
            (neighbour->ndm_state & kUsableStates) == 0) {
            continue;
        }
        // Address and MAC are gathered separately and judged after the loop, so the order of the
        // attributes does not matter.
        bool matches = false;
        bool haveMac = false;
        MacBytes candidate{};
        // The route macros also fit a neighbour message: rtmsg and ndmsg are both 12 bytes long,
        // so the attributes start at the same offset.
        int attributesLength = static_cast<int>(RTM_PAYLOAD(message));
        for (const rtattr* attribute = RTM_RTA(neighbour); RTA_OK(attribute, attributesLength);
             attribute = RTA_NEXT(attribute, attributesLength)) {
            if (attribute->rta_type == NDA_DST && RTA_PAYLOAD(attribute) == 4) {
                std::uint32_t destination = 0;
                std::memcpy(&destination, RTA_DATA(attribute), sizeof destination);
                matches = destination == wanted;
            } else if (attribute->rta_type == NDA_LLADDR &&
                       RTA_PAYLOAD(attribute) == candidate.size()) {
                std::memcpy(candidate.data(), RTA_DATA(attribute), candidate.size());
                haveMac = true;
            }
        }
        // A candidate of zeros only, received or never filled in, does not count as a hardware
        // address.
        const bool zero =
            std::all_of(candidate.begin(), candidate.end(), [](unsigned char b) { return b == 0; });
        if (matches && haveMac && !zero) {
            // Reading goes on after a match, because the end of a dump may follow in the same
            // datagram and must still set done. If several entries match, the last one wins.
            answer.found = true;
            answer.mac = candidate;
        }
    }
    return answer;
}

std::uint32_t RequestSequence(const unsigned char* data, std::size_t size) {
    if (size < sizeof(nlmsghdr)) {
        return 0;
    }
    // Copied out, since the caller's bytes need not be aligned for a header.
    nlmsghdr header{};
    std::memcpy(&header, data, sizeof header);
    return header.nlmsg_seq;
}

std::vector<unsigned char> EncodeNeighbourEntry(std::uint32_t sequence, int interfaceIndex,
                                                std::uint32_t address, const MacBytes& mac,
                                                bool usable) {
    ndmsg body{};
    body.ndm_family = AF_INET;
    body.ndm_ifindex = interfaceIndex;
    // NUD_INCOMPLETE is not among kUsableStates, so ParseNeighbourAnswer passes over such an entry
    // although it carries a MAC.
    body.ndm_state = usable ? NUD_REACHABLE : NUD_INCOMPLETE;
    std::vector<unsigned char> attributes;
    const std::uint32_t destination = ToNetworkOrder(address);
    AppendAttribute(attributes, NDA_DST, &destination, sizeof destination);
    AppendAttribute(attributes, NDA_LLADDR, mac.data(), mac.size());
    return Message(RTM_NEWNEIGH, 0, sequence, body, attributes);
}

std::vector<unsigned char> EncodeNetlinkError(std::uint32_t sequence, int errorNumber) {
    nlmsgerr body{};
    // Takes a positive errno and stores it negated, as the kernel does; ErrorNumberOf turns it
    // back. An errorNumber of 0 makes an acknowledgement.
    body.error = -errorNumber;
    return Message(NLMSG_ERROR, 0, sequence, body, {});
}

std::vector<unsigned char> EncodeNetlinkDone(std::uint32_t sequence) {
    const int body = 0;
    return Message(NLMSG_DONE, NLM_F_MULTI, sequence, body, {});
}

}  // namespace ordalis::platform::linux_detail
