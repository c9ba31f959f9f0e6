#include "app/Usage.h"

#include "BuildConfig.h"
#include "base/Format.h"
#include "base/OutputRoutes.h"
#include "base/Text.h"
#include "platform/Process.h"

namespace ordalis {

void PrintBanner(OutputRoutes& console) {
    const int saved = console.GetConsoleColour();
    console.SetConsoleColour(kConsoleBrightGreen);
    console.ConsolePrint(
        "\n\n*******************************************************************");
    console.ConsolePrint("\n\n    Brevant Ordalis Command-line 2025");
    console.ConsolePrint(Format("\n\n    %s", build::kProductUrl));
    console.ConsolePrint(
        "\n\n*******************************************************************\n");
    console.SetConsoleColour(saved);
}

void PrintUsage(OutputRoutes& console) {
    static constexpr const char* kUsage[] = {
        "\n\n Usage: \n\t Ordalis.exe [-o <output_file>]  [-h host/host-range |  -f <iplist_file>]",
        "\n\n\n Options:\n",
        "\n\t -o\t Output Report File (HTML, CSV, XML, JSON, SQLite)",
        "\n\t -oo\t Append Output to Existing File (CSV)",
        "\n\t -h\t Host Single or Range of IP Address",
        "\n\t -f\t Scan from File having list of IP Address/Domains",
        "\n\n\t output.html   Report in HTML format (default)",
        "\n\t output.csv    Report in CSV format",
        "\n\t output.xml    Report in XML format",
        "\n\t output.json   Report in JSON format",
        "\n\t output.db     Report in SQLite format",
        "\n\n\n Examples:",
        "\n\n\t //Scan Single Host with HTML report",
        "\n\t Ordalis.exe -o output.html -h 192.168.0.1",
        "\n\n\t //Scan 192.168.1.*/24 Hosts with CSV report",
        "\n\t Ordalis.exe -o output.csv -h 192.168.0.1-192.168.0.255",
        "\n\n\t //Append (-oo) output report to existing CSV file",
        "\n\t Ordalis.exe -oo output.csv -h 192.171.0.1-192.171.255.255",
        "\n\n\t //Scan 192.168.*.*/16 Hosts at with XML report",
        "\n\t Ordalis.exe -o c:\\output.xml -h 192.168.0.0-192.168.255.255",
        "\n\n\t //Scan 192.*.*.*/8 Hosts with SQLite DB report",
        "\n\t Ordalis.exe -o c:\\output.db -h 192.0.0.0-192.255.255.255",
        "\n\n\t //Scan from File having IP Address/Hostname list",
        "\n\t Ordalis.exe -o c:\\output.html -f c:\\iplist.txt",
        "\n\n\n",
    };
    const int saved = console.GetConsoleColour();
    PrintBanner(console);
    for (const char* line : kUsage) {
        console.ConsolePrint(line);
    }
    console.SetConsoleColour(kConsoleBrightWhite);
    if (ParentWaitsForKey(platform::ParentProcessName())) {
        console.ConsolePrint("\n\n\n Press any key to continue....\n");
        platform::WaitForKeyPress();
    }
    console.SetConsoleColour(saved);
}

bool ParentWaitsForKey(std::string_view parentName) {
    return EqualsIgnoringCase(parentName, "explorer.exe");
}

}  // namespace ordalis
