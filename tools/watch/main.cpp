// ordalis-watch: scans on a schedule and tells when devices come, go or change.
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "app/ConsoleRoutes.h"
#include "base/Text.h"
#include "net/LocalHostInfo.h"
#include "platform/RawSockets.h"
#include "platform/StopSignals.h"
#include "store/Settings.h"
#include "store/UserFolders.h"
#include "tools/watch/CycleDelivery.h"
#include "tools/watch/CycleScanner.h"
#include "watch/Inventory.h"
#include "watch/WatchArguments.h"
#include "watch/WatchCycle.h"
#include "watch/WatchTargets.h"

namespace {

using namespace ordalis;
using namespace ordalis::watch;

constexpr int kExitDone = 0;
constexpr int kExitRefused = 1;
constexpr int kExitFailed = 2;

// One line on standard error; texts from outside are shown with their control characters as
// escapes.
void Log(const std::string& message) {
    const std::string line = "ordalis-watch: " + VisibleControlCharacters(message) + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

WatchTime Now() {
    return static_cast<WatchTime>(std::time(nullptr));
}

std::string DurationText(WatchTime seconds) {
    if (seconds % 86400 == 0) {
        return std::to_string(seconds / 86400) + "d";
    }
    if (seconds % 3600 == 0) {
        return std::to_string(seconds / 3600) + "h";
    }
    if (seconds % 60 == 0) {
        return std::to_string(seconds / 60) + "m";
    }
    return std::to_string(seconds) + "s";
}

// Sleeps until the deadline or a stop request, whichever comes first; no busy loop.
void SleepUntil(std::chrono::steady_clock::time_point deadline, const std::atomic<int>& stop) {
    for (;;) {
        if (stop.load() != 0) {
            return;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            return;
        }
        pollfd wake{platform::StopRequestDescriptor(), POLLIN, 0};
        const int waitMs = static_cast<int>(std::min<long long>(left.count(), 60000));
        if (wake.fd < 0) {
            poll(nullptr, 0, std::min(waitMs, 1000));
        } else if (poll(&wake, 1, waitMs) > 0) {
            return;
        }
    }
}

// The ranges of this cycle: the -h range, or the networks the machine is on now. Empty with
// the reason when there is nothing to scan.
std::vector<WatchRange> CycleRanges(const WatchArguments& arguments, const WatchRange& given,
                                    std::vector<std::string>& problems) {
    if (!arguments.hostArgument.empty()) {
        return {given};
    }
    std::vector<InterfaceNetwork> networks;
    std::string error;
    if (!ReadInterfaceNetworks(networks, error)) {
        problems.push_back(error);
        return {};
    }
    std::vector<WatchRange> ranges = NetworkRanges(networks, problems);
    if (ranges.empty() && problems.empty()) {
        problems.push_back("no network to watch: no interface is up with an IPv4 address");
    }
    return ranges;
}

// True when an interface other than a loopback is up with an IPv4 address; false with the
// problem added.
bool HasUpInterface(std::vector<std::string>& problems) {
    std::vector<InterfaceNetwork> networks;
    std::string error;
    if (!ReadInterfaceNetworks(networks, error)) {
        if (std::find(problems.begin(), problems.end(), error) == problems.end()) {
            problems.push_back(error);
        }
        return false;
    }
    if (networks.empty()) {
        const std::string none = "no network to watch: no interface is up with an IPv4 address";
        if (std::find(problems.begin(), problems.end(), none) == problems.end()) {
            problems.push_back(none);
        }
        return false;
    }
    return true;
}

// A scan that found nobody while several devices of its targets were there before is taken for
// a fault of this side (a link that went away), not for all of them leaving at once. A single
// watched device that leaves is still gone after the grace.
bool NobodyAnswered(const CycleInput& input, const InventoryContents& contents) {
    if (!input.hosts.empty()) {
        return false;
    }
    const auto there = std::count_if(
        contents.devices.begin(), contents.devices.end(), [&](const InventoryDevice& device) {
            return device.state != DeviceState::kGone &&
                   (!input.covers || input.covers(device.addressNumber));
        });
    return there >= 2;
}

int Run(const std::vector<std::string>& args) {
    WatchArguments arguments;
    std::string error;
    if (!ParseWatchArguments(args, arguments, error)) {
        Log(error);
        Log("run ordalis-watch --help for the usage");
        return kExitRefused;
    }
    if (arguments.help) {
        std::fputs(WatchUsage(), stdout);
        return std::fflush(stdout) == 0 ? kExitDone : kExitFailed;
    }
    WatchRange givenRange;
    if (!arguments.hostArgument.empty() &&
        !ParseHostTarget(arguments.hostArgument, givenRange, error)) {
        Log(error);
        return kExitRefused;
    }
    if (!arguments.listFile.empty() && !FileExists(arguments.listFile)) {
        Log("the list file " + arguments.listFile + " does not exist");
        return kExitRefused;
    }

    ConsoleRoutes console(stderr, false);
    LocalHostInfo localHost;
    GatherLocalHostInfo(localHost);
    ScanSettings settings;
    SetDefaultSettings(settings, localHost.network, localHost.LocalHostName);
    if (!LoadSettings(settings, localHost.network, console)) {
        return kExitFailed;
    }
    if (settings.loadWarning.Present()) {
        Log(settings.loadWarning.Text());
    }
    if (arguments.inventoryPath.empty()) {
        const std::string folder = UserDataFolder();
        if (!MakePrivateFolders(folder)) {
            Log("the data folder " + folder + " cannot be made");
            return kExitFailed;
        }
        arguments.inventoryPath = folder + "/watch-inventory.db";
    }
    Inventory inventory;
    if (!inventory.Open(arguments.inventoryPath, error)) {
        Log(error);
        return kExitFailed;
    }
    CycleDelivery delivery(arguments, settings);
    if (!delivery.Ready(error)) {
        Log(error);
        return kExitRefused;
    }
    CycleScanner scanner(settings);
    if (!scanner.Ready()) {
        Log("the MAC manufacturer list cannot be loaded");
        return kExitFailed;
    }
    if (const std::string notice = platform::RawSocketFallbackNotice(); !notice.empty()) {
        Log(std::string(TrimSpaces(notice)));
    }

    std::atomic<int> stop{0};
    const platform::StopSignals stopSignals([&stop](int) { stop.store(1); }, [] {});
    std::string lastProblems;
    int status = kExitDone;
    auto nextCycle = std::chrono::steady_clock::now();
    const std::string retry =
        arguments.once ? std::string() : "; trying again in " + DurationText(arguments.every);
    while (stop.load() == 0) {
        nextCycle += std::chrono::seconds(arguments.every);
        const WatchTime started = Now();
        std::vector<std::string> problems;
        const std::vector<WatchRange> ranges = arguments.listFile.empty()
                                                   ? CycleRanges(arguments, givenRange, problems)
                                                   : std::vector<WatchRange>{};
        // With no interface up there is nothing to scan from: a scan would find nobody and
        // the whole inventory would go.
        const bool linkUp = HasUpInterface(problems);
        // What keeps targets from being watched is told when it changes, not at every cycle.
        std::string problemText;
        for (const std::string& problem : problems) {
            problemText += (problemText.empty() ? "" : "; ") + problem;
        }
        if (problemText != lastProblems && !problemText.empty()) {
            Log(problemText);
        }
        lastProblems = problemText;
        bool cycleDone = false;
        if (linkUp && (!ranges.empty() || !arguments.listFile.empty())) {
            const CycleScan scan = scanner.Scan(ranges, arguments.listFile, stop);
            if (scan.scanned) {
                InventoryContents contents;
                CycleInput input;
                input.now = started;
                input.grace = arguments.grace;
                input.hosts = scan.hosts;
                if (arguments.listFile.empty()) {
                    input.covers = [&ranges](std::int64_t address) {
                        return RangesCover(ranges, static_cast<AddressNumber>(address));
                    };
                }
                if (!inventory.Load(contents, error)) {
                    Log(error);
                    return kExitFailed;
                }
                const CycleResult cycle = ComputeCycle(contents.devices, contents.conflicts, input);
                if (NobodyAnswered(input, contents)) {
                    Log("the cycle could not scan: no device answered, not even one that "
                        "answered before (the network looks unreachable from here)" +
                        retry);
                } else if (!inventory.Apply(cycle, error)) {
                    Log(error + retry);
                } else {
                    cycleDone = true;
                    delivery.Deliver(started, cycle.events);
                }
            } else if (stop.load() == 0) {
                Log("the cycle could not scan: " + scan.whyNot + retry);
            }
        }
        if (arguments.once) {
            status = cycleDone ? kExitDone : kExitFailed;
            break;
        }
        SleepUntil(nextCycle, stop);
        if (std::chrono::steady_clock::now() > nextCycle) {
            nextCycle = std::chrono::steady_clock::now();  // a long cycle does not queue more
        }
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    ordalis::platform::IgnoreBrokenPipe();
    std::vector<std::string> args(argv + 1, argv + argc);
    return Run(args);
}
