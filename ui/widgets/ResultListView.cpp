#include "ui/widgets/ResultListView.h"

#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <algorithm>

#include "ui/models/ResultListModel.h"
#include "ui/widgets/ResultListHeader.h"

namespace ordalis::ui {
namespace {

// One sort state for the whole process: the direction flips on every sorting header click,
// whichever list or column it is on.
struct SortState {
    int column = 0;
    int type = kSortNone;
    bool ascending = true;
};

SortState& ProcessSortState() {
    static SortState state;
    return state;
}

// Draws no focus frame on items, and draws the icon of a selected row in its own colours
// over the selection highlight instead of the style's highlighted variant.
class ResultRowDelegate final : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        if (!(option.state & QStyle::State_Selected)) {
            return;
        }
        QStyleOptionViewItem withIcon = option;
        QStyledItemDelegate::initStyleOption(&withIcon, index);
        if (!(withIcon.features & QStyleOptionViewItem::HasDecoration) || withIcon.icon.isNull()) {
            return;
        }
        const QWidget* widget = option.widget;
        const QStyle* style = widget != nullptr ? widget->style() : nullptr;
        if (style == nullptr) {
            return;
        }
        const QRect iconRect =
            style->subElementRect(QStyle::SE_ItemViewItemDecoration, &withIcon, widget);
        withIcon.icon.paint(painter, iconRect, withIcon.decorationAlignment, QIcon::Normal,
                            QIcon::Off);
    }

  protected:
    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->state &= ~QStyle::State_HasFocus;
        if (option->state & QStyle::State_Selected) {
            // Keeps the icon's room in the layout; paint() draws the icon itself.
            option->icon = QIcon();
        }
    }
};

}  // namespace

ResultListView::ResultListView(QWidget* parent)
    : QTreeView(parent), model_(new ResultListModel(this)), header_(new ResultListHeader(this)) {
    setObjectName(QStringLiteral("resultList"));
    setAccessibleName(QStringLiteral("Scan results"));
    setAccessibleDescription(
        QStringLiteral("Hosts found by the scan: address, host name, MAC address, manufacturer "
                       "and status. Click a column title to sort."));
    setHeader(header_);
    setModel(model_);
    // QTreeView ties these to its own sorting, which this list does not use.
    header_->setSectionsClickable(true);
    header_->setSortIndicatorShown(true);
    header_->setFirstSectionMovable(true);
    setItemDelegate(new ResultRowDelegate(this));
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);
    setFocusPolicy(Qt::StrongFocus);
    setIconSize(QSize(24, 24));
    connect(header_, &ResultListHeader::columnClicked, this, &ResultListView::OnHeaderClicked);
}

int ResultListView::InsertColumn(int index, const QString& title, int width) {
    const int column = model_->InsertColumn(index, title);
    header_->setSectionResizeMode(
        column, IsFixedColumn(column) ? QHeaderView::Fixed : QHeaderView::Interactive);
    header_->resizeSection(column, std::max(width, 0));
    return column;
}

void ResultListView::AddColourColumns() {
    if (model_->BackColorColumn() >= 0) {
        return;
    }
    const int back = model_->InsertColumn(model_->columnCount(), QStringLiteral("Back Color Code"));
    const int text = model_->InsertColumn(model_->columnCount(), QStringLiteral("Text Color Code"));
    for (const int column : {back, text}) {
        header_->setSectionResizeMode(column, QHeaderView::Fixed);
        header_->resizeSection(column, 0);
        header_->hideSection(column);
    }
    model_->SetColourColumns(back, text);
}

int ResultListView::BackColorColumn() const {
    return model_->BackColorColumn();
}

int ResultListView::TextColorColumn() const {
    return model_->TextColorColumn();
}

void ResultListView::SetSortType(int column, int type) {
    if (column >= 0 && column < kMaxSortColumns) {
        sortTypes_[static_cast<std::size_t>(column)] = type;
    }
}

int ResultListView::SortTypeOf(int column) const {
    return column >= 0 && column < kMaxSortColumns ? sortTypes_[static_cast<std::size_t>(column)]
                                                   : kSortNone;
}

void ResultListView::SetFixedColumn(int column) {
    if (column < 0 || IsFixedColumn(column)) {
        return;
    }
    fixedColumns_.push_back(column);
    if (column < header_->count()) {
        header_->setSectionResizeMode(column, QHeaderView::Fixed);
    }
}

void ResultListView::SetSortingEnabled(bool enabled) {
    sortingEnabled_ = enabled;
}

void ResultListView::SetHeaderHeight(int pixels) {
    header_->SetHeaderHeight(pixels);
}

void ResultListView::SetTooltipText(const QString& text) {
    tooltipText_ = text;
}

void ResultListView::SetRowIcon(const QIcon& icon) {
    model_->SetRowIcon(icon);
}

void ResultListView::SetSortIndicator(int column, bool ascending) {
    header_->setSortIndicator(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void ResultListView::RenumberItems() {
    model_->RenumberItems();
}

int ResultListView::SortByFirstColumn() {
    SortState& state = ProcessSortState();
    state.column = 0;
    state.ascending = true;
    state.type = SortTypeOf(0);
    if (state.type == kSortNone) {
        return 0;
    }
    if (model_->SortRows(state.column, state.type, state.ascending)) {
        RenumberItems();
    }
    return 1;
}

int ResultListView::AppendRow(const QString& address) {
    return model_->AppendRow(address);
}

void ResultListView::SetCellText(int row, int column, const QString& text) {
    model_->SetCellText(row, column, text);
}

QString ResultListView::CellText(int row, int column) const {
    return model_->CellText(row, column);
}

qint64 ResultListView::ItemData(int row) const {
    return model_->ItemData(row);
}

int ResultListView::RowCount() const {
    return model_->rowCount();
}

void ResultListView::DeleteAllItems() {
    model_->Clear();
}

int ResultListView::SortColumn() const {
    return ProcessSortState().column;
}

bool ResultListView::SortAscending() const {
    return ProcessSortState().ascending;
}

void ResultListView::SetColumnWidthChecked(int column, int width) {
    if (column < 0 || column >= header_->count() || IsColourColumn(column)) {
        return;
    }
    setColumnWidth(column, std::max(width, 0));
}

bool ResultListView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip && !tooltipText_.isEmpty()) {
        const auto* help = static_cast<QHelpEvent*>(event);
        QToolTip::showText(help->globalPos(), tooltipText_.left(kMaxTooltipLength), viewport());
        return true;
    }
    return QTreeView::viewportEvent(event);
}

void ResultListView::OnHeaderClicked(int column) {
    SortState& state = ProcessSortState();
    state.column = column;
    const int type = SortTypeOf(column);
    if (sortingEnabled_ && type != kSortNone) {
        setFocus(Qt::MouseFocusReason);
        state.ascending = !state.ascending;
        state.type = type;
        if (model_->SortRows(column, type, state.ascending)) {
            SetSortIndicator(column, state.ascending);
            RenumberItems();
        }
    }
    emit columnClicked(column);
}

bool ResultListView::IsColourColumn(int column) const {
    return column >= 0 &&
           (column == model_->BackColorColumn() || column == model_->TextColorColumn());
}

bool ResultListView::IsFixedColumn(int column) const {
    return std::find(fixedColumns_.begin(), fixedColumns_.end(), column) != fixedColumns_.end();
}

}  // namespace ordalis::ui
