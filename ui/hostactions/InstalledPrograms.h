#pragma once

#include <string>

namespace ordalis::ui {

// The file that runs the program as the launchers find it: a name with a '/' as it is,
// otherwise the first executable file of that name in the folders of PATH. Empty when there
// is none.
std::string FindInstalledProgram(const std::string& name);

bool ProgramInstalled(const std::string& name);

// The terminal window program that RunInConsole would open; empty when none is installed.
std::string InstalledTerminal();

}  // namespace ordalis::ui
