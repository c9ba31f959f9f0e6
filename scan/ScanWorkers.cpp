#include "scan/ScanWorkers.h"

#include <chrono>
#include <thread>

#include "base/Format.h"
#include "base/OutputRoutes.h"
#include "base/Text.h"
#include "scan/HostProbes.h"
#include "scan/LocalNames.h"
#include "scan/ManufacturerList.h"

namespace ordalis {

namespace {

// Below this many addresses a scan announces each address it takes up.
constexpr std::uint64_t kAnnounceBelowTotal = 25;
constexpr std::size_t kMaxRescanAddress = 99;

// Appends a result row under the list lock so the index is this worker's own.
// The list lock is never taken on the GUI thread, so holding it across a call that waits for
// the GUI thread cannot deadlock.
std::int64_t AppendRow(const ScanContext& context, OutputRoutes& routes,
                       const std::string& address) {
    std::lock_guard lock(context.state.listLock);
    return routes.AppendResultRow(address);
}

// The steps both workers take once an address has passed the stop checks: ping, ARP, row,
// manufacturer. False when no host is there.
struct FoundHost {
    std::int64_t row = -1;
    std::string mac;
    std::string vendor;
};

// The last steps for a host found: the row is finished, the host counted and handed to the
// scan database.
void Publish(const ScanContext& context, OutputRoutes& routes, AddressNumber address,
             const std::string& addressText, const std::string& hostName, const FoundHost& host) {
    routes.SetResultText(host.row, kColumnStatus, kStatusFinished);
    ++context.state.found;
    if (context.state.databaseReady != 1) {
        return;
    }
    HostResult result;
    result.addressNumber = static_cast<std::int64_t>(address);
    result.addressText = addressText;
    result.hostName = CutText(hostName, 255);
    result.macAddress = host.mac;
    result.manufacturer = CutText(host.vendor, 255);
    // The row stays in the list either way; the driver tells once what the file misses.
    if (context.store.InsertScanData(result) == 1) {
        ++context.state.stored;
    } else {
        context.state.NoteNotStored(address);
    }
}

bool Detect(const ScanContext& context, OutputRoutes& routes, const std::string& addressText,
            const ScanTarget& share, FoundHost& host, bool& stopped) {
    if (context.settings.PerformHostDetection == 1 &&
        !context.probes.PingHost(addressText, context.settings.HostDetectionTimeout)) {
        return false;
    }
    if (share.StopRequested()) {
        stopped = true;
        return false;
    }
    if (!context.probes.GetMacAddress(addressText, host.mac)) {
        return false;
    }
    host.row = AppendRow(context, routes, addressText);
    routes.SetResultText(host.row, kColumnMacAddress, host.mac);
    routes.SetResultText(host.row, kColumnStatus, kStatusFindingManufacturer);
    if (context.manufacturers.LookupManufacturer(host.mac, host.vendor)) {
        routes.SetResultText(host.row, kColumnManufacturer, host.vendor);
    }
    return true;
}

}  // namespace

int RangeWorker(const ScanContext& context, const ScanTarget& share) {
    OutputRoutes& routes = *share.owner;
    ScanState& state = context.state;
    if (share.StopRequested()) {
        return 0;
    }
    for (std::uint64_t a = share.start; a <= share.end; ++a) {
        const auto address = static_cast<AddressNumber>(a);
        if (address == context.localHost.network.broadcast) {
            ++state.scanned;
            continue;
        }
        if (share.StopRequested()) {
            return 0;
        }
        const std::string addressText = NumberToAddress(address);
        const std::uint64_t counted = state.RaiseScannedBelowTotal();
        if (state.total < kAnnounceBelowTotal && counted < state.total) {
            routes.AnnounceHost(addressText);
        }
        FoundHost host;
        bool stopped = false;
        if (!Detect(context, routes, addressText, share, host, stopped)) {
            if (stopped) {
                return 0;
            }
            continue;
        }
        std::string hostName;
        if (share.singleHost == 1 && !share.singleHostName.empty()) {
            routes.SetResultText(host.row, kColumnHostName, share.singleHostName);
            hostName = share.singleHostName;
        } else if (context.settings.FindHostName == 1) {
            routes.SetResultText(host.row, kColumnStatus, "Finding Host Name now");
            if (share.StopRequested()) {
                return 0;
            }
            if (context.probes.ReverseLookup(addressText, hostName, share.stopFlag)) {
                routes.SetResultText(host.row, kColumnHostName, hostName);
            } else {
                NoteUnnamedHost(address, host.row);  // the host may still name itself
            }
        }
        Publish(context, routes, address, addressText, hostName, host);
    }
    return 0;
}

int ListWorker(const ScanContext& context, const ScanTarget& share) {
    OutputRoutes& routes = *share.owner;
    ScanState& state = context.state;
    for (std::uint64_t i = share.start; i <= share.end; ++i) {
        if (share.StopRequested()) {
            return 0;
        }
        const AddressNumber address = state.ipList[static_cast<std::size_t>(i)];
        if (address == context.localHost.network.broadcast) {
            ++state.scanned;
            continue;
        }
        const auto listed = state.ipListNames.find(address);
        const std::string addressText = NumberToAddress(address);
        if (state.total < kAnnounceBelowTotal && state.scanned < state.total) {
            routes.AnnounceHost(addressText);
        }
        state.RaiseScannedBelowTotal();
        FoundHost host;
        bool stopped = false;
        if (!Detect(context, routes, addressText, share, host, stopped)) {
            if (stopped) {
                return 0;
            }
            continue;
        }
        if (share.StopRequested()) {
            return 0;
        }
        std::string hostName;
        if (listed != state.ipListNames.end()) {
            hostName = listed->second;
            routes.SetResultText(host.row, kColumnHostName, hostName);
        } else if (context.settings.FindHostName == 1) {
            routes.SetResultText(host.row, kColumnStatus,
                                 "Found MAC address, getting Host Name now");
            if (context.probes.ReverseLookup(addressText, hostName, share.stopFlag)) {
                routes.SetResultText(host.row, kColumnHostName, hostName);
            } else {
                NoteUnnamedHost(address, host.row);  // the host may still name itself
            }
        }
        Publish(context, routes, address, addressText, hostName, host);
    }
    return 0;
}

int RescanHost(const ScanContext& context, const ScanTarget& target) {
    OutputRoutes& routes = *target.owner;
    if (routes.ConsoleMode()) {
        return 0;
    }
    const std::int64_t row = target.row;
    const std::string address = CutText(target.singleHostName, kMaxRescanAddress);
    const std::string oldHostName = CutText(routes.GetResultText(row, kColumnHostName), 499);
    const std::string oldMac = CutText(routes.GetResultText(row, kColumnMacAddress), 99);
    const std::string oldVendor = CutText(routes.GetResultText(row, kColumnManufacturer), 999);

    routes.SetResultText(row, kColumnHostName, "");
    routes.SetResultText(row, kColumnMacAddress, "");
    routes.SetResultText(row, kColumnManufacturer, "");
    routes.SetResultText(row, kColumnStatus, "Rescanning host, Finding MAC Address...");
    routes.RedrawResultRow(row);
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));

    std::string mac;
    if (!context.probes.GetMacAddress(address, mac)) {
        routes.SetResultText(row, kColumnStatus, "Could not find MAC Address");
        return 0;
    }
    routes.SetResultText(row, kColumnMacAddress, mac);
    if (context.settings.FindHostName == 1) {
        routes.SetResultText(row, kColumnStatus, "Found MAC address..Getting Host Name now");
        routes.RedrawResultRow(row);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        std::string hostName;
        if (context.probes.ReverseLookup(address, hostName, target.stopFlag)) {
            routes.SetResultText(row, kColumnHostName, hostName);
        } else if (const std::string own = AskHostForItsName(context, address, target.stopFlag);
                   !own.empty()) {
            routes.SetResultText(row, kColumnHostName, own);
        }
    } else if (!oldHostName.empty()) {
        routes.SetResultText(row, kColumnHostName, oldHostName);
    }
    routes.SetResultText(row, kColumnStatus, "Finding Manufacturer details now");
    if (EqualsIgnoringCase(mac, oldMac)) {
        routes.SetResultText(row, kColumnManufacturer, oldVendor);
    } else if (std::string vendor; context.manufacturers.LookupManufacturer(mac, vendor)) {
        routes.SetResultText(row, kColumnManufacturer, vendor);
    }
    routes.SetResultText(row, kColumnStatus, kStatusFinished);
    return 0;
}

}  // namespace ordalis
