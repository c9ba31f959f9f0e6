#pragma once

#include <functional>
#include <string>
#include <string_view>

// Rules of the Windows launchers that need no Windows call: the back end asks the system for
// the inputs (Windows directory, WOW64 state, file existence) and passes them in.
namespace ordalis::platform::windows_rules {

// Used when the system's Windows directory cannot be read.
inline constexpr std::string_view kDefaultWindowsDirectory = "C:\\Windows";

inline constexpr std::string_view kEdgeWow64Path =
    "C:\\Program Files (x86)\\Microsoft\\Edge\\Application\\msedge.exe";
inline constexpr std::string_view kEdgeNativePath =
    "C:\\Program Files\\Microsoft\\Edge\\Application\\msedge.exe";
inline constexpr std::string_view kInternetExplorerPath =
    "C:\\Program Files\\Internet Explorer\\iexplore.exe";

// The path with its first character replaced by the first character of the Windows directory;
// an empty directory (it could not be read) counts as kDefaultWindowsDirectory.
std::string OnWindowsDrive(std::string_view path, std::string_view windowsDirectory);

// The browser the address falls back to when the shell cannot open it: Edge (the 32-bit
// install folder for a 32-bit process on 64-bit Windows) when that file exists, else
// Internet Explorer, on the drive of the Windows directory.
std::string FallbackBrowserPath(std::string_view windowsDirectory, bool isWow64Process,
                                const std::function<bool(const std::string&)>& fileExists);

// The command line that starts the fallback browser: the path, a blank and the address in
// double quotes.
std::string FallbackBrowserCommandLine(std::string_view windowsDirectory, bool isWow64Process,
                                       const std::function<bool(const std::string&)>& fileExists,
                                       std::string_view address);

}  // namespace ordalis::platform::windows_rules
