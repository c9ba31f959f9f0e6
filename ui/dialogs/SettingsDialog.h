#pragma once

#include <QDialog>
#include <QPixmap>
#include <QString>
#include <functional>

#include "platform/Thread.h"

class QCheckBox;
class QFrame;
class QLabel;
class QLineEdit;

namespace ordalis {
class OutputRoutes;
class ScanStore;
struct ScanSettings;
}  // namespace ordalis

namespace ordalis::ui {

class HyperLink;
class ShadeButton;
class DialogUnits;
struct SettingsInput;

// The modal "Settings - Ordalis" dialog: scan, database and e-mail settings, a test mail with
// the values as entered, the checks of Save, and a question before unsaved changes are dropped.
class SettingsDialog : public QDialog {
    Q_OBJECT
  public:
    // Edits the process-wide settings; on Save stores the changed values in the settings
    // database and updates the storing flag and the database folder of the scan store.
    SettingsDialog(ScanSettings& settings, ScanStore& store, OutputRoutes& routes,
                   QWidget* parent = nullptr);
    // Waits for a test mail still under way, whose result then goes nowhere.
    ~SettingsDialog() override;

    bool HasUnsavedChanges() const { return unsaved_; }
    // True from Test Email until its message has been answered.
    bool TestEmailRunning() const { return testing_; }

    // Replaces what opens the e-mail help page (the desktop's handler by default); an empty
    // function restores the default. GUI thread only.
    static void SetUrlOpenerForTesting(std::function<void(const QString&)> opener);

  public slots:
    // Cancel, Escape and closing the window: asks first when something was changed; refused
    // while a test mail is under way.
    void reject() override;
    // Every way of closing is refused while a test mail is under way.
    void done(int result) override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    void CreateControls();
    void CreateLabels(const DialogUnits& units);
    void CreateFields(const DialogUnits& units);
    void CreateButtons(const DialogUnits& units);
    void SetUpButtonFaces();
    void SetUpTabOrder();
    void FillFromSettings();
    void ApplyEnabling();
    void MarkUnsaved() { unsaved_ = true; }
    SettingsInput CurrentInput() const;

    void OnSave();
    void OnBrowse();
    void OnTestEmail();
    // The cause of a failure follows the usual text; empty when sent.
    void FinishTestEmail(bool sent, const std::string& cause);
    QString DroppedFolder(const QDropEvent& event) const;

    static constexpr char kTestEmailCaption[] = "&Test Email";

    ScanSettings& settings_;
    ScanStore& store_;
    OutputRoutes& routes_;
    bool unsaved_ = false;
    bool testing_ = false;
    bool testButtonHadFocus_ = false;
    platform::Thread testMailThread_;
    QPixmap banner_;

    QLabel* findHostNameLabel_ = nullptr;
    QLabel* pingLabel_ = nullptr;
    QLabel* timeoutLabel_ = nullptr;
    QLabel* databaseEnabledLabel_ = nullptr;
    QLabel* emailEnabledLabel_ = nullptr;
    QCheckBox* findHostNameCheck_ = nullptr;
    QCheckBox* pingCheck_ = nullptr;
    QCheckBox* databaseCheck_ = nullptr;
    QCheckBox* emailCheck_ = nullptr;
    QLineEdit* timeoutEdit_ = nullptr;
    QLineEdit* threadCountEdit_ = nullptr;
    QLineEdit* databaseFolderEdit_ = nullptr;
    QLineEdit* serverEdit_ = nullptr;
    QLineEdit* portEdit_ = nullptr;
    QLineEdit* loginEdit_ = nullptr;
    QLineEdit* passwordEdit_ = nullptr;
    QLineEdit* fromEdit_ = nullptr;
    QLineEdit* sendtoEdit_ = nullptr;
    ShadeButton* saveButton_ = nullptr;
    ShadeButton* cancelButton_ = nullptr;
    ShadeButton* browseButton_ = nullptr;
    ShadeButton* testEmailButton_ = nullptr;
    HyperLink* helpLink_ = nullptr;
};

}  // namespace ordalis::ui
