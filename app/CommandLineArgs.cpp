/*
 * Screens host text by length, permitted characters and number of dots; octet values are not
 * checked here.
 */
#include "app/CommandLineArgs.h"

namespace ordalis {

bool IsValidHostArgument(std::string_view text) {
    if (text.empty() || text.size() >= 32) {
        return false;
    }
    int dots = 0;
    for (const char c : text) {
        if (c == '.') {
            ++dots;
        } else if (c == '-') {
            // "10.0-10.9" fails here, with one dot before its hyphen.
            if (dots != 3) {
                return false;
            }
        } else if (c < '0' || c > '9') {
            return false;
        }
    }
    return dots == 3 || dots == 6;
}

}  // namespace ordalis
