/*
 * Records and describes addresses that several devices answered for. MarkAddressConflicts writes
 * one status text to the record in memory first and then to the scan file, while
 * AddressConflictWarnings builds separate console lines from the same list. MacList gives both
 * texts the same list of MACs.
 */
#include "scan/AddressConflicts.h"

#include <optional>

#include "scan/HostRecords.h"
#include "store/ScanStore.h"

namespace ordalis {

namespace {

std::string MacList(const std::vector<std::string>& macs) {
    std::string list;
    for (std::size_t i = 0; i < macs.size(); ++i) {
        // The separator goes before each item but the first, so one MAC has no comma and an empty
        // list gives an empty text.
        list += (i == 0 ? "" : ", ") + macs[i];
    }
    return list;
}

}  // namespace

std::string AddressConflictStatus(const std::vector<std::string>& macs) {
    return std::string(kAddressConflictStatusPrefix) + " " + MacList(macs);
}

std::string AddressConflictWarning(AddressNumber address, const std::vector<std::string>& macs) {
    // The line break comes first, so each warning starts on a new line and does not end with one.
    return "\n Warning: Address conflict at " + NumberToAddress(address) + ": " + MacList(macs) +
           " answer for it. Give each device its own address.";
}

bool MarkAddressConflicts(const AddressConflictList& conflicts, HostRecordTable& records,
                          ScanStore* store) {
    bool allStored = true;
    for (const auto& [address, macs] : conflicts) {
        const std::string status = AddressConflictStatus(macs);
        records.MarkConflict(address, macs, status, kAddressConflictStatusLevel);
        const std::optional<HostRecord> record = records.Find(address);
        // An address without a stored host has nothing to mark in the file.
        if (store == nullptr || !record || !record->stored) {
            continue;
        }
        // Exactly one row must change; any other result counts as a refusal.
        if (store->UpdateScanDataStatus(static_cast<std::int64_t>(address), status,
                                        kAddressConflictStatusLevel) != 1) {
            // The record stops counting as stored because the file no longer matches it. The loop
            // goes on, so one refusal does not keep later conflicts from being marked.
            records.MarkStored(address, false);
            allStored = false;
        }
    }
    return allStored;
}

std::vector<std::string> AddressConflictWarnings(const AddressConflictList& conflicts) {
    std::vector<std::string> warnings;
    warnings.reserve(conflicts.size());
    for (const auto& [address, macs] : conflicts) {
        warnings.push_back(AddressConflictWarning(address, macs));
    }
    return warnings;
}

}  // namespace ordalis
