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

// How a file that the program trusts (its settings) stands, checked on the file opened without
// following a symbolic link, as ssh checks its own files.
enum class TrustedFileState {
    kMissing,     // nothing at the path
    kTrusted,     // a regular file of this user or root, writable by its owner only
    kLink,        // a symbolic link: not followed
    kNotRegular,  // a folder, device, pipe or socket
    kForeign,     // owned by another user
    kShared,      // writable by its group or by others
    kCannotOpen,  // it cannot be opened; error holds the system's error number
};
struct TrustedFileCheck {
    TrustedFileState state = TrustedFileState::kMissing;
    int error = 0;
    unsigned long long device = 0;
    unsigned long long inode = 0;
    unsigned int owner = 0;
};

// Checks the file at the path; a trusted file of this user that group or others may read is
// restricted to its owner on the way (as an older version created it).
TrustedFileCheck CheckTrustedFile(const std::string& path);

// True when the path itself (not a link) is still the file that was checked.
bool IsStillCheckedFile(const std::string& path, const TrustedFileCheck& check);

}  // namespace ordalis::platform
