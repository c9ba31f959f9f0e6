/*
 * Lets the user edit the scan, database and e-mail settings in one modal form and try the e-mail
 * values before saving them. Stored settings are copied into the widgets once, when the dialog is
 * built. Saving gathers the widgets into one plain input value, has it checked, and passes it to
 * the save helpers, whose outcome decides whether the dialog closes. Two flags tie the methods
 * together: unsaved_ makes cancelling ask first, and testing_ blocks closing and a second test
 * while a test mail is under way. That mail is sent on a worker thread, which queues its result
 * back to the dialog's own thread.
 */
#include "ui/dialogs/SettingsDialog.h"

#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QUrl>
#include <filesystem>
#include <string>
#include <utility>

#include "BuildConfig.h"
#include "base/Format.h"
#include "base/OutputRoutes.h"
#include "base/Text.h"
#include "mail/ReportMail.h"
#include "platform/Launchers.h"
#include "store/Settings.h"
#include "ui/app/AddressOpener.h"
#include "ui/app/UserGuide.h"
#include "ui/dialogs/SettingsInputCheck.h"
#include "ui/dialogs/SettingsSave.h"
#include "ui/widgets/ScreenFit.h"
#include "ui/widgets/ShadeButton.h"

namespace ordalis::ui {

namespace {

constexpr char kUnsavedQuestion[] =
    "There are unsaved changes. Are you sure you want to close without saving any changes?";
// The placeholders take the file's path first and the cause second; the Format call in OnSave must
// keep that order.
constexpr char kReplaceUnreadableQuestion[] =
    "The settings file [%s] cannot be read as settings (%s). What it holds now will be lost if "
    "it is replaced.\n\nReplace it with a new settings file that holds these settings?";
constexpr char kReplaceFailed[] =
    "The settings file [%s] could not be replaced; it is left as it was, and nothing was "
    "saved.";
constexpr char kTestMailSent[] =
    "Successfully sent your Test Email. \n\nSave all your settings and proceed with the scan.";
// Worded as a yes/no question, because FinishTestEmail asks it and opens the guide on yes. A known
// cause is appended after the question.
constexpr char kTestMailFailed[] =
    "Failed to send the test email. Verify if the SMTP Server, Email Login & Password details are "
    "correct.\n\nAlso check & change security settings of this Email account to allow "
    "authentication from any application.\n\nWould you like to launch online help to setup Email "
    "Settings?";

// The result is UTF-8, so its length counts bytes, not characters; CutUtf8 does the shortening
// where a limit applies.
std::string Text(const QLineEdit* edit) {
    return edit->text().toStdString();
}

// The overload with an error code reports a file system error through that code instead of
// throwing, so an unreadable location cannot break off a save.
bool PathExists(const std::string& path) {
    std::error_code error;
    return std::filesystem::exists(path, error);
}

void OpenWithDesktop(const QString& address) {
    OpenAddress(nullptr, address);  // a failure is told over the active window
}

// The function-local static is built on first use and returned by reference, so assigning to the
// result replaces the opener for every dialog in the process.
std::function<void(const QString&)>& UrlOpener() {
    static std::function<void(const QString&)> opener = OpenWithDesktop;
    return opener;
}

}  // namespace

// The replacement stays in force until the next call; an empty function brings the desktop opener
// back, so the stored function is never empty when it is called.
void SettingsDialog::SetUrlOpenerForTesting(std::function<void(const QString&)> opener) {
    UrlOpener() = opener ? std::move(opener) : std::function<void(const QString&)>(OpenWithDesktop);
}

SettingsDialog::SettingsDialog(ScanSettings& settings, ScanStore& store, OutputRoutes& routes,
                               QWidget* parent)
    // A caption and a modal frame, but no system menu and so no close button.
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      settings_(settings),
      store_(store),
      routes_(routes) {
    setObjectName(QStringLiteral("settingsDialog"));
    setWindowTitle(tr("Settings - Ordalis"));
    setAccessibleName(windowTitle());
    setAccessibleDescription(tr("Scan, database and e-mail settings"));
    setModal(true);
    setAcceptDrops(true);
    setSizeGripEnabled(false);

    // Must come first: filling the fields and setting the focus below both go through the widget
    // pointers.
    CreateControls();
    FitFixedDialogToScreen(*this);
    FillFromSettings();
    unsaved_ = false;  // filling the fields has set it
    findHostNameCheck_->setFocus(Qt::OtherFocusReason);
}

SettingsDialog::~SettingsDialog() {
    // The thread may still post its result; once joined, that result dies with this object.
    testMailThread_.Join();
}

void SettingsDialog::FillFromSettings() {
    // Stored numbers are signed but shown as unsigned, so a stored -1 appears as 4294967295 and
    // not with a minus sign.
    const auto unsignedText = [](std::int32_t value) {
        return QString::number(static_cast<std::uint32_t>(value));
    };
    // The made-up examples a new settings file holds are placeholders, never values: the
    // mailbox always, the server while the mailboxes are the untouched examples too.
    const auto mailbox = [](const std::string& value) {
        return QString::fromStdString(value == build::kDefaultMailbox ? std::string() : value);
    };
    // All three mailboxes must still be the examples. Once the user has changed just the sender,
    // say, a server equal to the example is taken as a real choice and shown.
    const bool untouchedMail = settings_.EmailLogin == build::kDefaultMailbox &&
                               settings_.EmailFrom == build::kDefaultMailbox &&
                               settings_.EmailSendto == build::kDefaultMailbox;
    const bool exampleServer = untouchedMail && settings_.EmailServer == build::kDefaultEmailServer;
    findHostNameCheck_->setChecked(settings_.FindHostName != 0);
    pingCheck_->setChecked(settings_.PerformHostDetection != 0);
    timeoutEdit_->setText(unsignedText(settings_.HostDetectionTimeout));
    threadCountEdit_->setText(unsignedText(settings_.ThreadCount));
    databaseCheck_->setChecked(settings_.IsDatabaseEnabled != 0);
    databaseFolderEdit_->setText(QString::fromStdString(settings_.DatabaseFolderPath));
    portEdit_->setText(unsignedText(settings_.EmailPort));
    serverEdit_->setText(exampleServer ? QString() : QString::fromStdString(settings_.EmailServer));
    loginEdit_->setText(mailbox(settings_.EmailLogin));
    passwordEdit_->setText(QString::fromStdString(settings_.EmailPassword));
    fromEdit_->setText(mailbox(settings_.EmailFrom));
    sendtoEdit_->setText(mailbox(settings_.EmailSendto));
    emailCheck_->setChecked(settings_.IsEmailEnabled != 0);
    // Runs last because it derives the enabled state from the check boxes set above.
    ApplyEnabling();
}

// Works everything out afresh from the check boxes and testing_, so it can be called at any moment
// and repeated without harm. Whoever changes testing_ must call it afterwards. The text fields
// ignore testing_ and stay editable during a test, which works on its own copies.
void SettingsDialog::ApplyEnabling() {
    const bool ping = pingCheck_->isChecked();
    timeoutLabel_->setEnabled(ping);
    timeoutEdit_->setEnabled(ping);
    const bool database = databaseCheck_->isChecked();
    databaseFolderEdit_->setEnabled(database);
    browseButton_->setEnabled(database && !testing_);
    const bool email = emailCheck_->isChecked();
    for (QLineEdit* edit :
         {serverEdit_, portEdit_, loginEdit_, passwordEdit_, fromEdit_, sendtoEdit_}) {
        edit->setEnabled(email);
    }
    testEmailButton_->setEnabled(email && !testing_);
    saveButton_->setEnabled(!testing_);
    cancelButton_->setEnabled(!testing_);
}

// Fields that are disabled are read as well, so the text of a switched-off section still reaches
// the check and the save. Numbers stay text here; judging them is left to the check.
SettingsInput SettingsDialog::CurrentInput() const {
    SettingsInput input;
    input.findHostName = findHostNameCheck_->isChecked();
    input.performHostDetection = pingCheck_->isChecked();
    input.timeoutText = Text(timeoutEdit_);
    input.threadCountText = Text(threadCountEdit_);
    input.databaseEnabled = databaseCheck_->isChecked();
    input.databaseFolder = Text(databaseFolderEdit_);
    input.emailEnabled = emailCheck_->isChecked();
    input.emailServer = Text(serverEdit_);
    input.portText = Text(portEdit_);
    input.emailLogin = Text(loginEdit_);
    input.emailPassword = Text(passwordEdit_);
    input.emailFrom = Text(fromEdit_);
    input.emailSendto = Text(sendtoEdit_);
    return input;
}

// Nothing is stored until the check accepts the input. Each early return leaves the dialog open
// with the user's entries in place, so they can be corrected and saved again.
void SettingsDialog::OnSave() {
    const SettingsInput input = CurrentInput();
    const SettingsCheckResult check = CheckSettingsInput(input, PathExists);
    if (!check.Accepted()) {
        routes_.ShowMessage(check.message, MessageIcon::Warning);
        QLineEdit* field = nullptr;
        switch (check.refusal) {
            case SettingsRefusal::TooManyThreads:
            case SettingsRefusal::ThreadCountOutOfRange:
                field = threadCountEdit_;
                break;
            case SettingsRefusal::TimeoutOutOfRange:
                field = timeoutEdit_;
                break;
            case SettingsRefusal::PortOutOfRange:
                field = portEdit_;
                break;
            // Other refusals show their message only and leave the focus where it is.
            default:
                break;
        }
        if (field != nullptr) {
            field->setFocus(Qt::OtherFocusReason);
        }
        return;
    }
    SettingsSaveOutcome outcome = SaveSettingsInput(input, settings_, store_);
    if (outcome == SettingsSaveOutcome::FileUnreadable) {
        // Its bytes may be all the user has of their settings: replaced only when they agree.
        const SettingsFileWarning& warning = settings_.loadWarning;
        // The temporary strings behind c_str() live until the whole condition has been evaluated,
        // so Format can read them.
        if (!routes_.AskYesNo(Format(kReplaceUnreadableQuestion,
                                     VisibleControlCharacters(warning.path).c_str(),
                                     VisibleControlCharacters(warning.cause).c_str()))) {
            return;
        }
        outcome = ReplaceUnreadableSettingsFile(input, settings_, store_);
        // Anything but Saved ends here, so past this block the outcome can no longer be
        // FileUnreadable.
        if (outcome != SettingsSaveOutcome::Saved) {
            routes_.ShowMessage(
                Format(kReplaceFailed, VisibleControlCharacters(warning.path).c_str()),
                MessageIcon::Warning);
            return;
        }
    }
    const std::string_view message = SettingsSaveMessage(outcome);
    // These two outcomes keep the dialog open, so the user can put the file right and save again
    // without retyping.
    if (outcome == SettingsSaveOutcome::FileMissing || outcome == SettingsSaveOutcome::FileLocked) {
        routes_.ShowMessage(message, MessageIcon::Warning);
        return;
    }
    if (outcome == SettingsSaveOutcome::Saved) {
        routes_.ShowMessage(message, MessageIcon::Information);
        unsaved_ = false;
    } else {
        routes_.ShowMessage(message, MessageIcon::Warning);
    }
    // Also reached after a warning for the remaining outcomes, with unsaved_ still as it was. No
    // question follows, because accept() closes through done() and not through reject().
    accept();
}

// QDialog sends the Escape key here too. The test is looked at first, so no question about unsaved
// changes appears while a mail is under way. Answering no keeps the dialog open.
void SettingsDialog::reject() {
    if (testing_) {
        return;
    }
    if (unsaved_ && !routes_.AskYesNo(kUnsavedQuestion)) {
        return;
    }
    QDialog::reject();
}

// QDialog's accept() and reject() both end in done(), so this check also stops a close that does
// not pass through reject() above.
void SettingsDialog::done(int result) {
    if (testing_) {
        return;  // the test mail's result is delivered to this dialog
    }
    QDialog::done(result);
}

void SettingsDialog::OnBrowse() {
    // Owned by this dialog, unlike the shell's picker: a parentless modal picker could open
    // behind this modal dialog on some window managers.
    const QString folder =
        QFileDialog::getExistingDirectory(this, tr("Select the Database Folder Location"));
    // The picker returns an empty string when cancelled; the folder already entered then stays.
    if (folder.isEmpty()) {
        return;
    }
    databaseFolderEdit_->setText(QString::fromStdString(WithFolderSeparator(folder.toStdString())));
    MarkUnsaved();
}

// Returns the dropped folder, or an empty string for anything that cannot be used; the three drag
// handlers rely on that one answer. Only the first URL counts, and one that is not a local file
// gives an empty path.
QString SettingsDialog::DroppedFolder(const QDropEvent& event) const {
    const QMimeData* mime = event.mimeData();
    if (mime == nullptr || !mime->hasUrls() || mime->urls().isEmpty()) {
        return {};
    }
    // Cut before the folder test, so the path that is tested is exactly the one returned. An
    // overlong path whose shortened form is no folder is refused.
    const QString path = QString::fromStdString(
        CutUtf8(mime->urls().constFirst().toLocalFile().toStdString(), kMaxSettingText));
    return !path.isEmpty() && QFileInfo(path).isDir() ? path : QString();
}

// Accepting only what dropEvent would take lets the pointer show during the drag whether a drop
// will work.
void SettingsDialog::dragEnterEvent(QDragEnterEvent* event) {
    if (!DroppedFolder(*event).isEmpty()) {
        event->acceptProposedAction();
    }
}

void SettingsDialog::dragMoveEvent(QDragMoveEvent* event) {
    if (!DroppedFolder(*event).isEmpty()) {
        event->acceptProposedAction();
    }
}

void SettingsDialog::dropEvent(QDropEvent* event) {
    const QString folder = DroppedFolder(*event);
    if (folder.isEmpty()) {
        return;  // a file, a missing path or a remote address changes nothing
    }
    databaseFolderEdit_->setText(QString::fromStdString(WithFolderSeparator(folder.toStdString())));
    MarkUnsaved();
    event->acceptProposedAction();
}

// Tests what the fields hold now, not the stored settings, so values can be tried before they are
// saved. Only the port is checked beforehand; wrong values elsewhere show up as a failed mail.
void SettingsDialog::OnTestEmail() {
    if (testing_) {
        return;
    }
    const SettingsCheckResult portCheck = CheckSmtpPort(Text(portEdit_));
    if (!portCheck.Accepted()) {
        routes_.ShowMessage(portCheck.message, MessageIcon::Warning);
        portEdit_->setFocus(Qt::OtherFocusReason);
        return;
    }
    const std::int32_t port =
        ReadNumberInRange(Text(portEdit_), kMinSmtpPort, kMaxSmtpPort).value_or(0);
    // Copied out of the widgets here, on the dialog's thread, because widgets may not be read from
    // the worker. Later edits do not affect the test under way.
    const std::string server = CutUtf8(Text(serverEdit_), kMaxTestMailText);
    const std::string login = CutUtf8(Text(loginEdit_), kMaxTestMailText);
    const std::string password = CutUtf8(Text(passwordEdit_), kMaxTestMailText);
    const std::string from = CutUtf8(Text(fromEdit_), kMaxTestMailText);
    const std::string sendto = CutUtf8(Text(sendtoEdit_), kMaxTestMailText);

    // Must be read before ApplyEnabling() disables the button, which takes the focus away from it.
    testButtonHadFocus_ = testEmailButton_->hasFocus();
    // Set before ApplyEnabling(), which reads it to disable the buttons.
    testing_ = true;
    ApplyEnabling();
    testEmailButton_->setText(tr("Testing..."));

    // The exchange runs on its own thread so the window keeps painting; it touches no widget
    // and hands its result back to this thread.
    const auto send = [server, port, login, password, from, sendto] {
        return TrySendTestEmail(server, port, login, password, from, sendto);
    };
    const bool started = testMailThread_.Start(
        [this, send] {
            TestEmailResult result = send();
            // With the dialog as context and a queued connection, the inner function runs in the
            // dialog's event loop, and Qt drops it if the dialog is destroyed first.
            QMetaObject::invokeMethod(
                this,
                [this, sent = result.sent, cause = std::move(result.cause)] {
                    FinishTestEmail(sent, cause);
                },
                Qt::QueuedConnection);
        },
        0);
    // Without a thread the mail is sent right here: the window does not repaint until the exchange
    // ends, but the user still gets a result and the same clean-up runs.
    if (!started) {
        const TestEmailResult result = send();
        FinishTestEmail(result.sent, result.cause);
    }
}

void SettingsDialog::FinishTestEmail(bool sent, const std::string& cause) {
    // Posting the result is the worker's last step, so this wait is short, and the thread object
    // is free for the next test.
    testMailThread_.Join();
    const std::string failed = cause.empty() ? std::string(kTestMailFailed)
                                             : std::string(kTestMailFailed) + "\n\nCause: " + cause;
    if (sent) {
        routes_.ShowMessage(kTestMailSent, MessageIcon::Information);
    } else if (routes_.AskYesNo(failed)) {
        const QString address = UserGuideUrl(QString::fromLatin1(kGuideEmailSettings));
        if (!address.isEmpty()) {
            UrlOpener()(address);
        }
    }
    // Cleared only after the message has been answered, so the dialog cannot close while its own
    // message box is still open.
    testing_ = false;
    testEmailButton_->setText(tr(kTestEmailCaption));
    ApplyEnabling();
    // The e-mail check box stays usable during a test; if it was cleared meanwhile, the button is
    // still disabled and cannot take the focus.
    if (testButtonHadFocus_ && testEmailButton_->isEnabled()) {
        testEmailButton_->setFocus(Qt::OtherFocusReason);  // disabling had moved the focus on
    }
}

void SettingsDialog::paintEvent(QPaintEvent*) {
    if (banner_.isNull()) {
        return;
    }
    QPainter painter(this);
    // Sizes in device-independent units keep the banner equally large on every screen: a pixmap of
    // 800 by 200 pixels with a ratio of 2 is drawn 400 by 100.
    const QSize size = banner_.deviceIndependentSize().toSize();
    painter.drawPixmap(QRect(QPoint(0, 0), size), banner_);
}

// Tidies two fields when they lose the focus and makes the separate caption labels act like part
// of their check boxes.
bool SettingsDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut &&
        static_cast<QFocusEvent*>(event)->reason() != Qt::PopupFocusReason) {
        // A context menu of the field leaves the focus where it is.
        if (watched == timeoutEdit_) {
            const QString raised = QString::fromStdString(RaisedPingTimeout(Text(timeoutEdit_)));
            // Written back only when it differs, since setText() moves the cursor and clears the
            // undo history even for the same text.
            if (raised != timeoutEdit_->text()) {
                timeoutEdit_->setText(raised);
            }
            MarkUnsaved();
        } else if (watched == databaseFolderEdit_) {
            const QString ended =
                QString::fromStdString(WithFolderSeparator(Text(databaseFolderEdit_)));
            if (ended != databaseFolderEdit_->text()) {
                databaseFolderEdit_->setText(ended);
            }
        }
        // Returning false passes the event on, so the field still does its own focus-out work.
        return false;
    }
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        auto* label = qobject_cast<QLabel*>(watched);
        // As with a button, the release must fall inside the label: pressing on it and dragging
        // away before letting go changes nothing.
        if (label != nullptr && mouse->button() == Qt::LeftButton &&
            label->rect().contains(mouse->position().toPoint())) {
            QCheckBox* check = label == findHostNameLabel_      ? findHostNameCheck_
                               : label == pingLabel_            ? pingCheck_
                               : label == databaseEnabledLabel_ ? databaseCheck_
                               : label == emailEnabledLabel_    ? emailCheck_
                                                                : nullptr;
            if (check != nullptr) {
                check->click();  // toggles and runs the check box's own handling
                MarkUnsaved();
                return true;
            }
        }
    }
    return QDialog::eventFilter(watched, event);
}

}  // namespace ordalis::ui
