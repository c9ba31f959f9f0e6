#pragma once

#include <optional>
#include <string>

namespace ordalis {

class OutputRoutes;

// "ordalis (Brevant Ordalis) VERSION" and the date of the manufacturer registries the
// program carries, each on its own line.
std::string VersionText();

// The informational options, as the first argument: "--help" prints the banner and the usage,
// "--version" the version text, both on the console (standard output), and the run ends with
// status 0; later arguments are ignored. Nothing for any other first argument, which the scan
// run checks as before. Written exactly, as Linux programs spell them.
std::optional<int> RunInfoOption(int argc, const char* const* argv, OutputRoutes& console);

}  // namespace ordalis
