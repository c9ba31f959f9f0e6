/*
 * Turns raw SQLite handles into owning pointers and copied strings, so that callers see a failed
 * open or prepare as an empty pointer.
 */
#include "store/SqliteHandles.h"

namespace ordalis {

SqliteConnection OpenDatabase(const std::string& path, int flags) {
    sqlite3* raw = nullptr;
    const int result = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    // SQLite usually hands back a handle even when opening fails, so it is owned before the result
    // is checked and the early return closes it.
    SqliteConnection connection(raw);
    if (result != SQLITE_OK) {
        // The error text is fetched and not shown; the handle is still released.
        (void)sqlite3_errmsg(raw);
        return nullptr;
    }
    return connection;
}

SqliteStatement Prepare(sqlite3* connection, const char* sql) {
    sqlite3_stmt* raw = nullptr;
    if (sqlite3_prepare_v2(connection, sql, -1, &raw, nullptr) != SQLITE_OK) {
        (void)sqlite3_errmsg(connection);
        sqlite3_finalize(raw);
        return nullptr;
    }
    // Text with no SQL in it, such as a bare comment, prepares without error but leaves raw null,
    // so this is empty too.
    return SqliteStatement(raw);
}

int BindText(sqlite3_stmt* statement, int index, const std::string& text) {
    return sqlite3_bind_text(statement, index, text.c_str(), static_cast<int>(text.size()),
                             SQLITE_TRANSIENT);
}

std::string ColumnText(sqlite3_stmt* statement, int column) {
    const unsigned char* text = sqlite3_column_text(statement, column);
    if (text == nullptr) {
        return {};
    }
    return std::string(reinterpret_cast<const char*>(text),
                       static_cast<std::size_t>(sqlite3_column_bytes(statement, column)));
}

}  // namespace ordalis
