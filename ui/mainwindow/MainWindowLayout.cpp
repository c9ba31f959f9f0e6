/*
 * Turns a client size, button width and banner height into control positions by arithmetic alone,
 * touching no widget. The top row hangs from the banner and the buttons from the bottom edge.
 */
#include "ui/mainwindow/MainWindowLayout.h"

#include <algorithm>

namespace ordalis::ui {

// A width of 960 gives 180, and 1000 gives 215.
int StatusColumnWidth(int clientWidth) {
    return clientWidth <= 960 ? 180 : clientWidth - 785;
}

MainWindowLayout ComputeMainWindowLayout(QSize client, int smallButtonWidth, int bannerHeight,
                                         bool progressVisible) {
    const int cx = client.width();
    const int cy = client.height();
    const int w = smallButtonWidth;
    const int h = bannerHeight;
    MainWindowLayout layout;
    layout.exportButton = {cx - w - 10, cy - 55};
    layout.openDbButton = {cx - 2 * w - 40, cy - 55};
    layout.settingsButton = {cx - 3 * w - 70, cy - 55};
    layout.startButton = {15, cy - 65};
    layout.helpLabel = {cx - 40, h - 25};
    layout.aboutLabel = {cx - 90, h - 25};
    layout.statusLabel = {15, cy - 132, cx - 25, 20};
    layout.progressBar = {15, cy - 110, cx - 25, 33};
    layout.upperBand = {0, h};
    layout.lowerBand = {0, cy - 200};
    const int f = kFilterRowHeight;
    layout.filterBox = {0, h + 10, std::min(cx, kFilterBoxWidth), kFilterBoxHeight};
    layout.idleList = {0, h + 10 + f, cx, cy - h - 100 - f};
    // With the progress bar visible the list ends at cy - 155, 23 pixels above the status label;
    // hidden, it reaches 65 lower.
    layout.list = {0, h + 10 + f, cx, progressVisible ? cy - h - 165 - f : cy - h - 100 - f};
    layout.statusColumnWidth = StatusColumnWidth(cx);
    return layout;
}

}  // namespace ordalis::ui
