#pragma once

#include <string>
#include <string_view>

namespace ordalis {

class OutputRoutes;

// How the usage's synopsis and examples name the program and its files: as typed on Windows
// ("Ordalis.exe", "c:\" paths) or on Linux ("ordalis", "/tmp" and "~" paths). Everything else
// is the same text.
enum class UsageStyle { kWindows, kLinux };

// The style of the system this program was built for.
UsageStyle NativeUsageStyle();

void PrintBanner(OutputRoutes& console);

// The usage text that follows the banner, in the style.
std::string UsageText(UsageStyle style);

// The banner and the usage of this system; waits for a key when the parent process is the
// desktop shell.
void PrintUsage(OutputRoutes& console);

// The desktop shell's process name that makes the usage wait for a key.
bool ParentWaitsForKey(std::string_view parentName);

}  // namespace ordalis
