#pragma once

#include <QAction>
#include <QIcon>
#include <QString>
#include <QTreeView>
#include <array>
#include <vector>

#include "ui/widgets/SortComparisons.h"

namespace ordalis::ui {

class ResultListHeader;
class ResultListModel;

// The main window's result list: a report-style list that sorts itself on header clicks by a
// comparison type per column, colours rows from two hidden colour columns, keeps a fixed
// header height, shows a tooltip of the owner's choosing, and draws the row icon of selected
// rows unhighlighted. Rows can be hidden by a filter text without leaving the model, and the
// selected rows copy as tab-separated lines. All operations run on the GUI thread.
class ResultListView : public QTreeView {
    Q_OBJECT
  public:
    static constexpr int kMaxSortColumns = 50;
    static constexpr int kMaxTooltipLength = 79;

    explicit ResultListView(QWidget* parent = nullptr);

    // Inserts a visible, left-aligned, resizable column and returns its index.
    int InsertColumn(int index, const QString& title, int width);
    // Appends "Back Color Code" and "Text Color Code": hidden, width 0, not resizable.
    void AddColourColumns();
    int BackColorColumn() const;
    int TextColorColumn() const;
    void SetSortType(int column, int type);
    int SortTypeOf(int column) const;
    // The column can no longer be resized by dragging its border.
    void SetFixedColumn(int column);
    void SetSortingEnabled(bool enabled);
    bool SortingEnabled() const { return sortingEnabled_; }
    void SetHeaderHeight(int pixels);
    void SetTooltipText(const QString& text);
    QString TooltipText() const { return tooltipText_; }
    // Every row shows this icon in its first column.
    void SetRowIcon(const QIcon& icon);
    // Shows the arrow on this column only.
    void SetSortIndicator(int column, bool ascending);
    // Sets every row's item data to its row index.
    void RenumberItems();
    // Sorts by column 0 ascending: 1 when the column has a sort type, 0 otherwise.
    int SortByFirstColumn();

    int AppendRow(const QString& address);
    void SetCellText(int row, int column, const QString& text);
    QString CellText(int row, int column) const;
    qint64 ItemData(int row) const;
    int RowCount() const;
    void DeleteAllItems();
    // The sort state shared by every list of the process.
    int SortColumn() const;
    bool SortAscending() const;
    void SetColumnWidthChecked(int column, int width);

    // Shows only the rows whose address, host name, MAC or manufacturer holds the text, ignoring
    // case; an empty text shows every row. The rows stay in the model, which decides what is
    // exported and stored; selected rows that the filter hides are deselected.
    void SetFilterText(const QString& text);
    QString FilterText() const { return filter_; }
    bool RowShown(int row) const;
    // The selected rows that show, top to bottom: their cells in the header's order, hidden
    // columns left out, joined by tabs, one line per row; empty when no shown row is selected.
    QString SelectedRowsText() const;
    // Puts SelectedRowsText on the clipboard (Ctrl+C); false when nothing was copied.
    bool CopySelectedRows();
    QAction* CopyAction() const { return copyAction_; }

    ResultListHeader* Header() const { return header_; }
    ResultListModel* Model() const { return model_; }

  signals:
    // A header click, after the list's own sort.
    void columnClicked(int column);

  protected:
    bool viewportEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void drawRow(QPainter* painter, const QStyleOptionViewItem& option,
                 const QModelIndex& index) const override;

  private:
    void OnHeaderClicked(int column);
    bool IsColourColumn(int column) const;
    bool IsFixedColumn(int column) const;
    bool MatchesFilter(int row) const;
    void FilterRows(int first, int last);
    // The full text of a cell the column is too narrow for; empty when it shows whole.
    QString CutOffText(const QModelIndex& index) const;

    ResultListModel* model_ = nullptr;
    ResultListHeader* header_ = nullptr;
    std::array<int, kMaxSortColumns> sortTypes_{};
    std::vector<int> fixedColumns_;
    bool sortingEnabled_ = true;
    QString tooltipText_;
    QString filter_;
    QAction* copyAction_ = nullptr;
    // The current row was put on the first row by the focus arriving, not chosen by the user:
    // nothing is selected yet, and the first arrow key selects that row instead of passing it.
    bool currentFromFocus_ = false;
    bool inFocusIn_ = false;
};

}  // namespace ordalis::ui
