#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Launchers.h"

namespace ordalis::ui {

// The tools of the row menu; the HTTPS item opens the web page like Open Website.
enum HostToolCode : int {
    kToolPutty = 101,
    kToolPing = 102,
    kToolTracert = 103,
    kToolRdp = 104,
    kToolFtp = 105,
    kToolSsh = 106,
    kToolWebsite = 107,
    kToolTelnet = 108,
    kToolShares = 109,
    kToolReboot = 110,
    kToolShutdown = 111,
};

// How a tool is started.
enum class ToolLaunch {
    kNone,            // unknown code: nothing to do
    kConsole,         // RunInConsole of argv, in a terminal window of its own
    kHidden,          // RunHidden of argv: a program with windows of its own
    kOpenUrl,         // OpenUrl of url
    kOpenWith,        // argv opens url: started as kHidden, its early failure told like kOpenUrl's
    kRemoteShutdown,  // RemoteShutdown of host with shutdownMessage and restart
};

// One tool against one host. Every argument is its own word: no shell ever splits or
// interprets the host.
struct HostToolCommand {
    ToolLaunch launch = ToolLaunch::kNone;
    std::vector<std::string> argv;
    std::string url;
    std::string host;
    // The program that must be installed for the tool (found on PATH) and the Debian package
    // that installs it.
    std::string program;
    std::string package;
    std::string shutdownMessage;
    bool restart = false;
    // For kConsole: whether the terminal window stays open once the program has ended.
    platform::TerminalWindow window = platform::TerminalWindow::kClosesWithProgram;
};

// Cells are read up to this many characters.
inline constexpr std::size_t kMaxCellText = 999;

inline constexpr char kRebootMessage[] = "Rebooting your computer in 15 seconds - Admin";
inline constexpr char kShutdownMessage[] = "Shutting down your computer in 15 seconds - Admin";

// The package that gives x-terminal-emulator, for a desktop without any terminal.
inline constexpr char kTerminalPackage[] = "xterm";
inline constexpr char kUrlOpenerProgram[] = "xdg-open";
inline constexpr char kUrlOpenerPackage[] = "xdg-utils";
inline constexpr char kNetProgram[] = "net";
inline constexpr char kNetPackage[] = "samba-common-bin";

// The host of an address cell: its first 999 characters without surrounding white space,
// when that is a dotted IPv4 address; empty otherwise.
std::string HostFromAddressCell(std::string_view cell);

// The command of the tool code against the host (a dotted IPv4 address, as
// HostFromAddressCell gives it); kNone for an unknown code.
HostToolCommand BuildHostToolCommand(int code, const std::string& host);

// "The program '%s' is not installed. ..." naming the Debian package.
std::string MissingProgramMessage(std::string_view program, std::string_view package);
// The message when no terminal window program is installed.
std::string MissingTerminalMessage();

}  // namespace ordalis::ui
