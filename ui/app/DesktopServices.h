#pragma once

namespace ordalis {
class HostProbes;
class ManufacturerList;
class ReportMails;
class ScanStore;
struct LocalHostInfo;
struct ScanReportRow;
struct ScanSettings;
struct ScanState;
class HostRecordTable;
}  // namespace ordalis

namespace ordalis::ui {

class GuiThreadCalls;
class HostLookups;
class WindowRoutes;

// The process-wide objects the window works with; whoever runs the desktop owns them and
// keeps them alive longer than the window.
struct DesktopServices {
    ScanSettings& settings;
    LocalHostInfo& localHost;
    ScanStore& store;
    const ManufacturerList& manufacturers;
    HostProbes& probes;
    ScanState& state;
    HostRecordTable& records;
    ScanReportRow& currentScanReport;
    GuiThreadCalls& calls;
    WindowRoutes& routes;
    // Sends the scan-report mails; without it they go out on the scan's thread.
    ReportMails* mails = nullptr;
    // Keeps the threads of the input dialog's name lookups; without it the dialog keeps them.
    HostLookups* lookups = nullptr;
};

}  // namespace ordalis::ui
