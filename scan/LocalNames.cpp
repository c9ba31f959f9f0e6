/*
 * Finds names for hosts that DNS did not name by asking the hosts themselves. Workers note such
 * addresses through a thread-local pointer to an UnnamedHosts list; the asker's thread empties
 * that list in batches and runs the lookups. Names reach the records and the store in
 * ApplyLocalNames, which both the asker's Apply and NameUnnamedHosts use. The asker's order is
 * Start, then the workers, Finish and Apply: Finish closes the list and joins the thread, after
 * which the gathered answers can be read without a lock.
 */
#include "scan/LocalNames.h"

#include <cstdlib>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "net/Address.h"
#include "net/DnsWireReader.h"
#include "scan/HostProbes.h"
#include "scan/HostRecords.h"
#include "scan/ScanContext.h"
#include "store/ScanStore.h"

namespace ordalis {

namespace {

// Null on a thread without a living UnnamedHostsScope, where NoteUnnamedHost then does nothing.
thread_local UnnamedHosts* t_unnamedHosts = nullptr;

// Names come from the network: the lookups check them, and this checks again what any
// probes implementation hands back before it reaches a cell or the scan database.
bool Acceptable(std::string_view text, std::size_t maxLength) {
    return !text.empty() && text.size() <= maxLength && IsPrintableNameText(text);
}

AddressNumber LocalAddress(const ScanContext& context) {
    const std::string& local = context.localHost.LocalHostAddress;
    return local.empty() ? 0 : AddressToNumber(local);
}

// The asker's threads wait and keep a few small buffers.
constexpr std::size_t kNamingThreadStackSize = 256 * 1024;

}  // namespace

void UnnamedHosts::Add(AddressNumber address) {
    {
        const std::lock_guard guard(lock_);
        hosts_.push_back({address});
    }
    changed_.notify_all();
}

std::vector<UnnamedHost> UnnamedHosts::Take() {
    const std::lock_guard guard(lock_);
    // Taking and emptying are one step under the lock, so a host added meanwhile falls into the
    // next batch and none is taken twice.
    return std::exchange(hosts_, {});
}

bool UnnamedHosts::WaitForHosts() {
    std::unique_lock guard(lock_);
    changed_.wait(guard, [this] { return !hosts_.empty() || closed_; });
    // Still true after Close while hosts are left, so the last ones are asked before the asker's
    // loop ends.
    return !hosts_.empty();
}

void UnnamedHosts::WaitForClose(std::chrono::steady_clock::time_point until) {
    std::unique_lock guard(lock_);
    // Add wakes this wait too, but the condition looks at closed_ alone, so new hosts do not cut
    // the gathering short.
    changed_.wait_until(guard, until, [this] { return closed_; });
}

void UnnamedHosts::Close() {
    {
        const std::lock_guard guard(lock_);
        closed_ = true;
    }
    changed_.notify_all();
}

// The earlier pointer is kept so that scopes can nest; they must end on the thread that made them,
// in reverse order.
UnnamedHostsScope::UnnamedHostsScope(UnnamedHosts& hosts)
    : previous_(std::exchange(t_unnamedHosts, &hosts)) {}

UnnamedHostsScope::~UnnamedHostsScope() {
    t_unnamedHosts = previous_;
}

void NoteUnnamedHost(AddressNumber address) {
    if (t_unnamedHosts != nullptr) {
        t_unnamedHosts->Add(address);
    }
}

bool LocalNamesEnabled() {
    const char* value = std::getenv("ORDALIS_NO_LOCAL_NAMES");
    // Just the exact text "1" switches the lookups off; "0" or "true" leaves them on.
    return value == nullptr || std::string_view(value) != "1";
}

LocalNamesOutcome NameUnnamedHosts(const ScanContext& context,
                                   const std::vector<UnnamedHost>& hosts,
                                   const std::atomic<int>* stopFlag) {
    if (hosts.empty()) {
        return {};
    }
    std::vector<AddressNumber> addresses;
    addresses.reserve(hosts.size());
    std::unordered_set<AddressNumber> seen;
    for (const UnnamedHost& host : hosts) {
        if (seen.insert(host.address).second) {
            addresses.push_back(host.address);
        }
    }
    return ApplyLocalNames(
        context, hosts,
        context.probes.LookUpLocalNames(addresses, LocalAddress(context), stopFlag));
}

std::string AskHostForItsName(const ScanContext& context, const std::string& addressText,
                              const std::atomic<int>* stopFlag) {
    const AddressNumber address = AddressToNumber(addressText);
    if (address == 0 || !LocalNamesEnabled() || (stopFlag != nullptr && *stopFlag == 1)) {
        return {};
    }
    for (const HostNames& found :
         context.probes.LookUpLocalNames({address}, LocalAddress(context), stopFlag)) {
        if (found.address == address && Acceptable(found.name, kLocalNameMaxLength)) {
            return found.name;
        }
    }
    return {};
}

LocalNamesOutcome ApplyLocalNames(const ScanContext& context, const std::vector<UnnamedHost>& hosts,
                                  const std::vector<HostNames>& found) {
    std::unordered_set<AddressNumber> asked;
    for (const UnnamedHost& host : hosts) {
        asked.insert(host.address);
    }
    LocalNamesOutcome outcome;
    std::vector<ScanStore::HostNameUpdate> updates;
    for (const HostNames& answer : found) {
        // The name is checked before the address is struck off, so an unfit name leaves the
        // address open for a later, fit answer. The erase gives 0 for an address that was not
        // asked or is already named.
        if (!Acceptable(answer.name, kLocalNameMaxLength) || asked.erase(answer.address) == 0) {
            continue;  // an address answered twice is named once
        }
        // An unfit workgroup is left empty without costing the host its name.
        const std::string workgroup =
            Acceptable(answer.workgroup, kWorkgroupMaxLength) ? answer.workgroup : std::string();
        context.records.SetName(answer.address, answer.name, workgroup);
        const std::optional<HostRecord> record = context.records.Find(answer.address);
        // A host whose row is not in the scan file has nothing there to update; its record alone
        // takes the name.
        if (record && record->stored) {
            updates.push_back({static_cast<std::int64_t>(answer.address), answer.name, workgroup});
        }
        ++outcome.named;
    }
    // A count that differs from the number of updates is taken as a refusal of them all: with 5
    // sent and 4 reported, all 5 records lose their stored mark.
    if (context.state.databaseReady == 1 && !updates.empty() &&
        context.store.UpdateScanDataNames(updates) != static_cast<int>(updates.size())) {
        outcome.storeRefused = true;
        for (const auto& update : updates) {
            context.records.MarkStored(static_cast<AddressNumber>(update.addressNumber), false);
        }
    }
    return outcome;
}

// The local address is read once, here, so the context's local host must be filled in before the
// asker is made.
LocalNameAsker::LocalNameAsker(const ScanContext& context, UnnamedHosts& hosts,
                               const std::atomic<int>* stopFlag)
    : context_(context), hosts_(hosts), stopFlag_(stopFlag), localAddress_(LocalAddress(context)) {}

LocalNameAsker::~LocalNameAsker() {
    Finish();
}

bool LocalNameAsker::Start(platform::ThreadStarter& threads) {
    // Set before the thread starts, because Run reaches it through Ask.
    lookupThreads_ = &threads;
    return threads.Start(
        thread_, [this] { Run(); }, kNamingThreadStackSize);
}

void LocalNameAsker::Finish() {
    hosts_.Close();
    thread_.Join();
}

LocalNamesOutcome LocalNameAsker::Apply() {
    return ApplyLocalNames(context_, asked_, found_);
}

bool LocalNameAsker::Stopped() const {
    return stopFlag_ != nullptr && stopFlag_->load() == 1;
}

void LocalNameAsker::Run() {
    // Hosts noted at 0, 40 and 130 ms make two batches: the first gathers until 100 ms and takes
    // two, the third host opens the next.
    while (hosts_.WaitForHosts() && !Stopped()) {
        // The workers find hosts in bursts: gather the rest of one before asking.
        hosts_.WaitForClose(std::chrono::steady_clock::now() + kLocalNameBatchGather);
        // The stop flag does not wake the wait above, so it is read again before anything is
        // asked.
        if (Stopped()) {
            break;
        }
        Ask(hosts_.Take());
        Reap(false);
    }
    // Needed after a stop as well: the lookup threads use this object and their Lookup, so they
    // must be joined before either goes away.
    Reap(true);
}

void LocalNameAsker::Ask(std::vector<UnnamedHost> batch) {
    auto lookup = std::make_unique<Lookup>();
    std::unordered_set<AddressNumber> seen;
    for (const UnnamedHost& host : batch) {
        if (seen.insert(host.address).second) {
            lookup->addresses.push_back(host.address);
        }
    }
    asked_.insert(asked_.end(), batch.begin(), batch.end());
    // The Lookup lives on the heap, so this reference stays good for the thread when the owning
    // pointer moves into the list.
    Lookup& started = *lookup;
    if (lookupThreads_->Start(
            started.thread, [this, &started] { LookUp(started); }, kNamingThreadStackSize)) {
        running_.push_back(std::move(lookup));
    } else {
        // Without a thread of its own the batch is asked here, holding up the next one.
        LookUp(started);
        found_.insert(found_.end(), started.found.begin(), started.found.end());
    }
}

void LocalNameAsker::LookUp(Lookup& lookup) const {
    lookup.found = context_.probes.LookUpLocalNames(lookup.addresses, localAddress_, stopFlag_);
    // Set after the answers are in place, so Reap can tell a finished lookup without waiting; it
    // still joins the thread before reading them.
    lookup.done.store(true);
}

void LocalNameAsker::Reap(bool wait) {
    for (auto next = running_.begin(); next != running_.end();) {
        Lookup& lookup = **next;
        if (!wait && !lookup.done.load()) {
            ++next;
            continue;
        }
        lookup.thread.Join();
        found_.insert(found_.end(), lookup.found.begin(), lookup.found.end());
        next = running_.erase(next);
    }
}

}  // namespace ordalis
