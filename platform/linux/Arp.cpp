/*
 * Forwards the public ARP calls to an engine core held behind a pointer, which keeps the Linux
 * types out of the class itself. The core is built on the real system calls with default timing.
 * It works with MAC addresses as bytes, and the conflict list is turned into text here.
 */
#include "platform/Arp.h"

#include "platform/MacAddress.h"
#include "platform/linux/ArpEngineCore.h"

namespace ordalis::platform {

class ArpEngine::Impl : public linux_detail::ArpEngineCore {
  public:
    using ArpEngineCore::ArpEngineCore;
};

// The core keeps a reference to the starter, which must therefore outlive this object.
ArpEngine::ArpEngine(ArpMethod method, ThreadStarter& threads)
    : impl_(std::make_unique<Impl>(linux_detail::RealSystemCalls(), method,
                                   linux_detail::ArpTiming{}, threads)) {}

ArpEngine::~ArpEngine() = default;

bool ArpEngine::GetMacAddress(std::uint32_t address, std::string& mac) {
    return impl_->GetMacAddress(address, mac);
}

bool ArpEngine::IsNeighbourOnLink(std::uint32_t address) {
    // An address of this machine gives false here, as does one without a route.
    return impl_->Route(address).kind == linux_detail::ArpRoute::Kind::kLink;
}

void ArpEngine::PrepareScan(const std::vector<std::pair<std::uint32_t, std::uint32_t>>& ranges) {
    impl_->PrepareScan(ranges);
}

void ArpEngine::FinishScan() {
    impl_->FinishScan();
}

bool ArpEngine::ReceiverFailed() const {
    return impl_->ReceiverFailed();
}

std::vector<std::pair<std::uint32_t, std::vector<std::string>>> ArpEngine::AddressConflicts()
    const {
    std::vector<std::pair<std::uint32_t, std::vector<std::string>>> conflicts;
    for (const auto& [address, macs] : impl_->AddressConflicts()) {
        std::vector<std::string> texts;
        texts.reserve(macs.size());
        for (const auto& mac : macs) {
            texts.push_back(FormatMacAddress(mac.data(), mac.size()));
        }
        conflicts.emplace_back(address, std::move(texts));
    }
    return conflicts;
}

}  // namespace ordalis::platform
