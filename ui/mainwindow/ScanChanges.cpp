/*
 * Moves scan results between the list widget and the comparison with an earlier scan. Rows are
 * read out as devices, and the resulting changes come back as row colours, written as text into
 * the list's colour columns, and as wording for the status line and the view's title. Nothing is
 * kept between calls.
 */
#include "ui/mainwindow/ScanChanges.h"
#include "ui/models/ResultColumns.h"

#include <QStringList>
#include <unordered_map>

#include "base/OutputRoutes.h"
#include "base/Text.h"
#include "net/Address.h"
#include "ui/widgets/ResultListView.h"

namespace ordalis::ui {

namespace {

std::string CellBytes(const ResultListView& list, int row, int column) {
    return list.CellText(row, column).toStdString();
}

}  // namespace

QColor NewDeviceBackColour() {
    return QColor(0xD4, 0xF4, 0xD4);
}
QColor NewDeviceTextColour() {
    return QColor(0x0B, 0x4F, 0x0B);
}
QColor MovedDeviceBackColour() {
    return QColor(0xFF, 0xEC, 0xB3);
}
QColor MovedDeviceTextColour() {
    return QColor(0x5C, 0x40, 0x00);
}

// Red goes in the lowest byte, so the parts can't be taken in the usual RGB order: FF, EC, B3
// becomes 0x00B3ECFF, written as 11791615.
QString ColourCellText(const QColor& colour) {
    const auto value = static_cast<unsigned>(colour.red()) |
                       (static_cast<unsigned>(colour.green()) << 8) |
                       (static_cast<unsigned>(colour.blue()) << 16);
    return QString::number(value);
}

std::vector<ScanDevice> DevicesInList(const ResultListView& list) {
    std::vector<ScanDevice> devices;
    devices.reserve(static_cast<std::size_t>(list.RowCount()));
    for (int row = 0; row < list.RowCount(); ++row) {
        ScanDevice device;
        device.address = CellBytes(list, row, kColumnAddress);
        // The number is derived from the address text just read, so the two agree.
        device.addressNumber = static_cast<std::int64_t>(AddressToNumber(device.address));
        device.hostName = CellBytes(list, row, kColumnHostName);
        device.macAddress = CellBytes(list, row, kColumnMacAddress);
        device.manufacturer = CellBytes(list, row, kColumnManufacturer);
        devices.push_back(std::move(device));
    }
    return devices;
}

void MarkChangedRows(ResultListView& list, const std::vector<DeviceChange>& changes) {
    // The map points into changes, which must stay unmodified during the call. If two changes
    // share a later address, emplace keeps the first.
    std::unordered_map<std::string, const DeviceChange*> byAddress;
    for (const DeviceChange& change : changes) {
        if (change.kind == ChangeKind::kNew || change.kind == ChangeKind::kMoved ||
            change.kind == ChangeKind::kMovedRenamed) {
            byAddress.emplace(change.later.address, &change);
        }
    }
    if (byAddress.empty()) {
        return;
    }
    for (int row = 0; row < list.RowCount(); ++row) {
        const auto found = byAddress.find(CellBytes(list, row, kColumnAddress));
        if (found == byAddress.end()) {
            continue;
        }
        // Plain moves and moves with a rename share the moved colours.
        const bool isNew = found->second->kind == ChangeKind::kNew;
        // The text colour first: the row takes its colours once both cells hold one.
        list.SetCellText(row, list.TextColorColumn(),
                         ColourCellText(isNew ? NewDeviceTextColour() : MovedDeviceTextColour()));
        list.SetCellText(row, list.BackColorColumn(),
                         ColourCellText(isNew ? NewDeviceBackColour() : MovedDeviceBackColour()));
    }
}

QString ChangesTitle(const ChangesSincePrevious& result) {
    return QStringLiteral("Changes since ") + QString::fromStdString(result.previousDate);
}

QString ChangesStatusText(const ChangesSincePrevious& result) {
    if (!result.found) {
        return {};
    }
    const QString date = QString::fromStdString(result.previousDate);
    // Tested before the empty list, so that a failed comparison without changes isn't reported as
    // "No changes since".
    if (!result.error.empty()) {
        // Both values go in through one arg call, so a "%1" inside the error text is not replaced
        // in turn.
        return QStringLiteral("Could not compare with the scan of %1: %2")
            .arg(date, QString::fromStdString(VisibleControlCharacters(result.error)));
    }
    if (result.changes.empty()) {
        return QStringLiteral("No changes since ") + date;
    }
    // Each arg fills the lowest marker left, so the calls must follow the order date, new, gone,
    // moved.
    QString text = QStringLiteral("Changes since %1: %2 new, %3 gone, %4 moved")
                       .arg(date)
                       .arg(result.newCount)
                       .arg(result.goneCount)
                       .arg(result.movedCount);
    // Renames are named only when there are some: 2 adds ", 2 renamed", 0 adds nothing.
    if (result.renamedCount > 0) {
        text += QStringLiteral(", %1 renamed").arg(result.renamedCount);
    }
    return text;
}

}  // namespace ordalis::ui
