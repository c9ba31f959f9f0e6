#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace ordalis::test {

struct ProgramResult {
    // The exit status; 128 plus the signal for a killed program; -1 when it could not start
    // or ran past the time-out (it and whatever it started are then killed).
    int exitCode = -1;
    std::string output;  // standard output
    std::string errors;  // standard error
};

// Runs a program with an argument vector (no shell; the program is looked up in PATH) and
// extra "NAME=value" environment entries, standard input from /dev/null.
ProgramResult RunProgram(const std::vector<std::string>& argv,
                         const std::vector<std::string>& extraEnvironment = {},
                         int timeoutSeconds = 120);

// The same with standard output and error together in the output; the exit status as above.
int RunProgram(const std::vector<std::string>& argv, std::string* output,
               const std::vector<std::string>& env, std::chrono::seconds timeout);

}  // namespace ordalis::test
