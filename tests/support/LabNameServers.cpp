/*
 * Starts up to three name-service programs inside the network namespaces of lab hosts and blocks
 * until each shows that it is ready. For each address given, the constructor prepares the
 * program's files in the temporary folder, launches it through `ip netns exec` as a
 * WatchedProgram, and throws with its output if the sign of readiness does not come in time. The
 * destructor stops the programs in the order they were started. The folder is declared before the
 * programs, so it is destroyed after them and their files last as long as they do.
 */
#include "tests/support/LabNameServers.h"

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <thread>

namespace ordalis::test {
namespace {

using namespace std::chrono_literals;

// Generous: daemons on a loaded machine start in well under a second.
constexpr auto kStartWait = 20s;

// Searches PATH as a shell would, then the sbin folders, where daemons are often installed
// although a PATH may leave them out.
bool OnPath(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string rest = path != nullptr ? path : "/usr/sbin:/usr/bin:/sbin:/bin";
    rest += ":/usr/sbin:/sbin";
    std::size_t start = 0;
    // With "a:b", start is 0, then 2, then 4, which is past the size of 3 and ends the loop. An
    // empty entry has end == start and is passed over, not taken as the current folder.
    while (start <= rest.size()) {
        const std::size_t end = std::min(rest.find(':', start), rest.size());
        const std::string candidate = rest.substr(start, end - start) + "/" + program;
        if (end > start && ::access(candidate.c_str(), X_OK) == 0) {
            return true;
        }
        start = end + 1;
    }
    return false;
}

// The number in a namespace's name is the host's place in the lab's list, counted from 1: the
// third host of lab abc is in abc-h3. This holds only while Hosts() keeps the order of the lab's
// own numbering.
std::string NamespaceOf(const NamespaceLab& lab, const std::string& address) {
    const auto& hosts = lab.Hosts();
    for (std::size_t i = 0; i < hosts.size(); ++i) {
        if (hosts[i].address == address) {
            return lab.Name() + "-h" + std::to_string(i + 1);
        }
    }
    throw std::runtime_error("no lab host has the address " + address);
}

}  // namespace

// Names the first missing program and stops there. All four are required even if the caller would
// start only one server, and whyNot is left untouched on success.
bool LabNameServers::CanRun(std::string* whyNot) {
    for (const char* program : {"nmbd", "avahi-daemon", "python3", "ip"}) {
        if (!OnPath(program)) {
            if (whyNot != nullptr) {
                *whyNot = std::string(program) +
                          " is missing: install the Debian packages samba and avahi-daemon "
                          "(apt-get install -y --no-install-recommends samba avahi-daemon)";
            }
            return false;
        }
    }
    return true;
}

LabNameServers::LabNameServers(const NamespaceLab& lab, const std::string& netbiosHost,
                               const std::string& avahiHost, const std::string& multicastOnlyHost) {
    const std::filesystem::path& root = folder_.Path();
    if (!netbiosHost.empty()) {
        for (const char* dir : {"state", "lock", "cache", "pid", "private", "log", "socket"}) {
            std::filesystem::create_directories(root / "nmbd" / dir);
        }
        const std::string base = (root / "nmbd").string();
        // nmbd is bound to eth0 and kept out of the elections for browse master, so it does not
        // compete for that role on the lab's network.
        const std::string config = folder_.Write(
            "smb.conf",
            "[global]\n"
            "netbios name = " +
                std::string(kNetbiosName) +
                "\n"
                "workgroup = " +
                std::string(kNetbiosGroup) +
                "\n"
                "interfaces = eth0\n"
                "bind interfaces only = yes\n"
                "local master = no\n"
                "domain master = no\n"
                "preferred master = no\n"
                "state directory = " +
                base +
                "/state\n"
                "lock directory = " +
                base +
                "/lock\n"
                "cache directory = " +
                base +
                "/cache\n"
                "pid directory = " +
                base +
                "/pid\n"
                "private dir = " +
                base +
                "/private\n"
                "ncalrpc dir = " +
                base +
                "/lock/ncalrpc\n"
                "log file = " +
                base +
                "/log/nmbd.log\n"
                // Its socket for unexpected packets: per test, so that parallel tests never meet.
                "nmbd:socket dir = " +
                base + "/socket\n");
        // Every path above points into the temporary folder; what nmbd still writes to its
        // built-in places (its socket for unexpected packets, a cores folder) lands on tmpfs
        // mounts in the mount namespace of `ip netns exec`, which never reach the machine.
        programs_.push_back(std::make_unique<WatchedProgram>(std::vector<std::string>{
            "ip", "netns", "exec", NamespaceOf(lab, netbiosHost), "sh", "-c",
            "for d in /run /var/lib/samba /var/cache/samba /var/log/samba; do "
            "[ ! -d \"$d\" ] || mount -t tmpfs tmpfs \"$d\" || exit 1; done && "
            "exec nmbd --foreground --no-process-group --debug-stdout --configfile=\"$0\" "
            "--log-basename=\"$1\"",
            config, base + "/log"}));
        // The arguments after the `sh -c` text above arrive in it as $0 and $1, which spares
        // quoting paths inside the script. The shell's exec lets nmbd take over the shell's
        // process, so no shell stands between it and a signal. Its log goes to stdout, where this
        // wait looks for the word that marks the start.
        if (!programs_.back()->WaitForOutput(
                [](const std::string& output) {
                    return output.find("started") != std::string::npos;
                },
                kStartWait)) {
            // Throwing here skips ~LabNameServers, but the members are still destroyed, so ending
            // programs already started falls to WatchedProgram's own destructor.
            throw std::runtime_error("nmbd did not start: " + programs_.back()->Output());
        }
    }
    if (!avahiHost.empty()) {
        // The host-name setting takes a single label, so labprinter.local is cut to labprinter;
        // the domain-name setting below supplies the rest.
        const std::string hostLabel =
            std::string(kAvahiName).substr(0, std::string(kAvahiName).find('.'));
        // Of the records that these switches govern, only the addresses are published. D-Bus is
        // off, so the daemon needs no bus inside the lab.
        const std::string config = folder_.Write("avahi-daemon.conf",
                                                 "[server]\n"
                                                 "host-name=" +
                                                     hostLabel +
                                                     "\n"
                                                     "domain-name=local\n"
                                                     "use-ipv4=yes\n"
                                                     "use-ipv6=no\n"
                                                     "allow-interfaces=eth0\n"
                                                     "enable-dbus=no\n"
                                                     "[wide-area]\n"
                                                     "enable-wide-area=no\n"
                                                     "[publish]\n"
                                                     "publish-addresses=yes\n"
                                                     "publish-hinfo=no\n"
                                                     "publish-workstation=no\n"
                                                     "publish-domain=no\n"
                                                     "[reflector]\n"
                                                     "enable-reflector=no\n");
        // The pid file and socket live under /run/avahi-daemon: a tmpfs over /run inside the
        // mount namespace of `ip netns exec` keeps them away from the machine's own /run.
        programs_.push_back(std::make_unique<WatchedProgram>(std::vector<std::string>{
            "ip", "netns", "exec", NamespaceOf(lab, avahiHost), "sh", "-c",
            "mount -t tmpfs tmpfs /run && mkdir /run/avahi-daemon && "
            "exec avahi-daemon --no-drop-root --no-chroot --no-rlimits --no-proc-title -f \"$0\"",
            config}));
        // avahi logs this line after it has claimed its host name on the network, so the name is
        // already published when the constructor goes on.
        if (!programs_.back()->WaitForOutput(
                [](const std::string& output) {
                    return output.find("Server startup complete") != std::string::npos;
                },
                kStartWait)) {
            throw std::runtime_error("avahi-daemon did not start: " + programs_.back()->Output());
        }
    }
    if (!multicastOnlyHost.empty()) {
        // The responder gets this path as its last argument, and the file's appearance, not a line
        // of output, counts as ready. The folder is new for each object, so no file of an earlier
        // run can be mistaken for it.
        const std::string ready = folder_.File("responder.ready");
        const std::string label =
            std::string(kMulticastOnlyName).substr(0, std::string(kMulticastOnlyName).find('.'));
        programs_.push_back(std::make_unique<WatchedProgram>(std::vector<std::string>{
            "ip", "netns", "exec", NamespaceOf(lab, multicastOnlyHost), "python3",
            std::string(ORDALIS_SOURCE_DIR) + "/tests/support/mdns_multicast_responder.py",
            multicastOnlyHost, label, ready}));
        // The steady clock keeps a change of the system time from cutting or stretching the wait.
        const auto deadline = std::chrono::steady_clock::now() + kStartWait;
        while (!std::filesystem::exists(ready) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(50ms);
        }
        // Looks once more after the loop, so that a file which appeared during the last sleep
        // still counts.
        if (!std::filesystem::exists(ready)) {
            throw std::runtime_error("the multicast-only responder did not start: " +
                                     programs_.back()->Output());
        }
    }
}

// SIGTERM lets a program exit in its own way; a negative result after 5 s leads to SIGKILL. The
// programs are stopped one after another, so three that ignore SIGTERM take about 15 s.
LabNameServers::~LabNameServers() {
    for (auto& program : programs_) {
        program->Kill(SIGTERM);
        if (program->Wait(5s) < 0) {
            program->Kill(SIGKILL);
        }
    }
}

// Sections come in starting order, each closed by a separator line. A server that was not asked
// for has no section, so the position alone does not tell which server printed it.
std::string LabNameServers::Output() const {
    std::string output;
    for (const auto& program : programs_) {
        output += program->Output();
        output += "\n---\n";
    }
    return output;
}

}  // namespace ordalis::test
