#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "base/ScanOutcome.h"
#include "net/Address.h"
#include "net/IpList.h"

namespace ordalis {

// The shared counters of the running scan; the driver resets them at the start of each scan.
struct ScanState {
    std::atomic<std::uint64_t> total{0};
    // Addresses taken up so far, including the skipped broadcast address.
    std::atomic<std::uint64_t> scanned{0};
    std::atomic<std::int32_t> found{0};
    // 1 when this scan's database was created, so workers hand each host to it.
    std::atomic<std::int32_t> databaseReady{0};
    std::atomic<std::uint32_t> threadCount{0};
    // Addresses whose probing ended (taken up and not abandoned by a stop).
    std::atomic<std::uint64_t> probed{0};
    // Worker threads the scan meant to start, and those the system refused; the workers that
    // ran took over the refused ones' shares.
    std::atomic<std::uint32_t> threadsPlanned{0};
    std::atomic<std::uint32_t> threadsRefused{0};
    // How the last scan ended, set by the driver at its end.
    std::atomic<ScanOutcome> outcome{ScanOutcome::kComplete};
    // Held while a result row is appended, so the row index a worker gets is its own.
    std::mutex listLock;

    // Found hosts whose row the scan database took, and those whose insert failed.
    std::atomic<std::int32_t> stored{0};
    std::atomic<std::int32_t> notStored{0};
    // The outcome of the last scan, told to the user by the driver and turned into a failed
    // run by the front end. Incomplete: some addresses were not probed as they should have
    // been (no worker thread could start, or no ARP reply could be received), so hosts may be
    // missing. Hosts not stored: a found host or the scan's row is missing from the scan
    // database, so reports read from it miss them.
    std::atomic<bool> scanIncomplete{false};
    std::atomic<bool> hostsNotStored{false};
    // Storing was on but the scan database could not be made: the scan went on without one.
    std::atomic<bool> databaseNotCreated{false};
    // The last scan got as far as its report (the current scan report was set): false when it
    // ended before scanning, declined without a database or with a list file in error.
    std::atomic<bool> reported{false};

    // The addresses of a list scan and the names the list file gave for some of them; not
    // changed while workers run.
    IpList ipList;
    IpListNames ipListNames;

    void Reset();

    // Raises scanned by one when it is below total, in one step; the value after the step.
    std::uint64_t RaiseScannedBelowTotal();

    // True when a stop request ended the last scan before every address was probed.
    bool Stopped() const { return outcome.load() == ScanOutcome::kStopped; }
    // True when worker threads were refused but the scan still went on with the others.
    bool Degraded() const { return threadsRefused.load() > 0 && !scanIncomplete.load(); }

    // True when the last scan was incomplete or did not store all it found.
    bool Failed() const { return scanIncomplete.load() || hostsNotStored.load(); }

    // Counts a found host whose insert failed and keeps its address for the message.
    void NoteNotStored(AddressNumber address);
    // The addresses of the found hosts not stored, in address order.
    std::vector<AddressNumber> NotStoredAddresses() const;

  private:
    mutable std::mutex notStoredLock_;
    std::vector<AddressNumber> notStoredAddresses_;
};

}  // namespace ordalis
