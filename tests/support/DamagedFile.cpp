/*
 * Damages a file in place by replacing its final 4096 bytes, so its length and all earlier bytes
 * stay as they were.
 */
#include "tests/support/DamagedFile.h"

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace ordalis::test {

bool OverwriteLastPage(const std::string& path, std::size_t minimumPages) {
    constexpr std::size_t kPage = 4096;
    std::error_code code;
    const auto size = std::filesystem::file_size(path, code);
    if (code || size < minimumPages * kPage) {
        return false;
    }
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    if (file == nullptr) {
        return false;
    }
    const std::string garbage(kPage, '\xff');
    const bool written = std::fseek(file, static_cast<long>(size - kPage), SEEK_SET) == 0 &&
                         std::fwrite(garbage.data(), 1, kPage, file) == kPage;
    // fclose stands first so that it runs even after a failed write; it also flushes, so its
    // result can reveal a late write error.
    return std::fclose(file) == 0 && written;
}

}  // namespace ordalis::test
