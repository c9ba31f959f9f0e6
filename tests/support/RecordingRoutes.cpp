/*
 * Stands in for a console or a window in tests and remembers what is shown through it. Plain calls
 * append to lists and, in console mode, to one transcript, while narration calls pass this object
 * to the console or window functions, by the mode fixed at construction. As a record observer it
 * also keeps a table of host rows in window mode. One mutex guards the recorded texts, lists and
 * rows, so a test may read while another thread records. It is not recursive, so a method that
 * goes through ConsolePrint or the narration functions must not hold it.
 */
#include "tests/support/RecordingRoutes.h"

#include "base/Narration.h"

namespace ordalis::test {

// The text joins the status list in both modes but the transcript only in console mode; the result
// is 1 either way.
int RecordingRoutes::ShowStatus(std::string_view text) {
    std::lock_guard lock(mutex_);
    statuses_.emplace_back(text);
    if (consoleMode_) {
        transcript_ += text;
    }
    return 1;
}

int RecordingRoutes::ShowMessage(std::string_view text, MessageIcon icon) {
    std::lock_guard lock(mutex_);
    messages_.emplace_back(std::string(text), icon);
    if (consoleMode_) {
        transcript_ += text;
        return 0;
    }
    return 1;
}

// The question is kept as a message with the Warning icon and stays out of the transcript, also in
// console mode. The answer comes at once from answerYes, so a test that wants a refusal sets that
// beforehand.
bool RecordingRoutes::AskYesNo(std::string_view text) {
    std::lock_guard lock(mutex_);
    messages_.emplace_back(std::string(text), MessageIcon::Warning);
    return answerYes;
}

int RecordingRoutes::ShowProgress(int percent) {
    std::lock_guard lock(mutex_);
    progress_.push_back(percent);
    return consoleMode_ ? 0 : 1;
}

void RecordingRoutes::HostChanged(const HostRecord& record) {
    std::lock_guard lock(mutex_);
    if (consoleMode_) {
        return;
    }
    // The map gives each address its row index. With two rows present, a new address gets index 2
    // and an empty third row; a later change of that host finds index 2 again and overwrites the
    // row in place, so rows keep their first-seen order.
    auto [entry, added] = rowOfAddress_.try_emplace(record.address, rows_.size());
    if (added) {
        rows_.push_back({});
    }
    rows_[entry->second] = {record.addressText, record.hostName, record.macAddress,
                            record.manufacturer, record.StatusText()};
}

void RecordingRoutes::HostsCleared() {
    std::lock_guard lock(mutex_);
    // Both go together: an index left in the map would point past the end of the emptied rows at
    // the host's next change.
    rows_.clear();
    rowOfAddress_.clear();
}

// The mail is told as the console tells it; a window is told by the mail's owner.
void RecordingRoutes::ShowMailSending(std::string_view recipients) {
    // Takes no lock, since ConsolePrint locks the mutex itself. The text ends in a space so that
    // the outcome from ShowMailSent can follow on the same line.
    if (consoleMode_) {
        ConsolePrint("\n\n Scanning finished. \n\n Sending Email Notification of Scan Report to " +
                     std::string(recipients) + " ");
    }
}

void RecordingRoutes::ShowMailSent(bool sent) {
    if (consoleMode_) {
        ConsolePrint(sent ? "...Success!"
                          : "...Failed!\n Alert: Please test the 'Email Settings' via Ordalis GUI "
                            "application.");
    }
}

void RecordingRoutes::ShowAfterSummary(const std::vector<std::string>& warnings) {
    if (!consoleMode_ || warnings.empty()) {
        return;
    }
    // Warnings are joined without a separator, so each brings its own line breaks: "\nA" and "\nB"
    // give "\nA\nB\n" with the closing line break below.
    for (const std::string& warning : warnings) {
        ConsolePrint(warning);
    }
    ConsolePrint("\n");
}

// The narration is told as the mode's front end tells it.
void RecordingRoutes::ShowRunningText(std::string_view consoleText, std::string_view windowText) {
    if (consoleMode_) {
        console_narration::ShowRunningText(*this, consoleText);
    } else {
        window_narration::ShowRunningText(*this, windowText);
    }
}

void RecordingRoutes::ShowFailure(std::string_view consoleText, std::string_view windowText) {
    if (consoleMode_) {
        console_narration::ShowFailure(*this, consoleText);
    } else {
        window_narration::ShowFailure(*this, windowText);
    }
}

bool RecordingRoutes::ContinueWithoutDatabase(std::string_view consoleText,
                                              std::string_view windowQuestion) {
    return consoleMode_ ? console_narration::ContinueWithoutDatabase(*this, consoleText)
                        : window_narration::ContinueWithoutDatabase(*this, windowQuestion);
}

void RecordingRoutes::AnnounceHost(std::string_view address) {
    if (consoleMode_) {
        console_narration::AnnounceHost(*this, address);
    }
}

void RecordingRoutes::ShowScanProgress(int percent, std::uint64_t scanned, std::uint64_t total) {
    if (consoleMode_) {
        console_narration::ShowScanProgress(*this, percent, scanned, total);
    } else {
        window_narration::ShowScanProgress(*this, percent, scanned, total);
    }
}

void RecordingRoutes::ShowScanSummary(std::uint64_t totalScanned, std::int32_t totalFound,
                                      double seconds) {
    if (consoleMode_) {
        console_narration::ShowScanSummary(*this, totalScanned, totalFound, seconds);
    } else {
        window_narration::ShowScanSummary(*this, totalScanned, totalFound, seconds);
    }
}

void RecordingRoutes::ShowIncompleteScanSummary(std::uint64_t totalScanned, std::int32_t totalFound,
                                                double seconds) {
    if (consoleMode_) {
        // A console gets the same summary call as for a complete scan; only window mode tells the
        // two apart.
        console_narration::ShowScanSummary(*this, totalScanned, totalFound, seconds);
    } else {
        window_narration::ShowIncompleteScanSummary(*this, totalScanned, totalFound, seconds);
    }
}

void RecordingRoutes::ShowUnusualScanSummary(const ScanSummaryFacts& facts) {
    if (consoleMode_) {
        console_narration::ShowUnusualScanSummary(*this, facts);
    } else {
        window_narration::ShowUnusualScanSummary(*this, facts);
    }
}

void RecordingRoutes::ConsolePrint(std::string_view text) {
    // Does not look at the mode, so text printed in window mode reaches the transcript too.
    std::lock_guard lock(mutex_);
    transcript_ += text;
}

void RecordingRoutes::ConsoleError(std::string_view text) {
    std::lock_guard lock(mutex_);
    // Kept twice: the list lets a test check errors alone, the transcript shows where they fell
    // among the other output.
    errors_.emplace_back(text);
    transcript_ += text;
}

std::string RecordingRoutes::Transcript() const {
    // This and the getters below return copies made under the lock, which stay unchanged while
    // recording goes on. Two getters called in turn may see different moments.
    std::lock_guard lock(mutex_);
    return transcript_;
}

std::vector<std::string> RecordingRoutes::Statuses() const {
    std::lock_guard lock(mutex_);
    return statuses_;
}

std::vector<std::pair<std::string, MessageIcon>> RecordingRoutes::Messages() const {
    std::lock_guard lock(mutex_);
    return messages_;
}

std::vector<std::string> RecordingRoutes::Errors() const {
    std::lock_guard lock(mutex_);
    return errors_;
}

std::vector<int> RecordingRoutes::Progress() const {
    std::lock_guard lock(mutex_);
    return progress_;
}

std::vector<std::vector<std::string>> RecordingRoutes::Rows() const {
    std::lock_guard lock(mutex_);
    return rows_;
}

}  // namespace ordalis::test
