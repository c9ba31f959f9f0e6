/*
 * Shows scan results as flat rows that can be sorted, filtered and copied. The model holds the
 * cells and the row order, while the view keeps the sort types, the fixed columns and the filter
 * text. A header click reaches OnHeaderClicked, which flips the sort direction shared by the
 * process, lets the model reorder its rows, renumbers them and then signals the owner. Inserted,
 * changed and reordered rows pass through FilterRows, which hides those that do not match and
 * takes them out of the selection. A column sorts on a click only after SetSortType has given it a
 * type.
 */
#include "ui/widgets/ResultListView.h"

#include <QHelpEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QToolTip>
#include <algorithm>
#include <set>

#include "ui/hostactions/Clipboard.h"
#include "ui/models/ResultListModel.h"
#include "ui/widgets/ResultListHeader.h"

namespace ordalis::ui {
namespace {

// One sort state for the whole process: the direction flips on every sorting header click,
// whichever list or column it is on.
struct SortState {
    int column = 0;
    int type = kSortNone;
    // Flipped before it is used: starting from true, the first sorting click of the process sorts
    // descending.
    bool ascending = true;
};

// The local static is created on first use and handed out by reference, so a change made through
// one list is seen by the others.
SortState& ProcessSortState() {
    static SortState state;
    return state;
}

// The frame around the current row while the list has the keyboard focus.
constexpr int kFocusFrameWidth = 2;

// Draws no focus frame on items (the list frames the whole current row), and draws the icon of a
// selected row in its own colours over the selection highlight instead of the style's highlighted
// variant.
class ResultRowDelegate final : public QStyledItemDelegate {
  public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // The base paint calls the virtual initStyleOption below, which blanks the icon of a selected
    // row but leaves its space. The real icon is then painted into that space in normal mode, over
    // the highlight already drawn.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyledItemDelegate::paint(painter, option, index);
        if (!(option.state & QStyle::State_Selected)) {
            return;
        }
        QStyleOptionViewItem withIcon = option;
        // Named explicitly as the base version: the override in this class would clear the icon
        // again and leave nothing to draw.
        QStyledItemDelegate::initStyleOption(&withIcon, index);
        if (!(withIcon.features & QStyleOptionViewItem::HasDecoration) || withIcon.icon.isNull()) {
            return;
        }
        const QWidget* widget = option.widget;
        const QStyle* style = widget != nullptr ? widget->style() : nullptr;
        if (style == nullptr) {
            return;
        }
        // The style is asked for the decoration rectangle with the icon still in the option, so
        // the icon lands in the space that the base paint kept for it.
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
    // A tree view pins its first section by default, because the branches are drawn there; this
    // flat list has none, so the first column may be dragged as well.
    header_->setFirstSectionMovable(true);
    setItemDelegate(new ResultRowDelegate(this));
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setExpandsOnDoubleClick(false);
    // Lets the view measure one row and use its height for the others, which holds only while no
    // row needs a different height.
    setUniformRowHeights(true);
    setAllColumnsShowFocus(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setTabKeyNavigation(false);
    setFocusPolicy(Qt::StrongFocus);
    setIconSize(QSize(24, 24));
    connect(header_, &ResultListHeader::columnClicked, this, &ResultListView::OnHeaderClicked);

    copyAction_ = new QAction(QStringLiteral("Copy"), this);
    copyAction_->setObjectName(QStringLiteral("copyRowsAction"));
    copyAction_->setShortcut(QKeySequence::Copy);
    // The shortcut answers only while the list itself has the focus, so Ctrl+C in another field of
    // the window is not taken over.
    copyAction_->setShortcutContext(Qt::WidgetShortcut);
    copyAction_->setToolTip(QStringLiteral("Copy the selected rows as tab-separated lines"));
    connect(copyAction_, &QAction::triggered, this, [this] { CopySelectedRows(); });
    addAction(copyAction_);

    // Rows arriving or changing during a scan meet the filter as they come.
    connect(model_, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex&, int first, int last) { FilterRows(first, last); });
    connect(model_, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex& topLeft, const QModelIndex& bottomRight) {
                // Only the left edge of the change is tested, so a change across several columns
                // is filtered again when its leftmost column lies within the range.
                if (topLeft.column() <= kColumnManufacturer) {
                    FilterRows(topLeft.row(), bottomRight.row());
                }
            });
    // After a reorder a row number can stand for another host, so the whole list is checked. These
    // connections come after setModel, so the view's own slots have already handled the change and
    // the selection model that FilterRows uses exists.
    connect(model_, &QAbstractItemModel::layoutChanged, this,
            [this] { FilterRows(0, model_->rowCount() - 1); });
}

int ResultListView::InsertColumn(int index, const QString& title, int width) {
    const int column = model_->InsertColumn(index, title);
    // A column that SetFixedColumn named before it was inserted gets its fixed mode here.
    header_->setSectionResizeMode(
        column, IsFixedColumn(column) ? QHeaderView::Fixed : QHeaderView::Interactive);
    header_->resizeSection(column, std::max(width, 0));
    return column;
}

// A non-negative background column means that both columns are already there, so a second call
// adds nothing.
void ResultListView::AddColourColumns() {
    if (model_->BackColorColumn() >= 0) {
        return;
    }
    // The column count is read again for the second insertion, which puts the text colour column
    // directly after this one.
    const int back = model_->InsertColumn(model_->columnCount(), QStringLiteral("Back Color Code"));
    const int text = model_->InsertColumn(model_->columnCount(), QStringLiteral("Text Color Code"));
    for (const int column : {back, text}) {
        header_->setSectionResizeMode(column, QHeaderView::Fixed);
        header_->resizeSection(column, 0);
        header_->hideSection(column);
    }
    // From here on IsColourColumn recognises both, and SetColumnWidthChecked refuses to widen
    // them.
    model_->SetColourColumns(back, text);
}

int ResultListView::BackColorColumn() const {
    return model_->BackColorColumn();
}

int ResultListView::TextColorColumn() const {
    return model_->TextColorColumn();
}

// Columns outside 0 to 49 are ignored here and read back as kSortNone from SortTypeOf, so a click
// on column 50 or beyond reports the click but does not sort.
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
    // Kept even when the header has no such section yet; setting a resize mode is possible only
    // for a section that exists, hence the count check below.
    fixedColumns_.push_back(column);
    if (column < header_->count()) {
        header_->setSectionResizeMode(column, QHeaderView::Fixed);
    }
}

// Governs header clicks only: SortByFirstColumn does not look at it, and columnClicked is still
// emitted while sorting is off.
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

// Moves the arrow without sorting. The header has a single indicator, so setting it on one column
// takes it off the previous one.
void ResultListView::SetSortIndicator(int column, bool ascending) {
    header_->setSortIndicator(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void ResultListView::RenumberItems() {
    model_->RenumberItems();
}

// The shared state is reset even when column 0 has no sort type. Since a click flips the direction
// first, the next sorting click after this call sorts descending. The arrow is not touched here;
// the owner places it through SetSortIndicator.
int ResultListView::SortByFirstColumn() {
    SortState& state = ProcessSortState();
    state.column = 0;
    state.ascending = true;
    state.type = SortTypeOf(0);
    if (state.type == kSortNone) {
        return 0;
    }
    // Sorting changes which row an item sits in, so the item data is set to the row indexes again.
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

// Unknown columns are ignored, and the two colour columns keep their zero width whatever the
// caller asks for. A negative width counts as 0.
void ResultListView::SetColumnWidthChecked(int column, int width) {
    if (column < 0 || column >= header_->count() || IsColourColumn(column)) {
        return;
    }
    setColumnWidth(column, std::max(width, 0));
}

bool ResultListView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        // A cell too narrow for its text shows the whole text; elsewhere the owner's tip.
        if (const QString full = CutOffText(indexAt(help->pos())); !full.isEmpty()) {
            // The cell's rectangle makes the tip disappear once the mouse leaves that cell, so a
            // neighbouring cell can show its own.
            QToolTip::showText(help->globalPos(), full, viewport(),
                               visualRect(indexAt(help->pos())));
            return true;
        }
        if (!tooltipText_.isEmpty()) {
            // Only the owner's tip is shortened: a text of 100 characters shows its first 79,
            // while a cut-off cell text is shown in full.
            QToolTip::showText(help->globalPos(), tooltipText_.left(kMaxTooltipLength), viewport());
            return true;
        }
    }
    return QTreeView::viewportEvent(event);
}

// Builds the style option much as for painting and compares the width the delegate would like with
// the width the cell has. With a wish of 120 pixels in a cell of 90 the text is returned; a wish
// of exactly 90 counts as fitting.
QString ResultListView::CutOffText(const QModelIndex& index) const {
    if (!index.isValid()) {
        return {};
    }
    const QString text = index.data(Qt::DisplayRole).toString();
    if (text.isEmpty()) {
        return {};
    }
    QStyleOptionViewItem option;
    // Takes the font and icon size from the view, without which the delegate's width would not
    // match what is drawn.
    initViewItemOption(&option);
    option.rect = visualRect(index);
    const QAbstractItemDelegate* delegate = itemDelegateForIndex(index);
    if (delegate == nullptr || delegate->sizeHint(option, index).width() <= option.rect.width()) {
        return {};
    }
    return text;
}

void ResultListView::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        // The view's own copy takes the current cell only.
        CopySelectedRows();
        event->accept();
        return;
    }
    const QModelIndex current = currentIndex();
    // The selection test leaves the key to the base class when the row was selected in the
    // meantime, so the arrow then moves as usual.
    if (currentFromFocus_ && (event->key() == Qt::Key_Down || event->key() == Qt::Key_Up) &&
        current.isValid() && !selectionModel()->isSelected(current)) {
        // Used up by one key press; the next arrow key goes to the base class and moves to another
        // row.
        currentFromFocus_ = false;
        selectionModel()->setCurrentIndex(
            current, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        event->accept();
        return;
    }
    QTreeView::keyPressEvent(event);
}

// The base class makes a row current when the focus arrives and there is none. Comparing the state
// before and after the call tells this case from a focus that returns to an existing current row,
// for which the flag is not set.
void ResultListView::focusInEvent(QFocusEvent* event) {
    const bool hadCurrent = currentIndex().isValid();
    // currentChanged runs inside the base call when a row becomes current, and must not take that
    // for a choice by the user.
    inFocusIn_ = true;
    QTreeView::focusInEvent(event);
    inFocusIn_ = false;
    if (!hadCurrent && currentIndex().isValid() && !selectionModel()->hasSelection()) {
        currentFromFocus_ = true;
    }
    // The focus frame depends on the focus and crosses all columns, so repainting a single cell
    // would leave parts of it missing.
    viewport()->update();
}

void ResultListView::focusOutEvent(QFocusEvent* event) {
    QTreeView::focusOutEvent(event);
    viewport()->update();
}

void ResultListView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QTreeView::currentChanged(current, previous);
    // A change of the current row outside focusInEvent, by key, mouse or code, ends the special
    // handling of the first arrow key.
    if (!inFocusIn_) {
        currentFromFocus_ = false;
    }
    viewport()->update();
}

void ResultListView::drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const {
    // The cells come first, because their backgrounds would otherwise cover the frame.
    QTreeView::drawRow(painter, option, index);
    const QModelIndex current = currentIndex();
    if (!hasFocus() || !current.isValid() || current.row() != index.row()) {
        return;
    }
    // Across the columns, cut at the viewport's edges so that every side shows.
    const QRect frame =
        QRect(-header_->offset(), option.rect.y(), header_->length(), option.rect.height())
            .intersected(viewport()->rect());
    if (frame.isEmpty()) {
        return;
    }
    const QColor colour = palette().color(QPalette::Text);
    // A row or strip thinner than the frame gets a thinner line, so the bands never reach outside
    // it.
    const int w = std::min({kFocusFrameWidth, frame.width(), frame.height()});
    painter->fillRect(QRect(frame.left(), frame.top(), frame.width(), w), colour);
    // QRect::bottom() is the last row inside the rectangle, hence the + 1: with top 10, height 20
    // and w 2, bottom is 29 and the band covers 28 and 29.
    painter->fillRect(QRect(frame.left(), frame.bottom() - w + 1, frame.width(), w), colour);
    painter->fillRect(QRect(frame.left(), frame.top(), w, frame.height()), colour);
    painter->fillRect(QRect(frame.right() - w + 1, frame.top(), w, frame.height()), colour);
}

void ResultListView::SetFilterText(const QString& text) {
    // Text made of blanks alone becomes empty and so shows every row, and added outer blanks do
    // not start a new pass.
    const QString filter = text.trimmed();
    if (filter == filter_) {
        return;
    }
    filter_ = filter;
    // FilterRows returns at once for an empty filter, so the hidden rows have to be brought back
    // here.
    if (filter_.isEmpty()) {
        for (int row = 0; row < model_->rowCount(); ++row) {
            if (isRowHidden(row, {})) {
                setRowHidden(row, {}, false);
            }
        }
        return;
    }
    FilterRows(0, model_->rowCount() - 1);
}

bool ResultListView::RowShown(int row) const {
    return row >= 0 && row < model_->rowCount() && !isRowHidden(row, {});
}

bool ResultListView::MatchesFilter(int row) const {
    for (const int column :
         {kColumnAddress, kColumnHostName, kColumnMacAddress, kColumnManufacturer}) {
        // Asks for the display text rather than CellText, so the filter goes by what the list
        // shows.
        if (model_->index(row, column)
                .data(Qt::DisplayRole)
                .toString()
                .contains(filter_, Qt::CaseInsensitive)) {
            return true;
        }
    }
    return false;
}

void ResultListView::FilterRows(int first, int last) {
    if (filter_.isEmpty()) {
        return;
    }
    // For an empty list the callers pass -1 as the last row, and the loop does not run.
    last = std::min(last, model_->rowCount() - 1);
    for (int row = std::max(first, 0); row <= last; ++row) {
        const bool hide = !MatchesFilter(row);
        // setRowHidden makes the view lay out its items again, so it is called only for rows whose
        // state changes.
        if (isRowHidden(row, {}) != hide) {
            setRowHidden(row, {}, hide);
        }
        if (!hide) {
            continue;
        }
        // What the user cannot see is neither copied nor acted on.
        const QModelIndex cell = model_->index(row, 0);
        // isRowSelected wants the whole row selected; the second test also catches a row of which
        // only some cells, the first among them, are selected.
        if (selectionModel()->isRowSelected(row, {}) || selectionModel()->isSelected(cell)) {
            // The Rows flag widens the deselection from this one cell to its whole row.
            selectionModel()->select(cell,
                                     QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        }
        if (currentIndex().isValid() && currentIndex().row() == row) {
            // Keys move on from the first shown row, not from the hidden one's place.
            selectionModel()->setCurrentIndex({}, QItemSelectionModel::NoUpdate);
        }
    }
}

QString ResultListView::SelectedRowsText() const {
    // A selected row yields an index for each of its cells; the set reduces them to one entry and
    // puts the rows in list order, so picking row 5 and then row 2 copies 2 before 5.
    std::set<int> rows;
    for (const QModelIndex& index : selectionModel()->selectedIndexes()) {
        if (index.isValid() && RowShown(index.row())) {
            rows.insert(index.row());
        }
    }
    QStringList lines;
    for (const int row : rows) {
        QStringList cells;
        for (int visual = 0; visual < header_->count(); ++visual) {
            // Maps the position on screen to the model's column, so columns that the user dragged
            // are copied in the order shown.
            const int column = header_->logicalIndex(visual);
            if (column >= 0 && !header_->isSectionHidden(column)) {
                // A tab or line break inside a cell would split it.
                QString cell = model_->CellText(row, column);
                cell.replace(QLatin1Char('\t'), QLatin1Char(' '))
                    .replace(QLatin1Char('\r'), QLatin1Char(' '))
                    .replace(QLatin1Char('\n'), QLatin1Char(' '));
                cells << cell;
            }
        }
        lines << cells.join(QLatin1Char('\t'));
    }
    return lines.join(QLatin1Char('\n'));
}

bool ResultListView::CopySelectedRows() {
    const QString text = SelectedRowsText();
    // Without a shown selected row the clipboard keeps what it held.
    if (text.isEmpty()) {
        return false;
    }
    return CopyTextToClipboard(window(), text.toStdString()) == 1;
}

void ResultListView::OnHeaderClicked(int column) {
    SortState& state = ProcessSortState();
    // Recorded for every click, so SortColumn names the clicked column even when that column does
    // not sort.
    state.column = column;
    const int type = SortTypeOf(column);
    if (sortingEnabled_ && type != kSortNone) {
        setFocus(Qt::MouseFocusReason);
        // The direction belongs to the process, not to the column: after an ascending sort by
        // column 0, a click on column 2 sorts descending.
        state.ascending = !state.ascending;
        state.type = type;
        if (model_->SortRows(column, type, state.ascending)) {
            SetSortIndicator(column, state.ascending);
            RenumberItems();
        }
    }
    // Sent for columns without a sort type too, and last, so that a slot finds the rows in their
    // new order.
    emit columnClicked(column);
}

bool ResultListView::IsColourColumn(int column) const {
    // A model without colour columns reports a negative index, which a column of -1 would
    // otherwise match.
    return column >= 0 &&
           (column == model_->BackColorColumn() || column == model_->TextColorColumn());
}

bool ResultListView::IsFixedColumn(int column) const {
    return std::find(fixedColumns_.begin(), fixedColumns_.end(), column) != fixedColumns_.end();
}

}  // namespace ordalis::ui
