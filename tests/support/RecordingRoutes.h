#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/OutputRoutes.h"
#include "scan/HostRecords.h"

namespace ordalis::test {

// Output routes that remember everything they were given; console or window mode as asked.
// In window mode it also shows the scan's records as rows, in the order hosts were first seen,
// when attached to the scan's record table as its observer (as a window's list is).
class RecordingRoutes : public OutputRoutes, public HostRecordObserver {
  public:
    explicit RecordingRoutes(bool consoleMode) : consoleMode_(consoleMode) {}

    bool ConsoleMode() const { return consoleMode_; }
    int ShowStatus(std::string_view text) override;
    int ShowMessage(std::string_view text, MessageIcon icon) override;
    bool AskYesNo(std::string_view text) override;
    int ShowProgress(int percent) override;
    void ShowRunningText(std::string_view consoleText, std::string_view windowText) override;
    void ShowFailure(std::string_view consoleText, std::string_view windowText) override;
    bool ContinueWithoutDatabase(std::string_view consoleText,
                                 std::string_view windowQuestion) override;
    void AnnounceHost(std::string_view address) override;
    void ShowScanProgress(int percent, std::uint64_t scanned, std::uint64_t total) override;
    std::chrono::milliseconds ProgressInterval() const override {
        return std::chrono::milliseconds(consoleMode_ ? 250 : 500);
    }
    void ShowAfterSummary(const std::vector<std::string>& warnings) override;
    void ShowMailSending(std::string_view recipients) override;
    void ShowMailSent(bool sent) override;
    void HostChanged(const HostRecord& record) override;
    void HostsCleared() override;
    void ShowScanSummary(std::uint64_t totalScanned, std::int32_t totalFound,
                         double seconds) override;
    void ShowIncompleteScanSummary(std::uint64_t totalScanned, std::int32_t totalFound,
                                   double seconds) override;
    void ShowUnusualScanSummary(const ScanSummaryFacts& facts) override;
    void ConsolePrint(std::string_view text) override;
    void ConsoleError(std::string_view text) override;
    int GetConsoleColour() override { return colour_; }
    void SetConsoleColour(int attribute) override { colour_ = attribute; }

    // Everything printed or shown, in order, as one text.
    std::string Transcript() const;
    std::vector<std::string> Statuses() const;
    std::vector<std::pair<std::string, MessageIcon>> Messages() const;
    std::vector<std::string> Errors() const;
    std::vector<int> Progress() const;
    // The rows a window would show, each holding its five columns (address, name, MAC,
    // manufacturer, status); always empty in console mode.
    std::vector<std::vector<std::string>> Rows() const;

    bool answerYes = true;

  private:
    bool consoleMode_;
    int colour_ = kConsoleDefault;
    mutable std::mutex mutex_;
    std::string transcript_;
    std::vector<std::string> statuses_;
    std::vector<std::pair<std::string, MessageIcon>> messages_;
    std::vector<std::string> errors_;
    std::vector<int> progress_;
    std::vector<std::vector<std::string>> rows_;
    std::map<AddressNumber, std::size_t> rowOfAddress_;
};

}  // namespace ordalis::test
