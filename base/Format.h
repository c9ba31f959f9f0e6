#pragma once

#include <cstddef>
#include <ctime>
#include <string>

namespace ordalis {

// printf-style formatting of the system's message templates into a string.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Copy of a text cut to at most maxLength bytes, as the fixed text fields hold it.
std::string CutText(const std::string& text, std::size_t maxLength);

// "Jan" to "Dec" for the months 0 to 11 of a std::tm; "Jan" for anything else.
const char* MonthAbbreviation(int month);

// The local time of now.
std::tm LocalTimeNow();

}  // namespace ordalis
