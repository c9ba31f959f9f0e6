#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/AddressNumber.h"

namespace ordalis {

// What the scan knows of one live address. The scan's records are the one truth of its
// results: the window's list, the reports of a scan that was not stored and the stored file
// all follow them.
struct HostRecord {
    AddressNumber address = 0;
    std::string addressText;
    std::string macAddress;    // empty after a rescan that found no MAC
    std::string manufacturer;  // empty when none was found
    std::string hostName;      // empty when none was found
    std::string workgroup;
    // The stored status: empty, or what went wrong with the host (an address conflict, a
    // rescan that found nothing), with its level.
    std::string status;
    std::int32_t statusLevel = 0;
    std::vector<std::string> conflictingMacs;
    // What the scan is doing with the host now ("Finding Host Name now", "Finished"); shown
    // while the stored status is empty.
    std::string progress;
    bool finished = false;
    // The host's row reached the scan file.
    bool stored = false;
    // Order of discovery within the scan: the first record found is 0.
    std::uint64_t foundOrder = 0;

    // The text of the status column: the stored status when there is one, else the progress.
    const std::string& StatusText() const { return status.empty() ? progress : status; }
};

// Sees every change of the records. Called with the table's lock held, on the thread that
// made the change: an observer only takes note (copies, queues) and never waits for another
// thread, nor calls back into the table.
class HostRecordObserver {
  public:
    virtual ~HostRecordObserver() = default;
    // The record as it is after the change.
    virtual void HostChanged(const HostRecord& record) = 0;
    // Every record is gone: a new scan begins.
    virtual void HostsCleared() = 0;
};

// The host records of one scan, keyed by address. Every member may be called from any thread.
// Updates of an address that has no record do nothing and return false.
class HostRecordTable {
  public:
    void SetObserver(HostRecordObserver* observer);

    void Clear();
    // The records of a stored scan that was opened: they replace every record without
    // telling the observer (whoever loads them shows them).
    void Load(const std::vector<HostRecord>& records);

    // A host answered: a new record with its MAC (a known address keeps its record and takes
    // the new MAC).
    void Found(AddressNumber address, const std::string& addressText, const std::string& mac,
               const std::string& progress);
    bool SetManufacturer(AddressNumber address, const std::string& manufacturer);
    bool SetProgress(AddressNumber address, const std::string& progress);
    bool SetName(AddressNumber address, const std::string& hostName, const std::string& workgroup);
    bool SetStatus(AddressNumber address, const std::string& status, std::int32_t level);
    bool MarkConflict(AddressNumber address, const std::vector<std::string>& macs,
                      const std::string& status, std::int32_t level);
    bool MarkFinished(AddressNumber address, const std::string& progress);
    bool MarkStored(AddressNumber address, bool stored);
    // A rescan replaces what the scan found of the host: MAC, name, workgroup, manufacturer
    // and status at once.
    bool Replace(const HostRecord& record);

    std::optional<HostRecord> Find(AddressNumber address) const;
    // Every record in address order.
    std::vector<HostRecord> Snapshot() const;
    std::size_t size() const;

  private:
    template <typename Change>
    bool Update(AddressNumber address, Change change);

    mutable std::mutex lock_;
    std::unordered_map<AddressNumber, HostRecord> records_;
    std::uint64_t nextOrder_ = 0;
    HostRecordObserver* observer_ = nullptr;
};

}  // namespace ordalis
