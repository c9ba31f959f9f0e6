#pragma once

#include <cstdio>
#include <string>

namespace ordalis::platform {

// The folder that holds the running executable, without a trailing separator.
std::string ExecutableFolder();

// The executable name of the parent process; empty when it cannot be read.
std::string ParentProcessName();

// True when the stream is a terminal.
bool IsTerminal(std::FILE* stream);

// Waits for one key press on standard input.
void WaitForKeyPress();

// The value of an environment variable, or empty when unset.
std::string EnvironmentValue(const char* name);

}  // namespace ordalis::platform
