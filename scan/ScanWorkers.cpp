#include "scan/ScanWorkers.h"

#include <chrono>
#include <thread>

#include "base/Format.h"
#include "base/OutputRoutes.h"
#include "base/Text.h"
#include "scan/HostProbes.h"
#include "scan/HostRecords.h"
#include "scan/LocalNames.h"
#include "scan/ManufacturerList.h"

namespace ordalis {

namespace {

// Below this many addresses a scan announces each address it takes up.
constexpr std::uint64_t kAnnounceBelowTotal = 25;
constexpr std::size_t kMaxRescanAddress = 99;

// The two kinds of share walk the same steps; these are where they differ.
enum class ShareKind { Range, List };

// The last steps for a host found: the record is finished, the host counted and handed to
// the scan database.
void Publish(const ScanContext& context, AddressNumber address, const std::string& addressText,
             const std::string& hostName, const std::string& mac, const std::string& vendor) {
    context.records.MarkFinished(address, kStatusFinished);
    ++context.state.found;
    if (context.state.databaseReady != 1) {
        return;
    }
    HostResult result;
    result.addressNumber = static_cast<std::int64_t>(address);
    result.addressText = addressText;
    result.hostName = CutText(hostName, 255);
    result.macAddress = mac;
    result.manufacturer = CutText(vendor, 255);
    // The record stays either way; the driver tells once what the file misses, also of the
    // rows that their batch's commit lost.
    if (context.store.QueueScanData(result) == 1) {
        ++context.state.stored;
        context.records.MarkStored(address, true);
    } else {
        context.state.NoteNotStored(address);
    }
}

// Counts the address as taken up and, for a scan of few addresses, announces it: a range
// share announces an address only while fewer than total are counted after it, a list share
// every address.
void TakeUp(const ScanContext& context, ShareKind kind, OutputRoutes& routes,
            const std::string& addressText) {
    ScanState& state = context.state;
    if (kind == ShareKind::Range) {
        const std::uint64_t counted = state.RaiseScannedBelowTotal();
        if (state.total < kAnnounceBelowTotal && counted < state.total) {
            routes.AnnounceHost(addressText);
        }
        return;
    }
    if (state.total < kAnnounceBelowTotal && state.scanned < state.total) {
        routes.AnnounceHost(addressText);
    }
    state.RaiseScannedBelowTotal();
}

// Counts an address as probed when its walk ends, unless a stop abandoned it half way.
class ProbedMark {
  public:
    explicit ProbedMark(ScanState& state) : state_(state) {}
    ~ProbedMark() {
        if (!abandoned_) {
            ++state_.probed;
        }
    }
    ProbedMark(const ProbedMark&) = delete;
    ProbedMark& operator=(const ProbedMark&) = delete;
    void Abandon() { abandoned_ = true; }

  private:
    ScanState& state_;
    bool abandoned_ = false;
};

// One share of either kind: ping, ARP, record, manufacturer, name, store.
void ProbeShare(const ScanContext& context, const ScanTarget& share, ShareKind kind) {
    OutputRoutes& routes = *share.owner;
    ScanState& state = context.state;
    const bool list = kind == ShareKind::List;
    if (!list && share.StopRequested()) {
        return;
    }
    for (std::uint64_t i = share.start; i <= share.end; ++i) {
        if (list && share.StopRequested()) {
            return;
        }
        const AddressNumber address =
            list ? state.ipList[static_cast<std::size_t>(i)] : static_cast<AddressNumber>(i);
        if (address == context.localHost.network.broadcast) {
            ++state.scanned;
            ++state.probed;
            continue;
        }
        if (!list && share.StopRequested()) {
            return;
        }
        const std::string addressText = NumberToAddress(address);
        TakeUp(context, kind, routes, addressText);
        ProbedMark mark(state);

        std::string mac;
        if (context.settings.PerformHostDetection == 1) {
            // One step, so that the MAC learnt before the echo is not asked for again.
            if (!context.probes.DetectHost(addressText, context.settings.HostDetectionTimeout,
                                           mac)) {
                continue;
            }
            if (share.StopRequested()) {
                mark.Abandon();
                return;
            }
        } else {
            if (share.StopRequested()) {
                mark.Abandon();
                return;
            }
            if (!context.probes.GetMacAddress(addressText, mac)) {
                continue;
            }
        }
        context.records.Found(address, addressText, mac, kStatusFindingManufacturer);
        std::string vendor;
        if (context.manufacturers.LookupManufacturer(mac, vendor)) {
            context.records.SetManufacturer(address, vendor);
        }
        if (list && share.StopRequested()) {
            mark.Abandon();
            return;
        }

        std::string hostName;
        const auto listed = list ? state.ipListNames.find(address) : state.ipListNames.end();
        if (list && listed != state.ipListNames.end()) {
            hostName = listed->second;
            context.records.SetName(address, hostName, "");
        } else if (!list && share.singleHost == 1 && !share.singleHostName.empty()) {
            hostName = share.singleHostName;
            context.records.SetName(address, hostName, "");
        } else if (context.settings.FindHostName == 1) {
            context.records.SetProgress(
                address, list ? kStatusFindingListedHostName : kStatusFindingHostName);
            if (!list && share.StopRequested()) {
                mark.Abandon();
                return;
            }
            const bool named = context.probes.ReverseLookup(addressText, hostName, share.stopFlag);
            // The record holds the name as the scan file stores it: "Unknown" without one.
            if (!hostName.empty()) {
                context.records.SetName(address, hostName, "");
            }
            if (!named) {
                NoteUnnamedHost(address);  // the host may still name itself
            }
        }
        Publish(context, address, addressText, hostName, mac, vendor);
    }
}

// Waits between a rescan's steps, as the row shows each step; a stop ends the wait.
void RescanPause(const ScanTarget& target, std::chrono::milliseconds pause) {
    const auto until = std::chrono::steady_clock::now() + pause;
    while (!target.StopRequested() && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// The stored scan shown follows the record; false with the owner told when it cannot.
bool StoreRescan(const ScanContext& context, const HostRecord& record, OutputRoutes& routes) {
    const std::string path = context.store.CurrentScanDatabasePath();
    if (path.empty()) {
        return true;
    }
    HostResult host;
    host.addressNumber = static_cast<std::int64_t>(record.address);
    host.addressText = record.addressText;
    host.hostName = CutText(record.hostName, 255);
    host.macAddress = record.macAddress;
    host.manufacturer = CutText(record.manufacturer, 255);
    host.workgroup = record.workgroup;
    host.status = record.status;
    host.statusLevel = record.statusLevel;
    std::string error;
    if (UpdateStoredHost(path, host, error) == 1) {
        context.records.MarkStored(record.address, true);
        return true;
    }
    context.records.MarkStored(record.address, false);
    routes.ShowMessage(
        Format("The rescan of %s could not be written to the stored scan %s: %s\n\nThe list "
               "shows the new result; exports and Open DB show the file as it was. Check that "
               "the file and its folder can be written.",
               record.addressText.c_str(), VisibleControlCharacters(path).c_str(),
               VisibleControlCharacters(error).c_str()),
        MessageIcon::Error);
    return false;
}

}  // namespace

int RangeWorker(const ScanContext& context, const ScanTarget& share) {
    ProbeShare(context, share, ShareKind::Range);
    return 0;
}

int ListWorker(const ScanContext& context, const ScanTarget& share) {
    ProbeShare(context, share, ShareKind::List);
    return 0;
}

int RescanHost(const ScanContext& context, const ScanTarget& target) {
    OutputRoutes& routes = *target.owner;
    const std::string addressText = CutText(target.singleHostName, kMaxRescanAddress);
    const AddressNumber address = AddressToNumber(addressText);
    const std::optional<HostRecord> old = context.records.Find(address);
    if (address == 0 || !old) {
        return 1;  // not a host of the scan shown
    }

    HostRecord record = *old;
    record.hostName.clear();
    record.workgroup.clear();
    record.macAddress.clear();
    record.manufacturer.clear();
    record.status.clear();
    record.statusLevel = 0;
    record.conflictingMacs.clear();
    record.progress = kStatusRescanning;
    record.finished = false;
    context.records.Replace(record);
    RescanPause(target, std::chrono::milliseconds(1000));
    if (target.StopRequested()) {
        context.records.Replace(*old);  // stopped before the host was asked: nothing changed
        return 1;
    }

    if (!context.probes.GetMacAddress(addressText, record.macAddress)) {
        // The host is gone: its stored row says so, as the list does.
        record.macAddress.clear();
        record.status = kStatusRescanNoMac;
        record.statusLevel = kRescanNoMacStatusLevel;
        record.progress = kStatusRescanNoMac;
        record.finished = true;
        context.records.Replace(record);
        return StoreRescan(context, record, routes) ? 1 : 0;
    }
    context.records.Replace(record);
    if (context.settings.FindHostName == 1) {
        record.progress = kStatusRescanHostName;
        context.records.Replace(record);
        RescanPause(target, std::chrono::milliseconds(500));
        std::string hostName;
        if (context.probes.ReverseLookup(addressText, hostName, target.stopFlag)) {
            record.hostName = hostName;
        } else if (std::string own = AskHostForItsName(context, addressText, target.stopFlag);
                   !own.empty()) {
            record.hostName = std::move(own);
        }
    } else {
        record.hostName = old->hostName;
        record.workgroup = old->workgroup;
    }
    record.progress = kStatusRescanManufacturer;
    context.records.Replace(record);
    if (EqualsIgnoringCase(record.macAddress, old->macAddress)) {
        record.manufacturer = old->manufacturer;
    } else if (std::string vendor;
               context.manufacturers.LookupManufacturer(record.macAddress, vendor)) {
        record.manufacturer = vendor;
    }
    record.progress = kStatusFinished;
    record.finished = true;
    context.records.Replace(record);
    return StoreRescan(context, record, routes) ? 1 : 0;
}

}  // namespace ordalis
