#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QDialog;
class QWidget;

namespace ordalis::ui {

// The available area of the screen a window shows on: its parent's screen, else its own.
QRect AvailableScreenArea(const QWidget& window);

// The room the window manager's frame is expected to take around a window: that of a window
// already shown (none where there is no window manager), else a usual title bar and border.
QMargins ExpectedFrameMargins();

// The largest client size whose frame fits the available area.
QSize ClientRoom(const QWidget& window);

// A resizable window: its size and minimum size are capped to the room on the screen, so a
// scaled screen smaller than the window's layout still shows all of it. Nothing changes where
// the window fits.
void FitWindowToScreen(QWidget& window);

// A dialog of fixed size laid out by hand: where it is larger than the room on the screen,
// its controls and its painted background move into a scroll area and the dialog takes the
// room there is; the focus scrolls into view. Nothing changes where it fits. Called once its
// controls are made.
void FitFixedDialogToScreen(QDialog& dialog);

}  // namespace ordalis::ui
