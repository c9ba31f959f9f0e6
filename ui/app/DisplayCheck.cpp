/*
 * Decides from the environment, and if needed from a trial X connection, whether a display can be
 * opened. When DISPLAY is set, the connection alone decides; WAYLAND_DISPLAY counts only if
 * DISPLAY is empty and no platform is named.
 */
#include "ui/app/DisplayCheck.h"

#include <xcb/xcb.h>

#include <cstdlib>

namespace ordalis::ui {

namespace {

std::string Environment(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

}  // namespace

bool CanOpenDisplay(std::string* whyNot) {
    // A platform named on purpose (offscreen, vnc, ...) is Qt's to open.
    const std::string platform = Environment("QT_QPA_PLATFORM");
    // This is a prefix test, so a value such as "xcb:option" is still checked.
    if (!platform.empty() && platform.rfind("xcb", 0) != 0) {
        return true;
    }
    const std::string display = Environment("DISPLAY");
    if (!display.empty()) {
        // xcb_connect returns a connection object even when it fails, so the error is read from
        // that object.
        xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
        const bool reached = xcb_connection_has_error(connection) == 0;
        xcb_disconnect(connection);
        if (reached) {
            return true;
        }
        *whyNot = "the X display " + display + " refused the connection";
        return false;
    }
    if (!Environment("WAYLAND_DISPLAY").empty() && platform.empty()) {
        return true;
    }
    *whyNot = "no display is set (DISPLAY and WAYLAND_DISPLAY are empty)";
    return false;
}

}  // namespace ordalis::ui
