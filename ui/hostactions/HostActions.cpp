/*
 * Turns the row menu's command ids into work on the lowest selected row of the result list. A
 * filter or shortcut reports a position, ShowHostContextMenu builds a menu whose actions carry
 * their ids, and RunHostAction sends the chosen id to a copy, rescan, wake or tool branch. A tool
 * id becomes a tool code, then a HostToolCommand, which LaunchHostToolCommand checks for installed
 * programs and starts. The selected row is looked up again at each stage, so no row number is kept
 * while the menu is open. Actions answer 1 or 0, and 0 also covers refusals that show no message.
 */
#include "ui/hostactions/HostActions.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QMenu>
#include <QShortcut>
#include <algorithm>
#include <string>
#include <utility>

#include "base/OutputRoutes.h"
#include "net/LocalHostInfo.h"
#include "platform/Launchers.h"
#include "ui/app/AddressOpener.h"
#include "ui/app/Artwork.h"
#include "ui/hostactions/Clipboard.h"
#include "ui/hostactions/HostToolCommands.h"
#include "ui/hostactions/InstalledPrograms.h"
#include "ui/hostactions/RemoteShutdown.h"
#include "ui/hostactions/WakeOnLanCommand.h"
#include "ui/mainwindow/WindowRoutes.h"
#include "ui/models/ResultColumns.h"
#include "ui/widgets/ResultListView.h"

namespace ordalis::ui {

namespace {

// One menu entry as constant data. The ampersand in the text marks the keyboard letter, so
// "P&utty" answers to U; a new entry needs a letter not yet used in its own menu.
struct MenuItem {
    int commandId;
    const char* text;
    const char* objectName;
    int picture;
};

constexpr MenuItem kNetworkTools[] = {
    {kCmdPutty, "P&utty", "puttyAction", kArtMenuTools},
    {kCmdPing, "&Ping", "pingAction", kArtMenuTools},
    {kCmdTracert, "T&racert", "tracertAction", kArtMenuTools},
    {kCmdRdp, "R&DP", "rdpAction", kArtMenuTools},
    {kCmdFtp, "&FTP", "ftpAction", kArtMenuTools},
    {kCmdSsh, "SS&H", "sshAction", kArtMenuTools},
    {kCmdHttps, "HTTP&S", "httpsAction", kArtMenuTools},
    {kCmdTelnet, "T&elnet", "telnetAction", kArtMenuTools},
};

constexpr MenuItem kCopyMore[] = {
    {kCmdCopyAddress, "&IP Address", "copyAddressAction", kArtMenuCopy},
    {kCmdCopyHostName, "Host &Name", "copyHostNameAction", kArtMenuCopy},
    {kCmdCopyMac, "M&AC Address", "copyMacAction", kArtMenuCopy},
    {kCmdCopyManufacturer, "Man&ufacturer", "copyManufacturerAction", kArtMenuCopy},
    {kCmdCopyStatus, "Status &Message", "copyStatusAction", kArtMenuCopy},
};

void AddItem(QMenu& menu, const MenuItem& item) {
    QAction* action = menu.addAction(ArtworkIcon(item.picture), QString::fromUtf8(item.text));
    action->setObjectName(QString::fromLatin1(item.objectName));
    // ShowHostContextMenu reads this number back from the chosen action; it is the only link
    // between an entry and what it runs.
    action->setData(item.commandId);
    // Shows the picture even where the application or the desktop turns menu icons off.
    action->setIconVisibleInMenu(true);
}

QMenu* AddSubMenu(QMenu& menu, const char* text, const char* objectName, const char* accessible,
                  const MenuItem* items, std::size_t count) {
    QMenu* sub = menu.addMenu(QString::fromUtf8(text));
    sub->setObjectName(QString::fromLatin1(objectName));
    sub->setAccessibleName(QString::fromUtf8(accessible));
    // The sub-menu and its entry in the parent menu are two objects, so the entry gets its own
    // name: "copyMoreMenu" opens from "copyMoreMenuItem".
    sub->menuAction()->setObjectName(QString::fromLatin1(objectName) + QStringLiteral("Item"));
    for (std::size_t i = 0; i < count; ++i) {
        AddItem(*sub, items[i]);
    }
    return sub;
}

// Limits what an action takes from a cell: of 1200 UTF-16 units the first 999 are kept, and a
// shorter text passes unchanged.
QString CellText(const ResultListView& list, int row, int column) {
    return list.CellText(row, column).left(static_cast<qsizetype>(kMaxCellText));
}

int CopyColumn(const HostActionContext& context, int column) {
    const int row = FirstSelectedRow(context.list);
    if (row < 0) {
        return 0;
    }
    return CopyTextToClipboard(context.owner, CellText(context.list, row, column).toStdString());
}

int CopyFullRow(const HostActionContext& context) {
    const int row = FirstSelectedRow(context.list);
    if (row < 0) {
        return 0;
    }
    QStringList cells;
    // Relies on the column numbers running without gaps from address to status, which also sets
    // the order of the copied text. An empty cell still adds an entry, so later values keep their
    // place between the bars.
    for (int column = kColumnAddress; column <= kColumnStatus; ++column) {
        cells << CellText(context.list, row, column);
    }
    return CopyTextToClipboard(context.owner, cells.join(QStringLiteral(" | ")).toStdString());
}

int Rescan(HostActionContext& context) {
    const int row = FirstSelectedRow(context.list);
    // The callback is tested too, because calling an empty std::function throws. A result of 1
    // means the rescan was started, not that the host has answered.
    if (context.scanning || row < 0 || !context.startRescan) {
        return 0;
    }
    // Off this thread: the window repaints and Stop reaches it while the host is asked.
    return context.startRescan(CellText(context.list, row, kColumnAddress).toStdString()) ? 1 : 0;
}

int WakeSelectedHost(const HostActionContext& context) {
    const int row = FirstSelectedRow(context.list);
    if (context.scanning || row < 0) {
        return 0;
    }
    const std::string mac = CellText(context.list, row, kColumnMacAddress).toStdString();
    // A host whose MAC address is not known cannot be woken, so nothing is sent and no message
    // appears. Only emptiness is tested here; the form of the address is left to SendWakeOnLan.
    if (mac.empty()) {
        return 0;
    }
    return SendWakeOnLan(context.owner, mac, context.services.localHost.network.broadcastText);
}

// Maps a menu id to a tool code. Zero can stand for "not a tool" because the tool codes start at
// 101.
int ToolOfCommand(int commandId) {
    switch (commandId) {
        case kCmdOpenShares:
            return kToolShares;
        case kCmdOpenWebsite:
            return kToolWebsite;
        case kCmdReboot:
            return kToolReboot;
        case kCmdShutdown:
            return kToolShutdown;
        case kCmdPutty:
            return kToolPutty;
        case kCmdPing:
            return kToolPing;
        case kCmdTracert:
            return kToolTracert;
        case kCmdRdp:
            return kToolRdp;
        case kCmdFtp:
            return kToolFtp;
        case kCmdSsh:
            return kToolSsh;
        case kCmdHttps:
            return kToolWebsite;
        case kCmdTelnet:
            return kToolTelnet;
        default:
            return 0;
    }
}

void ShowMissingProgram(QWidget* owner, const HostToolCommand& command) {
    ShowMessageBox(owner,
                   QString::fromStdString(MissingProgramMessage(command.program, command.package)),
                   MessageIcon::Warning);
}

// One installed opener is enough for the address to be worth trying. The first word of each
// command is the program looked up, so each command in the list must have at least one word.
bool AnyUrlOpenerInstalled(const std::string& url) {
    const auto commands = platform::launch_rules::OpenUrlCommands(url);
    return std::any_of(commands.begin(), commands.end(), [](const std::vector<std::string>& argv) {
        return ProgramInstalled(argv.front());
    });
}

// Opens the row menu for the list's context-menu events, mouse or keyboard.
class HostMenuTrigger : public QObject {
  public:
    // The list becomes the parent and so deletes the trigger, which is why the creator keeps no
    // pointer and the list can be held by reference.
    HostMenuTrigger(ResultListView& list, std::function<void(const QPoint&)> showMenu)
        : QObject(&list), list_(list), showMenu_(std::move(showMenu)) {
        setObjectName(QStringLiteral("hostMenuTrigger"));
    }

    void Show(const QPoint& globalPosition) const { showMenu_(globalPosition); }

  protected:
    // Sits on both the list and its viewport. Returning true ends a context-menu event here, so
    // one seen on the viewport does not travel on to the list and open a second menu; other events
    // pass through untouched.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ContextMenu) {
            return QObject::eventFilter(watched, event);
        }
        const auto* request = static_cast<QContextMenuEvent*>(event);
        // The X server puts a Menu key's event at the mouse pointer, wherever that is.
        Show(request->reason() == QContextMenuEvent::Keyboard ? KeyboardMenuPosition(list_)
                                                              : request->globalPos());
        return true;
    }

  private:
    ResultListView& list_;
    std::function<void(const QPoint&)> showMenu_;
};

}  // namespace

// The selection holds an index for each selected cell, in no promised row order, so the smallest
// row is searched for. With row 5 selected first and row 2 added later, the answer is 2.
int FirstSelectedRow(const ResultListView& list) {
    const QItemSelectionModel* selection = list.selectionModel();
    if (selection == nullptr) {
        return -1;
    }
    int first = -1;
    for (const QModelIndex& index : selection->selectedIndexes()) {
        if (index.isValid() && (first < 0 || index.row() < first)) {
            first = index.row();
        }
    }
    // Guards against a selection that points past the rows the list now has. With nothing
    // selected, first is still -1 and either branch gives -1.
    return first < list.RowCount() ? first : -1;
}

bool HostMenuAllowed(bool scanning, int selectedRow) {
    return !scanning && selectedRow >= 0;
}

void FillHostContextMenu(QMenu& menu) {
    menu.setObjectName(QStringLiteral("hostContextMenu"));
    menu.setAccessibleName(QStringLiteral("Host actions"));
    const MenuItem top[] = {
        {kCmdRescan, "&Rescan", "rescanAction", kArtMenuRescan},
        {kCmdOpenShares, "Open S&hares", "openSharesAction", kArtMenuShares},
        {kCmdOpenWebsite, "Open &Website", "openWebsiteAction", kArtMenuWebsite},
        {kCmdReboot, "Re&boot", "rebootAction", kArtMenuTools},
        {kCmdShutdown, "&Shutdown", "shutdownAction", kArtMenuTools},
        {kCmdWakeOnLan, "Wa&ke-On-LAN", "wakeOnLanAction", kArtMenuTools},
    };
    // The separator after the last entry also divides this group from the Network Tools sub-menu
    // added next.
    for (const MenuItem& item : top) {
        AddItem(menu, item);
        menu.addSeparator();
    }
    AddSubMenu(menu, "Network &Tools", "networkToolsMenu", "Network Tools", kNetworkTools,
               std::size(kNetworkTools));
    menu.addSeparator();
    // The part after the tab is displayed as a key hint in the menu; it does not bind the key to
    // this action.
    AddItem(menu, {kCmdCopySelectedRows, "Cop&y\tCtrl+C", "copySelectedRowsAction", kArtMenuCopy});
    menu.addSeparator();
    AddItem(menu, {kCmdCopyFullRow, "&Copy Full Row", "copyFullRowAction", kArtMenuCopy});
    menu.addSeparator();
    AddSubMenu(menu, "Copy M&ore", "copyMoreMenu", "Copy More", kCopyMore, std::size(kCopyMore));
}

void ShowHostContextMenu(HostActionContext& context, const QPoint& globalPosition) {
    if (!HostMenuAllowed(context.scanning, FirstSelectedRow(context.list))) {
        return;
    }
    // Zero means that nothing was chosen, which works because the command ids start at 32775.
    int commandId = 0;
    {
        QMenu menu(context.owner);
        FillHostContextMenu(menu);
        // The call runs its own event loop until the menu closes and gives null when it is
        // dismissed. The action belongs to the menu, so its id is copied out before the block ends
        // and destroys both.
        if (const QAction* chosen = menu.exec(globalPosition); chosen != nullptr) {
            commandId = chosen->data().toInt();
        }
    }
    // The menu is gone before the action opens its own windows.
    if (commandId != 0) {
        RunHostAction(context, commandId);
    }
}

// Ids with their own handling are matched first; whatever is left is tried as a tool, and an id
// unknown to both gives 0. The scanning flag is tested inside the branches, not here, so that the
// copy commands stay usable during a scan.
int RunHostAction(HostActionContext& context, int commandId) {
    switch (commandId) {
        case kCmdCopyAddress:
            return CopyColumn(context, kColumnAddress);
        case kCmdCopyHostName:
            return CopyColumn(context, kColumnHostName);
        case kCmdCopyMac:
            return CopyColumn(context, kColumnMacAddress);
        case kCmdCopyManufacturer:
            return CopyColumn(context, kColumnManufacturer);
        case kCmdCopyStatus:
            return CopyColumn(context, kColumnStatus);
        case kCmdCopyFullRow:
            return CopyFullRow(context);
        case kCmdCopySelectedRows:
            // Unlike the other copy commands, this one covers the whole selection and not just its
            // first row.
            return context.list.CopySelectedRows() ? 1 : 0;
        case kCmdRescan:
            return Rescan(context);
        case kCmdWakeOnLan:
            return WakeSelectedHost(context);
        default:
            break;
    }
    const int tool = ToolOfCommand(commandId);
    return tool != 0 ? RunHostTool(context, tool) : 0;
}

int RunHostTool(HostActionContext& context, int toolCode) {
    const int row = FirstSelectedRow(context.list);
    if (context.scanning || row < 0) {
        return 0;
    }
    // The cell is read whole because HostFromAddressCell does the cutting itself. An empty result
    // stops here, so no command is built from a cell that holds other text.
    const std::string host =
        HostFromAddressCell(context.list.CellText(row, kColumnAddress).toStdString());
    if (host.empty()) {
        return 0;
    }
    return LaunchHostToolCommand(context.owner, BuildHostToolCommand(toolCode, host));
}

// Starts the command in the way its launch field says. Each kind uses its own fields, so url
// matters for the address kinds and argv for the console and hidden ones. The console and hidden
// kinds leave the switch to share the checks and the failure message below it.
int LaunchHostToolCommand(QWidget* owner, const HostToolCommand& command) {
    switch (command.launch) {
        case ToolLaunch::kNone:
            return 0;
        case ToolLaunch::kRemoteShutdown:
            return RemoteShutdown(owner, command.host, command.shutdownMessage, command.restart);
        case ToolLaunch::kOpenUrl:
            if (!AnyUrlOpenerInstalled(command.url)) {
                ShowMissingProgram(owner, command);
                return 0;
            }
            OpenAddress(owner, QString::fromStdString(command.url));
            // Here 1 means that the address was handed over; whether a page really opened is not
            // known at this point.
            return 1;
        case ToolLaunch::kOpenWith:
            if (!ProgramInstalled(command.program)) {
                ShowMissingProgram(owner, command);
                return 0;
            }
            OpenAddressWith(owner, QString::fromStdString(command.url), {command.argv});
            return 1;
        case ToolLaunch::kConsole:
        case ToolLaunch::kHidden:
            break;
    }
    // The program is checked before the terminal, so if both are missing the user is told about
    // the program first and about the terminal on the next try.
    if (!ProgramInstalled(command.program)) {
        ShowMissingProgram(owner, command);
        return 0;
    }
    const bool console = command.launch == ToolLaunch::kConsole;
    if (console && InstalledTerminal().empty()) {
        ShowMessageBox(owner, QString::fromStdString(MissingTerminalMessage()),
                       MessageIcon::Warning);
        return 0;
    }
    // Only a result of exactly 1 counts as started; any other value leads to the error box below.
    if ((console ? platform::RunInConsole(command.argv, command.window)
                 : platform::RunHidden(command.argv)) == 1) {
        return 1;
    }
    ShowMessageBox(owner,
                   QStringLiteral("Failed to start the program '%1'.")
                       .arg(QString::fromStdString(command.program)),
                   MessageIcon::Error);
    return 0;
}

void InstallHostMenuTriggers(ResultListView& list,
                             std::function<void(const QPoint& globalPosition)> showMenu) {
    auto* trigger = new HostMenuTrigger(list, std::move(showMenu));
    list.installEventFilter(trigger);
    // Mouse clicks arrive at the viewport, while the Menu key's event goes to the widget with the
    // focus, the list, so the filter is needed on both.
    list.viewport()->installEventFilter(trigger);
    // The desktop's other key for a context menu; Qt itself turns only the Menu key into one.
    auto* shortcut = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), &list);
    shortcut->setObjectName(QStringLiteral("hostMenuShortcut"));
    // The key works only while the list itself has the focus, so Shift+F10 in another widget of
    // the window does not open the row menu.
    shortcut->setContext(Qt::WidgetShortcut);
    // Naming the trigger as context ends the connection when it is destroyed, so the captured
    // pointer is not used after that.
    QObject::connect(shortcut, &QShortcut::activated, trigger,
                     [trigger, &list] { trigger->Show(KeyboardMenuPosition(list)); });
}

QPoint KeyboardMenuPosition(const ResultListView& list) {
    const QWidget* rows = list.viewport();
    QPoint position(0, 0);
    // The cell's rectangle is in viewport coordinates. A row 24 pixels high whose cell starts at
    // (0, 48) has its bottom left at (0, 71), and the menu opens at (12, 71), half a row height to
    // the right. If that corner is scrolled out of view, the top left of the rows is used, which
    // keeps the menu by the list.
    if (const int row = FirstSelectedRow(list); row >= 0) {
        const QRect cell = list.visualRect(list.model()->index(row, kColumnAddress));
        position = rows->rect().contains(cell.bottomLeft())
                       ? cell.bottomLeft() + QPoint(cell.height() / 2, 0)
                       : QPoint(0, 0);
    }
    return rows->mapToGlobal(position);
}

}  // namespace ordalis::ui
