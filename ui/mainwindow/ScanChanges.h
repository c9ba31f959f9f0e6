#pragma once

#include <QColor>
#include <QString>
#include <vector>

#include "store/ChangesSincePrevious.h"

namespace ordalis::ui {

class ResultListView;

// The rows of the list as devices to compare: address, host name, MAC and manufacturer.
std::vector<ScanDevice> DevicesInList(const ResultListView& list);

// Colours the rows of new and moved devices through the list's hidden colour columns; other
// rows keep theirs. Rows are matched on their address text.
void MarkChangedRows(ResultListView& list, const std::vector<DeviceChange>& changes);

// "Changes since 05 Mar 2025 14:03: 2 new, 1 gone, 1 moved", "No changes since ...", or why
// the comparison could not be made; empty when there is no earlier scan.
QString ChangesStatusText(const ChangesSincePrevious& result);

// The view's title: "Changes since 05 Mar 2025 14:03".
QString ChangesTitle(const ChangesSincePrevious& result);

// Row colours of a new device and of a moved one: light tints with dark text, readable and
// apart from the conflict red.
QColor NewDeviceBackColour();
QColor NewDeviceTextColour();
QColor MovedDeviceBackColour();
QColor MovedDeviceTextColour();

// A colour as the colour columns hold it: the decimal of 0x00BBGGRR.
QString ColourCellText(const QColor& colour);

}  // namespace ordalis::ui
