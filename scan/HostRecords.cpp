/*
 * Keeps the host records of one scan in a hash map under a single mutex, with a counter for the
 * order in which addresses first appeared. Records come into being in Found or Load; the setters
 * go through Update, which changes an existing record in place and tells the observer before the
 * lock is released. Find and Snapshot hand out copies, so a caller holds nothing that a later
 * change could alter. The mutex is not recursive: an observer that called back into the table
 * would deadlock.
 */
#include "scan/HostRecords.h"

#include <algorithm>

namespace ordalis {

void HostRecordTable::SetObserver(HostRecordObserver* observer) {
    // Callbacks run under this same lock, so once this returns the previous observer is no longer
    // in a call and gets no further one.
    const std::lock_guard guard(lock_);
    observer_ = observer;
}

void HostRecordTable::Clear() {
    const std::lock_guard guard(lock_);
    records_.clear();
    nextOrder_ = 0;
    // Told before the lock is released, so the observer cannot see a host of the new scan ahead of
    // the clearing.
    if (observer_ != nullptr) {
        observer_->HostsCleared();
    }
}

void HostRecordTable::Load(const std::vector<HostRecord>& records) {
    const std::lock_guard guard(lock_);
    records_.clear();
    nextOrder_ = 0;
    for (const HostRecord& record : records) {
        // The first record of an address wins. Addresses 5, 7, 5 give orders 0 and 1, and the
        // third record is dropped without using up a number.
        auto [entry, added] = records_.try_emplace(record.address, record);
        if (added) {
            entry->second.foundOrder = nextOrder_++;
        }
    }
}

void HostRecordTable::Found(AddressNumber address, const std::string& addressText,
                            const std::string& mac, const std::string& progress) {
    const std::lock_guard guard(lock_);
    auto [entry, added] = records_.try_emplace(address);
    HostRecord& record = entry->second;
    if (added) {
        record.address = address;
        record.addressText = addressText;
        record.foundOrder = nextOrder_++;
    }
    record.macAddress = mac;
    record.progress = progress;
    // A host found again counts as being in work again, even if it had finished; its name, status,
    // stored mark and order stay.
    record.finished = false;
    if (observer_ != nullptr) {
        observer_->HostChanged(record);
    }
}

template <typename Change>
bool HostRecordTable::Update(AddressNumber address, Change change) {
    const std::lock_guard guard(lock_);
    const auto entry = records_.find(address);
    if (entry == records_.end()) {
        return false;
    }
    // Runs under the lock, so fields set in one change become visible together, and the observer
    // gets one call for them.
    change(entry->second);
    if (observer_ != nullptr) {
        observer_->HostChanged(entry->second);
    }
    return true;
}

bool HostRecordTable::SetManufacturer(AddressNumber address, const std::string& manufacturer) {
    return Update(address, [&](HostRecord& record) { record.manufacturer = manufacturer; });
}

bool HostRecordTable::SetProgress(AddressNumber address, const std::string& progress) {
    return Update(address, [&](HostRecord& record) { record.progress = progress; });
}

bool HostRecordTable::SetName(AddressNumber address, const std::string& hostName,
                              const std::string& workgroup) {
    return Update(address, [&](HostRecord& record) {
        record.hostName = hostName;
        record.workgroup = workgroup;
    });
}

bool HostRecordTable::SetStatus(AddressNumber address, const std::string& status,
                                std::int32_t level) {
    return Update(address, [&](HostRecord& record) {
        record.status = status;
        record.statusLevel = level;
    });
}

bool HostRecordTable::MarkConflict(AddressNumber address, const std::vector<std::string>& macs,
                                   const std::string& status, std::int32_t level) {
    return Update(address, [&](HostRecord& record) {
        record.conflictingMacs = macs;
        record.status = status;
        record.statusLevel = level;
    });
}

bool HostRecordTable::MarkFinished(AddressNumber address, const std::string& progress) {
    return Update(address, [&](HostRecord& record) {
        record.progress = progress;
        record.finished = true;
    });
}

bool HostRecordTable::MarkStored(AddressNumber address, bool stored) {
    return Update(address, [&](HostRecord& record) { record.stored = stored; });
}

bool HostRecordTable::Replace(const HostRecord& replacement) {
    return Update(replacement.address, [&](HostRecord& record) {
        // The assignment below overwrites the whole record, so these two are saved first: a host
        // with order 3 keeps 3 whatever the replacement carries. Everything else, progress and
        // finished included, comes from the replacement, which must therefore be filled in
        // completely.
        const std::uint64_t order = record.foundOrder;
        const bool stored = record.stored;
        record = replacement;
        record.foundOrder = order;
        record.stored = stored;
    });
}

std::optional<HostRecord> HostRecordTable::Find(AddressNumber address) const {
    const std::lock_guard guard(lock_);
    const auto entry = records_.find(address);
    if (entry == records_.end()) {
        return std::nullopt;
    }
    return entry->second;
}

std::vector<HostRecord> HostRecordTable::Snapshot() const {
    std::vector<HostRecord> records;
    {
        const std::lock_guard guard(lock_);
        records.reserve(records_.size());
        for (const auto& [address, record] : records_) {
            records.push_back(record);
        }
    }
    // Sorted after the lock is released, so that threads changing records do not wait for it.
    std::sort(records.begin(), records.end(),
              [](const HostRecord& a, const HostRecord& b) { return a.address < b.address; });
    return records;
}

std::size_t HostRecordTable::size() const {
    const std::lock_guard guard(lock_);
    return records_.size();
}

}  // namespace ordalis
