#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace ordalis::test {

// A network namespace lab (scripts/lab.sh) for tests that send real ICMP, ARP and name
// lookups: a scanner namespace with a bridge on 10.213.0.0/20 and test hosts with fixed MACs
// behind it, one of them the scanner's default gateway, some ignoring ping, most named in the
// scanner's own hosts file. The lab lives as long as the object; the destructor always takes
// it down, also when the test failed or threw.
//
// Two ways for a test to act as the scanner:
// - RunInScanner runs a program inside the scanner namespace through `ip netns exec`, which
//   also puts the lab's hosts and resolv.conf over /etc/hosts and /etc/resolv.conf.
// - RunInside runs a function on a new thread of the test process that has joined the
//   scanner's network namespace and a mount namespace of its own with the same two files
//   bound in place. Namespaces belong to threads, so the rest of the process (gtest's own
//   thread included) is not touched, and this works in a process that already runs threads.
//   Threads that the function starts inherit both namespaces; sockets opened there stay in
//   the lab. The function must join its threads before it returns.
//
// Tests that need a lab first ask CanRun and skip with its reason:
//     std::string whyNot;
//     if (!NamespaceLab::CanRun(&whyNot)) GTEST_SKIP() << whyNot;
//     NamespaceLab lab;
// (or SKIP_WITHOUT_LAB() below). In CI, ORDALIS_REQUIRE_LAB=1 turns that skip into a failure:
// CanRun then records a fatal failure of the running test as it returns false (so a fixture's
// test body does not run after its SetUp), and a green run means that the real-network tests
// ran.
class NamespaceLab {
  public:
    struct Host {
        std::string address;
        std::string mac;     // upper case, as our MAC text
        std::string vendor;  // what the manufacturer list gives for the MAC; empty for none
        std::string name;    // in the scanner's hosts file; empty for a host without a name
        bool answersPing = false;
        bool isGateway = false;
        // Milliseconds after which a sleepy host's responder answers ARP; 0 for a host whose
        // kernel answers at once.
        int arpDelayMilliseconds = 0;
    };

    // False with the reason when this process cannot build labs: not root, no `ip netns`, or
    // namespaces refused. When the lab is required (LabRequired), a false answer also records
    // a fatal failure of the running test, with the reason.
    static bool CanRun(std::string* whyNot);

    // A lab name unique to this process among the labs alive at once: a letter and five
    // base-36 digits of the process id.
    static std::string UniqueName();

    // Builds the lab under the name (UniqueName() when empty) with extra hosts for
    // benchmarks and sleepy hosts, whose ARP answers come arpDelayMilliseconds late from a
    // responder in their namespace (python3); throws std::runtime_error with the script's
    // output when that fails, after removing whatever was made.
    explicit NamespaceLab(std::string name = {}, int extraHosts = 0, int sleepyHosts = 0,
                          int arpDelayMilliseconds = 300);
    ~NamespaceLab();
    NamespaceLab(const NamespaceLab&) = delete;
    NamespaceLab& operator=(const NamespaceLab&) = delete;

    const std::vector<Host>& Hosts() const { return hosts_; }
    const std::string& Name() const { return name_; }
    std::string ScannerNamespace() const { return name_ + "-scan"; }
    // The scanner's interface in its namespace (the bridge).
    const std::string& InterfaceName() const { return interface_; }
    // Dotted texts of the lab network.
    const std::string& ScannerAddress() const { return scanner_; }
    const std::string& Mask() const { return mask_; }
    const std::string& Gateway() const { return gateway_; }
    const std::string& Network() const { return network_; }
    const std::string& Broadcast() const { return broadcast_; }
    const std::string& FirstHost() const { return firstHost_; }
    const std::string& LastHost() const { return lastHost_; }
    // The MAC of the scanner's own interface.
    const std::string& ScannerMac() const { return scannerMac_; }

    // Runs argv (no shell) inside the scanner namespace, with the extra environment entries
    // ("NAME=value"); standard output and error go to the output. The exit status; 128 plus
    // the signal for a killed program; -1 when it could not start or ran past the time-out
    // (it is then killed).
    int RunInScanner(const std::vector<std::string>& argv, std::string* output,
                     const std::vector<std::string>& env = {},
                     std::chrono::seconds timeout = std::chrono::seconds(120)) const;

    // Runs the function inside the lab (see above) and waits for it. False with the reason,
    // without running it, when the thread cannot enter the lab. A gtest failure inside counts
    // for the test; an exception inside is reported as a failure.
    bool RunInside(const std::function<void()>& body, std::string* whyNot = nullptr) const;

  private:
    // CanRun without the failure: false with the reason when labs cannot be built here.
    static bool CanBuildLabs(std::string* whyNot);
    void ReadFacts();

    std::string name_;
    std::vector<Host> hosts_;
    std::string interface_, scanner_, mask_, gateway_, network_, broadcast_, firstHost_, lastHost_,
        scannerMac_;
};

// True when the environment variable ORDALIS_REQUIRE_LAB is 1: tests that need root, network
// namespaces or the lab must run, and fail when they cannot.
bool LabRequired();

// The kind and heading of the result that SKIP_ROOT_TEST reports: a skip, or a fatal failure
// when the lab is required.
::testing::TestPartResult::Type RootTestSkipKind();
const char* RootTestSkipHeading();

}  // namespace ordalis::test

// Skips the running test, with the reason, when this process cannot build labs; fails it
// when the lab is required.
#define SKIP_WITHOUT_LAB()                                     \
    do {                                                       \
        std::string whyNot;                                    \
        if (!::ordalis::test::NamespaceLab::CanRun(&whyNot)) { \
            GTEST_SKIP() << whyNot;                            \
        }                                                      \
    } while (false)

// For tests that need root or namespaces without a lab: like GTEST_SKIP() (the reason is
// streamed after it), but a fatal failure when the lab is required.
//     if (geteuid() != 0) SKIP_ROOT_TEST() << "needs root";
#define SKIP_ROOT_TEST()                                                                 \
    return GTEST_MESSAGE_AT_(__FILE__, __LINE__, ::ordalis::test::RootTestSkipHeading(), \
                             ::ordalis::test::RootTestSkipKind())
