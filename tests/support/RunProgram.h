#pragma once

#include <string>
#include <vector>

namespace ordalis::test {

struct ProgramResult {
    int exitCode = -1;  // -1 when the program did not end by itself within the time
    std::string output;  // standard output
    std::string errors;  // standard error
};

// Runs a program with an argument vector (no shell) and extra "NAME=value" environment
// entries; kills it after the time-out.
ProgramResult RunProgram(const std::vector<std::string>& argv,
                         const std::vector<std::string>& extraEnvironment = {},
                         int timeoutSeconds = 120);

}  // namespace ordalis::test
