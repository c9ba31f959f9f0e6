#include "platform/PrivateTempFolder.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <set>
#include <vector>

namespace ordalis::platform {

namespace {

// The folders alive, for RemovePrivateTempFoldersNow. The lock is held only across file-system
// calls, never across anything that can wait on another thread.
std::mutex foldersLock;
std::set<std::string>& LiveFolders() {
    static std::set<std::string> folders;
    return folders;
}

}  // namespace

std::unique_ptr<PrivateTempFolder> PrivateTempFolder::Make(const std::string& parent,
                                                           const std::string& prefix) {
    const std::string pattern = parent + prefix + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // Made and registered under the lock, so that an urgent removal never misses a folder that
    // is already on disk.
    const std::lock_guard guard(foldersLock);
    // mkdtemp creates the folder with mode 0700 under a name nobody else could have taken.
    if (::mkdtemp(name.data()) == nullptr) {
        return nullptr;
    }
    std::string path = std::string(name.data()) + "/";
    LiveFolders().insert(path);
    return std::unique_ptr<PrivateTempFolder>(new PrivateTempFolder(std::move(path)));
}

PrivateTempFolder::~PrivateTempFolder() {
    // Removed before it leaves the set: an urgent removal that comes meanwhile waits for this
    // one to end instead of ending the process with the folder half removed.
    const std::lock_guard guard(foldersLock);
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
    LiveFolders().erase(path_);
}

void RemovePrivateTempFoldersNow() {
    const std::lock_guard guard(foldersLock);
    for (const std::string& path : LiveFolders()) {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
}

}  // namespace ordalis::platform
