/*
 * Writes a report through a replacement file: the content goes to its stream, and only a complete
 * write is committed to the path. Each failure returns false with a message for the user.
 */
#include "tools/compare/AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "platform/ReplacementFile.h"

namespace ordalis::compare {

bool WriteFileAtomically(const std::string& path, const std::string& content, std::string& error) {
    std::error_code code;
    if (std::filesystem::is_directory(path, code)) {
        error = "cannot write the report " + path + ": it is a folder; give a file name";
        return false;
    }
    platform::ReplacementFile file;
    if (!file.Create(path, false)) {
        error = "cannot write the report " + path + ": " + std::strerror(file.Error()) +
                "; check that its folder exists and is writable";
        return false;
    }
    const bool written =
        std::fwrite(content.data(), 1, content.size(), file.Stream()) == content.size();
    // Saved at once, before another call can change errno. A short write that left it at 0 counts
    // as EIO, so the message still names an error.
    const int writeError = written ? 0 : (errno != 0 ? errno : EIO);
    if (!written || !file.Commit()) {
        const int reason = written ? file.Error() : writeError;
        error = "cannot write the report " + path + ": " +
                std::strerror(reason != 0 ? reason : EIO) + "; check the free space of its folder";
        return false;
    }
    return true;
}

}  // namespace ordalis::compare
