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

}  // namespace ordalis::platform
