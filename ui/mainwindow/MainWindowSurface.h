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
    // Result list: the new row's index.
    virtual int AppendResultRow(const QString& address) = 0;
    virtual void SetResultText(int row, int column, const QString& text) = 0;
    virtual QString ResultText(int row, int column) const = 0;
    virtual void RedrawResultRow(int row) = 0;
    // The owner of message boxes.
    virtual QWidget* MessageOwner() = 0;
};

}  // namespace ordalis::ui
