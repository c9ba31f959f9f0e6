#pragma once

#include <cstdio>
#include <memory>
#include <string>

namespace ordalis::platform {

struct PrivateFileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using PrivateFileStream = std::unique_ptr<std::FILE, PrivateFileCloser>;

// Opens a file for writing from its start, creating it readable and writable by the owner
// only. For fixed names in a shared temporary folder: a symbolic link, a file of another
// user or a file with further hard links at the path is refused, so that nobody can point
// the name at another file or read what is written. Null on failure.
PrivateFileStream CreatePrivateFile(const std::string& path);

// For a file that holds a secret: creates it new with mode 0600 without following a symbolic
// link; false when the path exists or the file cannot be made.
bool CreateOwnerOnlyFile(const std::string& path);

// Takes the group's and others' rights off an existing regular file of this user (as an older
// version created it); a file of another user, or one that cannot be changed, stays as it is.
void RestrictToOwner(const std::string& path);

}  // namespace ordalis::platform
