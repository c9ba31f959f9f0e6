/*
 * Shows what changed between two scans as a list with one row per device, under a summary that
 * also names the earlier scan's file. The constructor does all the work and keeps no reference to
 * the changes, so the caller's data need not outlive it. The steps build on each other: the
 * changes are put in order, the rows are filled and coloured, the columns are measured from the
 * filled rows, and their total width sets the dialog's width.
 */
#include "ui/dialogs/ChangesDialog.h"

#include <QDialogButtonBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "base/Text.h"
#include "ui/mainwindow/ScanChanges.h"
#include "ui/widgets/DialogFonts.h"
#include "ui/widgets/ScreenFit.h"

namespace ordalis::ui {

namespace {

// Reads the text as UTF-8; bytes that are not valid UTF-8 become replacement characters instead of
// causing an error.
QString Shown(const std::string& text) {
    return QString::fromStdString(VisibleControlCharacters(text));
}

QString KindText(const DeviceChange& change) {
    // Without a default label a compiler can warn when a new ChangeKind has no text here. A value
    // outside the listed kinds falls through to the empty string and leaves the cell blank.
    switch (change.kind) {
        case ChangeKind::kNew:
            return QStringLiteral("New");
        case ChangeKind::kGone:
            return QStringLiteral("Gone");
        case ChangeKind::kMoved:
            return QStringLiteral("Moved");
        case ChangeKind::kRenamed:
            return QStringLiteral("Renamed");
        case ChangeKind::kMovedRenamed:
            return QStringLiteral("Moved and renamed");
    }
    return {};
}

// Works on the columns the item has at the time of the call, so it is called once the row's texts
// are set.
void Colour(QTreeWidgetItem& item, const QColor& back, const QColor& text) {
    for (int column = 0; column < item.columnCount(); ++column) {
        item.setBackground(column, back);
        item.setForeground(column, text);
    }
}

}  // namespace

ChangesDialog::ChangesDialog(const ChangesSincePrevious& changes, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("changesDialog"));
    setWindowTitle(ChangesTitle(changes));
    setAccessibleName(ChangesTitle(changes));
    setAccessibleDescription(
        QStringLiteral("Devices gone, new, moved or renamed since the "
                       "earlier scan of the same target"));
    setSizeGripEnabled(true);
    // The face and heights of the other dialogs and of the main window's list.
    setFont(DialogFont(QStringLiteral("MS Shell Dlg"), 11, 0));

    auto* layout = new QVBoxLayout(this);
    auto* summary = new QLabel(this);
    summary->setObjectName(QStringLiteral("changesSummary"));
    summary->setTextFormat(Qt::PlainText);
    summary->setWordWrap(true);
    // The path is in the file system's encoding, so QFile::decodeName converts it instead of
    // Shown, which assumes UTF-8.
    summary->setText(ChangesStatusText(changes) + QStringLiteral("\nEarlier scan: ") +
                     QFile::decodeName(QByteArray::fromStdString(
                         VisibleControlCharacters(changes.previousPath))));
    summary->setAccessibleName(QStringLiteral("Summary of the changes"));
    layout->addWidget(summary);

    list_ = new QTreeWidget(this);
    list_->setObjectName(QStringLiteral("changesList"));
    list_->setAccessibleName(QStringLiteral("Changed devices"));
    list_->setAccessibleDescription(QStringLiteral(
        "One row for each device that changed: the change, IP address, host name, MAC address, "
        "manufacturer and what it was before"));
    list_->header()->setFont(DialogFont(QStringLiteral("MS Shell Dlg"), 12, 600));
    // The rows have no children, so no space is kept for expanders. Each row is expected to be
    // equally high, which lets the view measure one instead of all; a row with a taller cell would
    // break that.
    list_->setRootIsDecorated(false);
    list_->setUniformRowHeights(true);
    list_->setAllColumnsShowFocus(true);
    list_->setHeaderLabels({QStringLiteral("Change"), QStringLiteral("IP Address"),
                            QStringLiteral("Host Name"), QStringLiteral("MAC Address"),
                            QStringLiteral("Manufacturer"), QStringLiteral("Details")});
    // Pointers are reordered so that the caller's list stays as it is and no device is copied.
    // They stay valid because the list is not changed while the constructor runs.
    std::vector<const DeviceChange*> order;
    for (const DeviceChange& change : changes.changes) {
        order.push_back(&change);
    }
    // Brings the gone devices to the front and otherwise keeps the order: new A, gone B, moved C,
    // gone D become B, D, A, C. A plain partition could shuffle the devices within each group.
    std::stable_partition(order.begin(), order.end(), [](const DeviceChange* change) {
        return change->kind == ChangeKind::kGone;
    });
    for (const DeviceChange* change : order) {
        const ScanDevice& device = ShownDevice(*change);
        // Passing the list as parent appends the row to it and makes the list its owner.
        auto* item = new QTreeWidgetItem(list_);
        item->setText(0, KindText(*change));
        item->setText(1, Shown(device.address));
        item->setText(2, Shown(device.hostName));
        item->setText(3, Shown(device.macAddress));
        item->setText(4, Shown(device.manufacturer));
        item->setText(5, Shown(ChangeDetails(*change)));
        // Gone devices and those that were only renamed keep the list's normal colours.
        if (change->kind == ChangeKind::kNew) {
            Colour(*item, NewDeviceBackColour(), NewDeviceTextColour());
        } else if (change->kind == ChangeKind::kMoved ||
                   change->kind == ChangeKind::kMovedRenamed) {
            Colour(*item, MovedDeviceBackColour(), MovedDeviceTextColour());
        }
    }
    // Long manufacturer names are cut, so that the details stay in view.
    int columnsWidth = 0;
    for (int column = 0; column < list_->columnCount(); ++column) {
        list_->resizeColumnToContents(column);
        // A column whose content needs 300 is cut to 240, and one that needs 60 is widened to 90.
        // The width is read back afterwards for the total, so the dialog is sized from the limited
        // widths.
        list_->setColumnWidth(column, std::clamp(list_->columnWidth(column), 90, 240));
        columnsWidth += list_->columnWidth(column);
    }
    layout->addWidget(list_, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
    QPushButton* close = buttons->button(QDialogButtonBox::Close);
    close->setObjectName(QStringLiteral("changesClose"));
    close->setAccessibleName(QStringLiteral("Close"));
    // The Close button has the reject role, so the box emits rejected and not accepted.
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
    // Columns of 700 in total give a dialog 760 wide; 500 would give 560 and is raised to 640, and
    // 1200 is held at 1040. The fit to the screen follows, so that this resize cannot undo it.
    resize(std::clamp(columnsWidth + 60, 640, 1040), 420);
    FitWindowToScreen(*this);
    // Puts the keyboard on the list, so the arrow keys move through the devices as soon as the
    // dialog opens.
    list_->setFocus();
}

}  // namespace ordalis::ui
