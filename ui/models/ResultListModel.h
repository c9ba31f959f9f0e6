#pragma once

#include <QAbstractTableModel>
#include <QColor>
#include <QIcon>
#include <QString>
#include <QVector>
#include <optional>
#include <vector>

#include "ui/models/ResultColumns.h"

namespace ordalis::ui {

// The rows of the result list: one text per column, an item number per row, the row icon in
// the first column, and per-row colours taken from two hidden colour columns. A row whose
// status text tells an address conflict is drawn in the conflict colours instead. An empty
// manufacturer cell of a locally administered MAC shows a grey note; its text stays empty.
class ResultListModel : public QAbstractTableModel {
    Q_OBJECT
  public:
    // The role under which a row's item data (its index as last numbered) is read.
    static constexpr int kItemDataRole = Qt::UserRole;

    explicit ResultListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // Inserts an empty column (index clamped to 0..columnCount) and returns its index.
    int InsertColumn(int index, const QString& title);
    // Marks the two columns whose numbers colour each row (-1 for none).
    void SetColourColumns(int backColumn, int textColumn);
    int BackColorColumn() const { return backColumn_; }
    int TextColorColumn() const { return textColumn_; }
    void SetRowIcon(const QIcon& icon);
    // The column whose text marks a row in conflict ("Address conflict: ..."); the scan's
    // status column unless set (-1 for none). Not moved by InsertColumn.
    void SetStatusColumn(int column);
    int StatusColumn() const { return statusColumn_; }
    // A clear red-tinted background with dark red text, readable in any row.
    static QColor ConflictBackColour() { return QColor(0xFF, 0xC7, 0xC7); }
    static QColor ConflictTextColour() { return QColor(0x80, 0x00, 0x00); }
    // What an empty manufacturer cell shows when the row's MAC is locally administered (the
    // registry lists no such block: randomised phones and laptops, virtual machines).
    static QString LocallyAdministeredText() { return QStringLiteral("(locally administered)"); }
    static QColor NoteTextColour() { return QColor(0x6E, 0x6E, 0x6E); }

    // Appends a row whose first cell holds the text; its item data is its index.
    int AppendRow(const QString& firstCellText);
    void SetCellText(int row, int column, const QString& text);
    QString CellText(int row, int column) const;
    qint64 ItemData(int row) const;
    void RenumberItems();
    void Clear();

    // Orders the rows by the column's texts as they are now, compared by the sort type; false
    // when the column does not exist or the type compares nothing.
    bool SortRows(int column, int sortType, bool ascending);

  private:
    struct Row {
        QVector<QString> cells;
        qint64 itemData = 0;
        std::optional<QColor> textColour;
        std::optional<QColor> backColour;
    };

    void UpdateRowColours(Row& row) const;
    bool InConflict(const Row& row) const;
    bool ShowsLocallyAdministered(const Row& row, int column) const;

    std::vector<Row> rows_;
    QVector<QString> titles_;
    int backColumn_ = -1;
    int textColumn_ = -1;
    int statusColumn_;
    QIcon rowIcon_;
};

}  // namespace ordalis::ui
