#pragma once

#include <string_view>

namespace ordalis {

class OutputRoutes;

void PrintBanner(OutputRoutes& console);

// The banner and the usage; waits for a key when the parent process is the desktop shell.
void PrintUsage(OutputRoutes& console);

// The desktop shell's process name that makes the usage wait for a key.
bool ParentWaitsForKey(std::string_view parentName);

}  // namespace ordalis
