/*
 * Answers small questions about the running process and its surroundings from /proc and the C
 * library. Failed lookups give a fallback value, not an error.
 */
#include "platform/Process.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace ordalis::platform {

std::string ExecutableFolder() {
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        return ".";
    }
    return path.parent_path().string();
}

std::string ParentProcessName() {
    std::ifstream comm("/proc/" + std::to_string(getppid()) + "/comm");
    std::string name;
    // Stays empty if the parent's entry could not be opened; the kernel cuts longer names to 15
    // characters.
    std::getline(comm, name);
    return name;
}

bool IsTerminal(std::FILE* stream) {
    return isatty(fileno(stream)) == 1;
}

void WaitForKeyPress() {
    std::getchar();
}

std::string EnvironmentValue(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

}  // namespace ordalis::platform
