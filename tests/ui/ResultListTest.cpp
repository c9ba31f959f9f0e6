#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QLineEdit>
#include <QPixmap>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStyleOptionHeader>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "net/Address.h"
#include "ui/models/ResultListModel.h"
#include "ui/widgets/ResultListHeader.h"
#include "ui/widgets/ResultListView.h"

namespace ordalis::ui {
namespace {

constexpr int kWaitMs = 5000;

// The main window's list set-up: five columns, their sort types, the colour columns and a
// header of 28 pixels, between two edits so that focus can move in and out.
class ResultListTest : public ::testing::Test {
  protected:
    void SetUp() override {
        window_ = std::make_unique<QWidget>();
        window_->setObjectName(QStringLiteral("resultListTestWindow"));
        auto* layout = new QVBoxLayout(window_.get());
        before_ = new QLineEdit(window_.get());
        before_->setObjectName(QStringLiteral("beforeEdit"));
        list_ = new ResultListView(window_.get());
        after_ = new QLineEdit(window_.get());
        after_->setObjectName(QStringLiteral("afterEdit"));
        layout->addWidget(before_);
        layout->addWidget(list_);
        layout->addWidget(after_);

        const struct {
            const char* title;
            int width;
            int type;
        } columns[] = {{"IP Address", 160, kSortIpAddress},
                       {"Host Name", 160, kSortText},
                       {"MAC Address", 180, kSortText},
                       {"Manufacturer", 280, kSortText},
                       {"Status", 200, kSortText}};
        for (int i = 0; i < 5; ++i) {
            ASSERT_EQ(
                list_->InsertColumn(i, QString::fromLatin1(columns[i].title), columns[i].width), i);
            list_->SetSortType(i, columns[i].type);
        }
        list_->AddColourColumns();
        list_->SetHeaderHeight(28);
        window_->resize(1100, 500);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }

    void TearDown() override {
        QToolTip::hideText();
        window_.reset();
    }

    void AddHosts(const std::vector<std::pair<QString, QString>>& hosts) {
        for (const auto& [address, name] : hosts) {
            const int row = list_->AppendRow(address);
            list_->SetCellText(row, 1, name);
        }
    }

    // The column's texts from top to bottom, joined for readable failures.
    std::string Column(int column) const {
        QStringList texts;
        for (int row = 0; row < list_->RowCount(); ++row) {
            texts << list_->CellText(row, column);
        }
        return texts.join(QStringLiteral(", ")).toStdString();
    }

    bool ItemDataIsRowIndex() const {
        for (int row = 0; row < list_->RowCount(); ++row) {
            if (list_->ItemData(row) != row) {
                return false;
            }
        }
        return true;
    }

    QPoint SectionPoint(int column, int offsetFromLeft) const {
        ResultListHeader* header = list_->Header();
        return {header->sectionViewportPosition(column) + offsetFromLeft, header->height() / 2};
    }

    void ClickHeader(int column) {
        ResultListHeader* header = list_->Header();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          SectionPoint(column, header->sectionSize(column) / 2));
    }

    void DragRightBorder(int column, int distance) {
        ResultListHeader* header = list_->Header();
        const QPoint from = SectionPoint(column, header->sectionSize(column) - 1);
        const QPoint to = from + QPoint(distance, 0);
        QTest::mousePress(header->viewport(), Qt::LeftButton, {}, from);
        QTest::mouseMove(header->viewport(), from + QPoint(distance / 2, 0));
        QTest::mouseMove(header->viewport(), to);
        QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, to);
    }

    std::unique_ptr<QWidget> window_;
    QLineEdit* before_ = nullptr;
    ResultListView* list_ = nullptr;
    QLineEdit* after_ = nullptr;
};

TEST_F(ResultListTest, SetUpAsAReportList) {
    EXPECT_EQ(list_->objectName(), QStringLiteral("resultList"));
    EXPECT_EQ(list_->accessibleName(), QStringLiteral("Scan results"));
    EXPECT_FALSE(list_->accessibleDescription().isEmpty());
    EXPECT_FALSE(list_->rootIsDecorated());
    EXPECT_FALSE(list_->tabKeyNavigation());
    EXPECT_TRUE(list_->uniformRowHeights());
    EXPECT_EQ(list_->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(list_->selectionMode(), QAbstractItemView::SingleSelection);
    EXPECT_TRUE(list_->SortingEnabled());
    EXPECT_TRUE(list_->Header()->sectionsMovable());
    EXPECT_EQ(ResultListHeader().HeaderHeight(), 20) << "a new header is 20 pixels high";
    EXPECT_TRUE(QTest::qWaitFor([&] { return list_->Header()->height() == 28; }, kWaitMs))
        << "laid out at the header height, got " << list_->Header()->height();

    const int widths[] = {160, 160, 180, 280, 200, 0, 0};
    const char* titles[] = {"IP Address", "Host Name",       "MAC Address",    "Manufacturer",
                            "Status",     "Back Color Code", "Text Color Code"};
    ResultListModel* model = list_->Model();
    ASSERT_EQ(model->columnCount(), 7);
    EXPECT_EQ(list_->BackColorColumn(), 5);
    EXPECT_EQ(list_->TextColorColumn(), 6);
    for (int column = 0; column < 7; ++column) {
        EXPECT_EQ(list_->columnWidth(column), widths[column]) << titles[column];
        EXPECT_EQ(model->headerData(column, Qt::Horizontal).toString(),
                  QString::fromLatin1(titles[column]));
        EXPECT_EQ(model->headerData(column, Qt::Horizontal, Qt::TextAlignmentRole).toInt(),
                  static_cast<int>(Qt::AlignLeft | Qt::AlignVCenter))
            << titles[column];
    }

    const int row = list_->AppendRow(QStringLiteral("10.0.0.1"));
    list_->SetCellText(row, 4, QStringLiteral("Finished"));
    list_->SetCellText(row, 9, QStringLiteral("out of range"));
    list_->SetCellText(5, 1, QStringLiteral("out of range"));
    EXPECT_EQ(list_->RowCount(), 1);
    EXPECT_EQ(model->data(model->index(row, 0)).toString(), QStringLiteral("10.0.0.1"))
        << "the item text is what assistive tools read";
    EXPECT_EQ(model->data(model->index(row, 4)).toString(), QStringLiteral("Finished"));
    EXPECT_EQ(model->data(model->index(row, 4), Qt::TextAlignmentRole).toInt(),
              static_cast<int>(Qt::AlignLeft | Qt::AlignVCenter));
    EXPECT_EQ(list_->ItemData(row), 0);
    list_->DeleteAllItems();
    EXPECT_EQ(list_->RowCount(), 0);
}

TEST_F(ResultListTest, HeaderClicksSortByTheColumnsComparison) {
    AddHosts({{"10.0.0.10", "delta"},
              {"9.255.255.255", "Alpha"},
              {"10.0.0.9", "charlie"},
              {"200.0.0.1", "bravo"}});
    ASSERT_EQ(list_->SortByFirstColumn(), 1);  // the state after start-up or a scan
    list_->SetSortIndicator(0, true);
    EXPECT_EQ(Column(0), "9.255.255.255, 10.0.0.9, 10.0.0.10, 200.0.0.1");

    QStringList firstColumnWhenOwnerHeard;
    QObject::connect(list_, &ResultListView::columnClicked, list_,
                     [&](int column) { firstColumnWhenOwnerHeard << list_->CellText(0, column); });
    const struct {
        int column;
        bool ascending;
        std::string order;
        const char* why;
    } clicks[] = {
        {0, false, "200.0.0.1, 10.0.0.10, 10.0.0.9, 9.255.255.255",
         "first click on IP Address sorts descending"},
        {1, true, "Alpha, bravo, charlie, delta",
         "next click, on Host Name, sorts ascending, ignoring case"},
        {1, false, "delta, charlie, bravo, Alpha", "another click flips it again"},
        {0, true, "9.255.255.255, 10.0.0.9, 10.0.0.10, 200.0.0.1",
         "the direction is shared by all columns"},
    };
    for (const auto& click : clicks) {
        list_->selectionModel()->clear();
        before_->setFocus();
        ClickHeader(click.column);
        EXPECT_EQ(Column(click.column), click.order) << click.why;
        EXPECT_EQ(list_->SortColumn(), click.column) << click.why;
        EXPECT_EQ(list_->SortAscending(), click.ascending) << click.why;
        EXPECT_EQ(list_->Header()->sortIndicatorSection(), click.column)
            << click.why << ": the arrow is on the clicked column only";
        EXPECT_EQ(list_->Header()->sortIndicatorOrder(),
                  click.ascending ? Qt::AscendingOrder : Qt::DescendingOrder)
            << click.why;
        EXPECT_TRUE(ItemDataIsRowIndex()) << click.why;
        EXPECT_EQ(window_->focusWidget(), list_) << click.why << ": the list takes the focus";
        ASSERT_FALSE(firstColumnWhenOwnerHeard.isEmpty()) << click.why;
        EXPECT_EQ(firstColumnWhenOwnerHeard.takeLast().toStdString(),
                  click.order.substr(0, click.order.find(',')))
            << click.why << ": the owner hears of the click after the sort";
    }
    // Rows keep their cells together.
    EXPECT_EQ(Column(1), "Alpha, charlie, delta, bravo");
}

// Exposes the header's style option, which decides how the arrow is drawn.
class ArrowProbe : public ResultListHeader {
  public:
    using ResultListHeader::initStyleOptionForIndex;
    using ResultListHeader::ResultListHeader;
};

TEST(ResultListHeader, ArrowPointsUpForAscending) {
    QStandardItemModel model(0, 2);
    ArrowProbe header;
    header.setModel(&model);
    const struct {
        int arrowColumn;
        Qt::SortOrder order;
        QStyleOptionHeader::SortIndicator column0;
        QStyleOptionHeader::SortIndicator column1;
        const char* why;
    } cases[] = {
        {0, Qt::AscendingOrder, QStyleOptionHeader::SortUp, QStyleOptionHeader::None,
         "ascending: up arrow"},
        {0, Qt::DescendingOrder, QStyleOptionHeader::SortDown, QStyleOptionHeader::None,
         "descending: down arrow"},
        {1, Qt::AscendingOrder, QStyleOptionHeader::None, QStyleOptionHeader::SortUp,
         "the arrow leaves the other column"},
    };
    for (const auto& c : cases) {
        header.setSortIndicator(c.arrowColumn, c.order);
        QStyleOptionHeader option;
        header.initStyleOptionForIndex(&option, 0);
        EXPECT_EQ(option.sortIndicator, c.column0) << c.why;
        option = QStyleOptionHeader();
        header.initStyleOptionForIndex(&option, 1);
        EXPECT_EQ(option.sortIndicator, c.column1) << c.why;
    }
}

TEST_F(ResultListTest, ClicksThatMustNotSort) {
    AddHosts({{"10.0.0.3", "b"}, {"10.0.0.1", "c"}, {"10.0.0.2", "a"}});
    list_->SetSortType(4, kSortNone);
    const struct {
        bool sortingEnabled;
        int column;
        const char* why;
    } cases[] = {
        {false, 1, "sorting is off during a scan"},
        {false, 0, "sorting is off during a scan, address column"},
        {true, 4, "a column of sort type 0"},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(list_->SortByFirstColumn(), 1);
        list_->SetSortIndicator(0, true);
        list_->SetCellText(0, 1, QStringLiteral("b"));  // a row order that no sort gives
        list_->SetCellText(1, 1, QStringLiteral("c"));
        list_->SetCellText(2, 1, QStringLiteral("a"));
        const std::string before = Column(1);
        list_->SetSortingEnabled(c.sortingEnabled);
        QSignalSpy heard(list_, &ResultListView::columnClicked);
        ClickHeader(c.column);
        EXPECT_EQ(Column(1), before) << c.why;
        EXPECT_TRUE(list_->SortAscending()) << c.why << ": the direction stays";
        EXPECT_EQ(list_->SortColumn(), c.column) << c.why << ": the click is still recorded";
        EXPECT_EQ(list_->Header()->sortIndicatorSection(), 0) << c.why;
        EXPECT_EQ(list_->Header()->sortIndicatorOrder(), Qt::AscendingOrder) << c.why;
        ASSERT_EQ(heard.count(), 1) << c.why << ": the owner still hears of the click";
        EXPECT_EQ(heard.at(0).at(0).toInt(), c.column) << c.why;
    }
    list_->SetSortingEnabled(true);
}

TEST_F(ResultListTest, ColumnWidthsAndResizing) {
    const int back = list_->BackColorColumn();
    const int text = list_->TextColorColumn();
    ResultListHeader* header = list_->Header();
    for (const int column : {back, text}) {
        list_->SetColumnWidthChecked(column, 100);
        EXPECT_EQ(list_->columnWidth(column), 0) << "colour column " << column;
        EXPECT_EQ(header->sectionResizeMode(column), QHeaderView::Fixed) << column;
        EXPECT_TRUE(header->isSectionHidden(column)) << column;
    }
    list_->SetColumnWidthChecked(1, 100);
    EXPECT_EQ(list_->columnWidth(1), 100) << "an ordinary column takes the width";
    list_->SetColumnWidthChecked(42, 100);  // no such column: nothing happens

    list_->SetFixedColumn(2);
    const struct {
        int column;
        int expectedGrowth;
        const char* why;
    } drags[] = {
        {2, 0, "a fixed column keeps its width"},
        {4, 40, "the last visible column grows; the hidden colour columns stay out of reach"},
        {3, 40, "an ordinary column grows"},
    };
    for (const auto& drag : drags) {
        const int widthBefore = list_->columnWidth(drag.column);
        DragRightBorder(drag.column, 40);
        EXPECT_EQ(list_->columnWidth(drag.column), widthBefore + drag.expectedGrowth) << drag.why;
        EXPECT_EQ(list_->columnWidth(back), 0) << drag.why;
        EXPECT_EQ(list_->columnWidth(text), 0) << drag.why;
    }
}

TEST_F(ResultListTest, RowColoursFromTheHiddenColourCells) {
    const QColor base = list_->palette().color(QPalette::Base);
    const struct {
        QString textCode;
        QString backCode;
        bool coloured;
        QColor text;
        QColor back;
        const char* why;
    } cases[] = {
        {"", "", false, {}, {}, "both empty: default colours"},
        {"255", "65535", true, QColor(255, 0, 0), QColor(255, 255, 0), "red on yellow"},
        {"255", "", false, {}, {}, "only the text colour: default colours"},
        {"", "65535", false, {}, {}, "only the background colour: default colours"},
        {"16711680", " 32768", true, QColor(0, 0, 255), QColor(0, 128, 0),
         "blue (high byte) on green, white space allowed"},
        {"none", "65535", false, {}, {}, "not a number: default colours"},
    };
    ResultListModel* model = list_->Model();
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        list_->AppendRow(QStringLiteral("10.0.0.1"));
    }
    int row = 0;
    for (const auto& c : cases) {
        list_->SetCellText(row, list_->TextColorColumn(), c.textCode);
        list_->SetCellText(row, list_->BackColorColumn(), c.backCode);
        list_->SetCellText(row, 1, QStringLiteral("host"));
        ++row;
    }
    list_->selectionModel()->clear();
    const QImage painted = list_->viewport()->grab().toImage();
    row = 0;
    for (const auto& c : cases) {
        const QModelIndex cell = model->index(row, 3);
        const QVariant foreground = model->data(cell, Qt::ForegroundRole);
        const QVariant background = model->data(cell, Qt::BackgroundRole);
        EXPECT_EQ(foreground.isValid(), c.coloured) << c.why;
        EXPECT_EQ(background.isValid(), c.coloured) << c.why;
        const QRect rect = list_->visualRect(cell);
        ASSERT_TRUE(painted.rect().contains(rect.center())) << c.why;
        const QColor drawn = painted.pixelColor(rect.center());
        if (c.coloured) {
            EXPECT_EQ(foreground.value<QBrush>().color(), c.text) << c.why;
            EXPECT_EQ(background.value<QBrush>().color(), c.back) << c.why;
            EXPECT_EQ(drawn, c.back) << c.why << ": drawn background";
        } else {
            EXPECT_EQ(drawn, base) << c.why << ": drawn background";
        }
        ++row;
    }
}

// A manufacturer cell left empty for a locally administered MAC reads a grey note; the cell's
// own text, which copies and reports use, stays empty. The note follows the MAC as it arrives.
TEST_F(ResultListTest, AnEmptyManufacturerOfALocallyAdministeredMacShowsAGreyNote) {
    const struct {
        const char* mac;
        const char* manufacturer;
        const char* shown;
        bool grey;
        const char* why;
    } cases[] = {
        {"0A:1B:2C:3D:4E:5F", "", "(locally administered)", true, "bit 0x02 set, no entry"},
        {"DA:A1:19:00:00:01", "", "(locally administered)", true, "upper case digit with the bit"},
        {"02:42:ac:11:00:02", "Docker", "Docker", false, "a name found is shown as it is"},
        {"00:11:32:AB:CD:EF", "", "", false, "a globally assigned MAC stays empty"},
        {"", "", "", false, "no MAC yet"},
        {"zz:00:00:00:00:00", "", "", false, "not a MAC"},
    };
    ResultListModel* model = list_->Model();
    int row = 0;
    for (const auto& c : cases) {
        list_->AppendRow(QStringLiteral("10.0.0.1"));
        list_->SetCellText(row, 3, QString::fromLatin1(c.manufacturer));
        list_->SetCellText(row, 2, QString::fromLatin1(c.mac));
        ++row;
    }
    list_->selectionModel()->clear();
    const QImage painted = list_->viewport()->grab().toImage();
    row = 0;
    for (const auto& c : cases) {
        const QModelIndex cell = model->index(row, 3);
        EXPECT_EQ(model->data(cell, Qt::DisplayRole).toString(), QLatin1String(c.shown)) << c.why;
        EXPECT_EQ(list_->CellText(row, 3), QLatin1String(c.manufacturer)) << c.why;
        const QVariant foreground = model->data(cell, Qt::ForegroundRole);
        EXPECT_EQ(foreground.isValid(), c.grey) << c.why;
        if (c.grey) {
            EXPECT_EQ(foreground.value<QBrush>().color(), ResultListModel::NoteTextColour());
            // Some pixel of the cell is drawn in the grey.
            const QRect rect = list_->visualRect(cell);
            bool sawGrey = false;
            for (int x = rect.left(); x <= rect.right() && !sawGrey; ++x) {
                for (int y = rect.top(); y <= rect.bottom() && !sawGrey; ++y) {
                    sawGrey = painted.pixelColor(x, y) == ResultListModel::NoteTextColour();
                }
            }
            EXPECT_TRUE(sawGrey) << c.why;
        }
        ++row;
    }

    // The MAC arriving after the manufacturer cell updates the note at once.
    QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
    const int late = list_->AppendRow(QStringLiteral("10.0.0.2"));
    list_->SetCellText(late, 2, QStringLiteral("06:00:00:00:00:01"));
    bool covered = false;
    for (const QList<QVariant>& signal : changed) {
        const auto from = signal[0].value<QModelIndex>();
        const auto to = signal[1].value<QModelIndex>();
        covered = covered || (from.row() <= late && to.row() >= late && from.column() <= 3 &&
                              to.column() >= 3);
    }
    EXPECT_TRUE(covered) << "the manufacturer cell is repainted with the MAC";
}

TEST_F(ResultListTest, SelectedRowShowsItsIconUnhighlighted) {
    QPixmap square(24, 24);
    square.fill(QColor(200, 30, 40));
    list_->SetRowIcon(QIcon(square));
    AddHosts({{"10.0.0.1", "one"}, {"10.0.0.2", "two"}});
    ResultListModel* model = list_->Model();
    list_->selectionModel()->select(
        model->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    list_->setFocus();
    const QImage painted = list_->viewport()->grab().toImage();
    const auto iconPixels = [&](int row) {
        const QRect rect = list_->visualRect(model->index(row, 0)) & painted.rect();
        int count = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            for (int x = rect.left(); x <= rect.right(); ++x) {
                count += painted.pixelColor(x, y) == QColor(200, 30, 40) ? 1 : 0;
            }
        }
        return count;
    };
    EXPECT_EQ(iconPixels(1), 24 * 24) << "an unselected row shows the icon";
    EXPECT_EQ(iconPixels(0), 24 * 24) << "a selected row shows the icon in its own colours";
    const QColor highlight = list_->palette().color(QPalette::Highlight);
    const QRect selectedText = list_->visualRect(model->index(0, 2));
    EXPECT_EQ(painted.pixelColor(selectedText.center()), highlight)
        << "the selected row is still highlighted";
}

TEST_F(ResultListTest, TooltipShowsTheOwnersText) {
    const QString longText(100, QLatin1Char('x'));
    const struct {
        QString text;
        QString shown;
        const char* why;
    } cases[] = {
        {"Right click here for more options..", "Right click here for more options..",
         "the main window's text"},
        {longText, longText.left(79), "cut to 79 characters"},
    };
    QWidget* viewport = list_->viewport();
    const QPoint inside(20, 20);
    for (const auto& c : cases) {
        list_->SetTooltipText(c.text);
        QHelpEvent event(QEvent::ToolTip, inside, viewport->mapToGlobal(inside));
        QApplication::sendEvent(viewport, &event);
        EXPECT_TRUE(QTest::qWaitFor([] { return QToolTip::isVisible(); }, kWaitMs)) << c.why;
        EXPECT_EQ(QToolTip::text(), c.shown) << c.why;
        QToolTip::hideText();
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, kWaitMs)) << c.why;
    }
    list_->SetTooltipText(QString());
    QHelpEvent event(QEvent::ToolTip, inside, viewport->mapToGlobal(inside));
    QApplication::sendEvent(viewport, &event);  // the list shows its tip within this call
    EXPECT_FALSE(QToolTip::isVisible()) << "no text: no tip of the list's own";
}

TEST_F(ResultListTest, SortByFirstColumnAfterAppendingManyRows) {
    // Rows arrive out of order, as from many workers; 3,000 single appends.
    constexpr AddressNumber kFirst = (10U << 24) | (1U << 16);
    constexpr int kCount = 3000;
    for (int i = 0; i < kCount; ++i) {
        const auto number = kFirst + static_cast<AddressNumber>((i * 1237) % kCount);
        const int row = list_->AppendRow(QString::fromStdString(NumberToAddress(number)));
        ASSERT_EQ(row, i);
        list_->SetCellText(row, 4, QStringLiteral("Finished"));
    }
    list_->AppendRow(QStringLiteral("not an address"));
    const QString chosen = list_->CellText(1234, 0);
    list_->selectionModel()->select(
        list_->Model()->index(1234, 0),
        QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    list_->SetSortingEnabled(false);  // as during a scan: the sort itself does not depend on it

    ASSERT_EQ(list_->SortByFirstColumn(), 1);
    EXPECT_EQ(list_->SortColumn(), 0);
    EXPECT_TRUE(list_->SortAscending());
    EXPECT_TRUE(ItemDataIsRowIndex());
    AddressNumber previous = 0;
    int addresses = 0;
    for (int row = 0; row < list_->RowCount(); ++row) {
        const AddressNumber number = AddressToNumber(list_->CellText(row, 0).toStdString());
        if (number == 0) {
            continue;  // the invalid text compares equal to all; it may sit anywhere
        }
        EXPECT_GT(number, previous) << "row " << row;
        EXPECT_EQ(list_->CellText(row, 4), QStringLiteral("Finished")) << "row " << row;
        previous = number;
        ++addresses;
    }
    EXPECT_EQ(addresses, kCount);
    const QModelIndexList selected = list_->selectionModel()->selectedRows();
    ASSERT_EQ(selected.size(), 1);
    EXPECT_EQ(list_->CellText(selected.first().row(), 0), chosen)
        << "the selection follows its row";

    list_->SetSortType(0, kSortNone);
    EXPECT_EQ(list_->SortByFirstColumn(), 0) << "column 0 without a sort type";
    list_->SetSortingEnabled(true);
}

TEST_F(ResultListTest, KeyboardMovesThroughRowsAndTabLeaves) {
    AddHosts({{"10.0.0.1", "one"}, {"10.0.0.2", "two"}, {"10.0.0.3", "three"}});
    list_->setCurrentIndex(list_->Model()->index(0, 0));
    list_->setFocus();
    ASSERT_EQ(window_->focusWidget(), list_);
    QTest::keyClick(list_, Qt::Key_Down);
    EXPECT_EQ(list_->currentIndex().row(), 1) << "arrow keys move between rows";
    EXPECT_EQ(list_->selectionModel()->selectedRows().value(0).row(), 1);
    QTest::keyClick(list_, Qt::Key_Tab);
    EXPECT_EQ(window_->focusWidget(), after_) << "Tab leaves the list";
    list_->setFocus();
    QTest::keyClick(list_, Qt::Key_Backtab);
    EXPECT_EQ(window_->focusWidget(), before_) << "Shift+Tab leaves the list backwards";
}

}  // namespace
}  // namespace ordalis::ui
