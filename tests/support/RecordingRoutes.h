#pragma once

#include <map>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "base/OutputRoutes.h"

namespace ordalis::test {

// Output routes that remember everything they were given; console or window mode as asked.
class RecordingRoutes : public OutputRoutes {
  public:
    explicit RecordingRoutes(bool consoleMode) : consoleMode_(consoleMode) {}

    bool ConsoleMode() const override { return consoleMode_; }
    int ShowStatus(std::string_view text) override;
    int ShowMessage(std::string_view text, MessageIcon icon) override;
    bool AskYesNo(std::string_view text) override;
    int ShowProgress(int percent) override;
    std::int64_t AppendResultRow(std::string_view address) override;
    void SetResultText(std::int64_t row, int column, std::string_view text) override;
    std::string GetResultText(std::int64_t row, int column) override;
    void RedrawResultRow(std::int64_t) override {}
    void ShowRunningText(std::string_view consoleText, std::string_view windowText) override;
    void ShowFailure(std::string_view consoleText, std::string_view windowText) override;
    bool ContinueWithoutDatabase(std::string_view consoleText,
                                 std::string_view windowQuestion) override;
    void AnnounceHost(std::string_view address) override;
    void ShowScanProgress(int percent, std::uint64_t scanned, std::uint64_t total) override;
    void ShowScanSummary(std::uint64_t totalScanned, std::int32_t totalFound,
                         double seconds) override;
    void ShowIncompleteScanSummary(std::uint64_t totalScanned, std::int32_t totalFound,
                                   double seconds) override;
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
    // Cells of the result list by row, each row holding its five columns.
    std::vector<std::vector<std::string>> Rows() const;
    // Sets a row directly, as a list the user already had.
    void SetRow(std::int64_t row, std::vector<std::string> cells);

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
};

}  // namespace ordalis::test
