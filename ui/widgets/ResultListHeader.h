#pragma once

#include <QHeaderView>

namespace ordalis::ui {

// The result list's header: a fixed height of the owner's choosing, and a sort arrow that only
// its owner moves (a click reports the column instead of flipping the arrow by itself).
class ResultListHeader : public QHeaderView {
    Q_OBJECT
  public:
    explicit ResultListHeader(QWidget* parent = nullptr);

    void SetHeaderHeight(int pixels);
    int HeaderHeight() const { return headerHeight_; }

    QSize sizeHint() const override;

  signals:
    // A completed click on a section, after the arrow has been put back where it was.
    void columnClicked(int column);

  protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const override;

  private:
    int headerHeight_ = 20;
    int clickedSection_ = -1;
};

}  // namespace ordalis::ui
