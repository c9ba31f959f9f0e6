#pragma once

#include <cstddef>
#include <string>

namespace ordalis::test {

// Overwrites the last 4096-byte page of a SQLite file with 0xff bytes. A scan file of many
// long rows keeps a ScanData page there: its schema still reads and its query prepares, and
// stepping through the rows fails. False when the file is shorter than minimumPages pages or
// cannot be written.
bool OverwriteLastPage(const std::string& path, std::size_t minimumPages = 4);

}  // namespace ordalis::test
