#pragma once

#include <cstdio>
#include <mutex>

#include "base/OutputRoutes.h"

namespace ordalis {

// The output routes of the command-line run: everything goes to standard output, errors in
// bright red. Colours are ANSI escapes, written only when the output is a terminal and
// NO_COLOR is unset. Output that cannot be written (a reader that went away) is dropped.
class ConsoleRoutes : public OutputRoutes {
  public:
    // Error texts are cut to the size of the console's error buffer.
    static constexpr std::size_t kErrorBufferSize = 50000;

    ConsoleRoutes(std::FILE* out, bool colours);
    // Standard output, with colours when it is a terminal and NO_COLOR is unset.
    static ConsoleRoutes ForStandardOutput();

    int ShowStatus(std::string_view text) override;
    int ShowMessage(std::string_view text, MessageIcon icon) override;
    bool AskYesNo(std::string_view) override { return false; }
    int ShowProgress(int) override { return 0; }
    void ShowRunningText(std::string_view consoleText, std::string_view) override;
    void ShowFailure(std::string_view consoleText, std::string_view) override;
    bool ContinueWithoutDatabase(std::string_view consoleText, std::string_view) override;
    void AnnounceHost(std::string_view address) override;
    void ShowScanProgress(int percent, std::uint64_t scanned, std::uint64_t total) override;
    std::chrono::milliseconds ProgressInterval() const override {
        return std::chrono::milliseconds(250);
    }
    void ShowAfterSummary(const std::vector<std::string>& warnings) override;
    void ShowMailSending(std::string_view recipients) override;
    void ShowMailSent(bool sent) override;
    void ShowScanSummary(std::uint64_t totalScanned, std::int32_t totalFound,
                         double seconds) override;
    void ShowUnusualScanSummary(const ScanSummaryFacts& facts) override;
    void ConsolePrint(std::string_view text) override;
    void ConsoleError(std::string_view text) override;
    int GetConsoleColour() override;
    void SetConsoleColour(int attribute) override;

    // Gives the terminal its own colours back at once, past the lock and the stream's buffer:
    // for a process that ends now, while another thread may be stuck in a write.
    void ResetColourAtOnce();

  private:
    void WriteLocked(std::string_view text);
    void SetColourLocked(int attribute);

    std::FILE* out_;
    bool colours_;
    // Set at the first failed write (a closed pipe, a full disk): console output ends there,
    // the run goes on.
    bool closed_ = false;
    int colour_ = kConsoleDefault;
    std::mutex mutex_;
};

// The ANSI escape of a console attribute; the intensity bit is always added.
std::string AnsiColour(int attribute);

}  // namespace ordalis
