/*
 * Fills in what a report says about this computer: its host name, its operating system text, and
 * the address and network of one chosen adapter. GatherLocalHostInfo resets the caller's struct,
 * has the system described, then hands a freshly read adapter list to PickLocalAdapter and returns
 * that result. The choice works on a list passed in, so it can be run on any list. DescribeWindows
 * is not on this path: it works only from its arguments and builds the same three-part text as
 * DescribeOs.
 */
#include "net/LocalHostInfo.h"

#include <cstdlib>

#include "base/Format.h"
#include "base/Text.h"

namespace ordalis {

namespace {

constexpr std::size_t kMaxHostName = 499;
constexpr std::size_t kMaxAddress = 199;
constexpr std::size_t kMaxDescription = 999;

}  // namespace

// PickLocalAdapter writes the address and network only when an adapter qualifies, so old values
// are cleared first; a reused struct could otherwise show an earlier run's address. DescribeOs
// leaves usable text even when it returns 0, so its result is not needed here.
int GatherLocalHostInfo(LocalHostInfo& info) {
    info.OsDescription.clear();
    DescribeOs(info.OsDescription);
    info.network.broadcastText.clear();
    info.LocalHostAddress.clear();
    info.LocalHostName.clear();
    return PickLocalAdapter(info, platform::ReadAdapters());
}

bool HasAdapterSkipWord(const std::string& description) {
    static constexpr const char* kSkipWords[] = {"vmware", "vpn", "virtualbox", "bluetooth",
                                                 "tap-windows"};
    // The skip words are lower case, so the text must be too. A match inside a longer word counts:
    // "OpenVPN Adapter" is skipped because of "vpn".
    const std::string lower = ToLower(CutText(description, kMaxDescription));
    for (const char* word : kSkipWords) {
        if (lower.find(word) != std::string::npos) {
            return true;
        }
    }
    return false;
}

int PickLocalAdapter(LocalHostInfo& info,
                     const std::optional<std::vector<platform::AdapterRecord>>& adapters) {
    // Set before the list is checked, so the host name is filled in even when the result is 0.
    info.LocalHostName = CutText(platform::LocalHostName(), kMaxHostName);
    if (!adapters) {
        return 0;
    }
    for (const platform::AdapterRecord& adapter : *adapters) {
        if (adapter.softwareLoopback || HasAdapterSkipWord(adapter.description) ||
            adapter.address == "0.0.0.0" || adapter.address == "127.0.0.1" ||
            adapter.mask == "0.0.0.0" || adapter.gateway == "0.0.0.0") {
            continue;
        }
        info.LocalHostAddress = CutText(adapter.address, kMaxAddress);
        ComputeLocalNetwork(info.network, adapter.address, adapter.mask);
        break;
    }
    return 1;
}

// The empty service-pack part keeps its place in the format, so two blanks separate the others:
// name "Debian" and kernel release "6.1.0" give "Debian  (v6.1.0)".
int DescribeOs(std::string& description) {
    const platform::SystemRelease release = platform::ReadSystemRelease();
    if (release.name.empty()) {
        description = "Linux";
        return 0;
    }
    // Name, service-pack text (none here) and version text, as the Windows description has.
    description = CutText(
        Format("%s %s %s", release.name.c_str(), "", ("(v" + release.kernelRelease + ")").c_str()),
        kMaxDescription);
    return 1;
}

// For example, version 6.1 build 7601 with service pack 1.0 on a workstation gives "Windows 7 SP1
// (v6.1.7601)".
std::string DescribeWindows(const WindowsVersion& v, const std::optional<std::string>& releaseId) {
    const bool server = v.productType == 3 || v.productType == 2;
    const std::string versionText = Format("(v%d.%d.%d)", v.major, v.minor, v.build);
    std::string servicePack;
    if (v.servicePackMajor != 0) {
        servicePack = v.servicePackMinor != 0
                          ? Format("SP%d.%d", v.servicePackMajor, v.servicePackMinor)
                          : Format("SP%d", v.servicePackMajor);
    }
    // Stays as it is when no branch below matches, as for version 6.4.
    const char* name = "Windows";
    if (v.major == 5 && v.minor == 0) {
        name = server ? "Windows 2000 Server" : "Windows 2000 Workstation";
    } else if (v.major == 5 && v.minor == 1) {
        name = (v.suiteMask & 0x200U) != 0 ? "Windows XP Home Edition" : "Windows XP Professional";
    } else if (v.major == 5 && v.minor == 2) {
        name = server ? "Windows Server 2003" : "Windows XP 64-bit Edition";
    } else if (v.major == 6 && v.minor == 0) {
        name = server ? "Windows Server 2008" : "Windows Vista";
    } else if (v.major == 6 && v.minor == 1) {
        name = server ? "Windows Server 2008 R2" : "Windows 7";
    } else if (v.major == 6 && v.minor == 2) {
        name = server ? "Windows Server 2012" : "Windows 8";
    } else if (v.major == 6 && v.minor == 3) {
        name = server ? "Windows Server 2012 R2" : "Windows 8.1";
    } else if (v.major == 10 && !server) {
        // Non-servers of major version 10 end here, so the two branches below see servers only.
        // Build 19045 gives Windows 10, build 22000 Windows 11.
        name = v.build < 22000 ? "Windows 10" : "Windows 11";
    } else if (v.major == 10 && releaseId) {
        const long release = std::strtol(releaseId->c_str(), nullptr, 10);
        name = release == 1803 || release == 1809 ? "Windows Server 2019"
               : release == 2009                  ? "Windows Server 2022"
                                                  : "Windows Server 2016";
    } else if (v.major == 10) {
        // Without a release id the build decides, highest limit first: 17763 misses the first
        // limit but passes the second and gives Windows Server 2019, while 14393 gives 2016.
        name = v.build >= 17764   ? "Windows Server 2022"
               : v.build >= 14394 ? "Windows Server 2019"
                                  : "Windows Server 2016";
    }
    // Every name format is "NAME %s %s" with the service-pack text and the version text.
    return CutText(Format("%s %s %s", name, servicePack.c_str(), versionText.c_str()),
                   kMaxDescription);
}

}  // namespace ordalis
