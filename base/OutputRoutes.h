#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace ordalis {

enum class MessageIcon { Information, Warning, Error };

// The summary of a scan that ended in an unusual way without a failure: stopped before its
// end, or slowed because some of its worker threads were refused.
struct ScanSummaryFacts {
    std::uint64_t total = 0;   // the addresses of the target
    std::uint64_t probed = 0;  // those probed
    std::int32_t found = 0;
    double seconds = 0;
    bool stopped = false;
    std::uint32_t threadsRefused = 0;
    std::uint32_t threadsPlanned = 0;
};

// Console text attributes: the colour bits with the intensity bit (8) added.
enum ConsoleColour : int {
    kConsoleDefault = 0,  // the terminal's own colour; restoring it resets the attributes
    kConsoleBrightGreen = 2 | 8,
    kConsoleBrightRed = 4 | 8,
    kConsoleBrightWhite = 7 | 8,
};

// Where shared routines send status, messages, progress and questions; a scan's results go
// to its host records instead (scan/HostRecords.h). The console
// implements it for the command-line run, the main window for the desktop; the scan engine,
// the list parser and the stores never know which one they talk to. All members may be
// called from scan threads.
class OutputRoutes {
  public:
    virtual ~OutputRoutes() = default;

    virtual int ShowStatus(std::string_view text) = 0;
    virtual int ShowMessage(std::string_view text, MessageIcon icon) = 0;
    // A Yes/No question with the warning icon; true only for Yes. The console never asks.
    virtual bool AskYesNo(std::string_view text) = 0;
    virtual int ShowProgress(int percent) = 0;

    // A scan's narration. The core gives both wordings where they differ; each front end
    // shows its own. Base/Narration.h has the console's and the window's ways of showing.
    // Running text: the console prints it, a window shows it as the status line.
    virtual void ShowRunningText(std::string_view consoleText, std::string_view windowText) = 0;
    // A failure: the console prints it in red, a window shows an error box.
    virtual void ShowFailure(std::string_view consoleText, std::string_view windowText) = 0;
    // The scan database could not be made: the console says so and goes on (true); a window
    // asks the question and goes on only for Yes.
    virtual bool ContinueWithoutDatabase(std::string_view consoleText,
                                         std::string_view windowQuestion) = 0;
    // An address taken up by a scan of few addresses; only the console tells it.
    virtual void AnnounceHost(std::string_view address) = 0;
    virtual void ShowScanProgress(int percent, std::uint64_t scanned, std::uint64_t total) = 0;
    // How often the scan's progress is shown.
    virtual std::chrono::milliseconds ProgressInterval() const = 0;
    virtual void ShowScanSummary(std::uint64_t totalScanned, std::int32_t totalFound,
                                 double seconds) = 0;
    // The summary of a scan that ended with a failure already shown (hosts may be missing or
    // not stored): the console prints the usual summary; a window must not call it a success.
    virtual void ShowIncompleteScanSummary(std::uint64_t totalScanned, std::int32_t totalFound,
                                           double seconds) {
        ShowScanSummary(totalScanned, totalFound, seconds);
    }

    // The summary of a stopped or slowed scan: it says so, with the addresses probed.
    virtual void ShowUnusualScanSummary(const ScanSummaryFacts& facts) {
        ShowScanSummary(facts.probed, facts.found, facts.seconds);
    }

    // Warnings that follow the summary (address conflicts): the console prints them; a window
    // shows them in its rows.
    virtual void ShowAfterSummary(const std::vector<std::string>& warnings) = 0;

    // The scan's report mail, sent where the caller waits for it: its start and its outcome.
    // The console tells both; a window learns of a mail's outcome from the mail's owner.
    virtual void ShowMailSending(std::string_view recipients) = 0;
    virtual void ShowMailSent(bool sent) = 0;

    // Console printers: plain running output, and errors in bright red.
    virtual void ConsolePrint(std::string_view text) = 0;
    virtual void ConsoleError(std::string_view text) = 0;
    virtual int GetConsoleColour() = 0;
    virtual void SetConsoleColour(int attribute) = 0;
};

}  // namespace ordalis
