#pragma once

#include <cstdio>
#include <memory>
#include <string_view>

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

// Writes the text whole: a value read from a stored file may hold zero bytes, which a "%s"
// would take for its end.
inline void PutText(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
}

}  // namespace ordalis
