/*
 * Turns a header click into a columnClicked signal while the sort arrow stays where the owner put
 * it, and reports a fixed height. The base release handler moves the arrow and emits
 * sectionClicked within one call, so the release override remembers the arrow, runs the base, puts
 * the arrow back and only then signals the column that the connected lambda noted.
 */
#include "ui/widgets/ResultListHeader.h"

#include <QMouseEvent>
#include <QStyleOptionHeader>

namespace ordalis::ui {

ResultListHeader::ResultListHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {
    setObjectName(QStringLiteral("resultListHeader"));
    setAccessibleName(QStringLiteral("Result columns"));
    setAccessibleDescription(QStringLiteral("Click a column title to sort the results by it"));
    setSectionsClickable(true);
    setSectionsMovable(true);
    setHighlightSections(false);
    setStretchLastSection(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    setSortIndicatorShown(true);
    // Section -1 means that no column carries the arrow until the owner sets one.
    setSortIndicator(-1, Qt::AscendingOrder);
    // QHeaderView reports a click only from within its release handler, after flipping the arrow.
    connect(this, &QHeaderView::sectionClicked, this,
            [this](int section) { clickedSection_ = section; });
}

void ResultListHeader::SetHeaderHeight(int pixels) {
    headerHeight_ = pixels < 0 ? 0 : pixels;
    updateGeometry();
    emit geometriesChanged();  // the view lays out its header and viewport again
}

QSize ResultListHeader::sizeHint() const {
    QSize size = QHeaderView::sizeHint();
    size.setHeight(headerHeight_);
    return size;
}

void ResultListHeader::mouseReleaseEvent(QMouseEvent* event) {
    const int arrowSection = sortIndicatorSection();
    const Qt::SortOrder arrowOrder = sortIndicatorOrder();
    // A release that ends a drag or a resize emits no sectionClicked, so the value stays -1 and
    // nothing is reported.
    clickedSection_ = -1;
    QHeaderView::mouseReleaseEvent(event);
    if (clickedSection_ < 0) {
        return;
    }
    const int column = clickedSection_;
    clickedSection_ = -1;
    // Restored before the signal: a slot may set a new arrow, and restoring afterwards would undo
    // it.
    setSortIndicator(arrowSection, arrowOrder);
    emit columnClicked(column);
}

void ResultListHeader::initStyleOptionForIndex(QStyleOptionHeader* option, int logicalIndex) const {
    QHeaderView::initStyleOptionForIndex(option, logicalIndex);
    // QHeaderView draws an ascending sort with a downward arrow; this list points it up.
    if (option->sortIndicator == QStyleOptionHeader::SortDown) {
        option->sortIndicator = QStyleOptionHeader::SortUp;
    } else if (option->sortIndicator == QStyleOptionHeader::SortUp) {
        option->sortIndicator = QStyleOptionHeader::SortDown;
    }
}

}  // namespace ordalis::ui
