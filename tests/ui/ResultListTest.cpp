/*
 * Drives a result list, its header and its model as a user would, with sent clicks, drags, keys
 * and help events, then checks cell texts, selection, painted pixels, clipboard and tooltips. The
 * fixture gives a test its own shown window, while the clipboard and the tooltip belong to the
 * whole application, so some tests first put a known text on the clipboard, and tips are hidden
 * after use. Rows are model rows and columns are logical columns; helpers turn them into viewport
 * points at the moment of the call, so they stay right after a sort, a move or a resize. Many
 * tests run a table of cases on one list, in order, so a case can start from the state the
 * previous one left.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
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
#include <set>
#include <string>
#include <vector>

#include "net/Address.h"
#include "ui/models/ResultListModel.h"
#include "ui/widgets/ResultListHeader.h"
#include "ui/widgets/ResultListView.h"

namespace ordalis::ui {
namespace {

// Upper limit for waits on the event loop. QTest::qWaitFor returns as soon as its condition holds,
// so the full five seconds pass only when a check is about to fail.
constexpr int kWaitMs = 5000;

// The main window's list set-up: five columns, their sort types, the colour columns and a
// header of 28 pixels, between two edits so that focus can move in and out.
class ResultListTest : public ::testing::Test {
  protected:
    // The ASSERT macros here matter: after a fatal failure in SetUp googletest skips the test
    // body, so no test runs on a half-built list.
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

        // Only the address column compares by address value; the other four compare as text. The
        // position in this table is the logical column number that the tests use, so 3 is the
        // manufacturer and 4 the status.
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
            // InsertColumn returns the index it used; another value would make the fixed column
            // numbers in the tests point at the wrong cells.
            ASSERT_EQ(
                list_->InsertColumn(i, QString::fromLatin1(columns[i].title), columns[i].width), i);
            list_->SetSortType(i, columns[i].type);
        }
        // Added after the five visible columns, so the hidden ones become columns 5 and 6. The
        // copy, filter and width tests count on the visible columns being 0 to 4.
        list_->AddColourColumns();
        list_->SetHeaderHeight(28);
        // The visible columns add up to 160 + 160 + 180 + 280 + 200 = 980 pixels, so they fit into
        // 1100 without scrolling. Clicks on the last column and its right border need that room.
        window_->resize(1100, 500);
        window_->show();
        // Positions, header clicks and grabbed images depend on a window that is laid out and
        // shown, so no test starts before the window system has exposed it.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }

    // The tip is application-wide and would outlive the window. Resetting the window deletes its
    // child widgets too, after which the raw pointers of the fixture must not be used.
    void TearDown() override {
        QToolTip::hideText();
        window_.reset();
    }

    // Fills only the address and host name; the other cells stay empty. Several tests rely on
    // those empty cells to sample plain background without text in the way.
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

    // Checks that item data is numbered again after a sort: row 0 must hold 0, row 1 must hold 1,
    // and so on, whichever host now stands there.
    bool ItemDataIsRowIndex() const {
        for (int row = 0; row < list_->RowCount(); ++row) {
            if (list_->ItemData(row) != row) {
                return false;
            }
        }
        return true;
    }

    // Gives a point in the header viewport's coordinates, at half the header's height. It takes a
    // logical column, and the header supplies its present position, so moved or resized sections
    // are found where they are.
    QPoint SectionPoint(int column, int offsetFromLeft) const {
        ResultListHeader* header = list_->Header();
        return {header->sectionViewportPosition(column) + offsetFromLeft, header->height() / 2};
    }

    // Clicks the middle of the section, because a press close to a border would start a resize
    // instead of a sort.
    void ClickHeader(int column) {
        ResultListHeader* header = list_->Header();
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                          SectionPoint(column, header->sectionSize(column) / 2));
    }

    // Presses one pixel inside the right edge, where the header offers its resize handle, and
    // moves in two steps so the header sees a drag under way before the final position. A column
    // at 160 with width 160 is gripped at 319; a distance of 40 moves to 339, then 359.
    void DragRightBorder(int column, int distance) {
        ResultListHeader* header = list_->Header();
        const QPoint from = SectionPoint(column, header->sectionSize(column) - 1);
        const QPoint to = from + QPoint(distance, 0);
        QTest::mousePress(header->viewport(), Qt::LeftButton, {}, from);
        QTest::mouseMove(header->viewport(), from + QPoint(distance / 2, 0));
        QTest::mouseMove(header->viewport(), to);
        QTest::mouseRelease(header->viewport(), Qt::LeftButton, {}, to);
    }

    // Four hosts with every visible cell filled, in this order.
    void AddFullHosts() {
        // The last MAC starts with 0A, which has the bit 0x02 set, and its manufacturer is empty.
        // The view therefore shows the grey note for that row while the cell's own text stays
        // empty, which the copy checks on row 3 make use of.
        const char* hosts[][5] = {
            {"10.0.0.1", "gateway", "00:11:22:33:44:01", "Cisco Systems", "Finished"},
            {"10.0.0.2", "printer", "00:1B:A9:12:34:56", "Brother Industries", "Finished"},
            {"10.0.0.3", "NAS", "00:11:32:AB:CD:EF", "Synology Incorporated", "Finished"},
            {"10.0.0.4", "phone", "0A:1B:2C:3D:4E:5F", "", "Finished"},
        };
        for (const auto& host : hosts) {
            const int row = list_->AppendRow(QString::fromLatin1(host[0]));
            // Starts at 1 because AppendRow has already filled the address cell.
            for (int column = 1; column < 5; ++column) {
                list_->SetCellText(row, column, QString::fromLatin1(host[column]));
            }
        }
    }

    // The row's visible cells in model order, tab-separated, as a copy gives them.
    QString RowLine(int row) const {
        // Reads the cells' own texts of columns 0 to 4, so neither the colour codes nor the grey
        // note gets into the line. It ignores moved columns; a copy matches it only while the
        // header is in its original order.
        QStringList cells;
        for (int column = 0; column < 5; ++column) {
            cells << list_->CellText(row, column);
        }
        return cells.join(QLatin1Char('\t'));
    }

    // The point is in viewport coordinates and is the centre of the cell. A hidden row has an
    // empty rectangle, so callers should pass only rows that are shown and scrolled into view.
    QPoint RowPoint(int row, int column = 1) const {
        return list_->visualRect(list_->Model()->index(row, column)).center();
    }

    // Clicks column 1; since the view selects whole rows, the column makes no difference to the
    // selection. The modifiers choose between starting again, extending and toggling.
    void ClickRow(int row, Qt::KeyboardModifiers modifiers = {}) {
        QTest::mouseClick(list_->viewport(), Qt::LeftButton, modifiers, RowPoint(row));
    }

    // The selection model reports an index for every selected cell. The set folds these into one
    // entry per row and sorts them, so a comparison does not depend on the order in which rows
    // were picked.
    std::set<int> SelectedRows() const {
        std::set<int> rows;
        for (const QModelIndex& index : list_->selectionModel()->selectedIndexes()) {
            rows.insert(index.row());
        }
        return rows;
    }

    // The rows the list shows, top to bottom.
    std::vector<int> ShownRows() const {
        std::vector<int> rows;
        for (int row = 0; row < list_->RowCount(); ++row) {
            // The empty parent index stands for the top level, which is where the rows of a flat
            // list live. The numbers returned are model rows, so gaps show which rows are hidden.
            if (!list_->isRowHidden(row, {})) {
                rows.push_back(row);
            }
        }
        return rows;
    }

    // Tabs into the list from the edit before it, as a keyboard user arrives; focus events
    // come only to the active window.
    void TabIntoList() {
        // Returns void because the ASSERT macros need that. A failure leaves only this helper, so
        // callers still check the current row afterwards.
        window_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
        before_->setFocus();
        // A real Tab key, not setFocus on the list, so that the list receives its focus with the
        // Tab reason and behaves as for a keyboard user.
        QTest::keyClick(before_, Qt::Key_Tab);
        ASSERT_EQ(window_->focusWidget(), list_);
    }

    // What the tooltip shows when the pointer rests at the point of the list's rows.
    QString TipAt(const QPoint& point) {
        // Sends the help event straight to the viewport instead of resting a pointer there, so the
        // result does not depend on hover delays or the real mouse position.
        QWidget* viewport = list_->viewport();
        QHelpEvent event(QEvent::ToolTip, point, viewport->mapToGlobal(point));
        QApplication::sendEvent(viewport, &event);
        // The text is read before the tip is hidden; an empty result means that no tip was
        // visible.
        const QString text = QToolTip::isVisible() ? QToolTip::text() : QString();
        QToolTip::hideText();
        // hideText may take effect only after a short delay. Without this wait the next call could
        // read the tip left from this one. It is an EXPECT because the function returns a value,
        // which ASSERT does not allow.
        EXPECT_TRUE(QTest::qWaitFor([] { return !QToolTip::isVisible(); }, kWaitMs));
        return text;
    }

    // Sole owner of the widgets. The three raw pointers below refer to children of this window and
    // are valid from SetUp until TearDown resets it.
    std::unique_ptr<QWidget> window_;
    QLineEdit* before_ = nullptr;
    ResultListView* list_ = nullptr;
    QLineEdit* after_ = nullptr;
};

// Checks the settings the other tests build on: whole-row extended selection, Tab leaving the list
// instead of moving between cells, and columns 5 and 6 as the colour columns.
TEST_F(ResultListTest, SetUpAsAReportList) {
    EXPECT_EQ(list_->objectName(), QStringLiteral("resultList"));
    EXPECT_EQ(list_->accessibleName(), QStringLiteral("Scan results"));
    EXPECT_FALSE(list_->accessibleDescription().isEmpty());
    EXPECT_FALSE(list_->rootIsDecorated());
    EXPECT_FALSE(list_->tabKeyNavigation());
    EXPECT_TRUE(list_->uniformRowHeights());
    EXPECT_EQ(list_->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_EQ(list_->selectionMode(), QAbstractItemView::ExtendedSelection);
    EXPECT_TRUE(list_->SortingEnabled());
    EXPECT_TRUE(list_->Header()->sectionsMovable());
    EXPECT_EQ(ResultListHeader().HeaderHeight(), 20) << "a new header is 20 pixels high";
    // The height is waited for since the header takes its new size when the layout runs, which may
    // be later than the call that set it.
    EXPECT_TRUE(QTest::qWaitFor([&] { return list_->Header()->height() == 28; }, kWaitMs))
        << "laid out at the header height, got " << list_->Header()->height();

    // The two zeros belong to the colour columns, which exist in the model but take up no width.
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
    // Writes outside the list must be ignored, not create cells: there are seven columns, so
    // column 9 does not exist, and with one row, row 5 does not either. The row count of 1 below
    // confirms it.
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
    // Sets the header's arrow to agree with the sort just made, so the first click starts from
    // column 0, ascending.
    list_->SetSortIndicator(0, true);
    EXPECT_EQ(Column(0), "9.255.255.255, 10.0.0.9, 10.0.0.10, 200.0.0.1");

    // Collects the clicked column's top cell at the moment the signal arrives. If the signal came
    // before the sort, the old top cell would be recorded and the comparison below would fail.
    QStringList firstColumnWhenOwnerHeard;
    QObject::connect(list_, &ResultListView::columnClicked, list_,
                     [&](int column) { firstColumnWhenOwnerHeard << list_->CellText(0, column); });
    // These clicks form one sequence and cannot be reordered. The list has a single direction that
    // each click flips, even on a different column: from ascending it goes to descending,
    // ascending, descending and ascending again.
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
        // Moves the focus away first; otherwise the check that a header click gives the list the
        // focus could pass without the click doing anything.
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

// Looks at the style option instead of pixels, so the outcome does not depend on how the current
// style paints an arrow. Qt's plain header gives SortDown for ascending, so the expected
// directions rest on ResultListHeader's own handling.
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
        // A fresh option, so that an arrow set for column 0 cannot remain in it and be mistaken
        // for column 1's.
        option = QStyleOptionHeader();
        header.initStyleOptionForIndex(&option, 1);
        EXPECT_EQ(option.sortIndicator, c.column1) << c.why;
    }
}

// A click that must not sort still has to be recorded and reported. Only the row order, the
// direction and the arrow stay as they were.
TEST_F(ResultListTest, ClicksThatMustNotSort) {
    AddHosts({{"10.0.0.3", "b"}, {"10.0.0.1", "c"}, {"10.0.0.2", "a"}});
    // Gives the status column no comparison, which the third case clicks while sorting itself is
    // on.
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
        // Puts the rows back to ascending addresses and the sort column back to 0 for each case.
        // In the second round sorting is still off from the first, which SortByFirstColumn does
        // not mind.
        ASSERT_EQ(list_->SortByFirstColumn(), 1);
        list_->SetSortIndicator(0, true);
        // Names b, c, a are neither ascending nor descending, so a sort by name would show. A
        // wrong sort on the address column would reverse the rows and give a, c, b, which also
        // differs.
        list_->SetCellText(0, 1, QStringLiteral("b"));  // a row order that no sort gives
        list_->SetCellText(1, 1, QStringLiteral("c"));
        list_->SetCellText(2, 1, QStringLiteral("a"));
        const std::string before = Column(1);
        list_->SetSortingEnabled(c.sortingEnabled);
        // Created anew in each round, so the count of 1 refers to this round's click alone.
        QSignalSpy heard(list_, &ResultListView::columnClicked);
        ClickHeader(c.column);
        EXPECT_EQ(Column(1), before) << c.why;
        EXPECT_TRUE(list_->SortAscending()) << c.why << ": the direction stays";
        // The recorded sort column and the arrow part ways here: SortColumn names the column
        // clicked last, while the arrow stays on column 0, by which the rows are really sorted.
        EXPECT_EQ(list_->SortColumn(), c.column) << c.why << ": the click is still recorded";
        EXPECT_EQ(list_->Header()->sortIndicatorSection(), 0) << c.why;
        EXPECT_EQ(list_->Header()->sortIndicatorOrder(), Qt::AscendingOrder) << c.why;
        ASSERT_EQ(heard.count(), 1) << c.why << ": the owner still hears of the click";
        EXPECT_EQ(heard.at(0).at(0).toInt(), c.column) << c.why;
    }
    list_->SetSortingEnabled(true);
}

// Covers both ways to change a width, the checked setter and dragging a border. Neither may bring
// the colour columns into view.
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
    // Brings the visible total to 920 pixels. The two drags that succeed below add 40 each, up to
    // 1000, so the borders remain inside the window.
    list_->SetColumnWidthChecked(1, 100);
    EXPECT_EQ(list_->columnWidth(1), 100) << "an ordinary column takes the width";
    list_->SetColumnWidthChecked(42, 100);  // no such column: nothing happens

    // Marks the MAC column as one the user cannot resize, for the first drag below.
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
    // The width is read again before each drag because the drags add up on the same header. The
    // colour columns are checked each time, as the border dragged for column 4 is also where they
    // begin.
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
    // A code is a decimal number with red in the lowest byte, then green, then blue. 65535 is
    // 0x00FFFF, so red and green are 255, giving yellow; 16711680 is 0xFF0000, pure blue; 32768 is
    // 0x008000, green 128. A row is coloured only if both codes are numbers.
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
        // The rows exist before the codes are written, so the colours have to follow from later
        // changes to cells, not from the append.
        list_->AppendRow(QStringLiteral("10.0.0.1"));
    }
    int row = 0;
    for (const auto& c : cases) {
        list_->SetCellText(row, list_->TextColorColumn(), c.textCode);
        list_->SetCellText(row, list_->BackColorColumn(), c.backCode);
        list_->SetCellText(row, 1, QStringLiteral("host"));
        ++row;
    }
    // A selected row is painted in the highlight colour, which would cover the background being
    // checked.
    list_->selectionModel()->clear();
    // One image serves all the rows. Widget positions are used directly as image pixels below,
    // which holds at a device pixel ratio of 1.
    const QImage painted = list_->viewport()->grab().toImage();
    row = 0;
    for (const auto& c : cases) {
        // The manufacturer cell is empty in these rows, so its centre shows the background and no
        // letter. The colours come from columns 5 and 6 of the same row.
        const QModelIndex cell = model->index(row, 3);
        const QVariant foreground = model->data(cell, Qt::ForegroundRole);
        const QVariant background = model->data(cell, Qt::BackgroundRole);
        EXPECT_EQ(foreground.isValid(), c.coloured) << c.why;
        EXPECT_EQ(background.isValid(), c.coloured) << c.why;
        const QRect rect = list_->visualRect(cell);
        // A row outside the image would have no pixel to compare, so this stops the test before
        // reading one.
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
    // The bit 0x02 of the first byte decides: 0x0A and 0xDA have it, 0x00 does not. The byte 0x02
    // in the third case has it as well, but a manufacturer that was found takes precedence over
    // the note.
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
        // The manufacturer is written before the MAC, so the note cannot be settled when the
        // manufacturer cell is set; it has to be worked out from the MAC that comes later.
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
        // The two reads must differ for a noted row: the display role gives the note, while
        // CellText gives the empty stored text.
        EXPECT_EQ(list_->CellText(row, 3), QLatin1String(c.manufacturer)) << c.why;
        // These rows carry no colour codes, so a foreground colour here can come only from the
        // note.
        const QVariant foreground = model->data(cell, Qt::ForegroundRole);
        EXPECT_EQ(foreground.isValid(), c.grey) << c.why;
        if (c.grey) {
            EXPECT_EQ(foreground.value<QBrush>().color(), ResultListModel::NoteTextColour());
            // Some pixel of the cell is drawn in the grey.
            const QRect rect = list_->visualRect(cell);
            // Letters are drawn with softened edges whose pixels are blends, so one pixel of the
            // exact grey is enough. The loops stop at the first one found.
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
    // The six cases above filled rows 0 to 5, so this is row 6. Its manufacturer cell is never
    // written, and a change reported for that cell can only follow from the MAC.
    const int late = list_->AppendRow(QStringLiteral("10.0.0.2"));
    list_->SetCellText(late, 2, QStringLiteral("06:00:00:00:00:01"));
    bool covered = false;
    for (const QList<QVariant>& signal : changed) {
        const auto from = signal[0].value<QModelIndex>();
        const auto to = signal[1].value<QModelIndex>();
        // A signal names a block of cells by its top left and bottom right corners, so the test
        // asks whether some block contains this row and column 3. Columns 2 to 3 would do; column
        // 2 alone would leave the note unpainted.
        covered = covered || (from.row() <= late && to.row() >= late && from.column() <= 3 &&
                              to.column() >= 3);
    }
    EXPECT_TRUE(covered) << "the manufacturer cell is repainted with the MAC";
}

TEST_F(ResultListTest, SelectedRowShowsItsIconUnhighlighted) {
    // A single flat colour makes the icon countable in the image. Item views normally tint the
    // icon of a selected row, and then none of its pixels would match exactly.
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
        // Counts exact matches within the address cell, clipped to the image so that no pixel
        // outside it is read.
        const QRect rect = list_->visualRect(model->index(row, 0)) & painted.rect();
        int count = 0;
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            for (int x = rect.left(); x <= rect.right(); ++x) {
                count += painted.pixelColor(x, y) == QColor(200, 30, 40) ? 1 : 0;
            }
        }
        return count;
    };
    // 24 × 24 is 576 pixels. The full count shows that the icon is neither scaled nor cut off nor
    // tinted; the unselected row proves the measure itself before the selected one is judged.
    EXPECT_EQ(iconPixels(1), 24 * 24) << "an unselected row shows the icon";
    EXPECT_EQ(iconPixels(0), 24 * 24) << "a selected row shows the icon in its own colours";
    const QColor highlight = list_->palette().color(QPalette::Highlight);
    // The MAC cell is empty here, so its centre shows the highlight without any text over it.
    const QRect selectedText = list_->visualRect(model->index(0, 2));
    EXPECT_EQ(painted.pixelColor(selectedText.center()), highlight)
        << "the selected row is still highlighted";
}

TEST_F(ResultListTest, TooltipShowsTheOwnersText) {
    // 100 characters, to pass the limit of 79 for the owner's text.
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
    // The list has no rows in this test, so no cut-off cell can replace the owner's text with its
    // own tip.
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
    // Remembers the address of a row in the middle before the sort, so that the selection can be
    // recognised by its text afterwards.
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
        // Strictly greater, since the addresses are distinct. Together with the count below this
        // shows that the sort neither lost nor doubled a row, and the status check shows that the
        // cells moved with their address.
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

    // With no comparison for column 0 the call reports 0 instead of the 1 it gives after a sort.
    list_->SetSortType(0, kSortNone);
    EXPECT_EQ(list_->SortByFirstColumn(), 0) << "column 0 without a sort type";
    list_->SetSortingEnabled(true);
}

TEST_F(ResultListTest, KeyboardMovesThroughRowsAndTabLeaves) {
    AddHosts({{"10.0.0.1", "one"}, {"10.0.0.2", "two"}, {"10.0.0.3", "three"}});
    // Unlike arriving by Tab, this call selects row 0 as well as making it current, so the first
    // Down moves on to row 1.
    list_->setCurrentIndex(list_->Model()->index(0, 0));
    list_->setFocus();
    ASSERT_EQ(window_->focusWidget(), list_);
    QTest::keyClick(list_, Qt::Key_Down);
    EXPECT_EQ(list_->currentIndex().row(), 1) << "arrow keys move between rows";
    EXPECT_EQ(list_->selectionModel()->selectedRows().value(0).row(), 1);
    // Tab reaches the next edit because the list has cell navigation by Tab switched off;
    // otherwise the key would stay inside the list.
    QTest::keyClick(list_, Qt::Key_Tab);
    EXPECT_EQ(window_->focusWidget(), after_) << "Tab leaves the list";
    list_->setFocus();
    QTest::keyClick(list_, Qt::Key_Backtab);
    EXPECT_EQ(window_->focusWidget(), before_) << "Shift+Tab leaves the list backwards";
}

// Shift and Ctrl clicks and Shift+arrows select several rows; Ctrl+C copies them as
// tab-separated lines, top to bottom, whatever order they were picked in.
TEST_F(ResultListTest, ClicksAndShiftArrowsSelectRowsThatCtrlCCopiesAsTabSeparatedLines) {
    AddFullHosts();
    enum Kind { kClick, kShiftClick, kCtrlClick, kKey };
    // One input of a sequence. Clicks use only the row and leave the key empty; key presses use
    // the key and modifiers and ignore the row, which is then 0.
    struct Step {
        Kind kind;
        int row;  // for clicks
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
    };
    // Each sequence begins with a plain click. That drops the selection of the case before and
    // sets the row from which Shift extends, so nothing needs clearing in between.
    const struct {
        std::vector<Step> steps;
        std::set<int> rows;
        const char* why;
    } cases[] = {
        {{{kClick, 1, {}, {}}}, {1}, "a click selects one row"},
        {{{kClick, 0, {}, {}}, {kShiftClick, 2, {}, {}}}, {0, 1, 2}, "Shift+click extends"},
        {{{kClick, 3, {}, {}}, {kCtrlClick, 0, {}, {}}}, {0, 3}, "Ctrl+click adds a row"},
        {{{kClick, 0, {}, {}}, {kShiftClick, 3, {}, {}}, {kCtrlClick, 2, {}, {}}},
         {0, 1, 3},
         "Ctrl+click takes a row out"},
        {{{kClick, 1, {}, {}},
          {kKey, 0, Qt::Key_Down, Qt::ShiftModifier},
          {kKey, 0, Qt::Key_Down, Qt::ShiftModifier}},
         {1, 2, 3},
         "Shift+Down extends"},
        {{{kClick, 2, {}, {}}, {kKey, 0, Qt::Key_Up, Qt::ShiftModifier}},
         {1, 2},
         "Shift+Up extends upwards"},
        {{{kClick, 0, {}, {}}, {kShiftClick, 3, {}, {}}, {kClick, 2, {}, {}}},
         {2},
         "a plain click starts again"},
    };
    for (const auto& c : cases) {
        for (const Step& step : c.steps) {
            switch (step.kind) {
                case kClick:
                    ClickRow(step.row);
                    break;
                case kShiftClick:
                    ClickRow(step.row, Qt::ShiftModifier);
                    break;
                case kCtrlClick:
                    ClickRow(step.row, Qt::ControlModifier);
                    break;
                case kKey:
                    QTest::keyClick(list_, step.key, step.modifiers);
                    break;
            }
        }
        EXPECT_EQ(SelectedRows(), c.rows) << c.why;
        // A known text, so a Ctrl+C that does nothing is noticed instead of passing on the text of
        // an earlier copy.
        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        QTest::keyClick(list_, Qt::Key_C, Qt::ControlModifier);
        QStringList lines;
        // The set runs in ascending order, so the expected lines go from top to bottom. In the
        // case that clicks row 3 and then row 0, row 0 must still come first.
        for (const int row : c.rows) {
            lines << RowLine(row);
        }
        EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
                  lines.join(QLatin1Char('\n')).toStdString())
            << c.why;
    }

    // The columns as the header shows them, after the user moved one.
    ClickRow(0);
    ClickRow(2, Qt::ShiftModifier);
    // moveSection takes visual positions, so the logical column 3 is translated first. The
    // manufacturer then stands in front and the copy has to start with it.
    list_->Header()->moveSection(list_->Header()->visualIndex(3), 0);
    QTest::keyClick(list_, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(),
              "Cisco Systems\t10.0.0.1\tgateway\t00:11:22:33:44:01\tFinished\n"
              "Brother Industries\t10.0.0.2\tprinter\t00:1B:A9:12:34:56\tFinished\n"
              "Synology Incorporated\t10.0.0.3\tNAS\t00:11:32:AB:CD:EF\tFinished");
    // Undoes the move, from visual position 0 back to 3. RowLine gives model order, so the checks
    // below need the original order again.
    list_->Header()->moveSection(0, 3);

    // The list's Copy action does the same as Ctrl+C; with nothing selected it copies nothing.
    ClickRow(3);
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    ASSERT_NE(list_->CopyAction(), nullptr);
    EXPECT_EQ(list_->CopyAction()->text(), QStringLiteral("Copy"));
    list_->CopyAction()->trigger();
    // Row 3 shows the grey note on screen, but the copied line must hold an empty manufacturer, as
    // RowLine does.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), RowLine(3));
    // Ctrl+click takes the only selected row out while it stays the current one. The clipboard
    // must keep its text, since a copy goes by the selection and not by the current row.
    ClickRow(3, Qt::ControlModifier);
    ASSERT_TRUE(SelectedRows().empty());
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::keyClick(list_, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
}

// A tab or line break in a cell (a stored scan may hold one) does not split the copied row.
TEST_F(ResultListTest, ACopiedCellKeepsItsRowTogether) {
    const int row = list_->AppendRow(QStringLiteral("10.0.0.1"));
    // Each of the three control characters becomes one blank: the tab gives a single space, the
    // carriage return and line feed give two. The three tabs at the end of the expected line stand
    // for the empty MAC, manufacturer and status.
    list_->SetCellText(row, 1, QStringLiteral("two\twords\r\nand a line"));
    ClickRow(row);
    QTest::keyClick(list_, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QStringLiteral("10.0.0.1\ttwo words  and a line\t\t\t"));
}

// Arriving by Tab puts the current row on the first row without selecting it; the first arrow
// key selects that row instead of passing over it.
TEST_F(ResultListTest, TheFirstArrowKeyAfterTabbingInSelectsTheFirstRow) {
    // The expected row after each press, in turn. Up has row 0 twice: the first press selects it,
    // the second finds no row above.
    const struct {
        Qt::Key key;
        std::vector<int> rowsAfterEachPress;
        const char* why;
    } cases[] = {
        {Qt::Key_Down, {0, 1, 2}, "Down selects row 0 first, then moves on"},
        {Qt::Key_Up, {0, 0}, "Up selects row 0 and stays there"},
    };
    for (const auto& c : cases) {
        // A list filled anew, as by a scan: the view has never had a current row.
        list_->DeleteAllItems();
        AddFullHosts();
        TabIntoList();
        // Current but not selected is the state this test is about. If row 0 were selected
        // already, the first key would rightly move on.
        ASSERT_EQ(list_->currentIndex().row(), 0) << c.why << ": the focus put it there";
        ASSERT_TRUE(SelectedRows().empty()) << c.why;
        for (std::size_t press = 0; press < c.rowsAfterEachPress.size(); ++press) {
            QTest::keyClick(list_, c.key);
            const int expected = c.rowsAfterEachPress[press];
            EXPECT_EQ(SelectedRows(), std::set<int>{expected}) << c.why << ", press " << press;
            EXPECT_EQ(list_->currentIndex().row(), expected) << c.why << ", press " << press;
        }
    }
    // A row the user chose stays the start: Down moves on from it.
    ClickRow(2);
    // Leaves the list and returns by Tab. Row 2 is still current and selected, so Down must go to
    // row 3 and not select row 2 once more.
    before_->setFocus();
    QTest::keyClick(before_, Qt::Key_Tab);
    QTest::keyClick(list_, Qt::Key_Down);
    EXPECT_EQ(SelectedRows(), std::set<int>{3});
}

// A cell too narrow for its text shows the whole text as its tip; a cell that shows whole
// keeps the owner's tip.
TEST_F(ResultListTest, ACutOffCellShowsItsFullTextAsItsTip) {
    // 91 characters, so it is wider than the 280-pixel column and also longer than the 79
    // characters to which the owner's text is cut. The cell's tip must not share that limit.
    const QString longVendor = QStringLiteral(
        "Hon Hai Precision Industry Company Limited, Shenzhen Facility, "
        "Building 7, Longhua District");
    const QString ownerTip = QStringLiteral("Right click here for more options..");
    list_->SetTooltipText(ownerTip);
    const int row = list_->AppendRow(QStringLiteral("10.0.0.1"));
    list_->SetCellText(row, 1, QStringLiteral("nas"));
    list_->SetCellText(row, 3, longVendor);
    const struct {
        int column;
        QString tip;
        const char* why;
    } cases[] = {
        {3, longVendor, "the cut-off vendor: all of it, beyond 79 characters"},
        {1, ownerTip, "a short host name: the owner's tip"},
        {0, ownerTip, "the address with its icon room: the owner's tip"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TipAt(RowPoint(row, c.column)), c.tip) << c.why;
    }
    // Widened until the vendor fits, the cell gives the owner's tip again.
    list_->SetColumnWidthChecked(3, 1000);
    EXPECT_EQ(TipAt(RowPoint(row, 3)), ownerTip) << "the whole vendor shows";
    // Cuts the vendor off again, so that a tip for the point below the only row cannot be the
    // owner's merely because the cell fits.
    list_->SetColumnWidthChecked(3, 280);
    EXPECT_EQ(TipAt(QPoint(5, list_->viewport()->height() - 5)), ownerTip) << "below the rows";
}

// The current row is framed while the list has the keyboard focus, selected or not.
TEST_F(ResultListTest, TheCurrentRowIsFramedWhileTheListHasTheFocus) {
    AddFullHosts();
    const QColor frame = list_->palette().color(QPalette::Text);
    // The frame's pixels: the row's top edge, inside the address and manufacturer cells.
    const auto framed = [&](int row) {
        // Grabs a new image on each call, so the answer reflects the focus and selection of that
        // moment. The top and bottom edges are sampled in the manufacturer cell and the left edge
        // in the address cell, so the frame has to go round the row and not round one cell.
        const QImage painted = list_->viewport()->grab().toImage();
        const QRect cell = list_->visualRect(list_->Model()->index(row, 3));
        const QRect first = list_->visualRect(list_->Model()->index(row, 0));
        return painted.pixelColor(cell.center().x(), cell.top()) == frame &&
               painted.pixelColor(cell.center().x(), cell.bottom()) == frame &&
               painted.pixelColor(first.left(), first.center().y()) == frame;
    };
    TabIntoList();
    // The first Down after tabbing in only selects row 0; it takes the second to reach row 1.
    QTest::keyClick(list_, Qt::Key_Down);
    QTest::keyClick(list_, Qt::Key_Down);
    ASSERT_EQ(list_->currentIndex().row(), 1);
    EXPECT_TRUE(framed(1)) << "the selected current row, focused";
    EXPECT_FALSE(framed(0)) << "another row";
    // Deselects the row but leaves it current, which separates the frame from the highlight.
    ClickRow(1, Qt::ControlModifier);
    ASSERT_TRUE(SelectedRows().empty());
    ASSERT_EQ(list_->currentIndex().row(), 1);
    EXPECT_TRUE(framed(1)) << "the current row without selection";
    QTest::keyClick(list_, Qt::Key_Tab);
    ASSERT_NE(window_->focusWidget(), list_);
    EXPECT_FALSE(framed(1)) << "no frame without the focus";
}

// The filter shows only the rows whose address, name, MAC or manufacturer holds the text,
// ignoring case; the rows stay in the list's model.
TEST_F(ResultListTest, TheFilterHidesRowsWithoutRemovingThem) {
    AddFullHosts();
    // The text is trimmed and then looked for anywhere in columns 0 to 3. For example 00:1 is
    // found in the MACs of rows 0, 1 and 2, but not in 0A:1B:2C:3D:4E:5F of row 3.
    const struct {
        const char* filter;
        std::vector<int> shown;
        const char* why;
    } cases[] = {
        {"", {0, 1, 2, 3}, "no filter"},
        {"10.0.0.3", {2}, "an address"},
        {"PRINTER", {1}, "a host name, other case"},
        {"ab:cd", {2}, "part of a MAC, other case"},
        {"00:1", {0, 1, 2}, "MAC prefixes"},
        {"synology", {2}, "a manufacturer"},
        {"finished", {}, "the status is not searched"},
        {"  nas ", {2}, "blanks around the text are ignored"},
        {"zzz", {}, "nothing matches"},
        {"", {0, 1, 2, 3}, "cleared again"},
    };
    for (const auto& c : cases) {
        list_->SetFilterText(QString::fromLatin1(c.filter));
        EXPECT_EQ(ShownRows(), c.shown) << c.why;
        // Hiding must not remove: the model keeps its four rows even when none is shown.
        EXPECT_EQ(list_->RowCount(), 4) << c.why;
    }

    // Rows and cell texts arriving while the filter is set meet it as they come.
    list_->SetFilterText(QStringLiteral("brother"));
    // Only the address is known so far and it does not contain the filter text, so the row starts
    // hidden and appears when the manufacturer is set.
    const int late = list_->AppendRow(QStringLiteral("10.0.0.9"));
    EXPECT_EQ(ShownRows(), (std::vector<int>{1})) << "a new row without a vendor yet";
    list_->SetCellText(late, 3, QStringLiteral("Brother Industries"));
    EXPECT_EQ(ShownRows(), (std::vector<int>{1, late})) << "its vendor arrived";

    // A header click sorts the shown and the hidden rows alike; the filter holds.
    ClickHeader(1);
    ClickHeader(1);
    // Compares addresses and not row numbers, because the sort moves rows and the number kept in
    // late no longer names the new host. That host has no name yet and ends up above the printer.
    std::vector<QString> shownAddresses;
    for (const int row : ShownRows()) {
        shownAddresses.push_back(list_->CellText(row, 0));
    }
    EXPECT_EQ(shownAddresses, (std::vector<QString>{"10.0.0.9", "10.0.0.2"}))
        << "sorted by host name (empty first, descending: printer last)";
    // Four hosts and the late one: the hidden rows were sorted along with the shown ones, not
    // dropped.
    EXPECT_EQ(list_->RowCount(), 5);
}

// Selected rows that the filter hides are no longer selected: no copy or action reaches
// what the user cannot see; keys move among the shown rows.
TEST_F(ResultListTest, RowsTheFilterHidesLeaveTheSelection) {
    AddFullHosts();
    ClickRow(0);
    ClickRow(3, Qt::ShiftModifier);
    list_->SetFilterText(QStringLiteral("0:1"));  // rows 0, 1, 2 by their MACs
    EXPECT_EQ(ShownRows(), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(SelectedRows(), (std::set<int>{0, 1, 2}));
    // Narrows the selection from rows 0 to 2 down to row 2, the only one still shown, so the copy
    // gives one line.
    list_->SetFilterText(QStringLiteral("NAS"));
    QTest::keyClick(list_, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), RowLine(2));
    list_->SetFilterText(QString());
    // Hiding a row removes it from the selection for good; showing it again does not bring it
    // back.
    EXPECT_EQ(SelectedRows(), (std::set<int>{2})) << "clearing the filter selects nothing more";

    // Down from nothing goes to the first shown row.
    list_->selectionModel()->clear();
    // Takes away the current row too. Clearing the selection alone is not the subject here: the
    // Down key must find its start with no row to move from, and skip the hidden row 0.
    list_->setCurrentIndex({});
    list_->SetFilterText(QStringLiteral("Brother"));
    // Uses the mouse reason, so this case does not go through the arrival by Tab that TabIntoList
    // covers.
    list_->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(list_, Qt::Key_Down);
    EXPECT_EQ(SelectedRows(), (std::set<int>{1}));
    QTest::keyClick(list_, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), RowLine(1));
}

}  // namespace
}  // namespace ordalis::ui
