#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/linux/ArpPacket.h"

namespace ordalis::platform::linux_detail {

// A netlink RTM_GETNEIGH request: for one IPv4 address on one interface, or (dump) the
// whole table.
std::vector<unsigned char> BuildNeighbourRequest(bool dump, std::uint32_t sequence,
                                                 int interfaceIndex, std::uint32_t address);

// What one netlink datagram says about the address asked for.
struct NeighbourAnswer {
    bool answered = false;  // it holds a message of the request's sequence
    bool done = false;      // the end of a dump, or an error message
    bool found = false;     // a usable entry with a hardware address
    MacBytes mac{};
    int error = 0;  // the kernel's error (positive errno), with done
};

// Reads the messages of one datagram (a message cut short ends the reading). Usable entries
// are reachable, stale, delay, probe or permanent ones.
NeighbourAnswer ParseNeighbourAnswer(const unsigned char* data, std::size_t size,
                                     std::uint32_t sequence, int interfaceIndex,
                                     std::uint32_t address);

// The sequence number of a request; 0 for a datagram too short to hold one.
std::uint32_t RequestSequence(const unsigned char* data, std::size_t size);

// The kernel's answers, for fakes of the kernel in tests.
std::vector<unsigned char> EncodeNeighbourEntry(std::uint32_t sequence, int interfaceIndex,
                                                std::uint32_t address, const MacBytes& mac,
                                                bool usable);
std::vector<unsigned char> EncodeNetlinkError(std::uint32_t sequence, int errorNumber);
std::vector<unsigned char> EncodeNetlinkDone(std::uint32_t sequence);

}  // namespace ordalis::platform::linux_detail
