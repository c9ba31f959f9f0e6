#pragma once

#include <QDialog>
#include <QFont>
#include <QPixmap>
#include <QSize>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/AddressNumber.h"
#include "ui/dialogs/ScanInputCheck.h"

class QFrame;
class QLabel;
class QLineEdit;
class QRadioButton;

namespace ordalis {
class OutputRoutes;
struct ScanSettings;
}  // namespace ordalis

namespace ordalis::ui {

class HostLookups;
class HyperLink;
class ShadeButton;
class IpAddressEdit;

// The modal "Enter Scan Input Parameters" dialog: what to scan (one host, a range or a list
// file), checked and remembered in the settings before the scan starts. One object serves
// every scan; each showing starts again from the saved input. A host name is looked up on a
// thread of its own while the dialog stays usable; closing the dialog abandons the lookup.
class ScanInputDialog : public QDialog {
    Q_OBJECT

  public:
    // Called on a lookup thread, possibly after the dialog has gone: it must reach only
    // objects that outlive the lookups' owner.
    using ForwardLookupFunction =
        std::function<bool(std::string_view name, AddressNumber& address)>;

    // The lookups' threads stay with their owner; without one the dialog keeps them, and its
    // destruction then waits for a lookup still under way.
    ScanInputDialog(ScanSettings& settings, OutputRoutes& routes,
                    ForwardLookupFunction forwardLookup, HostLookups* lookups = nullptr,
                    QWidget* parent = nullptr);
    ~ScanInputDialog() override;

    // Results, valid after exec() returned QDialog::Accepted.
    bool FileSelected() const { return result_.fileSelected; }
    bool SingleHostSelected() const { return result_.singleHostSelected; }
    bool NetworkSelected() const { return result_.networkSelected; }
    AddressNumber StartAddress() const { return result_.startAddress; }
    AddressNumber EndAddress() const { return result_.endAddress; }
    AddressNumber ResolvedAddress() const { return result_.resolvedAddress; }
    int ScanType() const { return result_.scanType; }
    const std::string& Text() const { return result_.text; }

    // Start Scan waits for a host name's address.
    bool Resolving() const { return pending_ != nullptr; }

  public slots:
    // Start Scan: checks the input and closes only when it is acceptable; when a host name
    // must be looked up first, that happens later, once its address is known.
    void accept() override;
    // Every way of closing abandons a lookup under way.
    void done(int result) override;

  protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
    struct PendingLookup;

    void CreateControls();
    void SetUpButtons();
    void SetUpTabOrder();
    void ResetFromSettings();
    void ApplyType(std::int32_t scanType);
    void CheckAndApplyType(std::int32_t scanType);
    void KeepEndInStartBlock();
    void BrowseForListFile();
    QRadioButton* RadioOf(std::int32_t scanType) const;
    QString DroppedListFile(const QDropEvent& event) const;
    void StartLookup(const std::shared_ptr<PendingLookup>& lookup, const std::string& name);
    void FinishLookup(const std::shared_ptr<PendingLookup>& lookup, bool found,
                      AddressNumber address);
    // Lets the lookup under way go: from now on its end reaches nothing.
    void ReleaseLookup();
    void ShowResolving(bool resolving);
    // Shows why the input was refused, or saves it and closes.
    void Conclude(ScanInputResult result);

    ScanSettings& settings_;
    OutputRoutes& routes_;
    ForwardLookupFunction forwardLookup_;
    std::unique_ptr<HostLookups> ownLookups_;
    HostLookups& lookups_;
    std::shared_ptr<PendingLookup> pending_;
    bool resolvingShown_ = false;
    bool startHadFocus_ = false;
    ScanInputResult result_;

    QLabel* scanTypeCaption_ = nullptr;
    QRadioButton* singleHostRadio_ = nullptr;
    QRadioButton* networkRadio_ = nullptr;
    QRadioButton* fileRadio_ = nullptr;
    QLabel* singleHostCaption_ = nullptr;
    QLabel* networkCaption_ = nullptr;
    QLabel* fileCaption_ = nullptr;
    QLabel* inputCaption_ = nullptr;
    IpAddressEdit* startAddress_ = nullptr;
    IpAddressEdit* endAddress_ = nullptr;
    QFrame* addressDash_ = nullptr;
    QLineEdit* textField_ = nullptr;
    ShadeButton* browseButton_ = nullptr;
    ShadeButton* startButton_ = nullptr;
    ShadeButton* cancelButton_ = nullptr;
    HyperLink* helpLink_ = nullptr;
    QLabel* resolvingNote_ = nullptr;

    QSize textFieldFullSize_;
    QFont helpFont_;
    QPixmap backgroundTop_;
    QPixmap backgroundBottom_;
};

}  // namespace ordalis::ui
