#pragma once

#include <cstdio>
#include <memory>

namespace ordalis {

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
// An open C stream, closed once when the owner lets go of it.
using FileStream = std::unique_ptr<std::FILE, FileCloser>;

// Closes the stream and tells whether everything written reached the file.
inline bool CloseChecked(FileStream stream) {
    std::FILE* file = stream.release();
    const bool written = std::ferror(file) == 0;
    return std::fclose(file) == 0 && written;
}

}  // namespace ordalis
