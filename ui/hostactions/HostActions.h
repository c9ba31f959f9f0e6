#pragma once

#include <QPoint>
#include <atomic>
#include <functional>

#include "base/ScanTarget.h"
#include "ui/app/DesktopServices.h"

class QMenu;
class QWidget;

namespace ordalis::ui {

class ResultListView;
struct HostToolCommand;

// What the row actions work with; all of it belongs to the main window.
struct HostActionContext {
    QWidget* owner;  // the main window, owner of the menu and of message boxes
    ResultListView& list;
    bool scanning;             // the window's scanning flag: the menu is refused while set
    DesktopServices services;  // settings, probes, manufacturers, routes, localHost...
    // Starts a rescan of the host at the address off the GUI thread; false when it cannot.
    std::function<bool(const std::string&)> startRescan;
};

// The command ids of the row menu.
enum HostCommandId : int {
    kCmdCopyAddress = 32775,
    kCmdCopyHostName = 32776,
    kCmdCopyStatus = 32781,
    // Every selected row, as tab-separated lines (the list's Ctrl+C).
    kCmdCopySelectedRows = 32805,
    kCmdCopyFullRow = 32806,
    kCmdCopyMac = 32807,
    kCmdCopyManufacturer = 32808,
    kCmdPing = 32809,
    kCmdRdp = 32810,
    kCmdFtp = 32811,
    kCmdSsh = 32812,
    kCmdHttps = 32813,
    kCmdTracert = 32814,
    kCmdOpenShares = 32815,
    kCmdRescan = 32816,
    kCmdOpenWebsite = 32817,
    kCmdTelnet = 32821,
    kCmdWakeOnLan = 32823,
    kCmdPutty = 32824,
    kCmdReboot = 32825,
    kCmdShutdown = 32826,
};

// The lowest selected row of the list, or -1 when no row is selected.
int FirstSelectedRow(const ResultListView& list);

// The row menu opens only while no scan runs and a row is selected.
bool HostMenuAllowed(bool scanning, int selectedRow);

// Fills the menu with the row menu's items, sub-menus and pictures; every item carries its
// command id as its data. The menu, its sub-menus and items have object names.
void FillHostContextMenu(QMenu& menu);

// Shows the row menu at the global position for the selected row, owned by the context's
// owner, and runs the chosen action. Nothing happens while a scan runs or with no row
// selected.
void ShowHostContextMenu(HostActionContext& context, const QPoint& globalPosition);

// Runs the action of a command id of the row menu on the first selected row. 1 when the
// action ran (a tool started, a copy made, a packet or request sent), 0 when nothing was done.
// The copy commands work also while a scan runs; all others do nothing then.
int RunHostAction(HostActionContext& context, int commandId);

// Starts the tool of the code against the first selected row's address: nothing while a scan
// runs, with no row selected or when the address cell is not a dotted IPv4 address. 1 when
// the tool started or the action ran.
int RunHostTool(HostActionContext& context, int toolCode);

// Starts a tool command, first telling the user, in a message box owned by the owner, which
// Debian package to install when its program (or a terminal for a console tool) is missing.
// 1 when it started.
int LaunchHostToolCommand(QWidget* owner, const HostToolCommand& command);

// Makes the list open the row menu on a right click, the Menu key and Shift+F10, calling
// showMenu with the global position: the mouse position for a click, the selected row for
// the keys.
void InstallHostMenuTriggers(ResultListView& list,
                             std::function<void(const QPoint& globalPosition)> showMenu);

// Where a menu opened from the keyboard appears: under the start of the selected row, or at
// the top left of the list's rows when none is selected; global coordinates.
QPoint KeyboardMenuPosition(const ResultListView& list);

}  // namespace ordalis::ui
