// Rows of hosts in an address conflict are drawn in the conflict colours, in the result list
// and in the main window; every other row keeps its colours.
#include <gtest/gtest.h>

#include <QItemSelectionModel>
#include <QTest>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>

#include "base/OutputRoutes.h"
#include "net/Address.h"
#include "net/LocalHostInfo.h"
#include "scan/AddressConflicts.h"
#include "scan/HostRecords.h"
#include "scan/ManufacturerList.h"
#include "scan/ScanState.h"
#include "store/ScanStore.h"
#include "store/Settings.h"
#include "tests/support/TempFolder.h"
#include "tests/ui/FakeHostProbes.h"
#include "ui/mainwindow/GuiThreadCalls.h"
#include "ui/mainwindow/MainWindow.h"
#include "ui/mainwindow/WindowRoutes.h"
#include "ui/models/ResultListModel.h"
#include "ui/widgets/ResultListView.h"
#include "ui/widgets/SortComparisons.h"

namespace ordalis::ui {
namespace {

constexpr char kFinished[] = "Finished";
// The window test compares this whole text with the status made from its two MAC addresses, so
// both addresses and their order must agree with the ones passed to MarkAddressConflicts there.
const QString kConflict = QStringLiteral("Address conflict: 00:1A:2B:3C:4D:5E, 00:1A:2B:3C:4D:5F");

// The colours a row is drawn in: its model's brushes and the background painted at its centre.
struct DrawnRow {
    // Kept apart from the colours because a missing brush reads as a default one, whose colour is
    // black; the colour alone could not tell "none" from "black".
    bool textColoured = false;
    bool backColoured = false;
    QColor text;
    QColor back;
    QColor painted;
};

DrawnRow Drawn(ResultListView& list, int row) {
    // A selected row is painted in the highlight colour, which would hide the background being
    // measured.
    list.selectionModel()->clear();
    // The tests leave this cell empty or put the short "Acme" in it, so that its centre shows
    // background and not a letter.
    const QModelIndex cell = list.Model()->index(row, kColumnManufacturer);
    const QVariant text = list.Model()->data(cell, Qt::ForegroundRole);
    const QVariant back = list.Model()->data(cell, Qt::BackgroundRole);
    DrawnRow drawn;
    drawn.textColoured = text.isValid();
    drawn.backColoured = back.isValid();
    drawn.text = text.value<QBrush>().color();
    drawn.back = back.value<QBrush>().color();
    // The grab and visualRect both use viewport coordinates, so the cell's centre can be looked up
    // in the image directly. Taking the picture paints the list at once, without waiting for a
    // repaint.
    const QImage image = list.viewport()->grab().toImage();
    drawn.painted = image.pixelColor(list.visualRect(cell).center());
    return drawn;
}

// Relative luminance as WCAG defines it, from 0 for black to 1 for white. Each channel is made
// linear first, with a straight segment for very dark values, and then weighted; green counts
// most.
double Luminance(const QColor& colour) {
    const auto channel = [](double value) {
        return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) +
           0.0722 * channel(colour.blueF());
}

TEST(ConflictColours, AreARedTintWithReadableText) {
    const QColor back = ResultListModel::ConflictBackColour();
    const QColor text = ResultListModel::ConflictTextColour();
    EXPECT_GT(back.red(), back.green() + 40) << "a clear red tint";
    EXPECT_EQ(back.green(), back.blue());
    EXPECT_GT(Luminance(back), 0.5) << "a light background, as the list's own";
    // Black on white gives 1.05 / 0.05 = 21, the highest ratio there is. With a background of
    // luminance 0.5, the limit of 7 leaves the text at most 0.55 / 7 - 0.05, about 0.029. The
    // background goes on top of the fraction because it is the lighter of the two.
    const double contrast = (Luminance(back) + 0.05) / (Luminance(text) + 0.05);
    EXPECT_GE(contrast, 7.0) << "text readable on it (WCAG AAA)";
}

// The main window's list set-up: five columns and the hidden colour columns.
class ConflictRows : public ::testing::Test {
  protected:
    void SetUp() override {
        window_ = std::make_unique<QWidget>();
        window_->setObjectName(QStringLiteral("conflictRowsTestWindow"));
        auto* layout = new QVBoxLayout(window_.get());
        // The window is the parent and deletes the list, so list_ is a plain pointer that must not
        // be used after window_ is gone.
        list_ = new ResultListView(window_.get());
        layout->addWidget(list_);
        const char* titles[] = {"IP Address", "Host Name", "MAC Address", "Manufacturer", "Status"};
        // The order of the titles has to agree with the kColumn constants by which the tests
        // address the cells.
        for (int i = 0; i < 5; ++i) {
            list_->InsertColumn(i, QString::fromLatin1(titles[i]), 180);
        }
        list_->AddColourColumns();
        window_->resize(1100, 400);
        window_->show();
        // A fatal failure in SetUp keeps the test body from running, so the tests can count on a
        // list that is on the screen and can be grabbed.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }

    std::unique_ptr<QWidget> window_;
    ResultListView* list_ = nullptr;
};

TEST_F(ConflictRows, OnlyAStatusThatStartsWithTheConflictIsColoured) {
    const QColor base = list_->palette().color(QPalette::Base);
    const struct {
        QString status;
        QString textCode;  // the hidden colour cells
        QString backCode;
        bool conflict;
        const char* why;
    } cases[] = {
        {QStringLiteral("Finished"), "", "", false, "a found host"},
        {kConflict, "", "", true, "a host in conflict"},
        {kConflict, "255", "65535", true, "the conflict colours win over the colour cells"},
        {QStringLiteral("Rescanning host, Address conflict: 00:1A"), "", "", false,
         "the words elsewhere in the status"},
        {QStringLiteral("address conflict: 00:1A:2B:3C:4D:5E"), "", "", false,
         "another spelling than the scan's own"},
        {QString(), "", "", false, "an empty status"},
    };
    // One row for each case, in the same order, so the row number serves as the case number in the
    // two loops below.
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        list_->AppendRow(QStringLiteral("10.0.0.%1").arg(i + 1));
    }
    int row = 0;
    for (const auto& c : cases) {
        list_->SetCellText(row, list_->TextColorColumn(), c.textCode);
        list_->SetCellText(row, list_->BackColorColumn(), c.backCode);
        list_->SetCellText(row, kColumnManufacturer, QStringLiteral("Acme"));
        list_->SetCellText(row, kColumnStatus, c.status);
        ++row;
    }
    // Drawn in a second pass, when all statuses are set: a conflict colour that spread to a
    // neighbouring row would be seen here.
    row = 0;
    for (const auto& c : cases) {
        const DrawnRow drawn = Drawn(*list_, row);
        EXPECT_EQ(drawn.backColoured, c.conflict) << c.why;
        EXPECT_EQ(drawn.textColoured, c.conflict) << c.why;
        if (c.conflict) {
            EXPECT_EQ(drawn.back, ResultListModel::ConflictBackColour()) << c.why;
            EXPECT_EQ(drawn.text, ResultListModel::ConflictTextColour()) << c.why;
            EXPECT_EQ(drawn.painted, ResultListModel::ConflictBackColour()) << c.why;
        } else {
            EXPECT_EQ(drawn.painted, base) << c.why;
        }
        ++row;
    }
}

TEST_F(ConflictRows, TheColourFollowsTheStatusAndTheRowThroughASort) {
    const QColor base = list_->palette().color(QPalette::Base);
    list_->AppendRow(QStringLiteral("10.0.0.9"));
    list_->AppendRow(QStringLiteral("10.0.0.2"));
    list_->SetCellText(0, kColumnStatus, kConflict);
    EXPECT_EQ(Drawn(*list_, 0).painted, ResultListModel::ConflictBackColour());

    ASSERT_TRUE(list_->Model()->SortRows(kColumnAddress, kSortIpAddress, true));
    EXPECT_EQ(list_->CellText(1, kColumnAddress), QStringLiteral("10.0.0.9"));
    EXPECT_EQ(Drawn(*list_, 1).painted, ResultListModel::ConflictBackColour())
        << "the colour moves with its row";
    EXPECT_EQ(Drawn(*list_, 0).painted, base);

    // A rescan of the host replaces its status: the row is drawn as any other again.
    list_->SetCellText(1, kColumnStatus, QStringLiteral("Finished"));
    const DrawnRow after = Drawn(*list_, 1);
    EXPECT_FALSE(after.backColoured);
    EXPECT_EQ(after.painted, base);

    // With -1 the model has no status column to look at, so the same conflict text that coloured a
    // row above now leaves it plain.
    list_->Model()->SetStatusColumn(-1);
    list_->SetCellText(0, kColumnStatus, kConflict);
    EXPECT_FALSE(Drawn(*list_, 0).backColoured) << "no status column: no conflict colour";
}

// The main window over fake probes: the scan's marks of conflicts reach its rows through the
// records, wherever the rows stand.
class ConflictWindow : public ::testing::Test {
  protected:
    void SetUp() override {
        // The defaults come first so that they cannot overwrite the database folder, which is then
        // pointed into the temporary home. The store is opened with the loaded settings, and the
        // window is built last from objects that are ready.
        SetDefaultSettings(settings_, localHost_.network, "scanner");
        settings_.DatabaseFolderPath = home_.Path().string() + "/scans/";
        ASSERT_TRUE(LoadSettings(settings_, localHost_.network, routes_));
        store_.InitScanStore(settings_.IsDatabaseEnabled, settings_.DatabaseFolderPath);
        window_ = std::make_unique<MainWindow>(DesktopServices{settings_, localHost_, store_,
                                                               manufacturers_, probes_, state_,
                                                               records_, report_, calls_, routes_});
        window_->resize(1000, 700);
        window_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    }

    test::TempHome home_;
    LocalHostInfo localHost_;
    ScanSettings settings_;
    ScanStore store_;
    ManufacturerList manufacturers_;
    test::FakeHostProbes probes_;
    ScanState state_;
    HostRecordTable records_;
    ScanReportRow report_;
    GuiThreadCalls calls_;
    // Built from calls_, which therefore has to be declared before it.
    WindowRoutes routes_{calls_};
    // Declared last and so destroyed first, while the objects handed to it in SetUp still exist.
    std::unique_ptr<MainWindow> window_;
};

TEST_F(ConflictWindow, TheConflictingRowGetsItsStatusAndColourAndNoOtherRowChanges) {
    ResultListView& list = window_->ResultList();
    const QColor base = list.palette().color(QPalette::Base);
    // The scan's records reach the list on the GUI thread, from a thread of their own.
    std::thread scan([this] {
        for (const char* address : {"10.9.0.12", "10.9.0.3", "10.9.0.7"}) {
            records_.Found(AddressToNumber(address), address, "00:1A:2B:3C:4D:5E", "Busy");
            records_.SetManufacturer(AddressToNumber(address), "Acme");
            records_.MarkFinished(AddressToNumber(address), kFinished);
        }
    });
    // No event loop runs during the join, so the record calls must return without waiting for the
    // GUI thread. The rows turn up in the wait below.
    scan.join();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        return list.RowCount() == 3 &&
               list.CellText(2, kColumnStatus) == QString::fromLatin1(kFinished);
    }));
    // The user sorted the list: the rows stand in another order than found.
    ASSERT_TRUE(list.Model()->SortRows(kColumnAddress, kSortText, false));
    ASSERT_TRUE(MarkAddressConflicts(
        {{AddressToNumber("10.9.0.3"), {"00:1A:2B:3C:4D:5E", "00:1A:2B:3C:4D:5F"}}}, records_,
        nullptr));
    ASSERT_TRUE(QTest::qWaitFor([&] { return list.CellText(1, kColumnStatus) == kConflict; }));

    for (int row = 0; row < 3; ++row) {
        // What to expect is decided by the address in the row and not by its number, so a status
        // written to the wrong host fails for both rows concerned.
        const bool conflict = list.CellText(row, kColumnAddress) == QStringLiteral("10.9.0.3");
        const std::string address = list.CellText(row, kColumnAddress).toStdString();
        EXPECT_EQ(list.CellText(row, kColumnStatus),
                  conflict ? kConflict : QString::fromLatin1(kFinished))
            << address;
        const DrawnRow drawn = Drawn(list, row);
        EXPECT_EQ(drawn.backColoured, conflict) << address;
        EXPECT_EQ(drawn.painted, conflict ? ResultListModel::ConflictBackColour() : base)
            << address;
    }
}

}  // namespace
}  // namespace ordalis::ui
