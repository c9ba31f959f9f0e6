#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/Address.h"

namespace ordalis {

class OutputRoutes;

// Not one worker thread could be started: nothing was scanned.
void ShowNoWorkerStarted(OutputRoutes& routes);

// Some worker threads were refused; the ones that started take over their addresses.
void ShowWorkersRefused(OutputRoutes& routes, std::uint32_t refused, std::uint32_t planned);

// ARP replies could not be received, so addresses went without a MAC.
void ShowArpReceiverFailed(OutputRoutes& routes);

// What the scan database misses: some found hosts (listed by address, the first few), the
// scan's summary row, or both; with the file and SQLite's reason.
struct NotStoredFacts {
    std::vector<AddressNumber> hosts;
    std::int32_t found = 0;
    bool summaryRow = false;
    std::string databasePath;
    std::string reason;
};
void ShowHostsNotStored(OutputRoutes& routes, const NotStoredFacts& facts);

// The scan database refused facts learnt of its stored hosts after they were stored (their own
// names, address-conflict marks): reports read from it lack them.
void ShowFactsNotStored(OutputRoutes& routes, std::string_view what,
                        const std::string& databasePath);

// The most addresses the message lists; the rest are counted.
inline constexpr std::size_t kNotStoredAddressesShown = 20;

}  // namespace ordalis
