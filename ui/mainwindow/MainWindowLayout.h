#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace ordalis::ui {

// Where the main window's controls go for a client size. Sizes not listed are kept.
struct MainWindowLayout {
    QPoint exportButton, openDbButton, settingsButton, startButton;  // Stop Scan shares Start's
    QPoint helpLabel, aboutLabel;
    QRect statusLabel, progressBar;
    QPoint upperBand, lowerBand;
    QRect filterBox;  // a slim row between the upper band and the list
    QRect list;       // for the state the progress bar is in
    QRect idleList;   // the list rectangle kept: the idle height
    int statusColumnWidth = 0;
};

// smallButtonWidth is the Export button's width, bannerHeight the banner's height.
MainWindowLayout ComputeMainWindowLayout(QSize client, int smallButtonWidth, int bannerHeight,
                                         bool progressVisible);

// The "Status" column fills what the other columns leave from 960 pixels on.
int StatusColumnWidth(int clientWidth);

// The filter box's row above the list: the box and a gap below it. The list starts this much
// lower and is as much shorter; the window opens as much taller.
inline constexpr int kFilterBoxHeight = 24;
inline constexpr int kFilterRowHeight = 30;
// The box's widest; a narrower window gives it its whole width.
inline constexpr int kFilterBoxWidth = 420;

// The window can't be made smaller.
inline constexpr QSize kMainWindowMinimumSize{760, 580};

// While scanning the list is this much shorter, to make room for the status and progress.
inline constexpr int kScanningListShrink = 60;

}  // namespace ordalis::ui
