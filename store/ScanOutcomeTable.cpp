/*
 * Keeps the single row that tells how a scan ended, from its pessimistic start to its final value.
 * CreateScanOutcomeTable inserts that row as failed, WriteScanOutcome overwrites it, and
 * ReadScanOutcome maps a missing or unusual table to a definite result.
 */
#include "store/ScanOutcomeTable.h"

#include "store/SqliteHandles.h"

namespace ordalis {

bool CreateScanOutcomeTable(sqlite3* db) {
    return sqlite3_exec(db, kCreateScanOutcomeTable, nullptr, nullptr, nullptr) == SQLITE_OK &&
           sqlite3_exec(db, "INSERT INTO ScanOutcome VALUES ('failed', 0, 0)", nullptr, nullptr,
                        nullptr) == SQLITE_OK;
}

bool WriteScanOutcome(sqlite3* db, const ScanOutcomeRecord& record) {
    SqliteStatement statement =
        Prepare(db, "UPDATE ScanOutcome SET Outcome = ?, ProbedAddresses = ?, TargetAddresses = ?");
    if (!statement) {
        return false;
    }
    sqlite3_stmt* s = statement.get();
    BindText(s, 1, ScanOutcomeName(record.outcome));
    sqlite3_bind_int64(s, 2, static_cast<sqlite3_int64>(record.probedAddresses));
    sqlite3_bind_int64(s, 3, static_cast<sqlite3_int64>(record.targetAddresses));
    // An UPDATE that finds no row still ends with SQLITE_DONE, so the change count is what proves
    // the outcome was stored.
    return sqlite3_step(s) == SQLITE_DONE && sqlite3_changes(db) == 1;
}

bool ReadScanOutcome(sqlite3* db, ScanOutcomeRecord& record, std::string& reason) {
    // Clears what the caller passed in, so the return for a missing table leaves plain defaults.
    record = ScanOutcomeRecord{};
    SqliteStatement statement =
        Prepare(db, "select Outcome, ProbedAddresses, TargetAddresses from ScanOutcome");
    if (!statement) {
        reason = sqlite3_errmsg(db);
        // Only a missing table means an older scan; a table of another shape is not trusted.
        if (reason.rfind("no such table", 0) == 0) {
            return true;
        }
        // Still returns true, with the outcome forced to failed and SQLite's message left in
        // reason.
        record.recorded = true;
        record.outcome = ScanOutcome::kFailed;
        return true;
    }
    record.recorded = true;
    const int result = sqlite3_step(statement.get());
    if (result == SQLITE_DONE) {
        record.outcome = ScanOutcome::kFailed;
        return true;
    }
    if (result != SQLITE_ROW) {
        reason = sqlite3_errmsg(db);
        return false;
    }
    record.outcome = ScanOutcomeOfName(ColumnText(statement.get(), 0));
    const sqlite3_int64 probed = sqlite3_column_int64(statement.get(), 1);
    const sqlite3_int64 target = sqlite3_column_int64(statement.get(), 2);
    // A negative count becomes 0; cast directly, -1 would turn into 18446744073709551615.
    record.probedAddresses = probed > 0 ? static_cast<std::uint64_t>(probed) : 0;
    record.targetAddresses = target > 0 ? static_cast<std::uint64_t>(target) : 0;
    return true;
}

}  // namespace ordalis
