#pragma once

#include <sqlite3.h>

#include <memory>
#include <string>

namespace ordalis {

struct SqliteCloser {
    void operator()(sqlite3* connection) const { sqlite3_close(connection); }
};
struct SqliteFinalizer {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using SqliteConnection = std::unique_ptr<sqlite3, SqliteCloser>;
using SqliteStatement = std::unique_ptr<sqlite3_stmt, SqliteFinalizer>;

// Opens a database file with the given SQLITE_OPEN_* flags; empty on failure.
SqliteConnection OpenDatabase(const std::string& path, int flags);

// Opens a database file read-only. A process that died inside a commit (a killed scan) leaves
// a hot rollback journal beside the file, and SQLite refuses reads over a read-only connection
// until a read-write one has rolled it back: that is done first, when the file may be written.
// Empty on failure.
SqliteConnection OpenDatabaseForReading(const std::string& path);

// Prepares one statement; empty on failure.
SqliteStatement Prepare(sqlite3* connection, const char* sql);

// Binds text by copy; returns the SQLite result code.
int BindText(sqlite3_stmt* statement, int index, const std::string& text);

// Column text, empty for NULL.
std::string ColumnText(sqlite3_stmt* statement, int column);

}  // namespace ordalis
