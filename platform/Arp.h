#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/Thread.h"

namespace ordalis::platform {

enum class ArpMethod {
    // ARP requests of our own on the interface that reaches the target; the kernel's
    // neighbour table when the system does not allow them.
    kAutomatic,
    // Always the kernel's neighbour table: a datagram makes the kernel resolve the address.
    kNeighbourTable,
};

// Resolves IPv4 addresses on directly connected networks to their hardware addresses. One
// engine serves every scan worker at once. An address that is not on a connected network, or
// is the network or broadcast address of one, is never asked for and has no MAC.
class ArpEngine {
  public:
    // The receiver threads come from the starter (a test's may refuse them).
    explicit ArpEngine(ArpMethod method = ArpMethod::kAutomatic,
                       ThreadStarter& threads = SystemThreadStarter());
    ~ArpEngine();
    ArpEngine(const ArpEngine&) = delete;
    ArpEngine& operator=(const ArpEngine&) = delete;

    // True with the MAC text ("00:1A:2B:3C:4D:5E") when the address (host order) answered;
    // false with an empty text. The wait is bounded.
    bool GetMacAddress(std::uint32_t address, std::string& mac);

    // True when the address is a neighbour on a connected network (not this machine's own
    // address, nor a network or broadcast address).
    bool IsNeighbourOnLink(std::uint32_t address);

    // The addresses about to be asked for, as inclusive ranges in the order the callers take
    // them: requests for them go out ahead of the callers at a paced rate, and the answers
    // wait for the callers. FinishScan stops that and drops the answers nobody took.
    void PrepareScan(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& ranges);
    void FinishScan();

    // True when, since the last PrepareScan, an address got no answer because no ARP reply
    // could be received on its link (its socket or receiver thread could not be started), so
    // a host there may have been missed.
    bool ReceiverFailed() const;

    // The addresses (host order) that, between PrepareScan and FinishScan, got ARP replies
    // from two or more different devices: each with the MAC texts ("00:1A:2B:3C:4D:5E") in
    // the order they first answered, at most 8, in address order. Replies that come after an
    // address's first answer count until FinishScan. Nothing is known about addresses resolved
    // through the kernel's neighbour table. Kept until the next PrepareScan.
    std::vector<std::pair<std::uint32_t, std::vector<std::string>>> AddressConflicts() const;

    class Impl;

  private:
    std::unique_ptr<Impl> impl_;
};

}  // namespace ordalis::platform
