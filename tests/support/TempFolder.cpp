/*
 * Gives a test a uniquely named folder that goes away with its object, optionally announced
 * through ORDALIS_HOME, and reads and writes whole files byte for byte.
 */
#include "tests/support/TempFolder.h"

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace ordalis::test {

TempFolder::TempFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ordalis-test-XXXXXX").string();
    // mkdtemp replaces the X's in the buffer itself, so the pattern holds the real path
    // afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("cannot create a temporary folder");
    }
    path_ = pattern;
}

TempFolder::~TempFolder() {
    // The error code overload reports a failed removal without throwing out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

std::string TempFolder::Write(const std::string& name, const std::string& content) const {
    const std::string path = File(name);
    std::ofstream out(path, std::ios::binary);
    out << content;
    return path;
}

TempHome::TempHome() {
    setenv("ORDALIS_HOME", Path().c_str(), 1);
}

TempHome::~TempHome() {
    unsetenv("ORDALIS_HOME");
}

// A file that cannot be opened gives an empty string.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

}  // namespace ordalis::test
