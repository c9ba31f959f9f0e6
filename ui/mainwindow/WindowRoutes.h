#pragma once

#include "base/OutputRoutes.h"

#include <QString>

class QWidget;

namespace ordalis::ui {

class GuiThreadCalls;
class MainWindowSurface;

// The output routes of the desktop: every route may be called from any thread and runs on
// the GUI thread before it returns. Message boxes raised from a scan thread block only that
// thread. Before a window is attached, messages are boxes without an owner and the list
// operations do nothing.
class WindowRoutes : public OutputRoutes {
  public:
    explicit WindowRoutes(GuiThreadCalls& calls) : calls_(calls) {}

    // GUI thread only; nullptr detaches.
    void AttachWindow(MainWindowSurface* window) { window_ = window; }

    int ShowStatus(std::string_view text) override;
    int ShowMessage(std::string_view text, MessageIcon icon) override;
    bool AskYesNo(std::string_view text) override;
    int ShowProgress(int percent) override;
    void ShowRunningText(std::string_view consoleText, std::string_view windowText) override;
    void ShowFailure(std::string_view consoleText, std::string_view windowText) override;
    bool ContinueWithoutDatabase(std::string_view consoleText,
                                 std::string_view windowQuestion) override;
    void AnnounceHost(std::string_view) override {}
    void ShowScanProgress(int percent, std::uint64_t scanned, std::uint64_t total) override;
    std::chrono::milliseconds ProgressInterval() const override {
        return std::chrono::milliseconds(500);
    }
    // The rows show the conflicts.
    void ShowAfterSummary(const std::vector<std::string>&) override {}
    // The window's mails report to their owner (ReportMails).
    void ShowMailSending(std::string_view) override {}
    void ShowMailSent(bool) override {}
    void ShowScanSummary(std::uint64_t totalScanned, std::int32_t totalFound,
                         double seconds) override;
    void ShowIncompleteScanSummary(std::uint64_t totalScanned, std::int32_t totalFound,
                                   double seconds) override;
    void ShowUnusualScanSummary(const ScanSummaryFacts& facts) override;
    // A window has no console; these print nothing.
    void ConsolePrint(std::string_view) override {}
    void ConsoleError(std::string_view) override {}
    int GetConsoleColour() override { return kConsoleDefault; }
    void SetConsoleColour(int) override {}

  private:
    QWidget* Owner() const;

    GuiThreadCalls& calls_;
    MainWindowSurface* window_ = nullptr;  // read on the GUI thread only
};

// The caption of every message box of the desktop.
inline constexpr char kWindowTitle[] = "Brevant Ordalis";

// A modal message box owned by the owner, with the window title as caption; outside texts
// are shown as plain text. Returns the button pressed. GUI thread only.
int ShowMessageBox(QWidget* owner, const QString& text, MessageIcon icon, bool yesNo = false);

}  // namespace ordalis::ui
