#pragma once

#include <QDialog>

#include "store/ChangesSincePrevious.h"

class QTreeWidget;

namespace ordalis::ui {

// "Changes since DATE": what changed since the earlier scan of the same target. The gone
// devices come first, since the result list cannot show them; then the new, moved and renamed
// ones in address order, coloured as the result list colours them.
class ChangesDialog : public QDialog {
    Q_OBJECT
  public:
    ChangesDialog(const ChangesSincePrevious& changes, QWidget* parent = nullptr);

    QTreeWidget& ChangeList() { return *list_; }

  private:
    QTreeWidget* list_ = nullptr;
};

}  // namespace ordalis::ui
