/*
 * Prints the banner and the usage help from one constant table that holds a Windows and, where it
 * differs, a Linux wording of each entry. PrintUsage sends the entries to the console one by one
 * in the wording of the system it was built for, while UsageText joins them into a string for
 * whichever style is asked, without banner or colours. Both pick the wording through LineText, so
 * they cannot drift apart. The printing functions put back the console colour they found.
 */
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
    console.ConsolePrint("\n\n*******************************************************************");
    console.ConsolePrint("\n\n    Brevant Ordalis Command-line 2025");
    console.ConsolePrint(Format("\n\n    %s", build::kProductUrl));
    console.ConsolePrint(
        "\n\n*******************************************************************\n");
    console.SetConsoleColour(saved);
}

namespace {

// One line of the usage; the examples name the program and their files per system.
struct UsageLine {
    const char* windowsText;
    const char* linuxText;  // null: the same as on Windows
};

// Entries appear in table order and carry their own line breaks, because neither reader adds one
// between them.
constexpr UsageLine kUsage[] = {
    {"\n\n Usage: \n\t Ordalis.exe [-o <output_file>]  [-h host/host-range |  -f <iplist_file>]",
     "\n\n Usage: \n\t ordalis [-o <output_file>]  [-h host/host-range |  -f <iplist_file>]"},
    {"\n\n\n Options:\n", nullptr},
    {"\n\t -o\t Output Report File (HTML, CSV, XML, JSON, SQLite)", nullptr},
    {"\n\t -oo\t Append Output to Existing File (CSV)", nullptr},
    {"\n\t -h\t Host Single or Range of IP Address", nullptr},
    {"\n\t -f\t Scan from File having list of IP Address/Domains", nullptr},
    {"\n\n\t output.html   Report in HTML format (default)", nullptr},
    {"\n\t output.csv    Report in CSV format", nullptr},
    {"\n\t output.xml    Report in XML format", nullptr},
    {"\n\t output.json   Report in JSON format", nullptr},
    {"\n\t output.db     Report in SQLite format", nullptr},
    {"\n\n\n Examples:", nullptr},
    {"\n\n\t //Scan Single Host with HTML report", nullptr},
    {"\n\t Ordalis.exe -o output.html -h 192.168.0.1",
     "\n\t ordalis -o output.html -h 192.168.0.1"},
    {"\n\n\t //Scan 192.168.1.*/24 Hosts with CSV report", nullptr},
    {"\n\t Ordalis.exe -o output.csv -h 192.168.0.1-192.168.0.255",
     "\n\t ordalis -o output.csv -h 192.168.0.1-192.168.0.255"},
    {"\n\n\t //Append (-oo) output report to existing CSV file", nullptr},
    {"\n\t Ordalis.exe -oo output.csv -h 192.171.0.1-192.171.255.255",
     "\n\t ordalis -oo output.csv -h 192.171.0.1-192.171.255.255"},
    {"\n\n\t //Scan 192.168.*.*/16 Hosts at with XML report", nullptr},
    {"\n\t Ordalis.exe -o c:\\output.xml -h 192.168.0.0-192.168.255.255",
     "\n\t ordalis -o /tmp/output.xml -h 192.168.0.0-192.168.255.255"},
    {"\n\n\t //Scan 192.*.*.*/8 Hosts with SQLite DB report", nullptr},
    {"\n\t Ordalis.exe -o c:\\output.db -h 192.0.0.0-192.255.255.255",
     "\n\t ordalis -o /tmp/output.db -h 192.0.0.0-192.255.255.255"},
    {"\n\n\t //Scan from File having IP Address/Hostname list", nullptr},
    {"\n\t Ordalis.exe -o c:\\output.html -f c:\\iplist.txt",
     "\n\t ordalis -o /tmp/output.html -f ~/iplist.txt"},
    {"\n\n\n", nullptr},
};

// The null test lets an entry such as "Options:" serve both styles; without it, the Linux style
// would pass a null pointer on as text.
const char* LineText(const UsageLine& line, UsageStyle style) {
    return style == UsageStyle::kLinux && line.linuxText != nullptr ? line.linuxText
                                                                    : line.windowsText;
}

}  // namespace

// Settled at compile time, so a build has one native style; the other wording is still reachable
// through UsageText.
UsageStyle NativeUsageStyle() {
#ifdef _WIN32
    return UsageStyle::kWindows;
#else
    return UsageStyle::kLinux;
#endif
}

std::string UsageText(UsageStyle style) {
    std::string text;
    for (const UsageLine& line : kUsage) {
        text += LineText(line, style);
    }
    return text;
}

void PrintUsage(OutputRoutes& console) {
    // PrintBanner restores the colour itself, so the usage lines appear in the caller's colour.
    // This copy is needed for the switch to bright white further down.
    const int saved = console.GetConsoleColour();
    PrintBanner(console);
    const UsageStyle style = NativeUsageStyle();
    for (const UsageLine& line : kUsage) {
        console.ConsolePrint(LineText(line, style));
    }
    console.SetConsoleColour(kConsoleBrightWhite);
    // A console window opened by a double-click in Windows Explorer closes when the program ends,
    // taking the help with it, so only then is a key awaited. Started from a shell, the function
    // returns without waiting.
    if (ParentWaitsForKey(platform::ParentProcessName())) {
        console.ConsolePrint("\n\n\n Press any key to continue....\n");
        platform::WaitForKeyPress();
    }
    console.SetConsoleColour(saved);
}

// The whole name must match apart from case: "Explorer.EXE" counts, but a name with a folder in
// front, or an empty one, does not.
bool ParentWaitsForKey(std::string_view parentName) {
    return EqualsIgnoringCase(parentName, "explorer.exe");
}

}  // namespace ordalis
