#include "platform/PrivateTempFolder.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace ordalis::platform {

std::unique_ptr<PrivateTempFolder> PrivateTempFolder::Make(const std::string& parent,
                                                           const std::string& prefix) {
    const std::string pattern = parent + prefix + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    // mkdtemp creates the folder with mode 0700 under a name nobody else could have taken.
    if (::mkdtemp(name.data()) == nullptr) {
        return nullptr;
    }
    return std::unique_ptr<PrivateTempFolder>(
        new PrivateTempFolder(std::string(name.data()) + "/"));
}

PrivateTempFolder::~PrivateTempFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace ordalis::platform
