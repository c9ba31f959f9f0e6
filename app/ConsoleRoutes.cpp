/*
 * Turns the events of a run into text on one C stream. ConsolePrint, ConsoleError and the colour
 * calls take the mutex and then use the Locked helpers, which expect it to be held; std::mutex is
 * not recursive, so a helper that called one of those methods would lock it twice. The narration
 * calls pass this object on without holding the lock. The current colour and the closed flag are
 * shared between threads under that mutex.
 */
#include "app/ConsoleRoutes.h"

#include <string>

#include "base/Format.h"
#include "base/Narration.h"
#include "base/Text.h"
#include "platform/Process.h"
#include "platform/StopSignals.h"

namespace ordalis {

namespace {

// The mail line names the recipients: cut as the console cuts long texts.
constexpr std::size_t kMaxMailLineLength = 999;

}  // namespace

ConsoleRoutes::ConsoleRoutes(std::FILE* out, bool colours) : out_(out), colours_(colours) {}

ConsoleRoutes ConsoleRoutes::ForStandardOutput() {
    const bool colours =
        platform::IsTerminal(stdout) && platform::EnvironmentValue("NO_COLOR").empty();
    // Must stay a direct return of a new object: the mutex member rules out copying or moving it.
    return ConsoleRoutes(stdout, colours);
}

int ConsoleRoutes::ShowStatus(std::string_view text) {
    if (!text.empty()) {
        ConsolePrint(text);
    }
    return 1;
}

int ConsoleRoutes::ShowMessage(std::string_view text, MessageIcon) {
    ConsolePrint(text);
    return 0;
}

void ConsoleRoutes::ShowRunningText(std::string_view consoleText, std::string_view) {
    console_narration::ShowRunningText(*this, consoleText);
}

void ConsoleRoutes::ShowFailure(std::string_view consoleText, std::string_view) {
    console_narration::ShowFailure(*this, consoleText);
}

bool ConsoleRoutes::ContinueWithoutDatabase(std::string_view consoleText, std::string_view) {
    return console_narration::ContinueWithoutDatabase(*this, consoleText);
}

void ConsoleRoutes::ShowAfterSummary(const std::vector<std::string>& warnings) {
    if (warnings.empty()) {
        return;
    }
    // Each warning takes the lock on its own, so another thread's text can come between two of
    // them.
    for (const std::string& warning : warnings) {
        ConsolePrint(warning);
    }
    ConsolePrint("\n");
}

void ConsoleRoutes::ShowMailSending(std::string_view recipients) {
    const std::string shown = VisibleControlCharacters(recipients);
    ConsolePrint(CutText(Format("\n\n Scanning finished. \n\n Sending Email Notification of Scan "
                                "Report to %s ",
                                shown.c_str()),
                         kMaxMailLineLength));
}

void ConsoleRoutes::ShowMailSent(bool sent) {
    ConsolePrint(sent ? "...Success!"
                      : "...Failed!\n Alert: Please test the 'Email Settings' via Ordalis GUI "
                        "application.");
}

void ConsoleRoutes::AnnounceHost(std::string_view address) {
    console_narration::AnnounceHost(*this, address);
}

void ConsoleRoutes::ShowScanProgress(int percent, std::uint64_t scanned, std::uint64_t total) {
    console_narration::ShowScanProgress(*this, percent, scanned, total);
}

void ConsoleRoutes::ShowScanSummary(std::uint64_t totalScanned, std::int32_t totalFound,
                                    double seconds) {
    console_narration::ShowScanSummary(*this, totalScanned, totalFound, seconds);
}

void ConsoleRoutes::ShowUnusualScanSummary(const ScanSummaryFacts& facts) {
    console_narration::ShowUnusualScanSummary(*this, facts);
}

void ConsoleRoutes::ConsolePrint(std::string_view text) {
    std::lock_guard lock(mutex_);
    WriteLocked(text);
}

void ConsoleRoutes::ConsoleError(std::string_view text) {
    // One lock spans the switch to red, the text and the switch back, so no other thread's print
    // comes out red.
    std::lock_guard lock(mutex_);
    const int saved = colour_;
    SetColourLocked(kConsoleBrightRed);
    // At most 50000 - 1 = 49999 bytes are kept; substr leaves a shorter text whole.
    WriteLocked(text.substr(0, kErrorBufferSize - 1));
    SetColourLocked(saved);
}

int ConsoleRoutes::GetConsoleColour() {
    std::lock_guard lock(mutex_);
    return colour_;
}

void ConsoleRoutes::SetConsoleColour(int attribute) {
    std::lock_guard lock(mutex_);
    SetColourLocked(attribute);
}

void ConsoleRoutes::WriteLocked(std::string_view text) {
    if (closed_) {
        return;
    }
    // The flush shows text without a line end at once, and brings a write error to light here
    // rather than at a later call.
    if (std::fwrite(text.data(), 1, text.size(), out_) != text.size() || std::fflush(out_) != 0) {
        closed_ = true;
    }
}

void ConsoleRoutes::ResetColourAtOnce() {
    // Reads only members set at construction, so it can do without the lock.
    if (colours_) {
        platform::WriteAtOnce(out_, AnsiColour(kConsoleDefault));
    }
}

void ConsoleRoutes::SetColourLocked(int attribute) {
    // Recorded even without colours, so a caller that saves and restores the colour gets
    // consistent values on plain output too.
    colour_ = attribute;
    if (colours_) {
        WriteLocked(AnsiColour(attribute));
    }
}

// Attribute 12 is 8 + 4: only the red bit counts, so the code is 90 + 1 = 91. Attribute 3, green
// and blue, gives 90 + 2 + 4 = 96.
std::string AnsiColour(int attribute) {
    if (attribute == kConsoleDefault) {
        return "\033[0m";
    }
    // Console attribute bits: 1 blue, 2 green, 4 red; ANSI bright colours: 90 + 1 red,
    // + 2 green, + 4 blue.
    const int code = 90 + ((attribute & 4) != 0 ? 1 : 0) + ((attribute & 2) != 0 ? 2 : 0) +
                     ((attribute & 1) != 0 ? 4 : 0);
    return "\033[" + std::to_string(code) + "m";
}

}  // namespace ordalis
