/*
 * Decides what a tool needs without starting anything. The address cell is first reduced to a
 * checked host, then the host and a tool code become a filled HostToolCommand, which the caller
 * launches. The remaining functions word the messages for a missing program or terminal.
 */
#include "ui/hostactions/HostToolCommands.h"

#include "base/Text.h"
#include "net/Address.h"

namespace ordalis::ui {

std::string HostFromAddressCell(std::string_view cell) {
    std::string host(TrimSpaces(cell.substr(0, kMaxCellText)));
    if (host.empty() || AddressToNumber(host) == 0) {
        return {};
    }
    return host;
}

HostToolCommand BuildHostToolCommand(int code, const std::string& host) {
    HostToolCommand command;
    command.host = host;
    const auto console = [&command](std::vector<std::string> argv, const char* package) {
        command.launch = ToolLaunch::kConsole;
        // Copied before argv is moved from below; after the move there would be no first word to
        // read.
        command.program = argv.front();
        command.package = package;
        command.argv = std::move(argv);
    };
    const auto openUrl = [&command](std::string url) {
        command.launch = ToolLaunch::kOpenUrl;
        command.url = std::move(url);
        // These two name what the user is told to install; the launch itself works from the url.
        command.program = kUrlOpenerProgram;
        command.package = kUrlOpenerPackage;
    };
    const auto shutdown = [&command](const char* message, bool restart) {
        command.launch = ToolLaunch::kRemoteShutdown;
        command.program = kNetProgram;
        command.package = kNetPackage;
        command.shutdownMessage = message;
        command.restart = restart;
    };
    switch (code) {
        case kToolPutty:
            // A program with its own window, asking for the connection itself.
            command.launch = ToolLaunch::kHidden;
            command.argv = {"putty"};
            command.program = "putty";
            command.package = "putty";
            break;
        case kToolPing:
            console({"ping", host}, "iputils-ping");  // pings until Ctrl+C, as "ping -t" does
            break;
        case kToolTracert:
            // The trace is read once it is done: the window stays open.
            console({"traceroute", host}, "traceroute");
            command.window = platform::TerminalWindow::kStaysOpen;
            break;
        case kToolRdp:
            // In a terminal: xfreerdp asks for the user name and password there.
            console({"xfreerdp", "/v:" + host}, "freerdp2-x11");
            break;
        case kToolFtp:
            console({"ftp", host}, "tnftp");
            break;
        case kToolSsh:
            console({"ssh", "root@" + host}, "openssh-client");
            break;
        case kToolWebsite:
            openUrl("http://" + host);
            break;
        case kToolTelnet:
            console({"telnet", host}, "inetutils-telnet");
            break;
        case kToolShares:
            // The desktop's file manager shows the host's shares.
            command.launch = ToolLaunch::kOpenWith;
            command.url = "smb://" + host + "/";
            // Takes a copy of the url, so the url must be set first.
            command.argv = {kUrlOpenerProgram, command.url};
            command.program = kUrlOpenerProgram;
            command.package = kUrlOpenerPackage;
            break;
        case kToolReboot:
            shutdown(kRebootMessage, true);
            break;
        case kToolShutdown:
            shutdown(kShutdownMessage, false);
            break;
        default:
            // A fresh command is returned because the local one already holds the host; the caller
            // gets kNone with the other fields at their defaults.
            return HostToolCommand{};
    }
    return command;
}

// The package name goes in twice, once in the sentence and once in the install command: for ftp
// both read tnftp.
std::string MissingProgramMessage(std::string_view program, std::string_view package) {
    std::string text = "The program '";
    text.append(program);
    text += "' is not installed.\nPlease install the Debian package '";
    text.append(package);
    text += "' (sudo apt install ";
    text.append(package);
    text += ") and try again.";
    return text;
}

std::string MissingTerminalMessage() {
    // The first piece must be a std::string, since two character arrays cannot be joined with a
    // plus sign.
    return std::string(
               "No terminal window program is installed.\nPlease install the Debian "
               "package '") +
           kTerminalPackage + "' (sudo apt install " + kTerminalPackage + ") and try again.";
}

}  // namespace ordalis::ui
