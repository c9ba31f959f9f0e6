#include "scan/AddressConflicts.h"

#include <map>

#include "base/OutputRoutes.h"
#include "store/ScanStore.h"

namespace ordalis {

namespace {

std::string MacList(const std::vector<std::string>& macs) {
    std::string list;
    for (std::size_t i = 0; i < macs.size(); ++i) {
        list += (i == 0 ? "" : ", ") + macs[i];
    }
    return list;
}

// The result rows by their address text, read from the list once; the user may have sorted
// it, so a row's number is not known from the order the hosts were found in.
std::map<std::string, std::int64_t> RowsByAddress(OutputRoutes& routes) {
    std::map<std::string, std::int64_t> rows;
    for (std::int64_t row = 0;; ++row) {
        std::string address = routes.GetResultText(row, kColumnAddress);
        if (address.empty()) {
            return rows;  // past the last row: every row holds its address
        }
        rows.emplace(std::move(address), row);
    }
}

}  // namespace

std::string AddressConflictStatus(const std::vector<std::string>& macs) {
    return std::string(kAddressConflictStatusPrefix) + " " + MacList(macs);
}

std::string AddressConflictWarning(AddressNumber address, const std::vector<std::string>& macs) {
    return "\n Warning: Address conflict at " + NumberToAddress(address) + ": " + MacList(macs) +
           " answer for it. Give each device its own address.";
}

void MarkAddressConflicts(const AddressConflictList& conflicts, ScanStore* store,
                          OutputRoutes& routes) {
    if (conflicts.empty()) {
        return;
    }
    const bool window = !routes.ConsoleMode();
    const auto rows = window ? RowsByAddress(routes) : std::map<std::string, std::int64_t>();
    for (const auto& [address, macs] : conflicts) {
        const std::string status = AddressConflictStatus(macs);
        if (store != nullptr) {
            // 0 for an address whose host was not stored: nothing to mark there.
            store->UpdateScanDataStatus(static_cast<std::int64_t>(address), status,
                                        kAddressConflictStatusLevel);
        }
        if (const auto row = rows.find(NumberToAddress(address)); row != rows.end()) {
            routes.SetResultText(row->second, kColumnStatus, status);
        }
    }
}

void WarnAddressConflicts(const AddressConflictList& conflicts, OutputRoutes& routes) {
    if (conflicts.empty() || !routes.ConsoleMode()) {
        return;
    }
    for (const auto& [address, macs] : conflicts) {
        routes.ConsolePrint(AddressConflictWarning(address, macs));
    }
    routes.ConsolePrint("\n");
}

void ReportAddressConflicts(const AddressConflictList& conflicts, ScanStore* store,
                            OutputRoutes& routes) {
    MarkAddressConflicts(conflicts, store, routes);
    WarnAddressConflicts(conflicts, routes);
}

}  // namespace ordalis
