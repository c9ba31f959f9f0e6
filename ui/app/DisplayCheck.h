#pragma once

#include <string>

namespace ordalis::ui {

// Whether the window can reach a display, asked before Qt is started, since Qt ends the
// process when its platform plugin fails. False with the reason.
bool CanOpenDisplay(std::string* whyNot);

}  // namespace ordalis::ui
