/*
 * Holds the result list's cells, item numbers and row colours for Qt's views. Setters change the
 * stored rows and then announce the change, so views repaint only what is affected. Row colours
 * are worked out when a cell or column setting changes and are kept in the row, while the
 * manufacturer note is decided anew at each read. Every row has as many cells as there are titles,
 * which data() relies on when it indexes them. Sorting moves whole rows, so item numbers and
 * colours travel with their texts.
 */
#include "ui/models/ResultListModel.h"

#include <QBrush>
#include <QByteArray>
#include <algorithm>
#include <cstdint>
#include <string_view>

#include "base/OutputRoutes.h"
#include "scan/AddressConflicts.h"
#include "store/ScanComparison.h"
#include "ui/widgets/SortComparisons.h"

namespace ordalis::ui {
namespace {

// A colour cell is read from at most this many characters.
constexpr qsizetype kMaxColourTextLength = 511;

// For example, 255 is 0x0000FF and gives pure red, while 16711680 is 0xFF0000 and gives pure blue.
// A cell without a leading number gives no colour.
std::optional<QColor> ColourFromCell(const QString& text) {
    const QByteArray digits = text.left(kMaxColourTextLength).toUtf8();
    const auto value = LeadingDecimal(std::string_view(digits.constData(), digits.size()));
    if (!value) {
        return std::nullopt;
    }
    // A COLORREF: 0x00BBGGRR, red in the low byte.
    const auto colourRef = static_cast<std::uint32_t>(static_cast<std::uint64_t>(*value));
    return QColor(static_cast<int>(colourRef & 0xFFU), static_cast<int>((colourRef >> 8) & 0xFFU),
                  static_cast<int>((colourRef >> 16) & 0xFFU));
}

// Stable merge sort of row numbers; unlike std::stable_sort it stays well defined when the
// comparison is not a strict weak order (invalid addresses compare equal to every address).
template <typename Less>
void MergeSort(std::vector<int>& order, Less less) {
    std::vector<int> buffer(order.size());
    const std::size_t count = order.size();
    // Sorted runs double in each pass: five rows are merged in runs of 1, 2 and 4. The bounds are
    // cut to count, so a last run without a partner is simply copied.
    for (std::size_t width = 1; width < count; width *= 2) {
        for (std::size_t left = 0; left < count; left += 2 * width) {
            const std::size_t middle = std::min(left + width, count);
            const std::size_t right = std::min(left + 2 * width, count);
            std::size_t a = left;
            std::size_t b = middle;
            std::size_t out = left;
            while (a < middle && b < right) {
                // The right run goes first only when it is strictly less; on a tie the left one is
                // taken, which keeps equal rows in their earlier order.
                buffer[out++] = less(order[b], order[a]) ? order[b++] : order[a++];
            }
            while (a < middle) {
                buffer[out++] = order[a++];
            }
            while (b < right) {
                buffer[out++] = order[b++];
            }
        }
        // The merged pass becomes the input of the next, and after the last pass order holds the
        // result.
        order.swap(buffer);
    }
}

}  // namespace

ResultListModel::ResultListModel(QObject* parent)
    : QAbstractTableModel(parent), statusColumn_(kColumnStatus) {}

int ResultListModel::rowCount(const QModelIndex& parent) const {
    // A table's cells have no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ResultListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(titles_.size());
}

QVariant ResultListModel::data(const QModelIndex& index, int role) const {
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid)) {
        return {};
    }
    const Row& row = rows_[static_cast<std::size_t>(index.row())];
    switch (role) {
        case Qt::DisplayRole:
            // Only the display is replaced; CellText and sorting still see the empty cell.
            if (ShowsLocallyAdministered(row, index.column())) {
                return LocallyAdministeredText();
            }
            return row.cells[index.column()];
        case Qt::DecorationRole:
            return index.column() == 0 && !rowIcon_.isNull() ? QVariant(rowIcon_) : QVariant();
        case Qt::TextAlignmentRole:
            return static_cast<int>(Qt::AlignLeft | Qt::AlignVCenter);
        case Qt::ForegroundRole:
            // Tested before the row's own colour, so the note stays grey in a conflict row too.
            if (ShowsLocallyAdministered(row, index.column())) {
                return QBrush(NoteTextColour());
            }
            return row.textColour ? QVariant(QBrush(*row.textColour)) : QVariant();
        case Qt::BackgroundRole:
            return row.backColour ? QVariant(QBrush(*row.backColour)) : QVariant();
        case kItemDataRole:
            return row.itemData;
        default:
            return {};
    }
}

QVariant ResultListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= titles_.size()) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    switch (role) {
        case Qt::DisplayRole:
            return titles_[section];
        case Qt::TextAlignmentRole:
            return static_cast<int>(Qt::AlignLeft | Qt::AlignVCenter);
        default:
            return {};
    }
}

Qt::ItemFlags ResultListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

int ResultListModel::InsertColumn(int index, const QString& title) {
    // Clamped before beginInsertColumns, which must announce the real position: with five columns,
    // index 9 becomes 5.
    const int column = std::clamp(index, 0, static_cast<int>(titles_.size()));
    beginInsertColumns({}, column, column);
    titles_.insert(column, title);
    for (Row& row : rows_) {
        row.cells.insert(column, QString());
    }
    // The colour columns keep their cells when a column is put before them.
    if (backColumn_ >= column) {
        ++backColumn_;
    }
    if (textColumn_ >= column) {
        ++textColumn_;
    }
    endInsertColumns();
    return column;
}

void ResultListModel::SetStatusColumn(int column) {
    statusColumn_ = column;
    for (Row& row : rows_) {
        UpdateRowColours(row);
    }
    // With no rows there is no valid last index to announce.
    if (!rows_.empty()) {
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1),
                         {Qt::ForegroundRole, Qt::BackgroundRole});
    }
}

void ResultListModel::SetColourColumns(int backColumn, int textColumn) {
    backColumn_ = backColumn;
    textColumn_ = textColumn;
    for (Row& row : rows_) {
        UpdateRowColours(row);
    }
    if (!rows_.empty()) {
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1),
                         {Qt::ForegroundRole, Qt::BackgroundRole});
    }
}

void ResultListModel::SetRowIcon(const QIcon& icon) {
    rowIcon_ = icon;
    if (!rows_.empty()) {
        emit dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::DecorationRole});
    }
}

int ResultListModel::AppendRow(const QString& firstCellText) {
    const int rowIndex = rowCount();
    beginInsertRows({}, rowIndex, rowIndex);
    Row row;
    row.cells.resize(titles_.size());
    if (!row.cells.isEmpty()) {
        row.cells[0] = firstCellText;
    }
    // The number given here stays with the row when it is sorted, until RenumberItems runs.
    row.itemData = rowIndex;
    rows_.push_back(std::move(row));
    endInsertRows();
    return rowIndex;
}

// Cells outside the table are ignored, and an unchanged text sends no signal.
void ResultListModel::SetCellText(int row, int column, const QString& text) {
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) {
        return;
    }
    Row& target = rows_[static_cast<std::size_t>(row)];
    if (target.cells[column] == text) {
        return;
    }
    // Must be read before the text is replaced, since the colours change only when the row enters
    // or leaves the conflict state.
    const bool wasInConflict = InConflict(target);
    target.cells[column] = text;
    if (column == backColumn_ || column == textColumn_ ||
        (column == statusColumn_ && InConflict(target) != wasInConflict)) {
        UpdateRowColours(target);
        // Colours belong to the whole row, so all its cells are announced, not just the one
        // written.
        emit dataChanged(index(row, 0), index(row, columnCount() - 1));
        return;
    }
    // The manufacturer cell's note follows the MAC.
    const int last = column == kColumnMacAddress && kColumnManufacturer < columnCount()
                         ? static_cast<int>(kColumnManufacturer)
                         : column;
    emit dataChanged(index(row, column), index(row, last), {Qt::DisplayRole, Qt::ForegroundRole});
}

QString ResultListModel::CellText(int row, int column) const {
    if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) {
        return {};
    }
    return rows_[static_cast<std::size_t>(row)].cells[column];
}

qint64 ResultListModel::ItemData(int row) const {
    return row >= 0 && row < rowCount() ? rows_[static_cast<std::size_t>(row)].itemData : -1;
}

void ResultListModel::RenumberItems() {
    // Gives the rows their present positions as numbers, replacing those that moved along in a
    // sort.
    for (std::size_t i = 0; i < rows_.size(); ++i) {
        rows_[i].itemData = static_cast<qint64>(i);
    }
    if (!rows_.empty()) {
        emit dataChanged(index(0, 0), index(rowCount() - 1, columnCount() - 1), {kItemDataRole});
    }
}

void ResultListModel::Clear() {
    beginResetModel();
    // Titles and column settings stay, so rows can be appended again at once.
    rows_.clear();
    endResetModel();
}

// Refused sorts return before any signal or change. The new order is computed on row numbers
// first; rows move only between the two layout signals.
bool ResultListModel::SortRows(int column, int sortType, bool ascending) {
    if (column < 0 || column >= columnCount() || sortType == kSortNone) {
        return false;
    }
    // The keys are the texts as they are when the sort begins, cut as the comparison cuts them.
    std::vector<QByteArray> keys;
    keys.reserve(rows_.size());
    for (const Row& row : rows_) {
        keys.push_back(row.cells[column].left(static_cast<qsizetype>(kMaxComparedLength)).toUtf8());
    }
    std::vector<int> order(rows_.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        order[i] = static_cast<int>(i);
    }
    const auto key = [&keys](int row) {
        const QByteArray& text = keys[static_cast<std::size_t>(row)];
        return std::string_view(text.constData(), static_cast<std::size_t>(text.size()));
    };
    MergeSort(order, [&](int a, int b) {
        // Descending swaps the operands instead of reversing the result, so equal rows keep their
        // order in both directions.
        return ascending ? CompareTexts(sortType, key(a), key(b)) < 0
                         : CompareTexts(sortType, key(b), key(a)) < 0;
    });

    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<Row> sorted;
    sorted.reserve(rows_.size());
    std::vector<int> newRowOf(rows_.size());
    for (std::size_t i = 0; i < order.size(); ++i) {
        const auto oldRow = static_cast<std::size_t>(order[i]);
        // The inverse of order: if order is {2, 0, 1}, old row 2 comes first and newRowOf is {1,
        // 2, 0}.
        newRowOf[oldRow] = static_cast<int>(i);
        sorted.push_back(std::move(rows_[oldRow]));
    }
    rows_.swap(sorted);
    // Read after layoutAboutToBeChanged, because views may create persistent indexes in response
    // to it. These still carry old row numbers, which newRowOf translates so that selection and
    // current cell follow their rows.
    const QModelIndexList before = persistentIndexList();
    QModelIndexList after;
    after.reserve(before.size());
    for (const QModelIndex& old : before) {
        after.push_back(index(newRowOf[static_cast<std::size_t>(old.row())], old.column()));
    }
    changePersistentIndexList(before, after);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    return true;
}

bool ResultListModel::InConflict(const Row& row) const {
    // A status column of -1, or one not inserted yet, means no conflict.
    return statusColumn_ >= 0 && statusColumn_ < row.cells.size() &&
           row.cells[statusColumn_].startsWith(QLatin1String(kAddressConflictStatusPrefix));
}

bool ResultListModel::ShowsLocallyAdministered(const Row& row, int column) const {
    // The size test covers the MAC cell as well, since its column comes before the manufacturer's.
    if (column != kColumnManufacturer || kColumnManufacturer >= row.cells.size() ||
        !row.cells[kColumnManufacturer].isEmpty()) {
        return false;
    }
    // The first two characters are the MAC's first octet, which holds the locally administered
    // bit.
    const QByteArray mac = row.cells[kColumnMacAddress].left(2).toLatin1();
    return IsLocallyAdministered(
        std::string_view(mac.constData(), static_cast<std::size_t>(mac.size())));
}

// Sends no signal; the callers announce the repaint. Old colours are dropped first, so a row that
// leaves the conflict state falls back to its colour columns or to none.
void ResultListModel::UpdateRowColours(Row& row) const {
    row.textColour.reset();
    row.backColour.reset();
    if (InConflict(row)) {
        row.textColour = ConflictTextColour();
        row.backColour = ConflictBackColour();
        return;
    }
    if (backColumn_ < 0 || textColumn_ < 0 || backColumn_ >= row.cells.size() ||
        textColumn_ >= row.cells.size()) {
        return;
    }
    const auto text = ColourFromCell(row.cells[textColumn_]);
    const auto back = ColourFromCell(row.cells[backColumn_]);
    // Both or neither: with "255" as text colour and an empty background cell, the row keeps the
    // view's default colours.
    if (text && back) {
        row.textColour = text;
        row.backColour = back;
    }
}

}  // namespace ordalis::ui
