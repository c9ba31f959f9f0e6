#include "app/CommandLineRun.h"
#include "app/ConsoleRoutes.h"
#include "app/Usage.h"

int main(int argc, char** argv) {
    ordalis::ConsoleRoutes console = ordalis::ConsoleRoutes::ForStandardOutput();
    if (argc > 1) {
        ordalis::CommandLineRun run(console);
        const ordalis::ExitStatus status = run.Run(argc, argv);
        console.SetConsoleColour(ordalis::kConsoleDefault);
        return status;
    }
    console.ConsoleError(
        "\n\n Error: The Ordalis window is not available in this build. Run ordalis with "
        "arguments for a command-line scan.\n");
    ordalis::PrintUsage(console);
    return ordalis::kExitFailed;
}
