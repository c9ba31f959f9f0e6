/*
 * Builds the form that asks for an account before a remote reboot or shutdown and closes as
 * accepted once the entries pass two checks. The constructor creates and wires the widgets; each
 * edit of the user name re-evaluates whether the confirming button is enabled. Pressing that
 * button leads to accept(), which tests the name again and then asks CredentialsProblem about the
 * pair. The dialog sends nothing itself: the caller reads UserName() and Password() after
 * acceptance.
 */
#include "ui/dialogs/CredentialsDialog.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtGlobal>

#include "base/OutputRoutes.h"
#include "ui/hostactions/RemoteShutdown.h"
#include "ui/mainwindow/WindowRoutes.h"

namespace ordalis::ui {

CredentialsDialog::CredentialsDialog(const QString& host, bool restart, QWidget* parent)
    : QDialog(parent) {
    setObjectName(QStringLiteral("credentialsDialog"));
    setWindowTitle(QString::fromUtf8(kWindowTitle));
    const QString action = restart ? QStringLiteral("reboot") : QStringLiteral("shut down");
    setAccessibleName(restart ? QStringLiteral("Reboot credentials")
                              : QStringLiteral("Shutdown credentials"));

    auto* layout = new QVBoxLayout(this);
    // The two-argument arg() fills both places in one pass, so a host text that itself contains
    // "%1" is shown as it stands.
    auto* prompt = new QLabel(
        QStringLiteral("Enter the user name and password of an account that may %1 the remote "
                       "computer %2.")
            .arg(action, host),
        this);
    prompt->setObjectName(QStringLiteral("credentialsPrompt"));
    // The host name is part of the text; without this the label would guess the format and could
    // render markup in it.
    prompt->setTextFormat(Qt::PlainText);
    prompt->setWordWrap(true);
    prompt->setAccessibleName(QStringLiteral("Credentials prompt"));
    layout->addWidget(prompt);
    setAccessibleDescription(prompt->text());

    auto* form = new QFormLayout;
    user_ = new QLineEdit(CurrentUserName(), this);
    user_->setObjectName(QStringLiteral("userNameEdit"));
    user_->setAccessibleName(QStringLiteral("User name"));
    user_->setAccessibleDescription(
        QStringLiteral("An account of the remote computer, or DOMAIN\\user for a domain account"));
    auto* userLabel = new QLabel(QStringLiteral("&User name:"), this);
    userLabel->setObjectName(QStringLiteral("userNameLabel"));
    userLabel->setBuddy(user_);
    form->addRow(userLabel, user_);

    password_ = new QLineEdit(this);
    password_->setObjectName(QStringLiteral("passwordEdit"));
    password_->setEchoMode(QLineEdit::Password);
    password_->setAccessibleName(QStringLiteral("Password"));
    password_->setAccessibleDescription(QStringLiteral("The password of that account"));
    auto* passwordLabel = new QLabel(QStringLiteral("&Password:"), this);
    passwordLabel->setObjectName(QStringLiteral("passwordLabel"));
    passwordLabel->setBuddy(password_);
    form->addRow(passwordLabel, password_);
    layout->addLayout(form);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->setObjectName(QStringLiteral("credentialsButtons"));
    ok_ = buttons->button(QDialogButtonBox::Ok);
    ok_->setObjectName(QStringLiteral("okButton"));
    // The button names the action instead of saying OK, while its object name stays the same in
    // both cases.
    ok_->setText(restart ? QStringLiteral("&Reboot") : QStringLiteral("&Shut Down"));
    ok_->setAccessibleName(restart ? QStringLiteral("Reboot") : QStringLiteral("Shut down"));
    QPushButton* cancel = buttons->button(QDialogButtonBox::Cancel);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    cancel->setText(QStringLiteral("&Cancel"));
    cancel->setAccessibleName(QStringLiteral("Cancel"));
    connect(buttons, &QDialogButtonBox::accepted, this, &CredentialsDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    // The test uses the trimmed name, so a name made of blanks keeps the button disabled.
    const auto updateOk = [this] { ok_->setEnabled(!UserName().isEmpty()); };
    connect(user_, &QLineEdit::textChanged, this, updateOk);
    // The starting name was set before the connection existed, so the first state has to be worked
    // out by hand.
    updateOk();
    setTabOrder(user_, password_);
    setTabOrder(password_, ok_);
    setTabOrder(ok_, cancel);
    // The user name is usually right already.
    (user_->text().isEmpty() ? user_ : password_)->setFocus();
    // The dialog keeps to its layout's size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

QString CredentialsDialog::UserName() const {
    return user_->text().trimmed();
}

// Not trimmed, unlike the user name, because blanks at either end may belong to the password.
QString CredentialsDialog::Password() const {
    return password_->text();
}

// Takes the first of the two variables that is not empty: with USER unset and LOGNAME set to
// "ops", the result is "ops".
QString CredentialsDialog::CurrentUserName() {
    for (const char* variable : {"USER", "LOGNAME"}) {
        const QString name = qEnvironmentVariable(variable);
        if (!name.isEmpty()) {
            return name;
        }
    }
    return {};
}

// The slot is public and can be called without the button, so the empty name is tested here too.
void CredentialsDialog::accept() {
    if (UserName().isEmpty()) {
        return;
    }
    const std::string problem =
        CredentialsProblem({UserName().toStdString(), Password().toStdString()});
    if (!problem.empty()) {
        ShowMessageBox(this, QString::fromStdString(problem), MessageIcon::Warning);
        return;
    }
    QDialog::accept();
}

}  // namespace ordalis::ui
