#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>

namespace ordalis {

// close_v2: a connection dropped while one of its statements still lives (a refusal on the way
// out of a check) is closed when that statement is finalized, rather than left open for good.
struct SqliteCloser {
    void operator()(sqlite3* connection) const { sqlite3_close_v2(connection); }
};
struct SqliteFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using SqliteConnection = std::unique_ptr<sqlite3, SqliteCloser>;
using SqliteStatement = std::unique_ptr<sqlite3_stmt, SqliteFinalizer>;

// Opens a database file with the given SQLITE_OPEN_* flags; empty on failure.
SqliteConnection OpenDatabase(const std::string& path, int flags);

// Prepares one statement; empty on failure.
SqliteStatement Prepare(sqlite3* connection, const char* sql);

// Binds text by copy; returns the SQLite result code.
int BindText(sqlite3_stmt* statement, int index, const std::string& text);

// Column text, empty for NULL.
std::string ColumnText(sqlite3_stmt* statement, int column);

}  // namespace ordalis
