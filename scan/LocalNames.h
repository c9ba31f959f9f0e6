#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/AddressNumber.h"
#include "net/HostNameLookups.h"
#include "platform/Thread.h"

namespace ordalis {

struct ScanContext;

// A found host that DNS did not name.
struct UnnamedHost {
    AddressNumber address = 0;
};

// The unnamed hosts of one scan, gathered by the workers while they run.
class UnnamedHosts {
  public:
    void Add(AddressNumber address);
    std::vector<UnnamedHost> Take();
    // Waits until a host was gathered or the gathering was closed; false when closed with
    // nothing left.
    bool WaitForHosts();
    // Waits until the gathering is closed or the time comes.
    void WaitForClose(std::chrono::steady_clock::time_point until);
    // No more hosts come (the workers have ended): wakes the waits.
    void Close();

  private:
    std::mutex lock_;
    std::condition_variable changed_;
    std::vector<UnnamedHost> hosts_;
    bool closed_ = false;
};

// While alive, NoteUnnamedHost on the thread that made it adds to the list; the driver makes
// one on every worker thread, so workers run by anyone else gather nothing.
class UnnamedHostsScope {
  public:
    explicit UnnamedHostsScope(UnnamedHosts& hosts);
    ~UnnamedHostsScope();
    UnnamedHostsScope(const UnnamedHostsScope&) = delete;
    UnnamedHostsScope& operator=(const UnnamedHostsScope&) = delete;

  private:
    UnnamedHosts* previous_;
};

// Called by a worker for a found host whose reverse lookup gave no name.
void NoteUnnamedHost(AddressNumber address);

// False when the environment variable ORDALIS_NO_LOCAL_NAMES is 1: scans then ask no host
// for its own name (for measuring what the lookups cost).
bool LocalNamesEnabled();

// The longest name and workgroup taken from a host: the host name column's stored width, and a
// NetBIOS name.
inline constexpr std::size_t kLocalNameMaxLength = 255;
inline constexpr std::size_t kWorkgroupMaxLength = 15;

// What naming the hosts came to: how many were named, and whether the scan file refused
// their names (the scan then failed: its file and reports lack what the records hold).
struct LocalNamesOutcome {
    int named = 0;
    bool storeRefused = false;
};

// Asks the hosts for their own names through the context's probes, all at once, and for each
// one named sets its record's name and workgroup and the stored host's. A name or workgroup
// that is too long, empty or has control characters is not taken.
LocalNamesOutcome NameUnnamedHosts(const ScanContext& context,
                                   const std::vector<UnnamedHost>& hosts,
                                   const std::atomic<int>* stopFlag);

// The name a host on the local link gives itself (NetBIOS or mDNS) for a rescan that DNS did not
// name it for: empty when it gives none within the bounded wait, or a name not fit to show.
std::string AskHostForItsName(const ScanContext& context, const std::string& addressText,
                              const std::atomic<int>* stopFlag);

// The same for names already found: sets the records and stored hosts of the hosts asked.
LocalNamesOutcome ApplyLocalNames(const ScanContext& context, const std::vector<UnnamedHost>& hosts,
                                  const std::vector<HostNames>& found);

// How long the asker gathers hosts after the first of a batch before asking them: the
// workers find hosts in bursts, and one lookup asks a burst at once.
inline constexpr std::chrono::milliseconds kLocalNameBatchGather{100};

// Asks the unnamed hosts for their own names while the sweep goes on: a thread of its own takes
// the hosts gathered so far in batches and looks each batch up on a thread of its own, so that
// one batch's bounded wait does not hold up the next. Only the lookups run early; the names
// reach records and stored hosts in Apply, on the driver's thread once the workers have ended
// (a worker stores its host after noting it). The stop flag ends the lookups and the batching.
class LocalNameAsker {
  public:
    // Keeps references to the context and the hosts: both must outlive the asker.
    LocalNameAsker(const ScanContext& context, UnnamedHosts& hosts,
                   const std::atomic<int>* stopFlag);
    ~LocalNameAsker();  // Finish
    LocalNameAsker(const LocalNameAsker&) = delete;
    LocalNameAsker& operator=(const LocalNameAsker&) = delete;

    // False when the system refused the thread: nothing is asked then.
    bool Start(platform::ThreadStarter& threads = platform::SystemThreadStarter());
    // Call once the workers have ended: the hosts not asked yet are asked now; returns when
    // every lookup has ended.
    void Finish();
    // After Finish: names the records and stored hosts as NameUnnamedHosts does.
    LocalNamesOutcome Apply();

  private:
    // One batch and what its lookup found.
    struct Lookup {
        std::vector<AddressNumber> addresses;
        std::vector<HostNames> found;
        std::atomic<bool> done{false};
        platform::Thread thread;
    };

    void Run();
    void Ask(std::vector<UnnamedHost> batch);
    void LookUp(Lookup& lookup) const;
    // Joins the lookups that have ended (all with wait), keeping what they found.
    void Reap(bool wait);
    bool Stopped() const;

    const ScanContext& context_;
    UnnamedHosts& hosts_;
    const std::atomic<int>* stopFlag_;
    AddressNumber localAddress_ = 0;
    platform::Thread thread_;
    platform::ThreadStarter* lookupThreads_ = nullptr;
    // Owned by the asker's thread until Finish has joined it.
    std::list<std::unique_ptr<Lookup>> running_;
    std::vector<UnnamedHost> asked_;
    std::vector<HostNames> found_;
};

}  // namespace ordalis
