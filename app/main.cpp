#include "app/CommandLineRun.h"
#include "app/ConsoleRoutes.h"
#include "ui/DesktopApp.h"

int main(int argc, char** argv) {
    ordalis::ConsoleRoutes console = ordalis::ConsoleRoutes::ForStandardOutput();
    if (argc > 1) {
        ordalis::CommandLineRun run(console);
        const ordalis::ExitStatus status = run.Run(argc, argv);
        console.SetConsoleColour(ordalis::kConsoleDefault);
        return status;
    }
    return ordalis::ui::RunDesktop(argc, argv, console);
}
