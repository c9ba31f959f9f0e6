/*
 * Turns the command line of the watch into a WatchArguments value, or into a sentence saying what
 * is wrong with it. ParseWatchArguments walks the options once from left to right and takes an
 * option's value from the argument after it. Durations go through ParseDuration and the --exec
 * text through SplitCommand, which does a small part of a shell's word splitting. The walk stops
 * at the first problem and leaves what it has parsed so far in the result, so the return value has
 * to be checked first.
 */
#include "watch/WatchArguments.h"

#include <charconv>

#include "base/Text.h"

namespace ordalis::watch {

// The last character picks the unit, and a bare number counts as seconds: "5m" gives 5 * 60 = 300
// and "90" gives 90. seconds is written on success alone, so otherwise the caller's value stays.
bool ParseDuration(std::string_view text, WatchTime& seconds) {
    if (text.empty()) {
        return false;
    }
    WatchTime unit = 1;
    switch (text.back()) {
        case 's':
            text.remove_suffix(1);
            break;
        case 'm':
            unit = 60;
            text.remove_suffix(1);
            break;
        case 'h':
            unit = 3600;
            text.remove_suffix(1);
            break;
        case 'd':
            unit = 86400;
            text.remove_suffix(1);
            break;
        default:
            break;
    }
    WatchTime number = 0;
    const auto [end, problem] = std::from_chars(text.data(), text.data() + text.size(), number);
    // from_chars must consume the whole text, which refuses "5x" and "1 h"; a lone unit leaves an
    // empty text. The limit of 366 days is divided by the unit before the comparison, so the
    // product below cannot overflow: for hours it is 8784.
    if (text.empty() || problem != std::errc() || end != text.data() + text.size() || number < 1 ||
        number > 366 * 86400 / unit) {
        return false;
    }
    seconds = number * unit;
    return true;
}

// Adjoining pieces form one word, so a'b c'd gives the single word "ab cd". Variables and patterns
// are not expanded. When this returns false, words may still hold the ones found so far.
bool SplitCommand(std::string_view text, std::vector<std::string>& words) {
    words.clear();
    std::string word;
    // Tells an empty word from no word, so that a pair of quotes with nothing between them still
    // yields an argument.
    bool inWord = false;
    char quote = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // Inside quotes a backslash is an ordinary character, even in double quotes, unlike in a
        // shell.
        if (quote != 0) {
            if (c == quote) {
                quote = 0;
            } else {
                word += c;
            }
            continue;
        }
        if (c == '\'' || c == '"') {
            quote = c;
            inWord = true;
        } else if (c == '\\' && i + 1 < text.size()) {
            // Takes the next character literally, be it a blank or a quote. A backslash at the
            // very end has nothing to take and is kept as itself by the last branch.
            word += text[++i];
            inWord = true;
        } else if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord) {
                words.push_back(std::move(word));
                // A moved-from string has an unspecified value, so it is cleared before the next
                // word is collected.
                word.clear();
                inWord = false;
            }
        } else {
            word += c;
            inWord = true;
        }
    }
    if (quote != 0) {
        return false;
    }
    if (inWord) {
        words.push_back(std::move(word));
    }
    return !words.empty();
}

bool ParseWatchArguments(const std::vector<std::string>& args, WatchArguments& parsed,
                         std::string& error) {
    parsed = WatchArguments{};
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& option = args[i];
        // Moves i onto the value, so the loop goes on with the option after it. The next argument
        // is taken whatever it looks like: "--exec --json" makes --json the command. option was
        // bound before i moved, so messages still name the option.
        const auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                error = option + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        const auto duration = [&](WatchTime& out) {
            std::string text;
            if (!value(text)) {
                return false;
            }
            if (!ParseDuration(text, out)) {
                error = option + " takes a duration such as 90s, 5m, 2h or 1d, not '" + text + "'";
                return false;
            }
            return true;
        };
        if (option == "--help") {
            // Parsing goes on, so a mistake in a later option still makes the call fail.
            parsed.help = true;
        } else if (option == "-h") {
            if (!parsed.listFile.empty() || !parsed.hostArgument.empty()) {
                error = "give one -h RANGE or one -f LISTFILE";
                return false;
            }
            if (!value(parsed.hostArgument)) {
                return false;
            }
        } else if (option == "-f") {
            if (!parsed.listFile.empty() || !parsed.hostArgument.empty()) {
                error = "give one -h RANGE or one -f LISTFILE";
                return false;
            }
            if (!value(parsed.listFile)) {
                return false;
            }
            if (parsed.listFile.empty()) {
                error = "-f needs the path of a list file";
                return false;
            }
        } else if (option == "--every") {
            if (!duration(parsed.every)) {
                return false;
            }
        } else if (option == "--grace") {
            if (!duration(parsed.grace)) {
                return false;
            }
        } else if (option == "--exec-time-limit") {
            if (!duration(parsed.execTimeLimit)) {
                return false;
            }
        } else if (option == "--once") {
            parsed.once = true;
        } else if (option == "--json") {
            parsed.json = true;
        } else if (option == "--mail") {
            parsed.mail = true;
        } else if (option == "--exec") {
            std::string command;
            if (!value(command)) {
                return false;
            }
            // An empty command runs nothing, so that a configuration file may leave it empty.
            if (TrimSpaces(command).empty()) {
                // Clearing also cancels the command of an earlier --exec, as the last one counts.
                parsed.execCommand.clear();
            } else if (!SplitCommand(command, parsed.execCommand)) {
                error = "--exec needs a command (with its quotes closed)";
                return false;
            }
        } else if (option == "--inventory") {
            if (!value(parsed.inventoryPath)) {
                return false;
            }
            if (parsed.inventoryPath.empty()) {
                error = "--inventory needs a path";
                return false;
            }
        } else {
            error = "unknown option '" + option + "'";
            return false;
        }
    }
    return true;
}

// The defaults named here are plain text that does not follow WatchArguments, so a changed default
// has to be changed here too.
const char* WatchUsage() {
    return "Usage: ordalis-watch [-h RANGE | -f LISTFILE] [--every DURATION] [--grace DURATION]\n"
           "                     [--once] [--json] [--mail] [--exec COMMAND]\n"
           "                     [--exec-time-limit DURATION] [--inventory PATH]\n"
           "\n"
           "Scans on a schedule and tells when devices come, go or change.\n"
           "\n"
           "  -h RANGE         one address or a range such as 192.168.1.1-192.168.1.254\n"
           "  -f LISTFILE      the addresses of a list file, as ordalis reads it\n"
           "                   (without either: the networks of the up, non-loopback\n"
           "                   interfaces; a network larger than a /16 is refused)\n"
           "  --every D        time between cycles (default 5m); D is 90s, 5m, 2h or 1d\n"
           "  --grace D        how long a device may be unseen before it is gone (default 30m)\n"
           "  --once           one cycle, then end\n"
           "  --json           events as JSON lines instead of text\n"
           "  --mail           mail each cycle's events with the settings file's e-mail settings\n"
           "  --exec COMMAND   run COMMAND (no shell) with each cycle's events as JSON on its\n"
           "                   standard input\n"
           "  --exec-time-limit D  end COMMAND after D (default 30s)\n"
           "  --inventory PATH the inventory file (default: watch-inventory.db in the data "
           "folder)\n"
           "  --help           this text\n";
}

}  // namespace ordalis::watch
