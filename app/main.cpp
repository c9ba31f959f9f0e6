/*
 * Picks the front end by argument count: with arguments, an informational option or else a
 * command-line run gives the exit status; without them the desktop starts.
 */
#include <optional>

#include "app/CommandLineRun.h"
#include "app/ConsoleRoutes.h"
#include "app/InfoOptions.h"
#include "platform/StopSignals.h"
#include "ui/app/DesktopApp.h"

int main(int argc, char** argv) {
    ordalis::ConsoleRoutes console = ordalis::ConsoleRoutes::ForStandardOutput();
    if (argc > 1) {
        // A closed standard output ends the console output, not the run.
        ordalis::platform::IgnoreBrokenPipe();
        if (const std::optional<int> status = ordalis::RunInfoOption(argc, argv, console)) {
            // Both command-line exits reset the colour, so the shell's prompt does not inherit
            // one.
            console.SetConsoleColour(ordalis::kConsoleDefault);
            return *status;
        }
        ordalis::CommandLineRun run(console);
        const int status = run.Run(argc, argv);
        console.SetConsoleColour(ordalis::kConsoleDefault);
        return status;
    }
    return ordalis::ui::RunDesktop(argc, argv, console);
}
