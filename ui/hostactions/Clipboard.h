#pragma once

#include <string>

class QWidget;

namespace ordalis::ui {

// Puts the UTF-8 text on the desktop clipboard as plain text, up to its first zero byte as a
// text clipboard holds it. 1 when the clipboard holds the text afterwards; 0 when there is no
// clipboard (no GUI application, or a call from another thread than the GUI thread's).
// The owner is the window the copy is made for; the clipboard belongs to the application.
int CopyTextToClipboard(QWidget* owner, const std::string& text);

}  // namespace ordalis::ui
