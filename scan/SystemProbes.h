#pragma once

#include "platform/Arp.h"
#include "scan/HostProbes.h"

namespace ordalis {

// The probes of a real scan: ICMP echo, the ARP engine, and the system's resolver. The ARP
// engine's sockets belong to the network namespace of the thread that first needs them.
class SystemProbes : public HostProbes {
  public:
    // The ARP receiver threads come from the starter (a test's may refuse them).
    explicit SystemProbes(platform::ArpMethod arpMethod = platform::ArpMethod::kAutomatic,
                          platform::ThreadStarter& threads = platform::SystemThreadStarter());

    bool PingHost(std::string_view address, int timeoutMilliseconds) override;
    bool GetMacAddress(std::string_view address, std::string& mac) override;
    // A neighbour's MAC is asked once: the answer that let the echo go out is the one given.
    bool DetectHost(std::string_view address, int timeoutMilliseconds, std::string& mac) override;
    bool ReverseLookup(std::string_view address, std::string& name,
                       const std::atomic<int>* stopFlag) override;
    bool ForwardLookup(std::string_view name, AddressNumber& address) override;

    // Requests for the coming addresses go out ahead of the workers; see ArpEngine.
    void PrepareScan(const std::vector<std::pair<AddressNumber, AddressNumber>>& ranges) override;
    void FinishScan() override;
    bool ArpReceiverFailed() const override;
    std::vector<std::pair<AddressNumber, std::vector<std::string>>> AddressConflicts()
        const override;
    // NetBIOS and mDNS, for neighbours on the link only, within kLocalNameWait.
    std::vector<HostNames> LookUpLocalNames(const std::vector<AddressNumber>& addresses,
                                            AddressNumber localAddress,
                                            const std::atomic<int>* stopFlag) override;

  private:
    platform::ArpEngine arp_;
};

}  // namespace ordalis
