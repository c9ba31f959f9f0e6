#pragma once

#include <cstdint>
#include <string_view>

#include "store/ReportFormat.h"

namespace ordalis {

// The character check of the text after "-h": one address or two joined by a hyphen.
bool IsValidHostArgument(std::string_view text);

}  // namespace ordalis
