#pragma once

#include <cstddef>
#include <string>

namespace ordalis::test {

// Stored scan files made to hurt their reader, written by SQLite itself. Each writes a new file
// at path (and nothing else but the journal the last one leaves).

// ScanData is a view over a recursive query that never ends.
void WriteRecursiveViewScan(const std::string& path);

// A scan file of rows rows (10.0.0.1 up) whose first row holds a text of valueBytes bytes in
// the named ScanData column; the other rows are short.
void WriteLongValueScan(const std::string& path, int rows, const std::string& column,
                        std::size_t valueBytes);

// A scan file of committedRows rows (10.0.0.1 up; with none, not even its table is committed),
// then a writer process that deletes the first row, adds many long ones, has SQLite spill its
// pages into the file and is killed by SIGKILL inside that transaction: the file is left as
// the writer changed it, with the hot journal that undoes the change beside it. False when no
// such journal was left.
bool WriteScanWithHotJournal(const std::string& path, int committedRows);

}  // namespace ordalis::test
