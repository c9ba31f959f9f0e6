#pragma once

#include <QString>
#include <QStringList>

namespace ordalis::ui {

// Pages of the user guide that the windows link to; a page may carry a "#section".
inline constexpr char kGuideOverview[] = "index.html";
inline constexpr char kGuideInput[] = "input.html";
inline constexpr char kGuideSettings[] = "settings.html";
inline constexpr char kGuideEmailSettings[] = "settings.html#email";
inline constexpr char kGuideResults[] = "results.html";
inline constexpr char kGuideRemoteShutdown[] = "results.html#remote-shutdown";
inline constexpr char kGuideCommandLine[] = "command-line.html";

// The folders that may hold the guide, in the order they are tried: ORDALIS_GUIDE_DIR, "guide"
// beside the executable, the installed copy "../share/doc/ordalis/guide" from the executable's
// folder, and the source tree's copy when the build names one.
QStringList UserGuideSearchFolders();

// The file of the page (a plain file name, optionally followed by "#section") in the first of
// the folders that holds it. When none does, the guide is copied out of the program's
// resources into a private folder of the user's cache (or of the temporary folder) and that
// copy's file is returned. Empty when the page exists nowhere or cannot be copied out.
QString UserGuidePagePath(const QString& page, const QStringList& folders);

// A file:// address of the page for the browser (a browser cannot open Qt resources), with the
// page's "#section" kept; empty when the page exists nowhere.
QString UserGuideUrl(const QString& page);

}  // namespace ordalis::ui
