/*
 * Declares two sets of free functions, for the console and for a window, that an OutputRoutes
 * implementation can call from its own narration methods. Each function writes to the routes it is
 * given, through their basic methods such as ConsolePrint, ShowStatus or ShowMessage. An
 * implementation that forwards to them must therefore supply those basic methods itself, without
 * calling back into the narration.
 */
#pragma once

#include <cstdint>
#include <string_view>

#include "base/OutputRoutes.h"

namespace ordalis {

// How the console tells a scan's narration, through the routes' console printers.
namespace console_narration {
void ShowRunningText(OutputRoutes& routes, std::string_view consoleText);
void ShowFailure(OutputRoutes& routes, std::string_view consoleText);
bool ContinueWithoutDatabase(OutputRoutes& routes, std::string_view consoleText);
void AnnounceHost(OutputRoutes& routes, std::string_view address);
void ShowScanProgress(OutputRoutes& routes, int percent, std::uint64_t scanned,
                      std::uint64_t total);
void ShowScanSummary(OutputRoutes& routes, std::uint64_t totalScanned, std::int32_t totalFound,
                     double seconds);
void ShowUnusualScanSummary(OutputRoutes& routes, const ScanSummaryFacts& facts);
}  // namespace console_narration

// How a window tells it: status line, progress bar and message boxes.
namespace window_narration {
void ShowRunningText(OutputRoutes& routes, std::string_view windowText);
void ShowFailure(OutputRoutes& routes, std::string_view windowText);
// Returns the answer to the question, where the console's form returns true without asking.
bool ContinueWithoutDatabase(OutputRoutes& routes, std::string_view windowQuestion);
void ShowScanProgress(OutputRoutes& routes, int percent, std::uint64_t scanned,
                      std::uint64_t total);
void ShowScanSummary(OutputRoutes& routes, std::uint64_t totalScanned, std::int32_t totalFound,
                     double seconds);
// Has no console counterpart: the OutputRoutes default falls back to the usual summary.
void ShowIncompleteScanSummary(OutputRoutes& routes, std::uint64_t totalScanned,
                               std::int32_t totalFound, double seconds);
void ShowUnusualScanSummary(OutputRoutes& routes, const ScanSummaryFacts& facts);
}  // namespace window_narration

}  // namespace ordalis
