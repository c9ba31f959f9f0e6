/*
 * Builds and takes down a virtual test network by running a shell script, then loads what the
 * script recorded about it from tab-separated files. The constructor settles on a name, reserves
 * it in a process-wide set, clears the labs of dead processes, runs the script, notes its own
 * process id and reads the facts; the destructor takes the lab down and frees the name. Tests
 * first ask whether labs can run here, then run programs or their own code inside the scanner's
 * namespace. A mutex guards the name set, since one process may have several labs up at once.
 */
#include "tests/support/NamespaceLab.h"

#include "tests/support/RunProgram.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

extern char** environ;

namespace ordalis::test {

namespace {

// Must be the folder where the lab script keeps its state, since the facts are read from there.
constexpr const char* kStateRoot = "/run/ordalis-lab";
// A lab of N extra hosts takes about 50 ms a host to build.
constexpr int kUpSecondsBase = 60;
constexpr int kUpSecondsPerHundredHosts = 10;
// A sleepy host also starts a python3 responder.
constexpr int kUpSecondsPerSleepyHost = 2;

std::string LabScript() {
    return std::string(ORDALIS_SOURCE_DIR) + "/scripts/lab.sh";
}

// Must be held for each use of LiveNames. Both are function-local statics, built on first use, so
// they are ready even for a caller that runs during static initialisation.
std::mutex& NamesMutex() {
    static std::mutex mutex;
    return mutex;
}

// Names of the labs of this process that are up now.
std::set<std::string>& LiveNames() {
    static std::set<std::string> names;
    return names;
}

std::string OwnerFile(const std::string& name) {
    return std::string(kStateRoot) + "/" + name + "/owner";
}

// Takes down labs that a test process which has since died (killed by a time-out, say) left
// behind: each lab built here records its owner's process id.
void RemoveOrphanedLabs() {
    std::error_code error;
    std::vector<std::string> orphans;
    // When the state folder does not exist, the error overload yields an end iterator, so the loop
    // runs zero times and does not throw.
    for (const auto& folder : std::filesystem::directory_iterator(kStateRoot, error)) {
        std::ifstream owner(folder.path() / "owner");
        long pid = 0;
        // Signal 0 sends nothing and only asks whether the process exists. ESRCH alone counts as
        // dead, as EPERM would mean that it lives under another user. The test for pid > 0 matters
        // because kill treats zero and negative numbers as process groups. A lab without a
        // readable owner file is left alone.
        if (owner >> pid && pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
            orphans.push_back(folder.path().filename().string());
        }
    }
    // Taken down only after the scan, so that the folder does not change while it is being
    // iterated.
    for (const std::string& name : orphans) {
        std::string ignored;
        RunProgram({"bash", LabScript(), "down", name}, &ignored, {}, std::chrono::seconds(60));
    }
}

// Keeps empty fields: a, tab, tab, b gives three fields with an empty middle one. An empty line
// gives one empty field, so the result has at least one element and fields[0] exists.
std::vector<std::string> SplitTabs(const std::string& line) {
    std::vector<std::string> fields;
    std::string::size_type start = 0;
    for (;;) {
        const auto tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos) {
            return fields;
        }
        start = tab + 1;
    }
}

// Reads errno, so it has to be called before another call can change it.
std::string Describe(const char* what) {
    return std::string(what) + ": " + std::strerror(errno);
}

}  // namespace

// Only the exact value 1 counts; unset, empty or "true" leaves such tests free to skip.
bool LabRequired() {
    const char* value = std::getenv("ORDALIS_REQUIRE_LAB");
    return value != nullptr && std::string(value) == "1";
}

::testing::TestPartResult::Type RootTestSkipKind() {
    return LabRequired() ? ::testing::TestPartResult::kFatalFailure
                         : ::testing::TestPartResult::kSkip;
}

const char* RootTestSkipHeading() {
    return LabRequired() ? "ORDALIS_REQUIRE_LAB=1, but this test needs root and network "
                           "namespaces, which it cannot have here (run the tests as root on a "
                           "machine that allows network namespaces, or unset "
                           "ORDALIS_REQUIRE_LAB to let such tests skip)"
                         : "Skipped";
}

// Turns a "no" into a recorded fatal failure where the lab is required. The check itself runs once
// per process, but the failure is recorded on each call, so no test that asks can skip unnoticed.
bool NamespaceLab::CanRun(std::string* whyNot) {
    std::string reason;
    const bool canRun = CanBuildLabs(&reason);
    // The macro is used directly because FAIL() contains a return without a value, which does not
    // compile in a function that returns bool.
    if (!canRun && LabRequired()) {
        // A fatal failure, so that a fixture which skips in SetUp on false never runs its
        // test body (a mere failure would turn the skip into nothing).
        GTEST_MESSAGE_AT_(__FILE__, __LINE__, "Failed", ::testing::TestPartResult::kFatalFailure)
            << "ORDALIS_REQUIRE_LAB=1, but the namespace lab cannot run here: " << reason
            << ". Run the tests as root on a machine that allows network namespaces, or unset "
               "ORDALIS_REQUIRE_LAB to let lab tests skip.";
    }
    if (whyNot != nullptr) {
        *whyNot = reason;
    }
    return canRun;
}

bool NamespaceLab::CanBuildLabs(std::string* whyNot) {
    static std::once_flag once;
    static std::string reason;
    // Callers from other threads wait here until the first check has ended; after that, reason is
    // only read. An empty reason is the "yes", so each early return must set it first.
    std::call_once(once, [] {
        if (::geteuid() != 0) {
            reason = "the namespace lab needs root";
            return;
        }
        if (!std::filesystem::exists(LabScript())) {
            reason = "the lab script is missing: " + LabScript();
            return;
        }
        std::string output;
        if (RunProgram({"ip", "netns", "list"}, &output, {}, std::chrono::seconds(10)) != 0) {
            reason = "`ip netns` does not work here: " + output;
            return;
        }
        // Making a namespace is the real test (a container may refuse it).
        const std::string probe = UniqueName() + "-probe";
        const int added =
            RunProgram({"ip", "netns", "add", probe}, &output, {}, std::chrono::seconds(10));
        // The delete runs even if the add failed, and its output goes to a separate string, so
        // that the error text of the add survives for the reason.
        std::string ignored;
        RunProgram({"ip", "netns", "delete", probe}, &ignored, {}, std::chrono::seconds(10));
        if (added != 0) {
            reason = "cannot create a network namespace: " + output;
        }
    });
    if (whyNot != nullptr) {
        *whyNot = reason;
    }
    return reason.empty();
}

// Makes a six-character name of one letter and the process id in five base-36 digits: id 12345 = 9
// * 1296 + 18 * 36 + 33 gives 009ix, so the first lab is o009ix. Five digits reach past 60
// million, above the largest process id of Linux, so live processes do not share digits.
std::string NamespaceLab::UniqueName() {
    static constexpr char kDigits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    auto pid = static_cast<unsigned long>(::getpid());
    std::string digits(5, '0');
    for (int i = 4; i >= 0; --i) {
        digits[static_cast<std::size_t>(i)] = kDigits[pid % 36];
        pid /= 36;
    }
    const std::lock_guard lock(NamesMutex());
    // A second lab alive at once in this process takes the next letter.
    for (char letter = 'o'; letter <= 'z'; ++letter) {
        const std::string name = std::string(1, letter) + digits;
        if (LiveNames().count(name) == 0) {
            return name;
        }
    }
    return "z" + digits;
}

NamespaceLab::NamespaceLab(std::string name, int extraHosts, int sleepyHosts,
                           int arpDelayMilliseconds)
    : name_(name.empty() ? UniqueName() : std::move(name)) {
    // Checked before a name is reserved or a command run, so throwing here leaves nothing to undo.
    // It also keeps slashes and spaces out of the paths and namespace names built from it.
    if (!std::regex_match(name_, std::regex("[a-z0-9]{1,6}"))) {
        throw std::runtime_error("lab name must be 1 to 6 lower-case letters or digits: " + name_);
    }
    {
        const std::lock_guard lock(NamesMutex());
        LiveNames().insert(name_);
    }
    // Comes before the build, which matters when the caller gives a fixed name that a killed run
    // had used.
    RemoveOrphanedLabs();
    std::string output;
    // With 250 extra and 5 sleepy hosts: 60 + 10 * (250 / 100 + 1) + 2 * 5 = 60 + 30 + 10 = 100 s.
    // The division drops the remainder, so even no extra hosts add 10 s.
    const auto timeout =
        std::chrono::seconds(kUpSecondsBase + kUpSecondsPerHundredHosts * (extraHosts / 100 + 1) +
                             kUpSecondsPerSleepyHost * sleepyHosts);
    const int status = RunProgram(
        {"bash", LabScript(), "up", name_, "--hosts", std::to_string(extraHosts), "--sleepy",
         std::to_string(sleepyHosts), "--arp-delay", std::to_string(arpDelayMilliseconds)},
        &output, {}, timeout);
    {
        // Written before the status is looked at, so that a half-built lab can also be recognised
        // as orphaned if this process dies now. If the script made no folder, the stream fails
        // quietly and the status check reports the trouble.
        std::ofstream owner(OwnerFile(name_));
        owner << ::getpid() << '\n';
    }
    try {
        if (status != 0) {
            throw std::runtime_error("lab.sh up " + name_ + " failed (" + std::to_string(status) +
                                     "): " + output);
        }
        ReadFacts();
    } catch (...) {
        // No destructor runs after a throwing constructor, so both the lab and the reserved name
        // are given back here.
        std::string ignored;
        RunProgram({"bash", LabScript(), "down", name_}, &ignored, {}, std::chrono::seconds(60));
        const std::lock_guard lock(NamesMutex());
        LiveNames().erase(name_);
        throw;
    }
}

// A failed take-down is only printed, since a destructor must not throw, and the name is freed
// either way.
NamespaceLab::~NamespaceLab() {
    std::string output;
    if (RunProgram({"bash", LabScript(), "down", name_}, &output, {}, std::chrono::seconds(60)) !=
        0) {
        std::fprintf(stderr, "NamespaceLab: taking down %s failed: %s\n", name_.c_str(),
                     output.c_str());
    }
    const std::lock_guard lock(NamesMutex());
    LiveNames().erase(name_);
}

// Reads three files in a fixed order: the network's keys and values, the hosts, then the delays of
// sleepy hosts, which are matched by address to hosts already loaded. An exception from here makes
// the constructor take the lab down.
void NamespaceLab::ReadFacts() {
    const std::string folder = std::string(kStateRoot) + "/" + name_;
    std::ifstream network(folder + "/network.tsv");
    std::map<std::string, std::string> facts;
    for (std::string line; std::getline(network, line);) {
        const auto fields = SplitTabs(line);
        // Other lines are passed over without an error; a key lost that way is reported when it is
        // asked for below. Of a repeated key, the last value stays.
        if (fields.size() == 2) {
            facts[fields[0]] = fields[1];
        }
    }
    const auto fact = [&facts, &folder](const char* key) {
        const auto found = facts.find(key);
        if (found == facts.end() || found->second.empty()) {
            throw std::runtime_error(folder + "/network.tsv has no " + key);
        }
        return found->second;
    };
    interface_ = fact("interface");
    scanner_ = fact("scanner");
    scannerMac_ = fact("scanner_mac");
    mask_ = fact("mask");
    gateway_ = fact("gateway");
    network_ = fact("network");
    broadcast_ = fact("broadcast");
    firstHost_ = fact("first_host");
    lastHost_ = fact("last_host");

    std::ifstream truth(folder + "/truth.tsv");
    for (std::string line; std::getline(truth, line);) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        const auto fields = SplitTabs(line);
        if (fields.size() != 6) {
            throw std::runtime_error("bad line in " + folder + "/truth.tsv: " + line);
        }
        // Keeps the file's order, on which LabNameServers relies when it derives a namespace
        // number from a host's place. The last two fields are flags, true only for exactly "1".
        hosts_.push_back(
            {fields[0], fields[1], fields[2], fields[3], fields[4] == "1", fields[5] == "1"});
    }
    if (hosts_.empty()) {
        throw std::runtime_error(folder + "/truth.tsv lists no hosts");
    }
    std::ifstream sleepy(folder + "/sleepy.tsv");
    for (std::string line; std::getline(sleepy, line);) {
        const auto fields = SplitTabs(line);
        const auto host = std::find_if(hosts_.begin(), hosts_.end(),
                                       [&](const Host& h) { return h.address == fields[0]; });
        // This check must come before the delay is read, as it ensures both that fields[2] exists
        // and that host points to an element.
        if (fields.size() != 3 || host == hosts_.end()) {
            throw std::runtime_error("bad line in " + folder + "/sleepy.tsv: " + line);
        }
        host->arpDelayMilliseconds = std::stoi(fields[2]);
    }
}

int NamespaceLab::RunInScanner(const std::vector<std::string>& argv, std::string* output,
                               const std::vector<std::string>& env,
                               std::chrono::seconds timeout) const {
    std::vector<std::string> command{"ip", "netns", "exec", ScannerNamespace()};
    command.insert(command.end(), argv.begin(), argv.end());
    return RunProgram(command, output, env, timeout);
}

// Runs body on a new thread that joins the scanner's network namespace, and waits for it to end.
// Linux keeps these namespaces per thread, so the caller stays where it was, while threads started
// by body inherit the lab's view. False means the setup failed and body never ran; an exception
// from body becomes a test failure, yet the result is still true.
bool NamespaceLab::RunInside(const std::function<void()>& body, std::string* whyNot) const {
    std::string failure;
    const std::string netnsPath = "/run/netns/" + ScannerNamespace();
    const std::string etc = "/etc/netns/" + ScannerNamespace();
    std::thread inside([&] {
        const int netns = ::open(netnsPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (netns < 0) {
            failure = Describe(("open " + netnsPath).c_str());
            return;
        }
        // Has to come before /sys is mounted below, because a sysfs mount shows the network
        // namespace of the thread that mounts it.
        const int joined = ::setns(netns, CLONE_NEWNET);
        ::close(netns);
        if (joined != 0) {
            failure = Describe("setns into the scanner's network namespace");
            return;
        }
        // unshare(CLONE_NEWNS) implies CLONE_FS: this thread alone gets the new mounts.
        if (::unshare(CLONE_NEWNS) != 0) {
            failure = Describe("unshare of the mount namespace");
            return;
        }
        // In a shared mount tree, the mounts below would otherwise spread back and cover the
        // machine's own /etc files.
        if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            failure = Describe("making the mounts private");
            return;
        }
        // Gives name lookups in body the lab's files, as `ip netns exec` does from the same
        // folder. A bind mount needs both files to exist, so a missing one ends the setup here.
        for (const char* file : {"hosts", "resolv.conf"}) {
            const std::string source = etc + "/" + file;
            const std::string target = std::string("/etc/") + file;
            if (::mount(source.c_str(), target.c_str(), nullptr, MS_BIND, nullptr) != 0) {
                failure = Describe(("binding " + source + " over " + target).c_str());
                return;
            }
        }
        // /sys of the lab, so that interface facts read there are the lab's (as with
        // `ip netns exec`); the probes work without it.
        if (::umount2("/sys", MNT_DETACH) == 0) {
            ::mount(ScannerNamespace().c_str(), "/sys", "sysfs", 0, nullptr);
        }
        // An exception that left the thread's function would end the whole process through
        // std::terminate.
        try {
            body();
        } catch (const std::exception& error) {
            ADD_FAILURE() << "exception inside the lab: " << error.what();
        } catch (...) {
            ADD_FAILURE() << "unknown exception inside the lab";
        }
    });
    // failure is written only by the thread and read only after this join, so it needs no lock.
    inside.join();
    if (whyNot != nullptr) {
        *whyNot = failure;
    }
    return failure.empty();
}

}  // namespace ordalis::test
