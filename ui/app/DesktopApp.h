#pragma once

namespace ordalis {
class OutputRoutes;
}

namespace ordalis::ui {

// Runs the desktop window until it closes and returns the process exit status. When no
// display can be opened it says so on the console, with how to use the command line, and
// returns 2 without touching Qt.
int RunDesktop(int argc, char** argv, OutputRoutes& console);

}  // namespace ordalis::ui
