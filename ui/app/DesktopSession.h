#pragma once

#include "base/ScanRecords.h"
#include "mail/ReportMail.h"
#include "net/LocalHostInfo.h"
#include "scan/HostRecords.h"
#include "scan/ManufacturerList.h"
#include "scan/ScanState.h"
#include "scan/SystemProbes.h"
#include "store/ScanStore.h"
#include "store/Settings.h"
#include "ui/app/DesktopServices.h"
#include "ui/dialogs/HostLookups.h"
#include "ui/mainwindow/GuiThreadCalls.h"
#include "ui/mainwindow/WindowRoutes.h"

namespace ordalis::ui {

// The process-wide objects a window works with, set up the way the program starts: the local
// host's facts, the settings from the settings file, the scan store, the manufacturer list and
// the system's probes. Whoever shows a window owns one and keeps it longer than the window.
// Needs a QApplication.
class DesktopSession {
  public:
    DesktopSession();
    DesktopSession(const DesktopSession&) = delete;
    DesktopSession& operator=(const DesktopSession&) = delete;

    // Loads the settings and opens the scan store on them. False when the settings cannot be
    // loaded; the settings store has then told the user why.
    bool Start();

    DesktopServices Services();
    ScanSettings& Settings() { return settings_; }
    ScanStore& Store() { return store_; }

  private:
    GuiThreadCalls calls_;
    WindowRoutes routes_{calls_};
    LocalHostInfo localHost_;
    ScanSettings settings_;
    ScanStore store_;
    ManufacturerList manufacturers_;
    SystemProbes probes_;
    ScanState state_;
    HostRecordTable records_;
    ScanReportRow currentScanReport_;
    // After the probes, so a lookup still under way has ended before they go.
    HostLookups lookups_;
    // Last, so its mails have ended before anything else of the session goes.
    ReportMails mails_;
};

}  // namespace ordalis::ui
