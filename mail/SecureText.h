#pragma once

#include <string>

namespace ordalis {

// Overwrites every byte the text holds, its spare capacity included, and empties it; for
// texts that carried a password or an answer made from one.
void WipeText(std::string& text) noexcept;

}  // namespace ordalis
