/*
 * Finds the MAC of an IPv4 address by broadcasting ARP requests, or through the kernel's neighbour
 * table when that mode is chosen or the socket is not permitted. A caller joins or creates an
 * entry in a shared table, drives its retries and sleeps on it until a receiver thread delivers
 * the answer. After PrepareScan a further thread fills the same table at a paced rate, so that a
 * caller may find its answer ready; FinishScan stops it. One mutex guards the table, the links,
 * the channels and the schedule.
 */
#include "platform/linux/ArpEngineCore.h"

#include <algorithm>
#include <cerrno>
#include <thread>

#include "platform/MacAddress.h"
#include "platform/linux/NeighbourTable.h"

namespace ordalis::platform::linux_detail {

namespace {

// The interface list is read again when it is older than this at a lookup, and at every
// scan start, so that a changed address or a new interface is seen.
constexpr std::chrono::seconds kLinkTableLifetime{10};
// Addresses passed over (not on the link, or already asked) in one turn of the prefetcher
// before it lets go of the lock.
constexpr int kPrefetchSkipsPerTurn = 1024;
// Frames the prefetcher may send at once to catch up after it woke late.
constexpr int kPrefetchCatchUpFrames = 10;

// Only these errors switch the engine to the neighbour table; in GetMacAddress any other one marks
// the receiver as failed.
bool IsPermissionError(int error) {
    return error == EPERM || error == EACCES;
}

// The parts of the ranges that lie in the subnets of the links, in the ranges' order.
ArpEngineCore::Ranges OnLinkParts(const ArpEngineCore::Ranges& ranges, const LinkTable& links) {
    ArpEngineCore::Ranges parts;
    for (const auto& [first, last] : ranges) {
        if (first > last) {
            continue;
        }
        ArpEngineCore::Ranges pieces;
        for (const LinkAddress& link : links.Links()) {
            // A /32 holds no neighbours, and a prefix of 0 would shift a 32-bit value by 32, which
            // is undefined.
            if (link.prefixLength <= 0 || link.prefixLength >= 32) {
                continue;
            }
            // A prefix of 24 gives the mask 0xFFFFFF00 and a subnet of 256 addresses, both ends
            // included. A range that starts 56 before the network address and ends 20 after it is
            // cut to the first 21 addresses.
            const std::uint32_t mask = 0xFFFFFFFFU << (32 - link.prefixLength);
            const std::uint32_t network = link.address & mask;
            const std::uint32_t broadcast = network | ~mask;
            const std::uint32_t from = std::max(first, network);
            const std::uint32_t to = std::min(last, broadcast);
            if (from <= to) {
                pieces.emplace_back(from, to);
            }
        }
        // The links may come in any order and their subnets may overlap; once sorted, the pieces
        // of one range merge in a single pass.
        std::sort(pieces.begin(), pieces.end());
        for (const auto& piece : pieces) {
            // Pieces 10 to 50 and 30 to 80 become one part, 10 to 80. Pieces 10 to 50 and 51 to 80
            // stay apart, and so does a piece that starts below the last part, which keeps the
            // order of the ranges.
            if (!parts.empty() && piece.first <= parts.back().second &&
                piece.first >= parts.back().first) {
                parts.back().second = std::max(parts.back().second, piece.second);
            } else {
                parts.push_back(piece);
            }
        }
    }
    return parts;
}

}  // namespace

// One address being resolved, shared by the table, the schedule and the callers waiting on it,
// with its fields guarded by mutex_. Waiting turns into answered or silent; silent can still turn
// into answered, but answered is final.
struct ArpEngineCore::Entry {
    enum class State { kWaiting, kAnswered, kSilent };

    std::uint32_t address = 0;
    int interfaceIndex = 0;
    State state = State::kWaiting;
    MacBytes mac{};
    int requestsSent = 0;
    Clock::time_point nextStep;  // while waiting: the next request, or giving up after the last
    // The cache lifetime of a scheduled entry counts from here.
    Clock::time_point doneAt;
    // Such an entry counts in prefetchedCount_ until it is removed. Entries made by callers are
    // neither counted nor scheduled.
    bool prefetched = false;
    // The schedule may still hold the entry after it has left the table; this tells it to drop its
    // copy.
    bool removed = false;
    // Callers now inside GetMacAddress for this entry; it is removed only when there are none.
    int waiters = 0;
    std::condition_variable changed;
};

ArpEngineCore::ArpEngineCore(SystemCalls& calls, ArpMethod method, const ArpTiming& timing,
                             ThreadStarter& threads)
    : calls_(calls),
      timing_(timing),
      threads_(threads),
      neighbourMode_(method == ArpMethod::kNeighbourTable) {
    const std::lock_guard lock(mutex_);
    ReadLinks();
}

ArpEngineCore::~ArpEngineCore() {
    // The prefetcher goes first, since it opens channels and uses the schedule. Callers must have
    // left GetMacAddress by now, as nothing here waits for them.
    StopPrefetch();
    std::map<int, std::unique_ptr<ArpChannel>> channels;
    std::vector<std::unique_ptr<ArpChannel>> retired;
    {
        const std::lock_guard lock(mutex_);
        channels.swap(channels_);
        retired.swap(retiredChannels_);
        schedule_.clear();
        entries_.clear();
    }
    // The receivers deliver under mutex_, so they are joined without holding it.
    channels.clear();
    retired.clear();
}

void ArpEngineCore::ReadLinks() {
    auto addresses = calls_.ReadLinkAddresses();
    // A failed read counts as having no links. The time is noted all the same, so lookups do not
    // try again until the lifetime has passed.
    links_ = LinkTable(addresses.value_or(std::vector<LinkAddress>()));
    linksReadAt_ = calls_.Now();
}

ArpRoute ArpEngineCore::Route(std::uint32_t address) {
    // The mutex is not recursive: code that already holds it asks links_ directly instead of
    // calling this method.
    const std::lock_guard lock(mutex_);
    if (calls_.Now() - linksReadAt_ > kLinkTableLifetime) {
        ReadLinks();
    }
    return links_.Find(address);
}

bool ArpEngineCore::GetMacAddress(std::uint32_t address, std::string& mac) {
    // Cleared first, so that the text is empty whenever the result is false.
    mac.clear();
    const ArpRoute route = Route(address);
    if (route.kind == ArpRoute::Kind::kNone) {
        return false;
    }
    if (route.kind == ArpRoute::Kind::kOwn) {
        mac = FormatMacAddress(route.link.mac.data(), route.link.mac.size());
        return true;
    }
    if (neighbourMode_.load()) {
        return ResolveByNeighbourTable(route.link, address, mac);
    }

    std::unique_lock lock(mutex_);
    int error = 0;
    // The channel must be open before Advance runs, because Advance only looks for an existing one
    // and would use up an attempt without sending.
    if (Channel(route.link, error) == nullptr) {
        if (!IsPermissionError(error)) {
            receiverFailed_.store(true);  // the caller reports no MAC; the scan must know why
            return false;
        }
        // Nothing sets this back, so later calls go straight to the neighbour table. The lock is
        // released because that path sleeps between its lookups.
        neighbourMode_.store(true);
        lock.unlock();
        return ResolveByNeighbourTable(route.link, address, mac);
    }
    // An entry made by the prefetcher or by another caller is joined, so the address does not get
    // a second series of requests.
    EntryPointer& slot = entries_[address];
    if (!slot) {
        // The entry may be gone again before the walk gets here, so the note is what tells the
        // walk to pass over the address.
        if (MoreToPrefetch()) {
            askedByCallers_.insert(address);
        }
        slot = std::make_shared<Entry>();
        slot->address = address;
        slot->interfaceIndex = route.link.index;
        slot->nextStep = calls_.Now();
    }
    // A copy of the pointer, since Remove erases the slot and still reads the entry afterwards.
    const EntryPointer entry = slot;
    ++entry->waiters;
    while (entry->state == Entry::State::kWaiting) {
        const auto now = calls_.Now();
        bool sent = false;
        // Whichever thread first finds the step due takes it and moves nextStep on, so the others
        // do not send as well. Callers thus get their retries even when no prefetcher runs.
        Advance(*entry, now, sent);
        if (entry->state != Entry::State::kWaiting) {
            break;
        }
        // The wait ends at the next step or after one slice, whichever comes first; a wake without
        // cause only runs the loop again.
        const Clock::duration pause =
            std::min<Clock::duration>(entry->nextStep - now, kArpWaitSlice);
        entry->changed.wait_for(lock, pause);
    }
    --entry->waiters;
    const bool answered = entry->state == Entry::State::kAnswered;
    if (answered) {
        mac = FormatMacAddress(entry->mac.data(), entry->mac.size());
    }
    // An answer is taken once; a later question about the address asks the network again.
    if (entry->waiters == 0) {
        Remove(entry);
    }
    return answered;
}

// Call with mutex_ held.
ArpChannel* ArpEngineCore::Channel(const LinkAddress& link, int& error) {
    error = 0;
    if (const auto found = channels_.find(link.index); found != channels_.end()) {
        const LinkAddress& open = found->second->Link();
        // A channel puts its own link's address and MAC into each request, so after a change of
        // either it would ask with outdated sender data.
        if (open.address == link.address && open.mac == link.mac) {
            return found->second.get();
        }
        // Parked until FinishScan or the destructor takes it; its receiver goes on delivering
        // replies until then.
        retiredChannels_.push_back(std::move(found->second));
        channels_.erase(found);
    }
    // The new receiver may call Deliver at once; it then waits there until the lock held here is
    // released.
    auto channel = ArpChannel::Open(
        calls_, link, [this](int index, const ArpReply& reply) { Deliver(index, reply); }, error,
        threads_);
    if (!channel) {
        return nullptr;
    }
    ArpChannel* const opened = channel.get();
    channels_.emplace(link.index, std::move(channel));
    return opened;
}

// Call with mutex_ held. The flag reports that an attempt was used up, even if the frame was lost
// or the link has no channel, so that the prefetcher moves its pace on.
void ArpEngineCore::Advance(Entry& entry, Clock::time_point now, bool& sent) {
    sent = false;
    if (entry.state != Entry::State::kWaiting || now < entry.nextStep) {
        return;
    }
    if (entry.requestsSent < timing_.requestAttempts) {
        if (const auto channel = channels_.find(entry.interfaceIndex); channel != channels_.end()) {
            channel->second->SendRequest(entry.address);  // a lost frame is what retries are for
        }
        ++entry.requestsSent;
        sent = true;
        // With three attempts, the first two are each followed by retryInterval and the third by
        // replyWait; the fourth due call sends nothing and turns the entry silent.
        entry.nextStep = now + (entry.requestsSent < timing_.requestAttempts
                                    ? Clock::duration(timing_.retryInterval)
                                    : Clock::duration(timing_.replyWait));
        return;
    }
    entry.state = Entry::State::kSilent;
    entry.doneAt = now;
    entry.changed.notify_all();
}

void ArpEngineCore::Deliver(int interfaceIndex, const ArpReply& reply) {
    const std::lock_guard lock(mutex_);
    const auto found = entries_.find(reply.sender);
    // Otherwise nobody asked, or the asker has gone.
    const bool asked = found != entries_.end() && found->second->interfaceIndex == interfaceIndex;
    // This comes before the check for an earlier answer, so that a second device replying for the
    // same address still reaches the record.
    if (recordingAnswers_) {
        NoteAnswer(reply.sender, interfaceIndex, reply.mac, asked);
    }
    // The first MAC delivered stays the entry's answer.
    if (!asked || found->second->state == Entry::State::kAnswered) {
        return;
    }
    Entry& entry = *found->second;
    // A late answer after silence still counts for an address asked ahead and not yet taken.
    entry.state = Entry::State::kAnswered;
    entry.mac = reply.mac;
    entry.doneAt = calls_.Now();
    entry.changed.notify_all();
}

void ArpEngineCore::NoteAnswer(std::uint32_t address, int interfaceIndex, const MacBytes& mac,
                               bool asked) {
    auto found = answeringMacs_.find(address);
    if (found == answeringMacs_.end()) {
        if (!asked) {
            return;  // replies nobody asked for do not fill the record
        }
        found = answeringMacs_.emplace(address, AnsweringMacs{interfaceIndex, {}}).first;
    }
    AnsweringMacs& record = found->second;
    // The link of the first recorded reply is fixed for the address, so the same address answering
    // on another link is not taken for a conflict.
    if (record.interfaceIndex != interfaceIndex || record.macs.size() >= kMaxMacsPerAddress ||
        std::find(record.macs.begin(), record.macs.end(), mac) != record.macs.end()) {
        return;
    }
    record.macs.push_back(mac);
}

std::vector<std::pair<std::uint32_t, std::vector<MacBytes>>> ArpEngineCore::AddressConflicts()
    const {
    std::vector<std::pair<std::uint32_t, std::vector<MacBytes>>> conflicts;
    {
        const std::lock_guard lock(mutex_);
        for (const auto& [address, record] : answeringMacs_) {
            if (record.macs.size() > 1) {
                conflicts.emplace_back(address, record.macs);
            }
        }
    }
    // The hash map has no order of its own. Sorting the copy after the lock is released does not
    // hold up the receivers.
    std::sort(conflicts.begin(), conflicts.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    return conflicts;
}

// Call with mutex_ held. A second call for the same entry does nothing, so prefetchedCount_ drops
// only once for it.
void ArpEngineCore::Remove(const EntryPointer& entry) {
    if (entry->removed) {
        return;
    }
    entry->removed = true;
    // The pointers are compared so that a different entry under the same address would stay.
    if (const auto found = entries_.find(entry->address);
        found != entries_.end() && found->second == entry) {
        entries_.erase(found);
    }
    if (entry->prefetched) {
        // A freed place lets a prefetcher that had reached maxPrefetched go on.
        --prefetchedCount_;
        prefetchWake_.notify_all();
    }
}

// Call without mutex_, since this sleeps; each call works on a table object of its own.
bool ArpEngineCore::ResolveByNeighbourTable(const LinkAddress& link, std::uint32_t address,
                                            std::string& mac) {
    NeighbourTable table(calls_);
    if (!table.IsOpen()) {
        return false;
    }
    // One deadline covers the first lookup and all the polling after it.
    const auto deadline = calls_.Now() + timing_.neighbourWait;
    auto found = table.Lookup(link.index, address, deadline);
    if (!found) {
        if (!table.TriggerResolution(address)) {
            return false;
        }
        for (;;) {
            const auto now = calls_.Now();
            if (now >= deadline) {
                return false;
            }
            // With 10 ms left and a poll interval of 50 ms this sleeps 10 ms; one last lookup
            // follows before the loop gives up.
            std::this_thread::sleep_for(
                std::min<Clock::duration>(timing_.neighbourPollInterval, deadline - now));
            found = table.Lookup(link.index, address, deadline);
            if (found) {
                break;
            }
        }
    }
    mac = FormatMacAddress(found->data(), found->size());
    return true;
}

void ArpEngineCore::PrepareScan(const Ranges& ranges) {
    // This must come before the lock: it takes mutex_ itself and joins a thread that needs it.
    StopPrefetch();
    const std::lock_guard lock(mutex_);
    receiverFailed_.store(false);
    answeringMacs_.clear();
    recordingAnswers_ = true;
    ReadLinks();
    if (neighbourMode_.load()) {
        // The kernel's table is shared by the whole machine and small (gc_thresh3, 1024 by
        // default): it is not filled ahead.
        return;
    }
    prefetchRanges_ = OnLinkParts(ranges, links_);
    rangeIndex_ = 0;
    nextInRange_ = prefetchRanges_.empty() ? 0 : prefetchRanges_.front().first;
    if (prefetchRanges_.empty()) {
        return;
    }
    // The new thread blocks on mutex_ until this method returns, so it starts with the ranges
    // complete.
    if (!threads_.Start(
            prefetcher_, [this] { PrefetchLoop(); }, 0)) {
        prefetchRanges_.clear();  // the callers then ask one by one
    }
}

void ArpEngineCore::FinishScan() {
    StopPrefetch();
    // Declared outside the block, so that these channels are destroyed after the lock is released.
    std::vector<std::unique_ptr<ArpChannel>> retired;
    {
        const std::lock_guard lock(mutex_);
        recordingAnswers_ = false;  // the record stays for the caller to read
        schedule_.clear();
        // Collected first, because Remove erases from entries_ and would invalidate the iterator
        // of the loop. Entries with waiters are left to their last caller.
        std::vector<EntryPointer> leftovers;
        for (const auto& [address, entry] : entries_) {
            if (entry->prefetched && entry->waiters == 0) {
                leftovers.push_back(entry);
            }
        }
        for (const EntryPointer& entry : leftovers) {
            Remove(entry);
        }
        retired.swap(retiredChannels_);
    }
}

void ArpEngineCore::StopPrefetch() {
    {
        const std::lock_guard lock(mutex_);
        // Set under the lock, so that the prefetcher cannot miss the wake between testing the flag
        // and starting to wait.
        prefetchStop_ = true;
    }
    prefetchWake_.notify_all();
    prefetcher_.Join();
    const std::lock_guard lock(mutex_);
    prefetchStop_ = false;
    prefetchRanges_.clear();
    rangeIndex_ = 0;
    askedByCallers_.clear();
}

ArpEngineCore::Clock::time_point ArpEngineCore::NextSendAfter(Clock::time_point nextSend,
                                                              Clock::time_point now) const {
    const Clock::duration interval = timing_.prefetchInterval;
    // With an interval of 2 ms and now at 100, a nextSend of 99 gives 101. After a late wake with
    // nextSend at 50 the result is 82, not 52, so ten more frames may follow at once and the rest
    // of the backlog is dropped.
    return std::max(nextSend, now - interval * kPrefetchCatchUpFrames) + interval;
}

void ArpEngineCore::PrefetchLoop() {
    std::unique_lock lock(mutex_);
    Clock::time_point nextSend = calls_.Now();
    // The thread stays after the last address has been asked, since retries and expiries are still
    // to come.
    while (!prefetchStop_) {
        const auto now = calls_.Now();
        // Due retries come before new addresses and so have first claim on the pace.
        ProcessDueEntries(now, nextSend);
        PrefetchNext(now, nextSend);
        Clock::time_point wake = now + kArpWaitSlice;
        if (!schedule_.empty()) {
            wake = std::min(wake, schedule_.begin()->first);
        }
        // With the ranges walked or the places full, nextSend is no reason to wake.
        if (MoreToPrefetch() && prefetchedCount_ < timing_.maxPrefetched) {
            wake = std::min(wake, nextSend);
        }
        if (wake > now) {
            prefetchWake_.wait_for(lock, wake - now);
        } else {
            // More is due at once: still let workers and the receivers take the lock between
            // two turns.
            lock.unlock();
            std::this_thread::yield();
            lock.lock();
        }
    }
}

void ArpEngineCore::ProcessDueEntries(Clock::time_point now, Clock::time_point& nextSend) {
    // Every entry taken here goes back with a later time, so the loop ends.
    while (!schedule_.empty() && schedule_.begin()->first <= now) {
        const EntryPointer entry = schedule_.begin()->second;
        schedule_.erase(schedule_.begin());
        if (entry->removed) {
            continue;
        }
        const Clock::time_point expiry = entry->doneAt + timing_.cacheLifetime;
        if (entry->state != Entry::State::kWaiting) {
            // The result is kept for cacheLifetime, so that a caller who comes later can still
            // take it.
            if (now < expiry) {
                schedule_.emplace(expiry, entry);
            } else if (entry->waiters == 0) {
                Remove(entry);
            } else {
                // A caller still holds the entry, so it is looked at again one slice later.
                schedule_.emplace(now + kArpWaitSlice, entry);
            }
            continue;
        }
        if (entry->nextStep > now) {
            schedule_.emplace(entry->nextStep, entry);  // a waiting caller moved it on
            continue;
        }
        // Only a retry is held back by the pace; giving up sends nothing and goes through at once.
        if (entry->requestsSent < timing_.requestAttempts && nextSend > now) {
            schedule_.emplace(nextSend, entry);  // its retry waits for the pace
            continue;
        }
        bool sent = false;
        Advance(*entry, now, sent);
        if (sent) {
            nextSend = NextSendAfter(nextSend, now);
        }
        schedule_.emplace(entry->state == Entry::State::kWaiting
                              ? entry->nextStep
                              : entry->doneAt + timing_.cacheLifetime,
                          entry);
    }
}

void ArpEngineCore::PrefetchNext(Clock::time_point now, Clock::time_point& nextSend) {
    int skipped = 0;
    while (MoreToPrefetch() && prefetchedCount_ < timing_.maxPrefetched && nextSend <= now &&
           skipped < kPrefetchSkipsPerTurn) {
        const auto address = static_cast<std::uint32_t>(nextInRange_);
        // The walk moves on before the checks, so a skipped address is progress too. After 20 in
        // the range 10 to 20 the value is 21, and the start of the next range is loaded.
        ++nextInRange_;
        if (nextInRange_ > prefetchRanges_[rangeIndex_].second) {
            ++rangeIndex_;
            if (MoreToPrefetch()) {
                nextInRange_ = prefetchRanges_[rangeIndex_].first;
            }
        }
        const ArpRoute route = links_.Find(address);
        // The erase both tells whether a caller has asked for the address and uses up the note.
        if (route.kind != ArpRoute::Kind::kLink || entries_.count(address) != 0 ||
            askedByCallers_.erase(address) != 0) {
            ++skipped;
            continue;
        }
        int error = 0;
        if (Channel(route.link, error) == nullptr) {
            if (IsPermissionError(error)) {
                neighbourMode_.store(true);
            }
            // No socket on that link: the workers ask for their addresses themselves, instead
            // of a new socket being tried for every address ahead.
            prefetchRanges_.clear();
            return;
        }
        auto entry = std::make_shared<Entry>();
        entry->address = address;
        entry->interfaceIndex = route.link.index;
        entry->prefetched = true;
        entry->nextStep = now;
        entries_.emplace(address, entry);
        ++prefetchedCount_;
        bool sent = false;
        Advance(*entry, now, sent);
        nextSend = NextSendAfter(nextSend, now);
        // From here ProcessDueEntries sends the retries, whether or not a caller comes for the
        // address.
        schedule_.emplace(entry->nextStep, entry);
    }
}

}  // namespace ordalis::platform::linux_detail
