#include "scan/SystemProbes.h"

#include <utility>

#include "platform/AddressText.h"
#include "platform/Icmp.h"
#include "platform/Resolver.h"

namespace ordalis {

SystemProbes::SystemProbes(platform::ArpMethod arpMethod, platform::ThreadStarter& threads)
    : arp_(arpMethod, threads) {}

bool SystemProbes::PingHost(std::string_view address, int timeoutMilliseconds) {
    std::string mac;
    return DetectHost(address, timeoutMilliseconds, mac);
}

bool SystemProbes::DetectHost(std::string_view address, int timeoutMilliseconds, std::string& mac) {
    mac.clear();
    const auto number = platform::ParseIPv4(address);
    // No echo goes to a text that is no address (0.0.0.0 would reach this machine).
    if (!number) {
        return false;
    }
    // On a connected link the echo goes only to an address that answers ARP: an echo to a
    // silent neighbour leaves an unresolved entry in the kernel's neighbour table, which a
    // sweep of thousands of addresses overflows for the whole machine, and such an address
    // could not answer the echo anyway. That answer is the MAC: asking again would double the
    // traffic and miss a device in power save that answered only once.
    if (arp_.IsNeighbourOnLink(*number)) {
        if (!arp_.GetMacAddress(*number, mac)) {
            return false;
        }
        if (!platform::PingHost(*number, timeoutMilliseconds)) {
            mac.clear();
            return false;
        }
        return true;
    }
    // This machine's own address, or one beyond the links (which has no MAC).
    return platform::PingHost(*number, timeoutMilliseconds) && arp_.GetMacAddress(*number, mac);
}

bool SystemProbes::GetMacAddress(std::string_view address, std::string& mac) {
    mac.clear();
    const auto number = platform::ParseIPv4(address);
    return number && arp_.GetMacAddress(*number, mac);
}

bool SystemProbes::ReverseLookup(std::string_view address, std::string& name,
                                 const std::atomic<int>* stopFlag) {
    return platform::ReverseLookup(address, name, stopFlag);
}

bool SystemProbes::ForwardLookup(std::string_view name, AddressNumber& address) {
    return platform::ForwardLookup(name, address);
}

void SystemProbes::PrepareScan(const std::vector<std::pair<AddressNumber, AddressNumber>>& ranges) {
    arp_.PrepareScan(ranges);
}

void SystemProbes::FinishScan() {
    arp_.FinishScan();
}

bool SystemProbes::ArpReceiverFailed() const {
    return arp_.ReceiverFailed();
}

std::vector<std::pair<AddressNumber, std::vector<std::string>>> SystemProbes::AddressConflicts()
    const {
    return arp_.AddressConflicts();
}

std::vector<HostNames> SystemProbes::LookUpLocalNames(const std::vector<AddressNumber>& addresses,
                                                      AddressNumber localAddress,
                                                      const std::atomic<int>* stopFlag) {
    // Only neighbours on the link are asked: the questions are for the host itself.
    std::vector<AddressNumber> onLink;
    for (const AddressNumber address : addresses) {
        if (arp_.IsNeighbourOnLink(address)) {
            onLink.push_back(address);
        }
    }
    std::vector<HostNames> named;
    for (HostNames& host :
         ordalis::LookUpLocalNames(onLink, kLocalNameWait, stopFlag, localAddress)) {
        if (!host.name.empty()) {
            named.push_back(std::move(host));
        }
    }
    return named;
}

}  // namespace ordalis
