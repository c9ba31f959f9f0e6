#pragma once

#include <QDialog>
#include <QFont>
#include <QPixmap>
#include <QSize>
#include <cstdint>
#include <functional>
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

class HyperLink;
class ShadeButton;
class IpAddressEdit;

// The modal "Enter Scan Input Parameters" dialog: what to scan (one host, a range or a list
// file), checked and remembered in the settings before the scan starts. One object serves
// every scan; each showing starts again from the saved input.
class ScanInputDialog : public QDialog {
    Q_OBJECT

  public:
    using ForwardLookupFunction =
        std::function<bool(std::string_view name, AddressNumber& address)>;

    ScanInputDialog(ScanSettings& settings, OutputRoutes& routes,
                    ForwardLookupFunction forwardLookup, QWidget* parent = nullptr);

    // Results, valid after exec() returned QDialog::Accepted.
    bool FileSelected() const { return result_.fileSelected; }
    bool SingleHostSelected() const { return result_.singleHostSelected; }
    bool NetworkSelected() const { return result_.networkSelected; }
    AddressNumber StartAddress() const { return result_.startAddress; }
    AddressNumber EndAddress() const { return result_.endAddress; }
    AddressNumber ResolvedAddress() const { return result_.resolvedAddress; }
    int ScanType() const { return result_.scanType; }
    const std::string& Text() const { return result_.text; }

  public slots:
    // Start Scan: checks the input and closes only when it is acceptable.
    void accept() override;

  protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

  private:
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

    ScanSettings& settings_;
    OutputRoutes& routes_;
    ForwardLookupFunction forwardLookup_;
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

    QSize textFieldFullSize_;
    QFont helpFont_;
    QPixmap backgroundTop_;
    QPixmap backgroundBottom_;
};

}  // namespace ordalis::ui
