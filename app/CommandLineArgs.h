#pragma once

#include <cstdint>
#include <string_view>

#include "store/ReportWriters.h"

namespace ordalis {

// The format of a report path by its ending, ignoring case; any unknown ending is HTML.
std::int32_t ReportFormatForPath(std::string_view path);

// "HTML", "CSV", "XML", "JSON" or "SQLite".
const char* ReportFormatName(std::int32_t format);

// The character check of the text after "-h": one address or two joined by a hyphen.
bool IsValidHostArgument(std::string_view text);

}  // namespace ordalis
