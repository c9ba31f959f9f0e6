#include "ui/DesktopApp.h"

#include "app/ExitStatus.h"
#include "app/Usage.h"
#include "base/OutputRoutes.h"

namespace ordalis::ui {

int RunDesktop(int, char**, OutputRoutes& console) {
    console.ConsoleError(
        "\n\n Error: The Ordalis window is not available in this build. Run ordalis with "
        "arguments for a command-line scan.\n");
    PrintUsage(console);
    return kExitFailed;
}

}  // namespace ordalis::ui
