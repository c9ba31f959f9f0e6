#pragma once

#include <string>

namespace ordalis::compare {

// Writes the file whole or not at all: the content goes to a new temporary file in the same
// folder, which then replaces the path in one rename, so a reader never sees half a report
// and a failed write leaves an earlier file as it was. False with a sentence saying what
// failed and what to do.
bool WriteFileAtomically(const std::string& path, const std::string& content, std::string& error);

}  // namespace ordalis::compare
