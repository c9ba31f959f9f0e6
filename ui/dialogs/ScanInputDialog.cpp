/*
 * Shows the form for a scan's input, checks what was entered and saves it once the check passes.
 * The controls are made once, and each time the program shows the dialog they are refilled from
 * the settings. Start Scan leads to accept(), which takes a snapshot of the input and checks it; a
 * host name goes through StartLookup to another thread and comes back as a queued FinishLookup,
 * while other input goes straight to Conclude. pending_ marks the lookup under way: while it is
 * set a further Start Scan is ignored, and closing or destroying the dialog releases it, so that a
 * late answer is dropped.
 */
#include "ui/dialogs/ScanInputDialog.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QLinearGradient>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <QShowEvent>
#include <QUrl>
#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>

#include "base/OutputRoutes.h"
#include "net/Address.h"
#include "store/Settings.h"
#include "ui/app/Artwork.h"
#include "ui/app/UserGuide.h"
#include "ui/dialogs/HostLookups.h"
#include "ui/widgets/DialogFonts.h"
#include "ui/widgets/HyperLink.h"
#include "ui/widgets/IpAddressEdit.h"
#include "ui/widgets/ScreenFit.h"
#include "ui/widgets/ShadeButton.h"

namespace ordalis::ui {

namespace {

// The dialog has a fixed size; its controls sit at fixed places over the two pictures.
constexpr int kDialogWidth = 460;
constexpr int kDialogHeight = 230;
constexpr int kTopPictureHeight = 88;

constexpr QRect kScanTypeCaptionRect{16, 10, 200, 18};
constexpr int kRadioTop = 38;
constexpr int kRadioHeight = 22;
constexpr int kRadioCaptionGap = 2;
// One left edge for each row of the table in CreateControls, in the same order.
constexpr int kRadioLefts[] = {28, 168, 298};
constexpr int kRadioCaptionWidth = 106;  // at most, so that the next radio stays clear

constexpr QRect kInputCaptionRect{16, 98, 320, 18};
constexpr int kInputRowTop = 120;
constexpr int kInputRowHeight = 24;
constexpr int kInputLeft = 16;
// 460 - 2 * 16 = 428, which leaves the same margin on both sides.
constexpr int kInputFullWidth = kDialogWidth - 2 * kInputLeft;
// 40 given up for a button 34 wide leaves a gap of 6 between the two.
constexpr int kBrowseRoom = 40;  // the text field gives up this much of its width to browse
constexpr int kBrowseWidth = 34;
constexpr int kAddressWidth = 196;
constexpr int kDashWidth = 20;

constexpr int kButtonTop = 172;
constexpr int kButtonHeight = 40;
constexpr QRect kStartButtonRect{16, kButtonTop, 140, kButtonHeight};
constexpr QRect kCancelButtonRect{166, kButtonTop, 110, kButtonHeight};
// The left edge is 460 - 16 - 60 = 384, so the link ends at 444, in line with the right end of the
// input row.
constexpr QRect kHelpRect{kDialogWidth - 16 - 60, kButtonTop + 10, 60, 20};
// Between Cancel and Help.
constexpr QRect kResolvingRect{286, kButtonTop + 10, 90, 20};

constexpr int kMaxDroppedPathLength = 999;

constexpr int kDialogFontHeight = 11;  // "MS Shell Dlg" 8 points at 96 dots per inch
constexpr int kFaceFontHeight = 13;
constexpr int kButtonFontWeight = 800;
constexpr int kHelpFontWeight = 700;
const QColor kCaptionColour(0, 0, 0);
const QColor kHoverColour(255, 0, 0);  // COLORREF 255

// The ampersand marks the shortcut key in a caption; accessible names need the plain words, so
// "&Single Host" becomes "Single Host".
QString WithoutMnemonic(QString text) {
    return text.remove(QLatin1Char('&'));
}

bool ListFileExists(const std::string& path) {
    return FileExists(path);
}

}  // namespace

// One Start Scan's lookup, shared by the dialog and the lookup's thread: the thread reaches
// the dialog only through it, under its lock, and no more once the dialog has let it go.
struct ScanInputDialog::PendingLookup {
    // Guards the dialog pointer below, which the lookup's thread reads and the GUI thread clears.
    std::mutex lock;
    // Null once the dialog has let the lookup go; the thread then posts nothing.
    ScanInputDialog* dialog = nullptr;
    // The input as it was when Start Scan was pressed; the GUI thread's only.
    std::string text;
    // Its text member is a view into the string above, so the two must stay together and the
    // object must not be copied or moved once filled. Holding it by shared pointer keeps the view
    // valid for the second check.
    ScanInputState input;
};

// Without lookups from the caller the dialog makes its own, and destroying it then waits for a
// lookup still running. Lookups passed in are merely referred to and must outlive the dialog,
// which can then go away without that wait. lookups_ may refer to what ownLookups_ holds, so
// ownLookups_ has to be initialised first, and that depends on the order in which the members are
// declared.
ScanInputDialog::ScanInputDialog(ScanSettings& settings, OutputRoutes& routes,
                                 ForwardLookupFunction forwardLookup, HostLookups* lookups,
                                 QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      settings_(settings),
      routes_(routes),
      forwardLookup_(std::move(forwardLookup)),
      ownLookups_(lookups == nullptr ? std::make_unique<HostLookups>() : nullptr),
      lookups_(lookups != nullptr ? *lookups : *ownLookups_) {
    setObjectName(QStringLiteral("scanInputDialog"));
    setWindowTitle(tr("Enter Scan Input Parameters"));
    setAccessibleName(windowTitle());
    setWindowIcon(ArtworkIcon(kArtWindowIcon));
    setFont(DialogFont(QStringLiteral("MS Shell Dlg"), kDialogFontHeight, 0));
    setFixedSize(kDialogWidth, kDialogHeight);
    setSizeGripEnabled(false);
    setAcceptDrops(true);

    // Either picture may turn out null; paintEvent then draws a plain background in its place.
    backgroundTop_ = ArtworkPixmap(kArtInputBackgroundTop, QSize(kDialogWidth, kTopPictureHeight));
    backgroundBottom_ = ArtworkPixmap(kArtInputBackgroundBottom,
                                      QSize(kDialogWidth, kDialogHeight - kTopPictureHeight));

    CreateControls();
    SetUpButtons();
    SetUpTabOrder();
    // Must be taken before the first type is applied, because ApplyType computes the field's width
    // from it.
    textFieldFullSize_ = textField_->size();
    CheckAndApplyType(kScanTypeSingleHost);
    FitFixedDialogToScreen(*this);
}

ScanInputDialog::~ScanInputDialog() {
    // A lookup that ends later finds no dialog; its answer, if already posted, goes with it.
    ReleaseLookup();
}

// Creates the controls at their fixed places, once, before the other set-up steps use them. The
// text field, the two address fields and the browse button share one row and overlap there;
// ApplyType decides which of them are visible.
void ScanInputDialog::CreateControls() {
    scanTypeCaption_ = new QLabel(tr("Scan Type"), this);
    scanTypeCaption_->setObjectName(QStringLiteral("scanTypeCaption"));
    scanTypeCaption_->setAccessibleName(scanTypeCaption_->text());
    scanTypeCaption_->setAccessibleDescription(
        tr("What to scan: one host, a range or a list file"));
    scanTypeCaption_->setGeometry(kScanTypeCaptionRect);

    // The first two members are references to the dialog's own pointers, so the loop below fills
    // those pointers through the table even though the table is const.
    struct TypeRow {
        QRadioButton*& radio;
        QLabel*& caption;
        const char* name;
        QString text;
        std::int32_t scanType;
    };
    const TypeRow rows[] = {
        {singleHostRadio_, singleHostCaption_, "singleHost", tr("&Single Host"),
         kScanTypeSingleHost},
        {networkRadio_, networkCaption_, "network", tr("&Network"), kScanTypeRange},
        {fileRadio_, fileCaption_, "file", tr("&File (IP List)"), kScanTypeListFile},
    };
    int column = 0;
    for (const TypeRow& row : rows) {
        const QString name = QString::fromLatin1(row.name);
        const QString plain = WithoutMnemonic(row.text);
        auto* radio = new QRadioButton(this);
        radio->setObjectName(name + QStringLiteral("Radio"));
        radio->setAccessibleName(plain);
        radio->setAccessibleDescription(tr("Scan by %1").arg(plain));
        const QSize indicator = radio->sizeHint();
        const int left = kRadioLefts[column++];
        // The radio has no text, so its size hint covers the indicator alone, which is centred in
        // the row. An indicator 16 high is placed at 38 + (22 - 16) / 2 = 41.
        radio->setGeometry(left, kRadioTop + (kRadioHeight - indicator.height()) / 2,
                           indicator.width(), indicator.height());
        const std::int32_t scanType = row.scanType;
        // The clicked signal comes from a click and not from setChecked(), so code that checks a
        // radio must apply the type itself, as CheckAndApplyType does.
        connect(radio, &QRadioButton::clicked, this, [this, scanType] { ApplyType(scanType); });

        auto* caption = new QLabel(row.text, this);
        caption->setObjectName(name + QStringLiteral("Caption"));
        caption->setAccessibleName(plain);
        caption->setAccessibleDescription(tr("Click to scan by %1").arg(plain));
        caption->setBuddy(radio);
        // The width is capped so that a long translation cannot reach the next radio: with an
        // indicator 20 wide, the first caption starts at 28 + 20 + 2 = 50 and ends by 156, short
        // of 168.
        caption->setGeometry(left + indicator.width() + kRadioCaptionGap, kRadioTop,
                             std::min(caption->sizeHint().width(), kRadioCaptionWidth),
                             kRadioHeight);
        // A label has no click signal, and its buddy serves just the shortcut key, so eventFilter
        // turns mouse clicks into a choice of type.
        caption->installEventFilter(this);
        row.radio = radio;
        row.caption = caption;
    }

    inputCaption_ = new QLabel(this);
    inputCaption_->setObjectName(QStringLiteral("inputCaption"));
    inputCaption_->setAccessibleDescription(tr("Caption of the field to fill in"));
    inputCaption_->setGeometry(kInputCaptionRect);

    textField_ = new QLineEdit(this);
    textField_->setObjectName(QStringLiteral("textField"));
    textField_->setAccessibleDescription(
        tr("Host name or IP address of a single host, or the path of the IP list file"));
    textField_->setAcceptDrops(false);  // a dropped file goes to the dialog
    textField_->setGeometry(kInputLeft, kInputRowTop, kInputFullWidth, kInputRowHeight);

    startAddress_ = new IpAddressEdit(this);
    startAddress_->setObjectName(QStringLiteral("startAddress"));
    startAddress_->setAccessibleName(tr("Start IP Address"));
    startAddress_->setAccessibleDescription(tr("First address of the range"));
    startAddress_->setGeometry(kInputLeft, kInputRowTop, kAddressWidth, kInputRowHeight);
    connect(startAddress_, &IpAddressEdit::fieldChanged, this, [this] { KeepEndInStartBlock(); });

    addressDash_ = new QFrame(this);
    addressDash_->setObjectName(QStringLiteral("addressDash"));
    addressDash_->setAccessibleName(tr("to"));
    addressDash_->setAccessibleDescription(tr("Between the first and the last address"));
    addressDash_->setFrameShape(QFrame::HLine);
    addressDash_->setFrameShadow(QFrame::Sunken);
    // Centres the dash in the space between the address fields: 428 - 2 * 196 - 20 = 16 is left
    // over, half of it goes on each side, and the dash starts at 16 + 196 + 8 = 220.
    const int dashLeft =
        kInputLeft + kAddressWidth + (kInputFullWidth - 2 * kAddressWidth - kDashWidth) / 2;
    addressDash_->setGeometry(dashLeft, kInputRowTop + kInputRowHeight / 2 - 1, kDashWidth, 3);

    endAddress_ = new IpAddressEdit(this);
    endAddress_->setObjectName(QStringLiteral("endAddress"));
    endAddress_->setAccessibleName(tr("End IP Address"));
    endAddress_->setAccessibleDescription(
        tr("Last address of the range, in the first address's /16 and not below it"));
    endAddress_->setGeometry(kInputLeft + kInputFullWidth - kAddressWidth, kInputRowTop,
                             kAddressWidth, kInputRowHeight);

    browseButton_ = new ShadeButton(this);
    browseButton_->setObjectName(QStringLiteral("browseButton"));
    browseButton_->setAccessibleName(tr("Browse"));
    browseButton_->setAccessibleDescription(tr("Select the File having Domain/IP List..."));
    browseButton_->setGeometry(kInputLeft + kInputFullWidth - kBrowseWidth, kInputRowTop,
                               kBrowseWidth, kInputRowHeight);
    connect(browseButton_, &QPushButton::clicked, this, &ScanInputDialog::BrowseForListFile);

    startButton_ = new ShadeButton(this);
    startButton_->setObjectName(QStringLiteral("startScanButton"));
    startButton_->setText(tr("Start Scan"));
    startButton_->setAccessibleName(tr("Start Scan"));
    startButton_->setAccessibleDescription(tr("Start scanning operation..."));
    startButton_->setGeometry(kStartButtonRect);
    // Enter in a text field presses this button.
    startButton_->setDefault(true);
    connect(startButton_, &QPushButton::clicked, this, &ScanInputDialog::accept);

    cancelButton_ = new ShadeButton(this);
    cancelButton_->setObjectName(QStringLiteral("cancelButton"));
    cancelButton_->setText(tr("Cancel"));
    cancelButton_->setAccessibleDescription(tr("Close without scanning"));
    cancelButton_->setAccessibleName(tr("Cancel"));
    cancelButton_->setGeometry(kCancelButtonRect);
    connect(cancelButton_, &QPushButton::clicked, this, &ScanInputDialog::reject);

    helpLink_ = new HyperLink(this);
    helpLink_->setObjectName(QStringLiteral("helpLink"));
    helpLink_->setText(tr("Help"));
    helpLink_->setAccessibleName(tr("Help"));
    helpLink_->setAccessibleDescription(tr("Get more Help on entering input"));
    helpLink_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    helpLink_->setGeometry(kHelpRect);

    resolvingNote_ = new QLabel(tr("Resolving..."), this);
    resolvingNote_->setObjectName(QStringLiteral("resolvingNote"));
    resolvingNote_->setAccessibleName(resolvingNote_->text());
    resolvingNote_->setAccessibleDescription(tr("The host name is being looked up"));
    resolvingNote_->setGeometry(kResolvingRect);
    resolvingNote_->hide();
}

void ScanInputDialog::SetUpButtons() {
    const QString face = QStringLiteral("MS Shell Dlg");
    struct ButtonFace {
        ShadeButton* button;
        QString tip;
        int normal, disabled, hover, offset;
    };
    const ButtonFace faces[] = {
        {startButton_, tr("Start scanning operation..."), kArtInputStart, kArtInputStartDisabled,
         kArtInputStartHover, 8},
        {cancelButton_, QString(), kArtCancel, kArtCancelDisabled, kArtCancelHover, 12},
        {browseButton_, tr("Select the File having Domain/IP List..."), kArtBrowse,
         kArtBrowseDisabled, kArtBrowseHover, 6},
    };
    for (const ButtonFace& f : faces) {
        // Browse has an icon but no caption, so it needs no caption font.
        if (f.button != browseButton_) {
            f.button->SetFaceFont(face, kFaceFontHeight, kButtonFontWeight);
        }
        f.button->BuildFaces();
        f.button->SetTextColor(kCaptionColour);
        f.button->SetHoverTextColor(kHoverColour);
        // Cancel has an empty tip in the table and gets none.
        if (!f.tip.isEmpty()) {
            f.button->SetTipText(f.tip);
        }
        f.button->SetFaceIcons(f.normal, f.disabled, f.hover, f.offset);
    }

    helpFont_ = DialogFont(face, kFaceFontHeight, kHelpFontWeight);
    helpLink_->setFont(helpFont_);
    helpLink_->SetUrl(UserGuideUrl(QString::fromLatin1(kGuideInput)));
    helpLink_->SetTipEnabled(true);
    helpLink_->SetTipText(tr("Get more Help on entering input"));
    // The reverse of the buttons: the link is red at rest and black under the pointer.
    helpLink_->SetNormalColor(kHoverColour);
    helpLink_->SetHoverColor(kCaptionColour);
}

// Links neighbours pair by pair, so ten widgets take nine calls. One order serves all three types,
// because Qt passes over hidden widgets when Tab is pressed.
void ScanInputDialog::SetUpTabOrder() {
    QWidget* const order[] = {singleHostRadio_, networkRadio_, fileRadio_,    textField_,
                              startAddress_,    endAddress_,   browseButton_, startButton_,
                              cancelButton_,    helpLink_};
    for (std::size_t i = 0; i + 1 < std::size(order); ++i) {
        QWidget::setTabOrder(order[i], order[i + 1]);
    }
}

// An unknown code gives the list file's radio, so the result is never null once the controls
// exist, even for an odd value from the settings.
QRadioButton* ScanInputDialog::RadioOf(std::int32_t scanType) const {
    switch (scanType) {
        case kScanTypeSingleHost:
            return singleHostRadio_;
        case kScanTypeRange:
            return networkRadio_;
        default:
            return fileRadio_;
    }
}

// Brings the form back to the saved input and forgets the last result. The saved type is applied
// before the addresses are filled in, since applying the range type can itself change the end
// address.
void ScanInputDialog::ResetFromSettings() {
    result_ = ScanInputResult{};
    textField_->clear();
    startAddress_->ClearAddress();
    endAddress_->ClearAddress();

    CheckAndApplyType(kScanTypeSingleHost);
    // A saved name shorter than two characters counts as none; the saved start address is then
    // shown instead, unless it is 0.
    if (settings_.strHostName.size() > 1) {
        textField_->setText(QString::fromStdString(settings_.strHostName));
    } else if (settings_.StartHostAddress != 0) {
        textField_->setText(QString::fromStdString(NumberToAddress(settings_.StartHostAddress)));
    }
    // Any code other than single host or range opens on the list file.
    const std::int32_t saved = settings_.ScanType;
    CheckAndApplyType(saved == kScanTypeSingleHost || saved == kScanTypeRange ? saved
                                                                              : kScanTypeListFile);
    // The end is set last, so the saved value replaces whatever KeepEndInStartBlock may have put
    // there.
    startAddress_->SetAddress(settings_.StartHostAddress);
    endAddress_->SetAddress(settings_.EndHostAddress);
    RadioOf(settings_.ScanType)->setFocus(Qt::OtherFocusReason);
}

void ScanInputDialog::CheckAndApplyType(std::int32_t scanType) {
    RadioOf(scanType)->setChecked(true);
    ApplyType(scanType);
}

// Adapts the form to a type whose radio the caller, or the user's click, has already checked. It
// hides or shows the shared row's controls and moves the caption, its shortcut and the accessible
// names along with them.
void ScanInputDialog::ApplyType(std::int32_t scanType) {
    const bool network = scanType == kScanTypeRange;
    const bool file = scanType == kScanTypeListFile;
    for (QRadioButton* radio : {singleHostRadio_, networkRadio_, fileRadio_}) {
        if (radio != RadioOf(scanType)) {
            radio->setChecked(false);
        }
    }

    textField_->setVisible(!network);
    startAddress_->setVisible(network);
    endAddress_->setVisible(network);
    addressDash_->setVisible(network);
    browseButton_->setVisible(file);
    if (!network) {
        // 428 wide for a host name, 388 for a list file, where the browse button takes the rest.
        // For a range the field is hidden and keeps its size.
        textField_->resize(
            file ? textFieldFullSize_.width() - kBrowseRoom : textFieldFullSize_.width(),
            textFieldFullSize_.height());
    }

    QString caption;
    if (network) {
        caption = tr("Start/End &IP Address");
        // The shortcut key has to lead to a field that is visible for this type.
        inputCaption_->setBuddy(startAddress_);
    } else {
        caption = file ? tr("File &Location") : tr("Host Name/&IP Address");
        inputCaption_->setBuddy(textField_);
        textField_->setAccessibleName(WithoutMnemonic(caption));
    }
    inputCaption_->setText(caption);
    inputCaption_->setAccessibleName(WithoutMnemonic(caption));

    // The start may have been set while another type was chosen, so the end is brought into line
    // on the switch to a range.
    if (network) {
        KeepEndInStartBlock();
    }
}

void ScanInputDialog::KeepEndInStartBlock() {
    // The end address follows the start into a new /16.
    const AddressNumber start = startAddress_->Address();
    if ((endAddress_->Address() >> 16) != (start >> 16)) {
        endAddress_->SetAddress(start);
    }
}

void ScanInputDialog::BrowseForListFile() {
    // "All Files (*)": on this system "*.*" would hide files whose names have no dot.
    const QString path = QFileDialog::getOpenFileName(this, tr("Open"), QString(),
                                                      tr("Text Files (*.txt);;All Files (*)"));
    // The path is empty when the user cancels, and the text already entered then stays.
    if (!path.isEmpty()) {
        textField_->setText(path);
    }
}

void ScanInputDialog::accept() {
    if (pending_ != nullptr) {
        return;  // one check at a time
    }
    auto lookup = std::make_shared<PendingLookup>();
    lookup->text = textField_->text().toStdString();
    ScanInputState& input = lookup->input;
    input.singleHostChecked = singleHostRadio_->isChecked();
    input.networkChecked = networkRadio_->isChecked();
    input.fileChecked = fileRadio_->isChecked();
    input.text = lookup->text;
    input.startAddress = startAddress_->Address();
    input.endAddress = endAddress_->Address();

    // The check first runs without an answer, to learn whether it needs a name looked up.
    std::optional<std::string> name;
    HostLookupFunction ask;
    // Without a lookup function ask stays empty; the check then refuses a host name with its own
    // message, and no thread is started.
    if (forwardLookup_) {
        // Notes the name and reports failure. The refusal this causes is thrown away below, as it
        // says nothing yet about the name.
        ask = [&name](std::string_view asked, AddressNumber&) {
            name = std::string(asked);
            return false;
        };
    }
    ScanInputResult result = CheckScanInput(input, ListFileExists, ask);
    if (!name) {
        Conclude(std::move(result));
        return;
    }
    StartLookup(lookup, *name);
}

// Sets the dialog pointer and pending_ before the thread exists, so the thread finds both in
// place. The thread gets its own copies of the name and the lookup function, because it may
// outlast the dialog.
void ScanInputDialog::StartLookup(const std::shared_ptr<PendingLookup>& lookup,
                                  const std::string& name) {
    lookup->dialog = this;
    pending_ = lookup;
    const bool started = lookups_.Start([lookup, name, forwardLookup = forwardLookup_] {
        AddressNumber address = 0;
        const bool found = forwardLookup(name, address);
        // Held from the test until the call is posted. The destructor needs the same lock to clear
        // the pointer, so the dialog cannot vanish in between. The lookup itself runs without the
        // lock, so closing the dialog does not wait for it here.
        const std::lock_guard guard(lookup->lock);
        if (lookup->dialog != nullptr) {
            // Queued, so that FinishLookup runs on the dialog's own thread, where widgets may be
            // touched.
            QMetaObject::invokeMethod(
                lookup->dialog,
                [dialog = lookup->dialog, lookup, found, address] {
                    dialog->FinishLookup(lookup, found, address);
                },
                Qt::QueuedConnection);
        }
    });
    if (!started) {
        // Without a thread the name is looked up here, as it always was.
        AddressNumber address = 0;
        // This blocks the window until the answer is there. pending_ is already set, so
        // FinishLookup takes the answer as it would a posted one.
        const bool found = forwardLookup_(name, address);
        FinishLookup(lookup, found, address);
        return;
    }
    // Even a lookup that has already ended cannot get ahead of this: its queued call waits for the
    // event loop.
    ShowResolving(true);
}

void ScanInputDialog::FinishLookup(const std::shared_ptr<PendingLookup>& lookup, bool found,
                                   AddressNumber address) {
    // Each Start Scan has its own object, so comparing pointers also tells an old answer from one
    // that belongs to a newer lookup.
    if (lookup != pending_) {
        return;  // abandoned before its answer came
    }
    // Comes first so that the button and cursor are restored before a message appears or the
    // dialog closes. The caller still holds the lookup, so its input remains usable below.
    ReleaseLookup();
    // The same check again, now with the lookup's answer.
    Conclude(CheckScanInput(lookup->input, ListFileExists,
                            [found, address](std::string_view, AddressNumber& answer) {
                                answer = address;
                                return found;
                            }));
}

// Lets go of the lookup under way, if there is one; calling it again does nothing. The thread is
// not stopped: it runs to its end and finds the pointer cleared.
void ScanInputDialog::ReleaseLookup() {
    if (pending_ == nullptr) {
        return;
    }
    {
        // The inner block ends the guard before pending_ is reset, since that may destroy the
        // object together with its mutex.
        const std::lock_guard guard(pending_->lock);
        pending_->dialog = nullptr;
    }
    pending_.reset();
    ShowResolving(false);
}

void ScanInputDialog::ShowResolving(bool resolving) {
    // A repeated call must not get further, or it would overwrite the note of where the focus was.
    if (resolving == resolvingShown_) {
        return;
    }
    resolvingShown_ = resolving;
    if (resolving) {
        // Disabling the focused button would hand the focus to Cancel, where Enter cancels.
        startHadFocus_ = startButton_->hasFocus();
        // Lookups are made just for a single host, so the text field is visible and can take the
        // focus.
        if (startHadFocus_) {
            textField_->setFocus(Qt::OtherFocusReason);
        }
        startButton_->setEnabled(false);
        setCursor(Qt::BusyCursor);
        resolvingNote_->show();
        return;
    }
    resolvingNote_->hide();
    unsetCursor();
    startButton_->setEnabled(true);
    // The focus goes back only if Start Scan had it before, and not while the dialog is hidden.
    if (startHadFocus_ && isVisible()) {
        startButton_->setFocus(Qt::OtherFocusReason);
    }
    startHadFocus_ = false;
}

// Stores the result even when it is refused. A refusal shows its message and leaves the dialog
// open for another try; an accepted input is saved before the dialog closes.
void ScanInputDialog::Conclude(ScanInputResult result) {
    result_ = std::move(result);
    if (!result_.accepted) {
        routes_.ShowMessage(result_.message, MessageIcon::Warning);
        return;
    }
    // A failed save has been reported by the store and does not stop the scan.
    SaveScanInput(settings_, result_.scanType, result_.startAddress, result_.endAddress,
                  result_.text, routes_);
    // The base version is named on purpose: the override would start the check all over again.
    QDialog::accept();
}

// QDialog's accept() and reject() both end here, so a lookup still running is released however the
// dialog is closed through them.
void ScanInputDialog::done(int result) {
    ReleaseLookup();
    QDialog::done(result);
}

void ScanInputDialog::showEvent(QShowEvent* event) {
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored. Refilling the form then would wipe out what the user has typed.
    if (!event->spontaneous()) {
        ReleaseLookup();  // one left by a hide that bypassed done()
        ResetFromSettings();
    }
    QDialog::showEvent(event);
}

// Paints the two background parts that meet at height 88, the lower one 230 - 88 = 142 high. Each
// falls back on its own, so one missing picture does not affect the other.
void ScanInputDialog::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect top(0, 0, width(), kTopPictureHeight);
    const QRect bottom(0, kTopPictureHeight, width(), height() - kTopPictureHeight);
    if (!backgroundTop_.isNull()) {
        painter.drawPixmap(top, backgroundTop_);
    } else {
        QLinearGradient shade(top.topLeft(), top.bottomLeft());
        shade.setColorAt(0, QColor(0xF4, 0xF8, 0xFC));
        shade.setColorAt(1, QColor(0xDC, 0xE6, 0xF2));
        painter.fillRect(top, shade);
    }
    if (!backgroundBottom_.isNull()) {
        painter.drawPixmap(bottom, backgroundBottom_);
    } else {
        painter.fillRect(bottom, palette().window());
        painter.setPen(palette().mid().color());
        painter.drawLine(bottom.topLeft(), bottom.topRight());
    }
}

// Makes a left click on one of the three captions act like a click on its radio. The position is
// tested because a release also arrives when the pointer has been dragged off the label.
bool ScanInputDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        const auto* caption = qobject_cast<QLabel*>(watched);
        if (caption != nullptr && mouse->button() == Qt::LeftButton &&
            caption->rect().contains(mouse->position().toPoint())) {
            // 0 stands for a label that is none of the three; the event then takes its normal
            // course.
            const std::int32_t scanType = caption == singleHostCaption_ ? kScanTypeSingleHost
                                          : caption == networkCaption_  ? kScanTypeRange
                                          : caption == fileCaption_     ? kScanTypeListFile
                                                                        : 0;
            if (scanType != 0) {
                CheckAndApplyType(scanType);
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Returns the path of the first dropped item, or an empty string when it cannot be used; further
// items are ignored. A web address yields no local path and is refused. A path of 999 characters
// passes, one of 1000 does not.
QString ScanInputDialog::DroppedListFile(const QDropEvent& event) const {
    const QMimeData* mime = event.mimeData();
    if (mime == nullptr || !mime->hasUrls() || mime->urls().isEmpty()) {
        return {};
    }
    const QString path = mime->urls().constFirst().toLocalFile();
    if (path.isEmpty() || path.size() > kMaxDroppedPathLength) {
        return {};
    }
    return path;
}

// Looks just at the shape of what is dragged; the chosen type and the file's existence are tested
// on the drop.
void ScanInputDialog::dragEnterEvent(QDragEnterEvent* event) {
    if (!DroppedListFile(*event).isEmpty()) {
        event->acceptProposedAction();
    }
}

void ScanInputDialog::dragMoveEvent(QDragMoveEvent* event) {
    if (!DroppedListFile(*event).isEmpty()) {
        event->acceptProposedAction();
    }
}

void ScanInputDialog::dropEvent(QDropEvent* event) {
    const QString path = DroppedListFile(*event);
    if (path.isEmpty() || !fileRadio_->isChecked() ||
        !FileExists(QFile::encodeName(path).toStdString())) {
        return;  // only an existing list file, and only while File (IP List) is chosen
    }
    // Start Scan tests the file again, as it may be gone by then.
    textField_->setText(path);
    event->acceptProposedAction();
}

}  // namespace ordalis::ui
