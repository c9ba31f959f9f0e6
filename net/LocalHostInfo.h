#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "net/Address.h"
#include "platform/Adapters.h"

namespace ordalis {

// The facts about this computer that every scan report names.
struct LocalHostInfo {
    std::string LocalHostName;     // at most 499 characters
    std::string LocalHostAddress;  // dotted address of the chosen adapter; empty if none
    std::string OsDescription;     // at most 999 characters
    LocalNetwork network;
};

// Describes the system and picks the adapter; the result of PickLocalAdapter.
int GatherLocalHostInfo(LocalHostInfo& info);

// Takes the first adapter that is not a loopback, has no skip word in its description and has
// an address, a mask and a default gateway. 1 when the list was read (whether or not an
// adapter qualified), 0 when it could not be read.
int PickLocalAdapter(LocalHostInfo& info,
                     const std::optional<std::vector<platform::AdapterRecord>>& adapters);

// True when the lower-cased description names a virtual, VPN or Bluetooth adapter.
bool HasAdapterSkipWord(const std::string& description);

// The system's description on this platform: 1 when read, 0 when the fallback was used.
int DescribeOs(std::string& description);

// The version facts of a Windows system, and the name that its table gives them.
struct WindowsVersion {
    int major = 0;
    int minor = 0;
    int build = 0;
    int servicePackMajor = 0;
    int servicePackMinor = 0;
    std::uint32_t suiteMask = 0;
    int productType = 1;  // 1 workstation, 2 domain controller, 3 server
};
// The release id is read only for servers of major version 10; nothing when unreadable.
std::string DescribeWindows(const WindowsVersion& version,
                            const std::optional<std::string>& releaseId);

}  // namespace ordalis
