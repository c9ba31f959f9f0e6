#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/Arp.h"
#include "platform/Thread.h"
#include "platform/linux/ArpChannel.h"
#include "platform/linux/ArpTiming.h"
#include "platform/linux/LinkTable.h"
#include "platform/linux/SystemCalls.h"

namespace ordalis::platform::linux_detail {

// The ARP engine: one channel (socket and receiver thread) per interface, shared by every
// caller; a table of the addresses asked for, where callers wait for their answer; and a
// thread that sends requests ahead of the callers at a paced rate during a scan.
class ArpEngineCore {
  public:
    // The most MACs kept for one address in the record of a scan's answers.
    static constexpr std::size_t kMaxMacsPerAddress = 8;
    using Ranges = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

    // The receiver threads of the channels and the thread that asks ahead come from the
    // starter.
    ArpEngineCore(SystemCalls& calls, ArpMethod method, const ArpTiming& timing = {},
                  ThreadStarter& threads = SystemThreadStarter());
    ~ArpEngineCore();
    ArpEngineCore(const ArpEngineCore&) = delete;
    ArpEngineCore& operator=(const ArpEngineCore&) = delete;

    bool GetMacAddress(std::uint32_t address, std::string& mac);
    // How the address is reached: a neighbour on a link, this machine, or not at all.
    ArpRoute Route(std::uint32_t address);
    void PrepareScan(const Ranges& ranges);
    void FinishScan();

    // True once the engine reads the kernel's neighbour table instead of sending requests.
    bool UsesNeighbourTable() const { return neighbourMode_.load(); }

    // True when, since the last PrepareScan, an address went without an answer because the
    // socket or the receiver thread of its link could not be started (for a reason other than
    // a missing right, which the neighbour table makes up for): a host there was missed.
    bool ReceiverFailed() const { return receiverFailed_.load(); }

    // The addresses that, between PrepareScan and FinishScan, got ARP replies from two or more
    // different MACs on the link they were asked on, in address order, each with its MACs in
    // the order they first answered. Kept until the next PrepareScan.
    std::vector<std::pair<std::uint32_t, std::vector<MacBytes>>> AddressConflicts() const;

  private:
    using Clock = std::chrono::steady_clock;
    struct Entry;
    using EntryPointer = std::shared_ptr<Entry>;
    // The distinct MACs that answered for one address asked during the scan.
    struct AnsweringMacs {
        int interfaceIndex = 0;
        std::vector<MacBytes> macs;
    };

    void ReadLinks();  // under mutex_
    bool ResolveByNeighbourTable(const LinkAddress& link, std::uint32_t address, std::string& mac);
    // The channel of the link, opened on first use; nullptr with the errno value.
    ArpChannel* Channel(const LinkAddress& link, int& error);
    // Sends the entry's next request or gives up on it once its time has come.
    void Advance(Entry& entry, Clock::time_point now, bool& sent);
    void Deliver(int interfaceIndex, const ArpReply& reply);
    // Notes the MAC of a reply for the scan's record (under mutex_). An address enters the
    // record only with a reply to a question; later replies for it are added until the scan
    // ends, even after its asker took the first answer.
    void NoteAnswer(std::uint32_t address, int interfaceIndex, const MacBytes& mac, bool asked);
    void Remove(const EntryPointer& entry);
    void PrefetchLoop();
    // Starts requests for the next addresses of the ranges, as the pace allows.
    void PrefetchNext(Clock::time_point now, Clock::time_point& nextSend);
    void ProcessDueEntries(Clock::time_point now, Clock::time_point& nextSend);
    void StopPrefetch();
    bool MoreToPrefetch() const { return rangeIndex_ < prefetchRanges_.size(); }
    Clock::time_point NextSendAfter(Clock::time_point nextSend, Clock::time_point now) const;

    SystemCalls& calls_;
    const ArpTiming timing_;
    ThreadStarter& threads_;
    std::atomic<bool> neighbourMode_;
    std::atomic<bool> receiverFailed_{false};

    mutable std::mutex mutex_;
    LinkTable links_;
    Clock::time_point linksReadAt_;
    std::map<int, std::unique_ptr<ArpChannel>> channels_;
    // Channels of an interface whose address changed; closed outside the lock.
    std::vector<std::unique_ptr<ArpChannel>> retiredChannels_;
    std::unordered_map<std::uint32_t, EntryPointer> entries_;
    // Who answered for the addresses of the running scan (PrepareScan to FinishScan): a
    // device answering for an address that another one holds too. At most kMaxMacsPerAddress
    // MACs per address, and only addresses that were asked and answered.
    bool recordingAnswers_ = false;
    std::unordered_map<std::uint32_t, AnsweringMacs> answeringMacs_;

    // Requests sent ahead (all under mutex_).
    Thread prefetcher_;
    std::condition_variable prefetchWake_;
    bool prefetchStop_ = false;
    Ranges prefetchRanges_;
    std::size_t rangeIndex_ = 0;
    std::uint64_t nextInRange_ = 0;  // 64 bits: the walk may end just past 255.255.255.255
    std::multimap<Clock::time_point, EntryPointer> schedule_;
    // Addresses a caller asked for itself while requests went out ahead: one that the walk has
    // not reached yet is passed over there, so that an address asked once is not asked again.
    std::unordered_set<std::uint32_t> askedByCallers_;
    std::size_t prefetchedCount_ = 0;
};

}  // namespace ordalis::platform::linux_detail
