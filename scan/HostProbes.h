#pragma once

#include <atomic>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/Address.h"
#include "net/HostNameLookups.h"

namespace ordalis {

// The four questions a scan asks about one address. Called concurrently by every worker;
// implementations keep no per-call state that callers can see and report no errors.
class HostProbes {
  public:
    virtual ~HostProbes() = default;

    // True when the address answered one ICMP echo within the wait, or when no ICMP socket
    // can be opened at all.
    virtual bool PingHost(std::string_view address, int timeoutMilliseconds) = 0;

    // True with the MAC text ("00:1A:2B:3C:4D:5E", upper case) when the address resolved by
    // ARP; false with an empty text otherwise.
    virtual bool GetMacAddress(std::string_view address, std::string& mac) = 0;

    // PingHost and then, for an address that answered, GetMacAddress: true with the MAC when
    // both did, false with an empty text otherwise. An implementation that resolves the MAC
    // before its echo hands that answer on instead of asking the network a second time.
    virtual bool DetectHost(std::string_view address, int timeoutMilliseconds, std::string& mac) {
        mac.clear();
        return PingHost(address, timeoutMilliseconds) && GetMacAddress(address, mac);
    }

    // True with the name; false with "Unknown" when none was found, or with an empty text and
    // no lookup when the stop flag reads 1.
    virtual bool ReverseLookup(std::string_view address, std::string& name,
                               const std::atomic<int>* stopFlag) = 0;

    // True with the first IPv4 address of the name; the output is untouched on failure.
    virtual bool ForwardLookup(std::string_view name, AddressNumber& address) = 0;

    // The addresses a scan is about to probe, as inclusive ranges in the order the workers
    // take them, so that an implementation can overlap the waits of many requests. Called by
    // the driver before the workers start; FinishScan after they have all ended.
    virtual void PrepareScan(const std::vector<std::pair<AddressNumber, AddressNumber>>&) {}
    virtual void FinishScan() {}

    // True when, since PrepareScan, a MAC question went unanswered because ARP replies could
    // not be received at all (the receiver could not be started): GetMacAddress said "no MAC"
    // where a host may have been. Read by the driver after FinishScan.
    virtual bool ArpReceiverFailed() const { return false; }

    // Addresses for which ARP replies came from two or more different MACs since PrepareScan,
    // each with its MACs in the order they first answered. Read by the driver after FinishScan.
    virtual std::vector<std::pair<AddressNumber, std::vector<std::string>>> AddressConflicts()
        const {
        return {};
    }

    // The names that hosts give themselves (NetBIOS node status, mDNS reverse lookup) for the
    // found addresses that DNS did not name, asked all at once within one bounded wait (see
    // ordalis::LookUpLocalNames); multicast goes out on the interface with localAddress (0:
    // the system's choice). One entry per address that gave a name, in any order; none when
    // the stop flag reads 1. Called in batches while the sweep goes on, several at once on
    // threads of their own, and by a rescan for its one host.
    virtual std::vector<HostNames> LookUpLocalNames(const std::vector<AddressNumber>& /*addresses*/,
                                                    AddressNumber /*localAddress*/,
                                                    const std::atomic<int>* /*stopFlag*/) {
        return {};
    }
};

}  // namespace ordalis
