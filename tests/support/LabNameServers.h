#pragma once

#include <memory>
#include <string>
#include <vector>

#include "tests/support/NamespaceLab.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WatchedProgram.h"

namespace ordalis::test {

// Local name servers on hosts of a namespace lab, each in its host's network namespace (and a
// mount namespace of its own, from `ip netns exec`), with every file in a temporary folder:
// - nmbd (Debian package samba) answering NetBIOS node status as kNetbiosName in
//   kNetbiosGroup;
// - avahi-daemon (package avahi-daemon) without D-Bus, publishing kAvahiName;
// - tests/support/mdns_multicast_responder.py (python3): a device that answers only mDNS
//   queries with id 0 sent from port 5353, and only by multicast, as kMulticastOnlyName.
// Each server is started only when its host address is not empty. The destructor stops them.
class LabNameServers {
  public:
    static constexpr const char* kNetbiosName = "LABDESK";
    static constexpr const char* kNetbiosGroup = "LABGROUP";
    static constexpr const char* kAvahiName = "labprinter.local";
    static constexpr const char* kMulticastOnlyName = "labcamera.local";

    // False with the reason when a program that the servers need is missing.
    static bool CanRun(std::string* whyNot);

    // Starts the servers on the lab hosts of those addresses; throws std::runtime_error with
    // the program's output when one does not start. nmbd listens when this returns but may
    // still be registering its names: callers wait for its first answer (bounded).
    LabNameServers(const NamespaceLab& lab, const std::string& netbiosHost,
                   const std::string& avahiHost, const std::string& multicastOnlyHost);
    ~LabNameServers();
    LabNameServers(const LabNameServers&) = delete;
    LabNameServers& operator=(const LabNameServers&) = delete;

    // What the servers printed so far, for failure messages.
    std::string Output() const;

  private:
    TempFolder folder_;
    std::vector<std::unique_ptr<WatchedProgram>> programs_;
};

}  // namespace ordalis::test
