#pragma once

#include <QString>

class QWidget;

namespace ordalis::ui {

// What the window routes need of the main window; every member runs on the GUI thread.
class MainWindowSurface {
  public:
    virtual ~MainWindowSurface() = default;

    virtual void SetStatusText(const QString& text) = 0;
    virtual void SetProgressPosition(int position) = 0;
    // The owner of message boxes.
    virtual QWidget* MessageOwner() = 0;
};

}  // namespace ordalis::ui
