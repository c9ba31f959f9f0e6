/*
 * Builds the child widgets of the settings dialog from tables: a row holds a member's address, an
 * object name, texts and a rectangle in dialog units, and a loop turns each row into a widget.
 * CreateControls sets the font first, because the units are measured from it, and then makes the
 * labels, fields and buttons. The fields look up their captions among the labels, and the faces
 * and the tab order use the finished controls, so these steps cannot change places. The widgets
 * are children of the dialog, which deletes them; the members only point to them.
 */
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <algorithm>

#include "BuildConfig.h"
#include "ui/app/Artwork.h"
#include "ui/app/UserGuide.h"
#include "ui/dialogs/SettingsDialog.h"
#include "ui/dialogs/SettingsInputCheck.h"
#include "ui/widgets/DialogFonts.h"
#include "ui/widgets/DialogUnits.h"
#include "ui/widgets/HyperLink.h"
#include "ui/widgets/ShadeButton.h"

// The controls of the settings dialog, placed by the dialog template's units.
namespace ordalis::ui {

namespace {

constexpr char kFace[] = "MS Shell Dlg";
// Points to pixels: 8 * 96 / 72 = 10.67, rounded to 11.
constexpr int kDialogFontHeight = 11;  // "MS Shell Dlg" 8 points at 96 dots per inch
constexpr int kTitleFontHeight = 12;
constexpr int kTitleFontWeight = 600;
constexpr int kHelpFontHeight = 13;
constexpr int kHelpFontWeight = 700;
constexpr int kButtonFontHeight = 13;
constexpr int kButtonFontWeight = 600;
const QColor kBlack(0, 0, 0);
const QColor kRed(255, 0, 0);  // COLORREF 255

// Takes out every ampersand, so that a screen reader gets "PING each host" and not "&PING each
// host". A doubled ampersand, which Qt shows as one, would vanish as well.
QString Plain(QString text) {
    return text.remove(QLatin1Char('&'));
}

// Black text on the dialog's background; a disabled label keeps the greyed text.
void PaintBlack(QLabel* label) {
    QPalette palette = label->palette();
    // Only the active and inactive colour groups are set. The setColor overload without a group
    // would also change the disabled one, and a switched-off caption would look like a live one.
    palette.setColor(QPalette::Active, QPalette::WindowText, kBlack);
    palette.setColor(QPalette::Inactive, QPalette::WindowText, kBlack);
    label->setPalette(palette);
    label->setAutoFillBackground(false);
}

// Places a widget on its template rectangle, grown to its size hint where the text needs more
// room, and kept vertically centred on the rectangle.
void Place(QWidget* widget, const QRect& rect) {
    // The hint depends on the text and the font, so both must be set before a widget is placed.
    const QSize hint = widget->sizeHint();
    const int width = std::max(rect.width(), hint.width());
    const int height = std::max(rect.height(), hint.height());
    // The left edge stays, so a wider text grows to the right. For a rectangle with y 100 and
    // height 8, center().y() is 103; a widget 14 high starts at 103 - 13 / 2 = 97 and covers 97 to
    // 110, whose centre is 103 again.
    widget->setGeometry(rect.x(), rect.center().y() - (height - 1) / 2, width, height);
}

}  // namespace

void SettingsDialog::CreateControls() {
    setFont(DialogFont(QString::fromLatin1(kFace), kDialogFontHeight, 0));
    // font() now returns the font set just above. The dialog's size, the banner and the controls
    // are scaled with these units, so a different font resizes them together.
    const DialogUnits units(font());
    setFixedSize(units.Size(374, 434));
    banner_ = ArtworkPixmap(kArtSettingsBanner, units.Size(151, 181));

    CreateLabels(units);
    CreateFields(units);
    CreateButtons(units);
    SetUpButtonFaces();
    SetUpTabOrder();

    // Tops of the lines in dialog units; the frames are named separator1 to separator4 from the
    // top down.
    const int separatorTops[] = {74, 176, 246, 368};
    int number = 1;
    for (const int top : separatorTops) {
        auto* line = new QFrame(this);
        line->setObjectName(QStringLiteral("separator%1").arg(number++));
        line->setAccessibleName(tr("Section separator"));
        line->setAccessibleDescription(tr("Line between two groups of settings"));
        line->setFrameShape(QFrame::HLine);
        line->setFrameShadow(QFrame::Sunken);
        const QRect rect = units.Rect(7, top, 358, 1);
        // The height is a fixed 2 pixels, enough for the dark and the light line of a sunken
        // frame, whatever one unit comes to; the position and the width do follow the units.
        line->setGeometry(rect.x(), rect.y(), rect.width(), 2);
    }
}

// Must run before CreateFields, which takes the check box captions from the members set here and
// finds the other captions by object name.
void SettingsDialog::CreateLabels(const DialogUnits& units) {
    const QFont titleFont =
        DialogFont(QString::fromLatin1(kFace), kTitleFontHeight, kTitleFontWeight);
    struct LabelSpec {
        // Address of the member that receives the label, so the loop can fill different members
        // without a case for each.
        QLabel** member;
        const char* name;
        QString text;
        QString description;
        QRect rect;
        bool title;
    };
    // Shared target for labels that no member keeps. Each such row overwrites it, but the labels
    // live on as children of the dialog and are still found by object name.
    QLabel* unnamed = nullptr;
    const LabelSpec specs[] = {
        {&unnamed, "scanSettingsTitle", tr("Scan Settings"), tr("Settings of every scan"),
         units.Rect(7, 63, 140, 10), true},
        {&findHostNameLabel_, "findHostNameLabel", tr("Find 'Host &Name' for every IP address"),
         tr("Click to switch the host name lookup on or off"), units.Rect(28, 83, 293, 8), false},
        {&pingLabel_, "pingLabel",
         tr("&PING each host before scan (increase Timeout for slower network)"),
         tr("Click to switch pinging each host on or off"), units.Rect(28, 101, 315, 8), false},
        {&timeoutLabel_, "timeoutLabel", tr("T&imeout for PING host (in milliseconds)"),
         tr("Caption of the ping timeout"), units.Rect(14, 118, 206, 10), false},
        {&unnamed, "threadCountLabel", tr("Maximum Number of Scanner T&hreads (Limit: 200)"),
         tr("Caption of the number of scan threads"), units.Rect(14, 137, 206, 11), false},
        {&unnamed, "databaseSettingsTitle", tr("Database Settings"),
         tr("Where scan results are stored"), units.Rect(7, 164, 140, 8), true},
        {&databaseEnabledLabel_, "databaseEnabledLabel",
         tr("&Automatically store every scan results to local database"),
         tr("Click to switch storing the scan results on or off"), units.Rect(27, 185, 293, 8),
         false},
        {&unnamed, "databaseFolderLabel", tr("Database &Folder:"),
         tr("Caption of the database folder"), units.Rect(14, 203, 64, 11), false},
        {&unnamed, "emailSettingsTitle", tr("Email Settings"), tr("How the scan report is mailed"),
         units.Rect(7, 234, 132, 8), true},
        {&emailEnabledLabel_, "emailEnabledLabel",
         tr("Send &Email with report after completion of each scan "),
         tr("Click to switch mailing the report on or off"), units.Rect(28, 255, 285, 8), false},
        {&unnamed, "smtpServerLabel", tr("SMTP Se&rver:"), tr("Caption of the SMTP server"),
         units.Rect(14, 273, 46, 11), false},
        {&unnamed, "smtpPortLabel", tr("SMTP P&ort:"), tr("Caption of the SMTP port"),
         units.Rect(221, 273, 36, 11), false},
        {&unnamed, "emailLoginLabel", tr("Email &Login:"), tr("Caption of the e-mail login"),
         units.Rect(14, 294, 45, 11), false},
        {&unnamed, "passwordLabel", tr("Pass&word:"), tr("Caption of the e-mail password"),
         units.Rect(222, 294, 36, 11), false},
        {&unnamed, "emailFromLabel", tr("Fro&m:"), tr("Caption of the sender address"),
         units.Rect(14, 314, 22, 11), false},
        {&unnamed, "emailSendtoLabel", tr("Sen&d To:"), tr("Caption of the recipient address"),
         units.Rect(14, 334, 31, 11), false},
    };
    for (const LabelSpec& spec : specs) {
        auto* label = new QLabel(spec.text, this);
        label->setObjectName(QString::fromLatin1(spec.name));
        // Without the ampersand and the outer blanks: the caption of the e-mail check box ends in
        // a blank, which would otherwise be part of its accessible name.
        label->setAccessibleName(Plain(spec.text).trimmed());
        label->setAccessibleDescription(spec.description);
        // Fixes the format, so Qt does not examine the text for markup, whatever a translation
        // contains.
        label->setTextFormat(Qt::PlainText);
        if (spec.title) {
            // Has to come before Place, which measures the label with the font it has then. Labels
            // that are no titles inherit the dialog's font.
            label->setFont(titleFont);
        }
        PaintBlack(label);
        Place(label, spec.rect);
        *spec.member = label;
    }
    // The four captions of the check boxes toggle them when clicked.
    for (QLabel* label :
         {findHostNameLabel_, pingLabel_, databaseEnabledLabel_, emailEnabledLabel_}) {
        // QLabel has no clicked signal, so the mouse events have to be caught in eventFilter. The
        // loop reads the members, so it must follow the one that fills them.
        label->installEventFilter(this);
    }
}

void SettingsDialog::CreateFields(const DialogUnits& units) {
    struct CheckSpec {
        QCheckBox** member;
        const char* name;
        // Copied when the table is built, so the label must exist by then; the loop uses it
        // without a null test.
        QLabel* caption;
        QString description;
        QRect rect;
    };
    const CheckSpec checks[] = {
        {&findHostNameCheck_, "findHostNameCheck", findHostNameLabel_,
         tr("Look up a host name for every host found"), units.Rect(14, 84, 10, 8)},
        {&pingCheck_, "pingCheck", pingLabel_,
         tr("Ping each address before asking for its MAC address"), units.Rect(14, 101, 10, 9)},
        {&databaseCheck_, "databaseCheck", databaseEnabledLabel_,
         tr("Store every scan in a database file of its own in the database folder"),
         units.Rect(14, 185, 10, 8)},
        {&emailCheck_, "emailCheck", emailEnabledLabel_,
         tr("Mail the HTML and CSV reports after each scan that found hosts"),
         units.Rect(14, 255, 10, 8)},
    };
    for (const CheckSpec& spec : checks) {
        auto* check = new QCheckBox(this);
        check->setObjectName(QString::fromLatin1(spec.name));
        check->setAccessibleName(spec.caption->accessibleName());
        check->setAccessibleDescription(spec.description);
        // The check box has no text of its own, so its hint is the room the style needs for the
        // bare indicator.
        const QSize indicator = check->sizeHint();
        const QPoint centre = spec.rect.center();
        // Centred on the rectangle in both directions and not stretched to it. With the centre at
        // x 20 and an indicator 13 wide, the box starts at 20 - 12 / 2 = 14 and covers 14 to 26.
        check->setGeometry(centre.x() - (indicator.width() - 1) / 2,
                           centre.y() - (indicator.height() - 1) / 2, indicator.width(),
                           indicator.height());
        // The buddy makes the caption's shortcut work the box: Alt+P in "&PING each host" reaches
        // the ping check box.
        spec.caption->setBuddy(check);
        // clicked comes from the user's action and not from setChecked, so setting a box from code
        // neither marks the dialog as changed nor runs ApplyEnabling; code that does so has to
        // call ApplyEnabling itself.
        connect(check, &QCheckBox::clicked, this, [this] {
            ApplyEnabling();
            MarkUnsaved();
        });
        *spec.member = check;
    }

    struct EditSpec {
        QLineEdit** member;
        const char* name;
        const char* caption;  // the label that names the field
        QString description;
        QRect rect;
    };
    const EditSpec edits[] = {
        {&timeoutEdit_, "timeoutEdit", "timeoutLabel",
         tr("Milliseconds to wait for each ping reply; at least 10"),
         units.Rect(263, 116, 102, 12)},
        {&threadCountEdit_, "threadCountEdit", "threadCountLabel",
         tr("How many addresses are probed at the same time; at most 200"),
         units.Rect(264, 137, 101, 12)},
        {&databaseFolderEdit_, "databaseFolderEdit", "databaseFolderLabel",
         tr("Folder of the scan databases; a folder may also be dropped on the dialog"),
         units.Rect(82, 202, 249, 12)},
        {&serverEdit_, "smtpServerEdit", "smtpServerLabel", tr("Host name of the SMTP server"),
         units.Rect(66, 272, 136, 12)},
        {&portEdit_, "smtpPortEdit", "smtpPortLabel",
         tr("Port of the SMTP server: 465 is TLS from the start, any other uses STARTTLS"),
         units.Rect(263, 272, 102, 12)},
        {&loginEdit_, "emailLoginEdit", "emailLoginLabel", tr("Login at the SMTP server"),
         units.Rect(66, 292, 136, 12)},
        {&passwordEdit_, "passwordEdit", "passwordLabel",
         tr("Password at the SMTP server; stored encrypted"), units.Rect(263, 292, 102, 12)},
        {&fromEdit_, "emailFromEdit", "emailFromLabel", tr("Sender address of the mails"),
         units.Rect(66, 313, 136, 12)},
        {&sendtoEdit_, "emailSendtoEdit", "emailSendtoLabel", tr("Recipient address of the mails"),
         units.Rect(66, 333, 136, 12)},
    };
    for (const EditSpec& spec : edits) {
        auto* edit = new QLineEdit(this);
        // Found by the object name given in CreateLabels. The names in the two tables must match
        // exactly, since a name that is not found gives null and the pointer is used right away.
        auto* caption = findChild<QLabel*>(QString::fromLatin1(spec.caption));
        edit->setObjectName(QString::fromLatin1(spec.name));
        // Drops the colon of the visible caption: "SMTP Server:" names the field "SMTP Server".
        // accessibleName() returns a copy, so the label keeps its own.
        edit->setAccessibleName(caption->accessibleName().remove(QLatin1Char(':')));
        edit->setAccessibleDescription(spec.description);
        edit->setAcceptDrops(false);  // a dropped folder goes to the dialog
        edit->setGeometry(spec.rect);
        caption->setBuddy(edit);
        // A caption on the field's left that grew for its text moves left, clear of the field.
        const bool sameRow =
            caption->geometry().bottom() >= edit->y() && caption->y() <= edit->geometry().bottom();
        // Captions in another row, or right of the field, are left alone. With the field at x 120
        // and a caption at x 21 that is 110 wide, the caption would reach 130; it moves to 120 - 1
        // - 110 = 9 and ends at 118, one pixel clear.
        if (sameRow && caption->x() < edit->x() && caption->geometry().right() >= edit->x()) {
            caption->move(edit->x() - 1 - caption->width(), caption->y());
        }
        // The thread count is the one field whose changes do not count as unsaved.
        if (spec.member != &threadCountEdit_) {
            // Unlike clicked above, textChanged is also emitted when code calls setText with a
            // different text, so filling a field sets the unsaved flag, and whoever does that must
            // clear it afterwards.
            connect(edit, &QLineEdit::textChanged, this, [this] { MarkUnsaved(); });
        }
        *spec.member = edit;
    }
    passwordEdit_->setEchoMode(QLineEdit::Password);
    // Digits only, typed or pasted; the range is checked at Save, which names the field.
    auto* digits = new QRegularExpressionValidator(
        QRegularExpression(QStringLiteral("[0-9]{0,%1}").arg(kMaxNumberDigits)), this);
    // One validator serves the three fields; the dialog is its parent and deletes it. The pattern
    // allows zero digits, so a field can be emptied before a new number is typed.
    for (QLineEdit* edit : {timeoutEdit_, threadCountEdit_, portEdit_}) {
        edit->setValidator(digits);
    }
    // Examples only: a field that shows one is empty.
    serverEdit_->setPlaceholderText(QString::fromLatin1(build::kDefaultEmailServer));
    for (QLineEdit* edit : {loginEdit_, fromEdit_, sendtoEdit_}) {
        edit->setPlaceholderText(QString::fromLatin1(build::kDefaultMailbox));
    }
    // These two share eventFilter with the clickable captions, so the filter must tell its objects
    // apart by the watched pointer.
    timeoutEdit_->installEventFilter(this);
    databaseFolderEdit_->installEventFilter(this);
}

void SettingsDialog::CreateButtons(const DialogUnits& units) {
    struct ButtonSpec {
        ShadeButton** member;
        const char* name;
        QString caption;
        // Kept apart from the caption because the browse button shows no text and would otherwise
        // have no name for a screen reader.
        QString accessibleName;
        QRect rect;
    };
    const ButtonSpec specs[] = {
        {&browseButton_, "browseButton", QString(), tr("Browse"), units.Rect(343, 202, 22, 13)},
        {&testEmailButton_, "testEmailButton", tr(kTestEmailCaption), tr("Test Email"),
         units.Rect(290, 323, 75, 21)},
        {&saveButton_, "saveButton", tr("&Save"), tr("Save"), units.Rect(99, 388, 73, 23)},
        {&cancelButton_, "cancelButton", tr("&Cancel"), tr("Cancel"), units.Rect(207, 388, 73, 23)},
    };
    for (const ButtonSpec& spec : specs) {
        auto* button = new ShadeButton(this);
        button->setObjectName(QString::fromLatin1(spec.name));
        button->setText(spec.caption);
        button->setAccessibleName(spec.accessibleName);
        button->setGeometry(spec.rect);
        *spec.member = button;
    }
    // Enter in a text field presses Save.
    saveButton_->setDefault(true);
    connect(saveButton_, &QPushButton::clicked, this, &SettingsDialog::OnSave);
    // reject is virtual, so Cancel takes the same path as Escape, with the same question about
    // unsaved changes.
    connect(cancelButton_, &QPushButton::clicked, this, &SettingsDialog::reject);
    connect(browseButton_, &QPushButton::clicked, this, &SettingsDialog::OnBrowse);
    connect(testEmailButton_, &QPushButton::clicked, this, &SettingsDialog::OnTestEmail);

    helpLink_ = new HyperLink(this);
    helpLink_->setObjectName(QStringLiteral("helpLink"));
    helpLink_->setText(tr("Help"));
    helpLink_->setAccessibleName(tr("Help"));
    helpLink_->setAccessibleDescription(tr("Click here for more help on various Settings"));
    helpLink_->setFont(
        DialogFont(QString::fromLatin1(kFace), kHelpFontHeight, kHelpFontWeight, false, true));
    helpLink_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Right-aligned on its rectangle, so a wider text grows to the left.
    const QRect rect = units.Rect(348, 34, 20, 11);
    const QSize hint = helpLink_->sizeHint();
    const int width = std::max(rect.width(), hint.width());
    const int height = std::max(rect.height(), hint.height());
    // Keeps the right edge: a rectangle from 600 to 634 and a text 50 wide give x = 634 + 1 - 50 =
    // 585, so the link covers 585 to 634.
    helpLink_->setGeometry(rect.right() + 1 - width, rect.center().y() - (height - 1) / 2, width,
                           height);
}

// Runs after CreateButtons, as the table copies the button pointers and the end of the method uses
// the help link.
void SettingsDialog::SetUpButtonFaces() {
    const QString face = QString::fromLatin1(kFace);
    struct Face {
        ShadeButton* button;
        bool caption;
        QString tip;
        int normal, disabled, hover, offset;
    };
    const Face faces[] = {
        {saveButton_, true, tr("Click here to save the scan settings"), kArtSave, kArtSaveDisabled,
         kArtSaveHover, 10},
        {cancelButton_, true, tr("Click here to close without saving settings"), kArtCancel,
         kArtCancelDisabled, kArtCancelHover, 10},
        {browseButton_, false,
         tr("Click here to select Database Folder Location or simply drag & drop your folder"),
         kArtBrowse, kArtBrowseDisabled, kArtBrowseHover, 6},
        {testEmailButton_, true, tr("Click here to send test email to verify settings"),
         kArtTestEmail, kArtTestEmailDisabled, kArtTestEmailHover, 2},
    };
    for (const Face& f : faces) {
        // The browse button shows only an icon, so it needs no caption font.
        if (f.caption) {
            f.button->SetFaceFont(face, kButtonFontHeight, kButtonFontWeight);
        }
        f.button->BuildFaces();
        f.button->SetTextColor(kBlack);
        f.button->SetHoverTextColor(kRed);
        f.button->SetTipText(f.tip);
        // The tip doubles as the accessible description, so the hint also reaches users who cannot
        // hover.
        f.button->setAccessibleDescription(f.tip);
        f.button->SetFaceIcons(f.normal, f.disabled, f.hover, f.offset);
    }

    helpLink_->SetUrl(UserGuideUrl(QString::fromLatin1(kGuideSettings)));
    helpLink_->SetTipEnabled(true);
    helpLink_->SetTipText(tr("Click here for more help on various Settings"));
    // The reverse of the buttons: the link is red at rest and black under the mouse.
    helpLink_->SetNormalColor(kRed);
    helpLink_->SetHoverColor(kBlack);
}

// Without this, Tab would follow the order of creation: all check boxes, then all edits, then the
// buttons. The table follows the groups on the screen instead, and a new control needs a place in
// it.
void SettingsDialog::SetUpTabOrder() {
    QWidget* const order[] = {
        findHostNameCheck_,  pingCheck_,    timeoutEdit_, threadCountEdit_, databaseCheck_,
        databaseFolderEdit_, browseButton_, emailCheck_,  serverEdit_,      portEdit_,
        loginEdit_,          passwordEdit_, fromEdit_,    sendtoEdit_,      testEmailButton_,
        saveButton_,         cancelButton_, helpLink_};
    // Each call puts the second widget right after the first, so the pairs must be linked from
    // front to back. The bound i + 1 stops at the last pair, cancel button and help link.
    for (std::size_t i = 0; i + 1 < std::size(order); ++i) {
        QWidget::setTabOrder(order[i], order[i + 1]);
    }
}

}  // namespace ordalis::ui
