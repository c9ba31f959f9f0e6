/*
 * Builds an extra network namespace joined to the lab's bridge by a veth pair, gives its end the
 * address to be duplicated, and waits until the bridge forwards for it. The setup commands go
 * through a helper that turns a non-zero exit into an exception, so the constructor either ends
 * with a working host or deletes the namespace and rethrows. The destructor deletes the same
 * namespace and can report a failure only on stderr.
 */
#include "tests/support/DuplicateAddressHost.h"

#include <bit>
#include <cstdio>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/support/RunProgram.h"

namespace ordalis::test {

namespace {

// A host number far above any lab's hosts, within the names lab.sh takes down.
constexpr const char* kHostSuffix = "-h9999";
// The duplicate's end of the link on the scanner's bridge.
constexpr const char* kPortName = "hdup";
constexpr int kSetupSeconds = 20;

// Throws with the command line and its output on failure. Clean-up calls use RunProgram directly,
// so that a failed delete does not replace the first error.
void Run(const std::vector<std::string>& argv) {
    std::string output;
    if (RunProgram(argv, &output, {}, std::chrono::seconds(kSetupSeconds)) != 0) {
        std::string command;
        for (const std::string& part : argv) {
            command += (command.empty() ? "" : " ") + part;
        }
        throw std::runtime_error("duplicate-address host: `" + command + "` failed: " + output);
    }
}

// The prefix length of the lab's dotted mask.
int PrefixLength(const std::string& mask) {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (std::sscanf(mask.c_str(), "%u.%u.%u.%u", &a, &b, &c, &d) != 4) {
        throw std::runtime_error("duplicate-address host: bad lab mask " + mask);
    }
    return std::popcount((a << 24) | (b << 16) | (c << 8) | d);
}

}  // namespace

DuplicateAddressHost::DuplicateAddressHost(const NamespaceLab& lab, const std::string& address)
    : namespace_(lab.Name() + kHostSuffix), address_(address) {
    const std::string scan = lab.ScannerNamespace();
    const std::string cidr = address + "/" + std::to_string(PrefixLength(lab.Mask()));
    Run({"ip", "netns", "add", namespace_});
    try {
        // Makes both ends in one step: the port stays in the scanner's namespace, while eth0
        // starts out in the new one with its MAC already set.
        Run({"ip", "-n", scan, "link", "add", kPortName, "type", "veth", "peer", "name", "eth0",
             "netns", namespace_, "address", kMac});
        Run({"ip", "-n", scan, "link", "set", kPortName, "master", lab.InterfaceName()});
        Run({"ip", "-n", scan, "link", "set", kPortName, "up"});
        Run({"ip", "-n", namespace_, "link", "set", "lo", "up"});
        Run({"ip", "-n", namespace_, "addr", "add", cidr, "brd", "+", "dev", "eth0"});
        Run({"ip", "-n", namespace_, "link", "set", "eth0", "up"});
        // Ready when the bridge forwards on the new port (bounded: 10 s).
        for (int tries = 0;; ++tries) {
            std::string state;
            RunProgram({"bridge", "-n", scan, "link", "show", "dev", kPortName}, &state, {},
                       std::chrono::seconds(kSetupSeconds));
            if (state.find("state forwarding") != std::string::npos) {
                break;
            }
            // The sleeps alone make up the 10 s: 100 pauses of 100 ms, then the 101st look throws.
            // The run time of the bridge command comes on top.
            if (tries >= 100) {
                throw std::runtime_error("duplicate-address host: the bridge does not forward: " +
                                         state);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the namespace has
        // to go here.
        std::string ignored;
        RunProgram({"ip", "netns", "delete", namespace_}, &ignored, {},
                   std::chrono::seconds(kSetupSeconds));
        throw;
    }
}

DuplicateAddressHost::~DuplicateAddressHost() {
    // Deleting the namespace deletes the veth pair too.
    std::string output;
    if (RunProgram({"ip", "netns", "delete", namespace_}, &output, {},
                   std::chrono::seconds(kSetupSeconds)) != 0) {
        std::fprintf(stderr, "DuplicateAddressHost: removing %s failed: %s\n", namespace_.c_str(),
                     output.c_str());
    }
}

}  // namespace ordalis::test
