#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "watch/WatchRecords.h"

namespace ordalis::watch {

// The defaults: a cycle every 5 minutes; a device unseen for 30 minutes is gone.
inline constexpr WatchTime kDefaultEvery = 300;
inline constexpr WatchTime kDefaultGrace = 1800;
// The longest a --exec program may run for one cycle.
inline constexpr WatchTime kDefaultExecTimeLimit = 30;

struct WatchArguments {
    std::string hostArgument;  // -h: one address or a range, as ordalis takes it
    std::string listFile;      // -f
    WatchTime every = kDefaultEvery;
    WatchTime grace = kDefaultGrace;
    bool once = false;
    bool json = false;
    bool mail = false;
    std::vector<std::string> execCommand;  // --exec, split into words; no shell
    WatchTime execTimeLimit = kDefaultExecTimeLimit;
    std::string inventoryPath;  // empty: the default in the data folder
    bool help = false;
};

// "90", "90s", "5m", "2h", "1d": whole seconds, at least 1 and at most 366 days; false for
// anything else.
bool ParseDuration(std::string_view text, WatchTime& seconds);

// The words of --exec's COMMAND: split on blanks, with '...' and "..." keeping blanks inside a
// word and a backslash taking the next character as it is. False for an unclosed quote or no
// word at all.
bool SplitCommand(std::string_view text, std::vector<std::string>& words);

// The arguments after the program name; false with a sentence in error.
bool ParseWatchArguments(const std::vector<std::string>& args, WatchArguments& parsed,
                         std::string& error);

// The --help text.
const char* WatchUsage();

}  // namespace ordalis::watch
