/*
 * Builds the main window, starts scans from it and brings it back to idle when they end.
 * OnStartScan and StartRescan first start a waiter, then make the window busy, then start the scan
 * itself; the waiter's callback, ReturnToIdle or ReturnFromRescan, undoes the busy state. The flag
 * scanning_ keeps a second scan, the settings, the export, opening a database and closing the
 * window out of a running scan. LayOut places the controls and remembers where paintEvent draws
 * the bands. A complete scan, or a stored one opened from a file, is compared with an earlier
 * scan, and the result takes over the status line.
 */
#include "ui/mainwindow/MainWindow.h"
#include "ui/models/ResultColumns.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QResizeEvent>
#include <QShortcut>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "BuildConfig.h"
#include "base/OutputRoutes.h"
#include "base/Text.h"
#include "mail/ReportMail.h"
#include "scan/HostProbes.h"
#include "scan/ScanContext.h"
#include "store/Settings.h"
#include "store/StoredScanReader.h"
#include "ui/app/Artwork.h"
#include "ui/app/UserGuide.h"
#include "ui/dialogs/AboutDialog.h"
#include "ui/dialogs/ChangesDialog.h"
#include "ui/dialogs/ScanInputDialog.h"
#include "ui/dialogs/SettingsDialog.h"
#include "ui/hostactions/HostActions.h"
#include "ui/mainwindow/GuiThreadCalls.h"
#include "ui/mainwindow/ScanChanges.h"
#include "ui/mainwindow/ScanRunner.h"
#include "ui/mainwindow/WindowRoutes.h"
#include "ui/models/ResultFeed.h"
#include "ui/storedscans/StoredScan.h"
#include "ui/widgets/DialogFonts.h"
#include "ui/widgets/HyperLink.h"
#include "ui/widgets/ResultListView.h"
#include "ui/widgets/ScreenFit.h"
#include "ui/widgets/ShadeButton.h"
#include "ui/widgets/SortComparisons.h"

namespace ordalis::ui {

namespace {

constexpr int kHelpLinkId = 1061;
constexpr int kAboutLinkId = 1062;
constexpr int kChangesLinkId = 1063;
constexpr int kStatusTextLimit = 9999;
constexpr int kHeaderHeight = 28;
constexpr QSize kStartButtonSize{150, 46};
constexpr QSize kSmallButtonSize{112, 36};
// Before a window manager maximizes it, and where there is none; the filter row adds to it.
constexpr QSize kInitialSize{1100, 760 + kFilterRowHeight};

struct ColumnSpec {
    const char* title;
    int width;
    int sortType;
};
// The position in this table is the column number used elsewhere: ReturnToIdle puts the sort mark
// on column 0, the address, and LayOut sets the width of column 4, the status. A new order needs
// those changed too.
constexpr ColumnSpec kColumns[] = {
    {"IP Address", 160, kSortIpAddress}, {"Host Name", 160, kSortText},
    {"MAC Address", 180, kSortText},     {"Manufacturer", 280, kSortText},
    {"Status", 200, kSortText},
};

// Esc in a filter box that holds text empties it instead of closing the window.
class ClearOnEscape final : public QObject {
  public:
    using QObject::QObject;

  protected:
    // Returning true ends the key press here, so the dialog does not take it as a request to
    // close. With an empty box, or with a modifier held, the key goes on its usual way.
    bool eventFilter(QObject* watched, QEvent* event) override {
        auto* edit = qobject_cast<QLineEdit*>(watched);
        if (edit != nullptr && event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
            static_cast<QKeyEvent*>(event)->modifiers() == Qt::NoModifier &&
            !edit->text().isEmpty()) {
            edit->clear();
            return true;
        }
        return QObject::eventFilter(watched, event);
    }
};

// The folder a scan file is in; "." for a bare file name.
std::string FolderOf(const std::string& path) {
    // The parent of "/data/scan.db" is "/data", while that of "scan.db" is an empty path, which
    // names no folder that could be searched.
    const std::string folder = std::filesystem::path(path).parent_path().string();
    return folder.empty() ? std::string(".") : folder;
}

}  // namespace

MainWindow::MainWindow(DesktopServices services, QWidget* parent)
    : QDialog(parent), services_(services), runner_(std::make_unique<ScanRunner>(services.calls)) {
    setObjectName(QStringLiteral("mainWindow"));
    if (services_.mails != nullptr) {
        // Called on the mail's thread: the word goes to this thread, never waited for.
        services_.mails->SetEndedHandler([this](const ReportMailOutcome& outcome) {
            // A mail that was sent is not announced. The outcome is copied into the call, as the
            // handler returns before the call runs, and the window is the call's context object,
            // so Qt drops the call if the window is destroyed first.
            if (!outcome.sent) {
                QMetaObject::invokeMethod(
                    this, [this, outcome] { ShowMailFailure(outcome); }, Qt::QueuedConnection);
            }
        });
    }
    setWindowTitle(QString::fromUtf8(kWindowTitle));
    setWindowIcon(ArtworkIcon(kArtWindowIcon));
    setWindowFlags(Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setAccessibleName(QString::fromUtf8(kWindowTitle));
    setAccessibleDescription(QStringLiteral("LAN device scanner: scan results and commands"));
    setFont(DialogFont(QStringLiteral("MS Shell Dlg"), 11, 400));
    // The relief of the buttons draws its grain from the runtime's generator.
    std::srand(static_cast<unsigned>(std::chrono::steady_clock::now().time_since_epoch().count()));
    SetUpControls();
    services_.routes.AttachWindow(this);
    resize(kInitialSize);
    // LayOut does nothing until this is set, so a resize event during construction cannot reach
    // controls that do not exist yet. The call at the end then lays out the size that
    // FitWindowToScreen settled on, or returns at once if a resize event has already done so.
    initialised_ = true;
    setMinimumSize(kMainWindowMinimumSize);
    FitWindowToScreen(*this);
    LayOut();
}

MainWindow::~MainWindow() {
    // A mail that ends from now on tells nobody; one telling now has posted its word.
    if (services_.mails != nullptr) {
        services_.mails->SetEndedHandler({});
    }
    services_.routes.AttachWindow(nullptr);
    // Releases any scan thread waiting for this window before waiting for them.
    services_.calls.Close();
    // Done here and not left to the member's own destruction, so the threads have ended while the
    // other members and the child widgets still exist.
    runner_.reset();
}

void MainWindow::ShowMailFailure(const ReportMailOutcome& outcome) {
    const QString reason = outcome.failure.empty()
                               ? QStringLiteral("the mail could not be prepared")
                               : QString::fromUtf8(VisibleControlCharacters(outcome.failure));
    ShowMessageBox(this,
                   QStringLiteral("Failed to send the scan report mail: %1 (error %2).\n\nCheck "
                                  "the e-mail settings with Test Email in the Settings.")
                       .arg(reason)
                       .arg(outcome.code),
                   MessageIcon::Error);
}

// Gives the command buttons their common look and colours; the callers supply what differs. The
// tip is also the accessible description, so a screen reader gives the same help as the pointer
// does.
void MainWindow::SetUpButton(ShadeButton* button, const char* objectName, const QString& caption,
                             const QString& face, int pixelHeight, const QString& tip,
                             int normalIcon, int disabledIcon, int hoverIcon, int iconOffset) {
    button->setObjectName(QString::fromLatin1(objectName));
    button->setText(caption);
    button->SetFaceFont(face, pixelHeight, 600);
    button->BuildFaces();
    button->SetTextColor(Qt::black);
    button->SetHoverTextColor(QColor(255, 0, 0));
    button->SetTipText(tip);
    button->SetFaceIcons(normalIcon, disabledIcon, hoverIcon, iconOffset);
    button->setAccessibleDescription(tip);
}

// Runs once, from the constructor. Each control has the window or another control as its Qt
// parent, which deletes it, so the raw pointers kept in the members own nothing.
void MainWindow::SetUpControls() {
    bannerSize_ = ArtworkSize(kArtBanner);
    // Without the picture the banner still needs a height, as LayOut places the controls by it;
    // the window then keeps a similar arrangement.
    if (bannerSize_.isEmpty()) {
        bannerSize_ = {760, 90};
    }

    list_ = new ResultListView(this);
    // The feed fills the model of the list, so the list must exist first.
    feed_ = new ResultFeed(services_.records, list_->Model(), this);
    list_->setObjectName(QStringLiteral("resultList"));
    list_->setAccessibleName(QStringLiteral("Scan results"));
    list_->setAccessibleDescription(QStringLiteral(
        "One row for each device found: IP address, host name, MAC address, manufacturer and "
        "status. Click a column header to sort."));
    for (int column = 0; column < static_cast<int>(std::size(kColumns)); ++column) {
        list_->InsertColumn(column, QString::fromLatin1(kColumns[column].title),
                            kColumns[column].width);
        list_->SetSortType(column, kColumns[column].sortType);
    }
    list_->AddColourColumns();
    list_->SetSortIndicator(0, true);
    list_->SetHeaderHeight(kHeaderHeight);
    list_->header()->setFont(DialogFont(QStringLiteral("MS Shell Dlg"), 12, 600));
    list_->SetRowIcon(ArtworkIcon(kArtRowIcon));
    list_->SetTooltipText(QStringLiteral("Right click here for more options.."));
    InstallHostMenuTriggers(*list_, [this](const QPoint& position) { OnHostMenu(position); });

    filter_ = new QLineEdit(this);
    filter_->setObjectName(QStringLiteral("filterEdit"));
    filter_->setAccessibleName(QStringLiteral("Filter the list"));
    filter_->setAccessibleDescription(
        QStringLiteral("Shows only the rows whose IP address, host name, MAC address or "
                       "manufacturer contains the text. Export and the stored scan keep every "
                       "row."));
    filter_->setPlaceholderText(
        QStringLiteral("Filter by IP address, host name, MAC address or manufacturer (Ctrl+F)"));
    filter_->setClearButtonEnabled(true);
    filter_->installEventFilter(new ClearOnEscape(filter_));
    // Clearing the box with Esc or with its clear button also changes the text, so the hidden rows
    // come back through this connection without further code.
    connect(filter_, &QLineEdit::textChanged, list_, &ResultListView::SetFilterText);
    auto* find = new QShortcut(QKeySequence::Find, this);
    find->setObjectName(QStringLiteral("filterShortcut"));
    connect(find, &QShortcut::activated, this, [this] {
        filter_->setFocus(Qt::ShortcutFocusReason);
        filter_->selectAll();
    });

    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("progressBar"));
    progress_->setAccessibleName(QStringLiteral("Scan progress"));
    progress_->setRange(1, 100);
    progress_->setTextVisible(false);  // the status line above it gives the figure
    progress_->hide();

    status_ = new QLabel(QStringLiteral("Status text"), this);
    status_->setObjectName(QStringLiteral("statusLabel"));
    status_->setAccessibleName(QStringLiteral("Scan status"));
    status_->setFont(DialogFont(QStringLiteral("MS Shell Dlg"), 12, 700));
    status_->setTextFormat(Qt::PlainText);
    status_->hide();

    start_ = new ShadeButton(this);
    start_->resize(kStartButtonSize);
    SetUpButton(start_, "startScanButton", QStringLiteral("&Start Scan"), QStringLiteral("Arial"),
                16, QStringLiteral("Start the scanning operation"), kArtStart, kArtStartDisabled,
                kArtStartHover, 12);
    start_->setDefault(true);
    connect(start_, &QPushButton::clicked, this, &MainWindow::OnStartScan);

    stop_ = new ShadeButton(this);
    stop_->resize(kStartButtonSize);
    SetUpButton(stop_, "stopScanButton", QStringLiteral("S&top Scan"), QStringLiteral("Arial"), 16,
                QStringLiteral("Stop the scanning operation"), kArtStop, kArtStopDisabled,
                kArtStopHover, 12);
    stop_->hide();
    // Enter belongs to Start Scan, which is refused while scanning; Space presses Stop.
    stop_->setAutoDefault(false);
    connect(stop_, &QPushButton::clicked, this, &MainWindow::OnStopScan);

    settings_ = new ShadeButton(this);
    settings_->resize(kSmallButtonSize);
    SetUpButton(settings_, "settingsButton", QStringLiteral("Se&ttings"), QStringLiteral("Arial"),
                14, QStringLiteral("Configure the Scan settings"), kArtSettings,
                kArtSettingsDisabled, kArtSettingsHover, 6);
    connect(settings_, &QPushButton::clicked, this, &MainWindow::OnSettings);

    export_ = new ShadeButton(this);
    export_->resize(kSmallButtonSize);
    SetUpButton(export_, "exportButton", QStringLiteral("&Export"), QStringLiteral("Arial"), 14,
                QStringLiteral("Save the scanning result to the HTML, CSV, XML or JSON file"),
                kArtExport, kArtExportDisabled, kArtExportHover, 8);
    // There is nothing to export yet; ShowIdle turns the button on once a scan has left rows in
    // the list.
    export_->setEnabled(false);
    connect(export_, &QPushButton::clicked, this, &MainWindow::OnExport);

    openDb_ = new ShadeButton(this);
    openDb_->resize(kSmallButtonSize);
    SetUpButton(openDb_, "openDbButton", QStringLiteral("&Open DB"), QStringLiteral("Arial"), 14,
                QStringLiteral("Open previously stored database file"), kArtOpenDb,
                kArtOpenDbDisabled, kArtOpenDbHover, 6);
    connect(openDb_, &QPushButton::clicked, this, &MainWindow::OnOpenDb);

    const QFont linkFont = DialogFont(QStringLiteral("MS Shell Dlg"), 14, 700);
    help_ = new HyperLink(this);
    help_->setObjectName(QStringLiteral("helpLink"));
    help_->setText(QStringLiteral("Help"));
    help_->setFont(linkFont);
    help_->SetControlId(kHelpLinkId);
    help_->SetUrl(UserGuideUrl(QStringLiteral("index.html")));
    help_->SetTipEnabled(true);
    help_->SetTipText(QStringLiteral("Get more Help on using Ordalis"));
    help_->setAccessibleName(QStringLiteral("Help"));
    help_->setAccessibleDescription(QStringLiteral("Get more Help on using Ordalis"));
    help_->adjustSize();

    about_ = new HyperLink(this);
    about_->setObjectName(QStringLiteral("aboutLink"));
    about_->setText(QStringLiteral("About"));
    about_->setFont(linkFont);
    about_->SetControlId(kAboutLinkId);
    about_->SetNotifyParent(true);
    about_->setAccessibleName(QStringLiteral("About"));
    about_->setAccessibleDescription(QStringLiteral("About Brevant Ordalis"));
    about_->adjustSize();
    connect(about_, &HyperLink::linkClicked, this, [this](int id) {
        if (id == kAboutLinkId) {
            OnAbout();
        }
    });
    // The links sit on the banner's dark end.
    for (HyperLink* link : {help_, about_}) {
        link->SetNormalColor(Qt::white);
        link->SetHoverColor(QColor(255, 196, 64));
    }

    changesLink_ = new HyperLink(this);
    changesLink_->setObjectName(QStringLiteral("changesLink"));
    changesLink_->setFont(DialogFont(QStringLiteral("MS Shell Dlg"), 12, 700));
    changesLink_->SetControlId(kChangesLinkId);
    changesLink_->SetNotifyParent(true);
    changesLink_->SetNormalColor(QColor(0, 0, 160));
    changesLink_->SetTipEnabled(true);
    changesLink_->SetTipText(
        QStringLiteral("Show the devices gone, new, moved or renamed since the earlier scan"));
    changesLink_->setAccessibleDescription(
        QStringLiteral("Show the devices gone, new, moved or renamed since the earlier scan"));
    changesLink_->hide();
    connect(changesLink_, &HyperLink::linkClicked, this, [this](int id) {
        if (id == kChangesLinkId) {
            OnChangesView();
        }
    });

    // The lookup runs on a thread that may outlive the window: it reaches only the probes.
    HostProbes& probes = services_.probes;
    input_ = new ScanInputDialog(
        services_.settings, services_.routes,
        [&probes](std::string_view name, AddressNumber& address) {
            return probes.ForwardLookup(name, address);
        },
        services_.lookups, this);

    smallButtonSize_ = export_->size();
    startButtonSize_ = start_->size();

    // Each call puts the second control directly behind the first, so the calls must follow the
    // chain from its start. Hidden controls, such as Stop in an idle window, are passed over when
    // the user presses Tab.
    setTabOrder(start_, stop_);
    setTabOrder(stop_, filter_);
    setTabOrder(filter_, list_);
    setTabOrder(list_, changesLink_);
    setTabOrder(changesLink_, settings_);
    setTabOrder(settings_, openDb_);
    setTabOrder(openDb_, export_);
    setTabOrder(export_, help_);
    setTabOrder(help_, about_);
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    LayOut();
}

void MainWindow::LayOut() {
    const QSize client = size();
    // The same size is laid out only once. Code that changes what is shown without changing the
    // size must therefore clear lastLaidOut_ before it calls LayOut, as ShowChangesSincePrevious
    // and HideChanges do; the cleared value is an invalid size, which matches no real one.
    if (!initialised_ || client == lastLaidOut_ || client.isEmpty()) {
        return;
    }
    lastLaidOut_ = client;
    ++layoutCount_;
    // The status line of an idle window takes the room of a scan's status and progress.
    const MainWindowLayout layout =
        ComputeMainWindowLayout(client, smallButtonSize_.width(), bannerSize_.height(),
                                progress_->isVisible() || changesShown_);
    export_->move(layout.exportButton);
    openDb_->move(layout.openDbButton);
    settings_->move(layout.settingsButton);
    start_->move(layout.startButton);
    // Start and Stop share one place, as ShowBusy and ShowIdle hide one when they show the other.
    stop_->move(layout.startButton);
    help_->move(layout.helpLabel);
    about_->move(layout.aboutLabel);
    status_->setGeometry(layout.statusLabel);
    progress_->setGeometry(layout.progressBar);
    // The link to the changes takes the place of the progress bar. The two do not meet:
    // OnStartScan hides the changes before it shows the bar, and ReturnToIdle hides the bar before
    // it shows changes.
    changesLink_->move(layout.progressBar.topLeft());
    upperBand_ = layout.upperBand;
    lowerBand_ = layout.lowerBand;
    filter_->setGeometry(layout.filterBox);
    list_->setGeometry(layout.list);
    // Kept because a scan changes the height of the list without a new layout: OnStartScan
    // shortens this rectangle, and ReturnToIdle sets it again as it is.
    idleList_ = layout.idleList;
    list_->header()->resizeSection(4, layout.statusColumnWidth);
    update();
}

// Later drawing covers earlier: the window colour first, then the lower band, the banner and the
// upper band. A picture that is missing is skipped, and what lies under it stays visible.
void MainWindow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), palette().window());
    const QPixmap lower = ArtworkPixmap(kArtLowerBand);
    if (!lower.isNull()) {
        painter.drawPixmap(QRect(lowerBand_, QSize(width(), height() - lowerBand_.y())), lower);
    }
    const QPixmap banner = ArtworkPixmap(kArtBanner, bannerSize_);
    if (!banner.isNull()) {
        // The banner ends in a flat colour that carries on to the right edge.
        const QImage image = banner.toImage();
        // The colour is read from the last pixel of the middle row. The whole strip is filled with
        // it and the banner is drawn on top, so the colour shows only to the right of the picture,
        // in a window wider than that.
        const QColor edge = image.pixelColor(image.width() - 1, image.height() / 2);
        painter.fillRect(QRect(0, 0, width(), bannerSize_.height()), edge);
        painter.drawPixmap(QPoint(0, 0), banner);
    }
    const QPixmap upper = ArtworkPixmap(kArtUpperBand);
    if (!upper.isNull()) {
        painter.drawPixmap(QRect(upperBand_, QSize(width(), upper.height())), upper);
    }
}

void MainWindow::SetStatusText(const QString& text) {
    status_->setText(text.left(kStatusTextLimit));
}

void MainWindow::SetProgressPosition(int position) {
    // QProgressBar ignores a value outside its range and would stay where it was, so the value is
    // brought to the nearest end: 0 becomes 1 and 250 becomes 100.
    progress_->setValue(std::clamp(position, progress_->minimum(), progress_->maximum()));
}

void MainWindow::OnStartScan() {
    // A second scan never starts while one runs, whatever asked for it.
    if (scanning_) {
        return;
    }
    if (input_->exec() != QDialog::Accepted) {
        return;
    }
    const bool listScan = input_->FileSelected();
    if (listScan && !FileExists(input_->Text())) {
        ShowMessageBox(this,
                       QStringLiteral("Specified 'IP List File' does not exist. Please verify the "
                                      "file path and make sure it is not used by other "
                                      "application"),
                       MessageIcon::Error);
        return;
    }
    // The waiter is started before the window changes, since its callback is what brings the
    // window back to idle. If it cannot be started, the list of the last scan and all the buttons
    // are still as they were.
    if (!runner_->StartWaiter([this] { ReturnToIdle(); })) {
        ShowMessageBox(this, QStringLiteral("Failed to create scan notification thread"),
                       MessageIcon::Error);
        return;
    }

    ShowBusy();
    HideChanges();
    // ReturnToIdle reads this to tell a stopped scan from a finished one, so a stop of the scan
    // before must not carry over.
    stopRequested_ = false;
    list_->DeleteAllItems();
    // The lower edge moves up to make room for the status and the progress. It is worked out from
    // the idle rectangle and not from the current one, so repeated scans do not shorten the list
    // further and further.
    list_->setGeometry(idleList_.adjusted(0, 0, 0, -kScanningListShrink));
    status_->show();
    SetStatusText(QStringLiteral("Starting MAC IP Scanning Operation..."));
    progress_->show();
    SetProgressPosition(2);

    ScanTarget target;
    target.owner = &services_.routes;
    if (listScan) {
        target.listFilePath = input_->Text();
    } else if (input_->SingleHostSelected()) {
        target.singleHost = 1;
        // An address other than 0 means that a host name was entered and looked up: it becomes
        // both ends of the range, and the text goes along as the host's name. With 0 the start
        // address typed in serves as both ends.
        if (input_->ResolvedAddress() != 0) {
            target.start = target.end = input_->ResolvedAddress();
            target.singleHostName = input_->Text();
        } else {
            target.start = target.end = input_->StartAddress();
        }
    } else {
        target.start = input_->StartAddress();
        target.end = input_->EndAddress();
    }
    // The scan works on a copy of the settings: the settings dialog may save meanwhile.
    const ScanSettings settings = services_.settings;
    // The report callback below captures these and not the window, so it depends only on the
    // services. It asks the store for the database path when it is called, not while the scan is
    // being set up.
    ScanStore& store = services_.store;
    WindowRoutes& routes = services_.routes;
    ReportMails* const mails = services_.mails;
    const ScanContext context{
        settings,
        services_.localHost,
        services_.manufacturers,
        services_.probes,
        services_.store,
        services_.state,
        services_.records,
        services_.currentScanReport,
        [settings, &store, &routes, mails](const ScanReportRow& row) {
            SendScanReportEmail(settings, row, store.CurrentScanDatabasePath(), routes, mails);
        }};
    if (!runner_->StartDriver(context, target, listScan)) {
        ShowMessageBox(this, QStringLiteral("Failed to start main scanner thread"),
                       MessageIcon::Error);
        return;
    }
    scanning_ = true;
}

// Only asks the scan to stop. The window stays busy, with the new caption, until the waiter's
// callback runs; the flag then keeps the half-finished scan from being compared with an earlier
// one.
void MainWindow::OnStopScan() {
    stopRequested_ = true;
    runner_->RequestStop();
    stop_->setText(QStringLiteral("Stopping..."));
}

// Start is hidden here, so the keyboard focus moves to Stop. Sorting is off while the scan runs,
// so a click on a column header does not reorder rows that are still being filled in. ShowIdle is
// the counterpart, and a control changed here needs its reverse there.
void MainWindow::ShowBusy() {
    settings_->setEnabled(false);
    export_->setEnabled(false);
    openDb_->setEnabled(false);
    start_->hide();
    stop_->setText(QStringLiteral("S&top Scan"));
    stop_->show();
    stop_->setEnabled(true);
    stop_->setFocus();
    list_->SetSortingEnabled(false);
}

// Scans one host again and keeps the list: unlike OnStartScan it deletes no rows, shows no
// progress and ends without a comparison. The address travels as the host's name, and the start
// and end of the range are left at their defaults. False means that no rescan is running for this
// call.
bool MainWindow::StartRescan(const std::string& address) {
    if (scanning_) {
        return false;
    }
    if (!runner_->StartWaiter([this] { ReturnFromRescan(); })) {
        ShowMessageBox(this, QStringLiteral("Failed to create scan notification thread"),
                       MessageIcon::Error);
        return false;
    }
    ScanTarget target;
    target.owner = &services_.routes;
    target.singleHost = 1;
    target.singleHostName = address;
    // The empty last entry stands where OnStartScan passes its report callback, so a rescan sends
    // no report mail.
    const ScanContext context{services_.settings,
                              services_.localHost,
                              services_.manufacturers,
                              services_.probes,
                              services_.store,
                              services_.state,
                              services_.records,
                              services_.currentScanReport,
                              {}};
    ShowBusy();
    // Set before the start, so that after a failed start too the other commands stay refused while
    // the message box is open, until ShowIdle clears the flag.
    scanning_ = true;
    if (!runner_->StartRescan(context, target)) {
        ShowMessageBox(this, QStringLiteral("Failed to start main scanner thread"),
                       MessageIcon::Error);
        return false;  // the waiter hands the window back
    }
    return true;
}

void MainWindow::ShowIdle() {
    // Every record the scan changed is in the list before the list is sorted and compared.
    feed_->Flush();
    scanning_ = false;
    settings_->setEnabled(true);
    openDb_->setEnabled(true);
    start_->show();
    stop_->hide();
    // A scan that found nothing leaves Export off, as there are no rows to save.
    export_->setEnabled(list_->RowCount() > 0);
    stop_->setText(QStringLiteral("S&top Scan"));
    list_->SetSortingEnabled(true);
}

void MainWindow::ReturnFromRescan() {
    ShowIdle();
    // The focus can go to Start only now, after ShowIdle has made it visible again; Stop, which
    // held it, is hidden.
    start_->setFocus();
    update();
}

void MainWindow::ReturnToIdle() {
    ShowIdle();
    list_->RenumberItems();
    list_->SortByFirstColumn();
    list_->SetSortIndicator(0, true);
    // The bar and the status line go before the comparison below. That comparison may show the
    // status line again with its own text, and its layout asks whether the bar is visible.
    progress_->hide();
    status_->hide();
    list_->setGeometry(idleList_);
    start_->setFocus();
    // A stopped or incomplete scan would show devices it never reached as gone; one that ended
    // before its report has no report of its own to compare.
    const std::string databasePath = services_.store.CurrentScanDatabasePath();
    if (services_.state.reported && !stopRequested_ && !services_.state.Failed() &&
        services_.state.outcome.load() == ScanOutcome::kComplete) {
        // With a finished database the comparison reads this scan from its file and looks for the
        // earlier one in the same folder. Without one it searches the store's database folder, and
        // the empty file name tells it to take the devices from the list.
        if (services_.state.databaseReady == 1 && !databasePath.empty()) {
            ShowChangesSincePrevious(FolderOf(databasePath), databasePath,
                                     services_.currentScanReport);
        } else {
            ShowChangesSincePrevious(services_.store.DatabaseFolder(), {},
                                     services_.currentScanReport);
        }
    }
    update();
}

void MainWindow::ShowChangesSincePrevious(const std::string& folder, const std::string& currentFile,
                                          const ScanReportRow& report) {
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // An empty file name means that the current scan exists only in the list. Both ways may have
    // to read stored scans on the GUI thread, which is why the wait cursor is up around them.
    changes_ = currentFile.empty()
                   ? CompareWithPreviousScan(folder, currentFile, report, DevicesInList(*list_))
                   : CompareFileWithPreviousScan(folder, currentFile, report);
    QApplication::restoreOverrideCursor();
    // Without an earlier scan there is nothing to report, so an older comparison is taken down as
    // well and the status line stays free.
    if (!changes_.found) {
        HideChanges();
        return;
    }
    MarkChangedRows(*list_, changes_.changes);
    changesShown_ = true;
    SetStatusText(ChangesStatusText(changes_));
    status_->setAccessibleName(QStringLiteral("Changes since the earlier scan"));
    status_->show();
    changesLink_->setText(QStringLiteral("Show the changes..."));
    changesLink_->setAccessibleName(ChangesTitle(changes_));
    changesLink_->adjustSize();
    // The status line tells of a comparison that failed or found no difference; the link appears
    // only when there is at least one change to list.
    changesLink_->setVisible(changes_.error.empty() && !changes_.changes.empty());
    // The size of the window has not changed, but the status line now needs room, so the layout
    // must be forced to run again.
    lastLaidOut_ = {};
    LayOut();
}

void MainWindow::HideChanges() {
    changes_ = {};
    // Without a comparison on display the status line may belong to something else and is left
    // alone. This also makes repeated calls cheap: while a stored scan is opened, each status text
    // calls this, and only the first can cause a new layout.
    if (!changesShown_) {
        return;
    }
    changesShown_ = false;
    status_->hide();
    status_->setAccessibleName(QStringLiteral("Scan status"));
    changesLink_->hide();
    lastLaidOut_ = {};
    LayOut();
}

void MainWindow::OnChangesView() {
    // The link is hidden in these cases, but the view would have nothing to list if it were asked
    // for in another way.
    if (!changesShown_ || changes_.changes.empty()) {
        return;
    }
    ChangesDialog view(changes_, this);
    view.exec();
}

bool MainWindow::RefuseWhileScanning() {
    if (!scanning_) {
        return false;
    }
    ShowMessageBox(this,
                   QStringLiteral("Scanning operation is in progress, please stop it before "
                                  "closing the application"),
                   MessageIcon::Error);
    return true;
}

// QDialog brings both Esc and the window's close button here, so this one check keeps the window
// open during a scan for either of them.
void MainWindow::reject() {
    if (!RefuseWhileScanning()) {
        QDialog::reject();
    }
}

void MainWindow::OnAbout() {
    AboutDialog about(this);
    about.exec();
}

void MainWindow::OnSettings() {
    // ShowBusy already disables the button; the check here holds whatever calls this, and OnExport
    // and OnOpenDb have the same one.
    if (scanning_) {
        return;
    }
    SettingsDialog dialog(services_.settings, services_.store, services_.routes, this);
    dialog.exec();
}

void MainWindow::OnExport() {
    if (scanning_) {
        return;
    }
    ExportScanWithDialog(this, services_.currentScanReport, services_.store, services_.records);
}

void MainWindow::OnOpenDb() {
    if (scanning_) {
        return;
    }
    StoredScanControls controls;
    controls.startScan = start_;
    controls.stopScan = stop_;
    controls.exportScan = export_;
    controls.openDb = openDb_;
    // A comparison still on display belongs to the list that is being replaced. It is taken down
    // before the new text is set, as both use the same label.
    controls.setStatusText = [this](const QString& text) {
        HideChanges();
        SetStatusText(text);
    };
    if (!OpenStoredScanWithDialog(this, *list_, services_.currentScanReport, services_.store,
                                  services_.records, controls)) {
        // Nothing was opened, so the comparison code below is skipped.
        return;
    }
    // The report of a file without hosts is not loaded into the current one; read it here.
    const std::string path = services_.store.CurrentScanDatabasePath();
    StoredScanReader reader;
    // A stopped or failed scan never reached some devices: they would read as gone.
    if (reader.ReadReport(path) && reader.Scan().outcome.Complete()) {
        // The earlier scan is looked for beside the opened file and not in the store's own folder,
        // so a file from "/archive" is compared with others in "/archive".
        ShowChangesSincePrevious(FolderOf(path), path, reader.Scan().report);
    }
}

void MainWindow::OnHostMenu(const QPoint& globalPosition) {
    // The menu gets the scan state to decide what it offers, and a callback for a rescan.
    // StartRescan checks the state again itself, so a scan that began in the meantime is not
    // disturbed.
    HostActionContext context{this, *list_, scanning_, services_,
                              [this](const std::string& address) { return StartRescan(address); }};
    ShowHostContextMenu(context, globalPosition);
}

}  // namespace ordalis::ui
