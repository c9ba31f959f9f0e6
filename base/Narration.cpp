/*
 * Turns the events of a scan into output, once for the console and once for a window. The console
 * functions print text lines through the routes' console printers; the window functions send the
 * same kinds of events to the status line, the progress bar and message boxes. Nothing is
 * remembered between calls: the counts and times arrive as arguments, and the routes passed in
 * take all the output.
 */
#include "base/Narration.h"

#include "base/Format.h"

namespace ordalis {

namespace console_narration {

void ShowRunningText(OutputRoutes& routes, std::string_view consoleText) {
    routes.ConsolePrint(consoleText);
}

void ShowFailure(OutputRoutes& routes, std::string_view consoleText) {
    routes.ConsoleError(consoleText);
}

// The answer is fixed: the text is printed, nothing is asked, and the caller is told to go on.
bool ContinueWithoutDatabase(OutputRoutes& routes, std::string_view consoleText) {
    routes.ConsolePrint(consoleText);
    return true;
}

void AnnounceHost(OutputRoutes& routes, std::string_view address) {
    // A string_view need not end in a zero, so %.*s gets the length, as an int, along with the
    // pointer.
    routes.ConsolePrint(
        Format("\n Scanning the host %.*s", static_cast<int>(address.size()), address.data()));
}

void ShowScanProgress(OutputRoutes& routes, int percent, std::uint64_t scanned,
                      std::uint64_t total) {
    // std::uint64_t is unsigned long on some platforms, while %llu takes unsigned long long, hence
    // the casts. The percentage is shown as given, not worked out from the counts: 25, 64 and 256
    // print "[25%] Scanning 64 of 256 Hosts...".
    routes.ConsolePrint(Format("\n [%d%%] Scanning %llu of %llu Hosts...", percent,
                               static_cast<unsigned long long>(scanned),
                               static_cast<unsigned long long>(total)));
}

void ShowScanSummary(OutputRoutes& routes, std::uint64_t totalScanned, std::int32_t totalFound,
                     double seconds) {
    // The colour in force is kept and put back at the end, so the summary's green does not spread
    // to later output.
    const int saved = routes.GetConsoleColour();
    routes.SetConsoleColour(kConsoleBrightGreen);
    routes.ConsolePrint("\n\n\n **********************************************");
    routes.ConsolePrint("\n            Summary of MAC IP Scan Report");
    routes.ConsolePrint("\n **********************************************\n");
    routes.ConsolePrint(
        Format("\n Total Scanned Hosts:      %llu", static_cast<unsigned long long>(totalScanned)));
    routes.ConsolePrint(Format("\n Total Found Hosts:        %d", totalFound));
    routes.ConsolePrint(Format("\n Total Scan Time:          %.2f seconds", seconds));
    routes.ConsolePrint("\n\n **********************************************");
    routes.ConsolePrint("\n\n");
    routes.SetConsoleColour(saved);
}

// Prints the frame and totals of the usual summary, with the reasons set before the totals. The
// two reasons are tested separately, so a scan both stopped and slowed shows both lines.
void ShowUnusualScanSummary(OutputRoutes& routes, const ScanSummaryFacts& facts) {
    const int saved = routes.GetConsoleColour();
    routes.SetConsoleColour(kConsoleBrightGreen);
    routes.ConsolePrint("\n\n\n **********************************************");
    routes.ConsolePrint("\n            Summary of MAC IP Scan Report");
    routes.ConsolePrint("\n **********************************************\n");
    if (facts.stopped) {
        routes.ConsolePrint(Format("\n Scan stopped before its end: %llu of %llu addresses probed",
                                   static_cast<unsigned long long>(facts.probed),
                                   static_cast<unsigned long long>(facts.total)));
    }
    // With 3 of 50 planned threads refused, the line reads "3 of 50 scan threads could not start".
    if (facts.threadsRefused > 0) {
        routes.ConsolePrint(Format("\n Scan slowed: %u of %u scan threads could not start",
                                   facts.threadsRefused, facts.threadsPlanned));
    }
    // The scanned total is the probed count, not the size of the target: a scan stopped at 100 of
    // 256 addresses reports 100.
    routes.ConsolePrint(
        Format("\n Total Scanned Hosts:      %llu", static_cast<unsigned long long>(facts.probed)));
    routes.ConsolePrint(Format("\n Total Found Hosts:        %d", facts.found));
    routes.ConsolePrint(Format("\n Total Scan Time:          %.2f seconds", facts.seconds));
    routes.ConsolePrint("\n\n **********************************************");
    routes.ConsolePrint("\n\n");
    routes.SetConsoleColour(saved);
}

}  // namespace console_narration

namespace window_narration {

void ShowRunningText(OutputRoutes& routes, std::string_view windowText) {
    routes.ShowStatus(windowText);
}

void ShowFailure(OutputRoutes& routes, std::string_view windowText) {
    routes.ShowMessage(windowText, MessageIcon::Error);
}

// Here the user's answer decides, so a caller must be ready for false and give up the scan.
bool ContinueWithoutDatabase(OutputRoutes& routes, std::string_view windowQuestion) {
    return routes.AskYesNo(windowQuestion);
}

void ShowScanProgress(OutputRoutes& routes, int percent, std::uint64_t scanned,
                      std::uint64_t total) {
    routes.ShowStatus(Format("[%d%%] Scanning %llu of %llu Hosts...", percent,
                             static_cast<unsigned long long>(scanned),
                             static_cast<unsigned long long>(total)));
    // The bar gets the same percentage as the status text, so the two agree.
    routes.ShowProgress(percent);
}

void ShowScanSummary(OutputRoutes& routes, std::uint64_t totalScanned, std::int32_t totalFound,
                     double seconds) {
    // Fills the bar before the message, since the last progress report may have been below 100.
    routes.ShowProgress(100);
    routes.ShowMessage(
        Format("MAC IP Scan is completed successfully. \n\nHere is the Scan Summary\n"
               "-------------------------------------\nTotal Scanned Hosts: %llu\nTotal Found "
               "Hosts: %d\nTotal Scan Time: %.2f seconds",
               static_cast<unsigned long long>(totalScanned), totalFound, seconds),
        MessageIcon::Information);
}

// Differs from the usual summary in its wording and its warning icon. The bar is still filled,
// because the scan is over even though its results have gaps.
void ShowIncompleteScanSummary(OutputRoutes& routes, std::uint64_t totalScanned,
                               std::int32_t totalFound, double seconds) {
    routes.ShowProgress(100);
    routes.ShowMessage(
        Format("MAC IP Scan ended with errors: this scan's results are incomplete (see the "
               "message before). \n\nHere is the Scan Summary\n"
               "-------------------------------------\nTotal Scanned Hosts: %llu\nTotal Found "
               "Hosts: %d\nTotal Scan Time: %.2f seconds",
               static_cast<unsigned long long>(totalScanned), totalFound, seconds),
        MessageIcon::Warning);
}

void ShowUnusualScanSummary(OutputRoutes& routes, const ScanSummaryFacts& facts) {
    std::string headline;
    // A stop takes the headline over a slowdown. The other branch takes the scan as slowed, so the
    // facts must have stopped set or threadsRefused above 0 for the headline to hold.
    if (facts.stopped) {
        headline = Format(
            "MAC IP Scan was stopped before its end: %llu of %llu addresses were "
            "probed.",
            static_cast<unsigned long long>(facts.probed),
            static_cast<unsigned long long>(facts.total));
    } else {
        headline = "MAC IP Scan is completed, more slowly than it should:";
    }
    // Completes either headline, and the leading space parts it from the text before: "more slowly
    // than it should: 3 of 50 scan threads could not start."
    if (facts.threadsRefused > 0) {
        headline += Format(" %u of %u scan threads could not start.", facts.threadsRefused,
                           facts.threadsPlanned);
    }
    // A stopped scan leaves the bar where the last progress report put it; filling it would show
    // unprobed addresses as done.
    if (!facts.stopped) {
        routes.ShowProgress(100);
    }
    // Refused threads alone choose the icon: a plain stop shows Information, a stop with refused
    // threads Warning.
    routes.ShowMessage(
        Format("%s \n\nHere is the Scan Summary\n-------------------------------------\nTotal "
               "Scanned Hosts: %llu\nTotal Found Hosts: %d\nTotal Scan Time: %.2f seconds",
               headline.c_str(), static_cast<unsigned long long>(facts.probed), facts.found,
               facts.seconds),
        facts.threadsRefused > 0 ? MessageIcon::Warning : MessageIcon::Information);
}

}  // namespace window_narration

}  // namespace ordalis
