#pragma once

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;

namespace ordalis::ui {

// Asks for the user name and password of an account that may reboot or shut down a remote
// computer. The user name starts as the current user's. OK stays disabled while the user
// name is empty, and a password or user name that the request cannot carry is refused with
// a message, the dialog staying open.
class CredentialsDialog : public QDialog {
    Q_OBJECT
  public:
    CredentialsDialog(const QString& host, bool restart, QWidget* parent = nullptr);

    // Without surrounding white space.
    QString UserName() const;
    QString Password() const;

    // The login name of the user running the program; empty when unknown.
    static QString CurrentUserName();

  public slots:
    void accept() override;

  private:
    QLineEdit* user_ = nullptr;
    QLineEdit* password_ = nullptr;
    QPushButton* ok_ = nullptr;
};

}  // namespace ordalis::ui
