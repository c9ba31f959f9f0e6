/*
 * Answers the two informational options; a returned value is the exit status, while nullopt tells
 * the caller that the arguments are not for this function.
 */
#include "app/InfoOptions.h"

#include <string_view>

#include "BuildConfig.h"
#include "ProgramFacts.h"
#include "app/Usage.h"
#include "base/ExitStatus.h"
#include "base/OutputRoutes.h"

namespace ordalis {

std::string VersionText() {
    return std::string("ordalis (Brevant Ordalis) ") + build::kVersion +
           "\nManufacturer list: IEEE MA-L, MA-M and MA-S registries of " +
           build::kManufacturerRegistryDate + "\n";
}

std::optional<int> RunInfoOption(int argc, const char* const* argv, OutputRoutes& console) {
    // Both tests must come before the string_view is built, since building one from a null pointer
    // is undefined.
    if (argc < 2 || argv[1] == nullptr) {
        return std::nullopt;
    }
    const std::string_view option = argv[1];
    if (option == "--help") {
        PrintUsage(console);
        return kExitCompleted;
    }
    if (option == "--version") {
        console.ConsolePrint(VersionText());
        return kExitCompleted;
    }
    return std::nullopt;
}

}  // namespace ordalis
