/*
 * Collects facts about the local machine: its network interfaces with address, mask, default
 * gateway and driver, its host name, and its system and kernel release. ReadAdapters joins three
 * sources: the getifaddrs list, the driver links under /sys/class/net, and a netlink dump of the
 * IPv4 routes. The interface index is the key that ties gateways to interfaces. Nothing is cached
 * between calls, so each result shows the system as it was read.
 */
#include "platform/Adapters.h"

// The kernel's netlink macros are C casts.
#pragma GCC diagnostic ignored "-Wold-style-cast"
#pragma GCC diagnostic ignored "-Wsign-compare"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>

#include "platform/linux/Netlink.h"

namespace ordalis::platform {

namespace {

std::string DottedText(const sockaddr* address) {
    // The mask of an entry may be null, so null is accepted here and gives the same text as an
    // interface without an address.
    if (address == nullptr || address->sa_family != AF_INET) {
        return "0.0.0.0";
    }
    std::array<char, INET_ADDRSTRLEN> text{};
    sockaddr_in ipv4{};  // copied: the system's sockaddr need not be aligned for sockaddr_in
    std::memcpy(&ipv4, address, sizeof ipv4);
    inet_ntop(AF_INET, &ipv4.sin_addr, text.data(), text.size());
    return text.data();
}

// The first IPv4 default gateway of each interface index, from the main routing table.
std::map<int, std::string> DefaultGateways() {
    std::map<int, std::string> gateways;
    linux_detail::NetlinkDump(RTM_GETROUTE, AF_INET, [&gateways](const nlmsghdr& message) {
        if (message.nlmsg_type != RTM_NEWROUTE) {
            return;
        }
        const auto* route = static_cast<const rtmsg*>(NLMSG_DATA(&message));
        // A destination prefix of length 0 matches every address, which makes the route a default
        // route. Asking for unicast leaves out routes that reject or drop packets.
        if (route->rtm_family != AF_INET || route->rtm_dst_len != 0 ||
            route->rtm_type != RTN_UNICAST) {
            return;
        }
        // The header field has only 8 bits, so a table number such as 1000 arrives in the
        // RTA_TABLE attribute, which overrides this value below.
        int table = route->rtm_table;
        int outputInterface = 0;
        std::string gateway;
        // RTA_NEXT subtracts the size of each attribute from this count, and RTA_OK ends the loop
        // once no whole attribute is left.
        int length = static_cast<int>(RTM_PAYLOAD(&message));
        for (const rtattr* attribute = RTM_RTA(route); RTA_OK(attribute, length);
             attribute = RTA_NEXT(attribute, length)) {
            if (attribute->rta_type == RTA_TABLE) {
                table = static_cast<int>(*static_cast<const unsigned*>(RTA_DATA(attribute)));
            } else if (attribute->rta_type == RTA_OIF) {
                outputInterface = *static_cast<const int*>(RTA_DATA(attribute));
            } else if (attribute->rta_type == RTA_GATEWAY) {
                std::array<char, INET_ADDRSTRLEN> text{};
                inet_ntop(AF_INET, RTA_DATA(attribute), text.data(), text.size());
                gateway = text.data();
            }
        }
        // A default route straight onto a link, as on a tunnel, names no gateway and is passed
        // over.
        if (table == RT_TABLE_MAIN && outputInterface != 0 && !gateway.empty()) {
            gateways.emplace(outputInterface, gateway);  // keeps the first one
        }
    });
    return gateways;
}

std::string DriverName(const std::string& interfaceName) {
    std::error_code error;
    // The link's last component is the driver's name: a target ending in "drivers/e1000e" gives
    // "e1000e". Interfaces without a device behind them, such as lo, have no such link and give an
    // empty name.
    const auto driver =
        std::filesystem::read_symlink("/sys/class/net/" + interfaceName + "/device/driver", error);
    return error ? std::string() : driver.filename().string();
}

struct IfaddrsFree {
    void operator()(ifaddrs* list) const { freeifaddrs(list); }
};

}  // namespace

std::optional<std::vector<AdapterRecord>> ReadAdapters() {
    ifaddrs* raw = nullptr;
    if (getifaddrs(&raw) != 0) {
        return std::nullopt;
    }
    std::unique_ptr<ifaddrs, IfaddrsFree> list(raw);

    // Interfaces in index order, each with its first IPv4 address.
    std::map<unsigned, AdapterRecord> byIndex;
    std::map<unsigned, bool> hasAddress;
    // The list has one entry per address, so an interface can come up several times; the map folds
    // its entries into one record.
    for (const ifaddrs* entry = list.get(); entry != nullptr; entry = entry->ifa_next) {
        const unsigned index = if_nametoindex(entry->ifa_name);
        // Index 0 means that the name no longer belongs to an interface, for instance because it
        // went away after the list was taken.
        if (index == 0) {
            continue;
        }
        auto [it, inserted] = byIndex.try_emplace(index);
        AdapterRecord& record = it->second;
        if (inserted) {
            record.softwareLoopback = (entry->ifa_flags & IFF_LOOPBACK) != 0;
            const std::string driver = DriverName(entry->ifa_name);
            record.description = driver.empty()
                                     ? std::string(entry->ifa_name)
                                     : std::string(entry->ifa_name) + " (" + driver + ")";
            record.address = "0.0.0.0";
            record.mask = "0.0.0.0";
            record.gateway = "0.0.0.0";
        }
        if (entry->ifa_addr != nullptr && entry->ifa_addr->sa_family == AF_INET &&
            !hasAddress[index]) {
            hasAddress[index] = true;
            record.address = DottedText(entry->ifa_addr);
            record.mask = DottedText(entry->ifa_netmask);
        }
    }
    const std::map<int, std::string> gateways = DefaultGateways();
    std::vector<AdapterRecord> adapters;
    for (auto& [index, record] : byIndex) {
        if (const auto gateway = gateways.find(static_cast<int>(index));
            gateway != gateways.end()) {
            record.gateway = gateway->second;
        }
        adapters.push_back(std::move(record));
    }
    return adapters;
}

std::string LocalHostName() {
    std::array<char, 500> name{};
    // The last byte is held back and stays zero, so the text is terminated even if the name was
    // cut.
    if (gethostname(name.data(), name.size() - 1) != 0) {
        return {};
    }
    return name.data();
}

SystemRelease ReadSystemRelease() {
    SystemRelease release;
    std::ifstream osRelease("/etc/os-release");
    if (!osRelease) {
        osRelease.open("/usr/lib/os-release");
    }
    for (std::string line; std::getline(osRelease, line);) {
        if (line.rfind("PRETTY_NAME=", 0) == 0) {
            std::string value = line.substr(12);
            // Only a matching pair of quotes is removed. The size test keeps a lone quote, which
            // is both front and back, from counting as a pair.
            if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
                value.back() == value.front()) {
                value = value.substr(1, value.size() - 2);
            }
            release.name = value;
            break;
        }
    }
    utsname names{};
    if (uname(&names) == 0) {
        release.kernelRelease = names.release;
        // Without a PRETTY_NAME the kernel's own system name, "Linux", stands in.
        if (release.name.empty()) {
            release.name = names.sysname;
        }
    }
    return release;
}

}  // namespace ordalis::platform
