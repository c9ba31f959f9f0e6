#pragma once

#include <string>
#include <vector>

namespace ordalis::compare {

struct CompareArguments {
    bool help = false;
    std::string earlierScan;
    std::string laterScan;
    std::string reportPath;  // empty: no report
    // A stopped or failed scan may be compared: only the devices seen in both are.
    bool partial = false;
};

// The arguments after the program name: two scan files and "-o REPORT" in any order,
// "--help", and "--" before file names that start with a dash. False with a sentence saying
// what is wrong.
bool ParseCompareArguments(const std::vector<std::string>& args, CompareArguments& parsed,
                           std::string& error);

// The text of --help.
const char* CompareUsage();

}  // namespace ordalis::compare
