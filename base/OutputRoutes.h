#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace ordalis {

enum class MessageIcon { Information, Warning, Error };

// Console text attributes: the colour bits with the intensity bit (8) added.
enum ConsoleColour : int {
    kConsoleDefault = 0,  // the terminal's own colour; restoring it resets the attributes
    kConsoleBrightGreen = 2 | 8,
    kConsoleBrightRed = 4 | 8,
    kConsoleBrightWhite = 7 | 8,
};

// Where shared routines send status, messages, progress and result rows. The console
// implements it for the command-line run, the main window for the desktop; the scan engine,
// the list parser and the stores never know which one they talk to. All members may be
// called from scan threads.
class OutputRoutes {
  public:
    virtual ~OutputRoutes() = default;

    // True in the command-line run: output goes to the console and no window is touched.
    // Asked only where the two fronts behave differently (how a mail is sent, whether a
    // rescan can happen); how something is shown is the route's own business.
    virtual bool ConsoleMode() const = 0;

    virtual int ShowStatus(std::string_view text) = 0;
    virtual int ShowMessage(std::string_view text, MessageIcon icon) = 0;
    // A Yes/No question with the warning icon; true only for Yes. The console never asks.
    virtual bool AskYesNo(std::string_view text) = 0;
    virtual int ShowProgress(int percent) = 0;

    // Result list: a new row with the address as its item text; -1 when there is no list.
    virtual std::int64_t AppendResultRow(std::string_view address) = 0;
    // Sets one cell; does nothing for row -1 or without a list.
    virtual void SetResultText(std::int64_t row, int column, std::string_view text) = 0;
    virtual std::string GetResultText(std::int64_t row, int column) = 0;
    virtual void RedrawResultRow(std::int64_t row) = 0;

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
    virtual void ShowScanSummary(std::uint64_t totalScanned, std::int32_t totalFound,
                                 double seconds) = 0;
    // The summary of a scan that ended with a failure already shown (hosts may be missing or
    // not stored): the console prints the usual summary; a window must not call it a success.
    virtual void ShowIncompleteScanSummary(std::uint64_t totalScanned, std::int32_t totalFound,
                                           double seconds) {
        ShowScanSummary(totalScanned, totalFound, seconds);
    }

    // Console printers: plain running output, and errors in bright red.
    virtual void ConsolePrint(std::string_view text) = 0;
    virtual void ConsoleError(std::string_view text) = 0;
    virtual int GetConsoleColour() = 0;
    virtual void SetConsoleColour(int attribute) = 0;
};

// Result list columns.
enum ResultColumn : int {
    kColumnAddress = 0,
    kColumnHostName = 1,
    kColumnMacAddress = 2,
    kColumnManufacturer = 3,
    kColumnStatus = 4,
};

}  // namespace ordalis
