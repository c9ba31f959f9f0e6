/*
 * Works out which browser to start for an address, and with what command line, from inputs the
 * caller supplies. FallbackBrowserCommandLine gets its program from FallbackBrowserPath, which
 * moves fixed install paths to the Windows drive through OnWindowsDrive.
 */
#include "platform/portable/WindowsLaunchRules.h"

namespace ordalis::platform::windows_rules {

std::string OnWindowsDrive(std::string_view path, std::string_view windowsDirectory) {
    // The replacement also keeps front() below from being called on an empty view.
    if (windowsDirectory.empty()) {
        windowsDirectory = kDefaultWindowsDirectory;
    }
    std::string onDrive(path);
    if (!onDrive.empty()) {
        // With D:\Windows, a path starting C:\Program Files becomes D:\Program Files; the rest is
        // unchanged.
        onDrive.front() = windowsDirectory.front();
    }
    return onDrive;
}

std::string FallbackBrowserPath(std::string_view windowsDirectory, bool isWow64Process,
                                const std::function<bool(const std::string&)>& fileExists) {
    const std::string edge =
        OnWindowsDrive(isWow64Process ? kEdgeWow64Path : kEdgeNativePath, windowsDirectory);
    if (fileExists(edge)) {
        return edge;
    }
    // This last choice is returned without asking fileExists, so the caller must expect that the
    // start can fail.
    return OnWindowsDrive(kInternetExplorerPath, windowsDirectory);
}

std::string FallbackBrowserCommandLine(std::string_view windowsDirectory, bool isWow64Process,
                                       const std::function<bool(const std::string&)>& fileExists,
                                       std::string_view address) {
    std::string commandLine = FallbackBrowserPath(windowsDirectory, isWow64Process, fileExists);
    commandLine += " \"";
    // A quote in the address would end the argument and let the rest become switches; %22
    // is the same character to a browser.
    for (const char c : address) {
        // For example, a"b becomes a%22b; other characters, including an existing percent sign,
        // are copied as they are.
        if (c == '"') {
            commandLine += "%22";
        } else {
            commandLine += c;
        }
    }
    commandLine += '"';
    return commandLine;
}

}  // namespace ordalis::platform::windows_rules
