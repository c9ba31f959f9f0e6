#pragma once

#include <QDialog>
#include <memory>

#include "base/ScanTarget.h"
#include "mail/ReportMail.h"
#include "store/ChangesSincePrevious.h"
#include "ui/app/DesktopServices.h"
#include "ui/mainwindow/MainWindowLayout.h"
#include "ui/mainwindow/MainWindowSurface.h"

class QLabel;
class QLineEdit;
class QProgressBar;

namespace ordalis::ui {

class ScanInputDialog;
class ResultListView;
class HyperLink;
class ShadeButton;
class ResultFeed;
class ScanRunner;

// The main window: the result list, Start and Stop, Settings, Export and Open DB, the help
// and About links, the status line and the progress bar. It owns one scan at a time and
// presents what the scan threads tell it; it decides nothing about scanning.
class MainWindow : public QDialog, public MainWindowSurface {
    Q_OBJECT
  public:
    explicit MainWindow(DesktopServices services, QWidget* parent = nullptr);
    ~MainWindow() override;

    // 1 from the moment the driver thread exists until the window is idle again.
    bool Scanning() const { return scanning_; }
    // The input dialog, reused for every scan.
    ScanInputDialog& InputDialog() { return *input_; }
    ResultListView& ResultList() { return *list_; }
    // How many times the controls were laid out (a resize to the same size lays out nothing).
    int LayoutCount() const { return layoutCount_; }
    QRect IdleListRect() const { return idleList_; }
    // The comparison with the earlier scan of the same target, made after a scan and after
    // Open DB; found is false when there was none.
    const ChangesSincePrevious& Changes() const { return changes_; }
    int BannerHeight() const { return bannerSize_.height(); }
    int SmallButtonWidth() const { return smallButtonSize_.width(); }
    // A rescan of the host at the address (the row menu's Rescan) runs on the scan thread,
    // with Stop Scan shown; false when it cannot start (a scan runs, or no thread).
    bool StartRescan(const std::string& address);

    // MainWindowSurface
    void SetStatusText(const QString& text) override;
    void SetProgressPosition(int position) override;
    QWidget* MessageOwner() override { return this; }

  public slots:
    void OnStartScan();
    void OnStopScan();
    void OnAbout();
    void OnSettings();
    void OnExport();
    void OnOpenDb();
    // The "Changes since DATE" view of the comparison shown on the status line.
    void OnChangesView();
    // The row menu at a global position; refused while scanning or with no row selected.
    void OnHostMenu(const QPoint& globalPosition);
    void reject() override;

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void SetUpControls();
    void SetUpButton(ShadeButton* button, const char* objectName, const QString& caption,
                     const QString& face, int pixelHeight, const QString& tip, int normalIcon,
                     int disabledIcon, int hoverIcon, int iconOffset);
    void LayOut();
    void ReturnToIdle();
    // A report mail sent on its own thread failed: the user hears why.
    void ShowMailFailure(const ReportMailOutcome& outcome);
    void ReturnFromRescan();
    // The controls while a scan or a rescan runs: Stop in place of Start, the rest disabled.
    void ShowBusy();
    // The controls once it has ended: Start back, the rest enabled, sorting on again.
    void ShowIdle();
    bool RefuseWhileScanning();
    // Compares the scan in the list with the earlier stored scan of its target: currentFile
    // holds the scan (empty when it was not stored), folder is where earlier scans are looked
    // for. Shows the counts on the status line and colours new and moved rows.
    void ShowChangesSincePrevious(const std::string& folder, const std::string& currentFile,
                                  const ScanReportRow& report);
    void HideChanges();

    DesktopServices services_;
    std::unique_ptr<ScanRunner> runner_;
    // Shows the scan's records in the list.
    ResultFeed* feed_ = nullptr;
    ShadeButton* start_ = nullptr;
    ShadeButton* stop_ = nullptr;
    ShadeButton* settings_ = nullptr;
    ShadeButton* export_ = nullptr;
    ShadeButton* openDb_ = nullptr;
    ResultListView* list_ = nullptr;
    // Shows only the rows holding its text (Ctrl+F); the scan's records stay whole.
    QLineEdit* filter_ = nullptr;
    HyperLink* help_ = nullptr;
    HyperLink* about_ = nullptr;
    HyperLink* changesLink_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* status_ = nullptr;
    ScanInputDialog* input_ = nullptr;
    ChangesSincePrevious changes_;
    // The status line shows the comparison while idle.
    bool changesShown_ = false;
    // Stop Scan was pressed during the scan that runs or ran last.
    bool stopRequested_ = false;

    bool scanning_ = false;
    bool initialised_ = false;
    QSize lastLaidOut_{0, 0};
    int layoutCount_ = 0;
    QRect idleList_;
    QSize smallButtonSize_;
    QSize startButtonSize_;
    QSize bannerSize_;
    QPoint upperBand_, lowerBand_;
};

}  // namespace ordalis::ui
