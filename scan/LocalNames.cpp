#include "scan/LocalNames.h"

#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "base/OutputRoutes.h"
#include "net/Address.h"
#include "net/DnsWireReader.h"
#include "scan/HostProbes.h"
#include "scan/ScanContext.h"

namespace ordalis {

namespace {

thread_local UnnamedHosts* t_unnamedHosts = nullptr;

// Names come from the network: the lookups check them, and this checks again what any
// probes implementation hands back before it reaches a cell or the scan database.
bool Acceptable(std::string_view text, std::size_t maxLength) {
    return !text.empty() && text.size() <= maxLength && IsPrintableNameText(text);
}

}  // namespace

void UnnamedHosts::Add(AddressNumber address, std::int64_t row) {
    const std::lock_guard guard(lock_);
    hosts_.push_back({address, row});
}

std::vector<UnnamedHost> UnnamedHosts::Take() {
    const std::lock_guard guard(lock_);
    return std::exchange(hosts_, {});
}

UnnamedHostsScope::UnnamedHostsScope(UnnamedHosts& hosts)
    : previous_(std::exchange(t_unnamedHosts, &hosts)) {}

UnnamedHostsScope::~UnnamedHostsScope() {
    t_unnamedHosts = previous_;
}

void NoteUnnamedHost(AddressNumber address, std::int64_t row) {
    if (t_unnamedHosts != nullptr) {
        t_unnamedHosts->Add(address, row);
    }
}

bool LocalNamesEnabled() {
    const char* value = std::getenv("ORDALIS_NO_LOCAL_NAMES");
    return value == nullptr || std::string_view(value) != "1";
}

int NameUnnamedHosts(const ScanContext& context, OutputRoutes& routes,
                     const std::vector<UnnamedHost>& hosts, const std::atomic<int>* stopFlag) {
    if (hosts.empty()) {
        return 0;
    }
    std::vector<AddressNumber> addresses;
    addresses.reserve(hosts.size());
    std::unordered_map<AddressNumber, std::vector<std::int64_t>> rows;
    for (const UnnamedHost& host : hosts) {
        auto& hostRows = rows[host.address];
        if (hostRows.empty()) {
            addresses.push_back(host.address);
        }
        hostRows.push_back(host.row);
    }
    const std::string& local = context.localHost.LocalHostAddress;
    const AddressNumber localAddress = local.empty() ? 0 : AddressToNumber(local);
    int named = 0;
    for (const HostNames& found :
         context.probes.LookUpLocalNames(addresses, localAddress, stopFlag)) {
        const auto hostRows = rows.find(found.address);
        if (hostRows == rows.end() || !Acceptable(found.name, kLocalNameMaxLength)) {
            continue;
        }
        const std::string workgroup =
            Acceptable(found.workgroup, kWorkgroupMaxLength) ? found.workgroup : std::string();
        for (const std::int64_t row : hostRows->second) {
            routes.SetResultText(row, kColumnHostName, found.name);
        }
        if (context.state.databaseReady == 1) {
            context.store.UpdateScanDataName(static_cast<std::int64_t>(found.address), found.name,
                                             workgroup);
        }
        rows.erase(hostRows);  // an address answered twice is named once
        ++named;
    }
    return named;
}

}  // namespace ordalis
