/*
 * Reads the command line in one pass from left to right, gathering file names and setting options
 * as they come, and checks the number of files only at the end. That is why options may stand
 * before, between or after the two files. The first mistake found ends the parsing with its
 * sentence in error. The help text lives here too and must be kept in step with the options.
 */
#include "tools/compare/CompareArguments.h"

namespace ordalis::compare {

bool ParseCompareArguments(const std::vector<std::string>& args, CompareArguments& parsed,
                           std::string& error) {
    // Clears what an earlier call left. After a failure parsed may hold options read before the
    // mistake, so it is of use only when the result is true.
    parsed = CompareArguments{};
    std::vector<std::string> files;
    bool optionsEnded = false;
    bool reportGiven = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone dash is taken as a file name, and so is an empty argument, which is refused
        // further down with a message of its own. After "--" even "-o" is a file name.
        if (optionsEnded || arg.empty() || arg[0] != '-' || arg == "-") {
            files.push_back(arg);
        } else if (arg == "--") {
            optionsEnded = true;
        } else if (arg == "--help") {
            // Returns at once, so the two files are not required. A mistake standing before --help
            // is still reported first.
            parsed.help = true;
            return true;
        } else if (arg == "--partial") {
            parsed.partial = true;
        } else if (arg == "-o") {
            if (reportGiven) {
                error = "-o is given twice; give one report file";
                return false;
            }
            // The next argument is taken whatever it looks like: "-o --partial" names a report
            // called --partial. An empty one is refused because an empty reportPath means that no
            // report is wanted.
            if (i + 1 >= args.size() || args[i + 1].empty()) {
                error = "-o needs the report file after it, for example -o changes.html";
                return false;
            }
            parsed.reportPath = args[++i];
            reportGiven = true;
        } else {
            error = "unknown option " + arg;
            return false;
        }
    }
    if (files.size() != 2) {
        // Gives "1 was given" for one file, but "0 were given" and "3 were given".
        error = "two stored scans are needed, the earlier one and the later one; " +
                std::to_string(files.size()) + (files.size() == 1 ? " was" : " were") + " given";
        return false;
    }
    for (const std::string& file : files) {
        if (file.empty()) {
            error = "a scan file name is empty";
            return false;
        }
    }
    // Position alone decides which scan is the earlier one; no dates are compared here.
    parsed.earlierScan = files[0];
    parsed.laterScan = files[1];
    return true;
}

const char* CompareUsage() {
    return "Usage: ordalis-compare [--partial] OLD.db NEW.db [-o REPORT]\n"
           "\n"
           "Compares two stored scans (scan_db_...db files) and lists what changed from OLD\n"
           "to NEW. Devices are matched by MAC address, or by IP address when a scan has no\n"
           "MAC for them.\n"
           "\n"
           "  new            in NEW only (\"locally administered MAC\" when its MAC is not a\n"
           "                 maker's own, as with randomised MACs and virtual machines)\n"
           "  gone           in OLD only\n"
           "  moved          the same MAC at another IP address\n"
           "  renamed        another host name (no name and \"Unknown\" are the same)\n"
           "  moved+renamed  both\n"
           "\n"
           "Options:\n"
           "  -o REPORT      also write the changes to REPORT, in the format of its ending:\n"
           "                 .csv CSV, .json JSON, .xml XML, anything else HTML\n"
           "                 (.db is refused)\n"
           "  --partial      compare a scan that was stopped or failed before its end:\n"
           "                 only devices seen in both scans are compared, so nothing\n"
           "                 is new or gone (without it such a scan is refused)\n"
           "  --help         print this help\n"
           "\n"
           "Exit status: 0 when nothing changed, 1 when something did, 2 on trouble\n"
           "(an unreadable file, a file that is not a scan database, a scan that was\n"
           "stopped or failed before its end without --partial, bad arguments).\n";
}

}  // namespace ordalis::compare
