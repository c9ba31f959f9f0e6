#pragma once

#include <QString>
#include <functional>
#include <string>

class QWidget;

namespace ordalis {
class ScanStore;
struct ScanReportRow;
}  // namespace ordalis

namespace ordalis::ui {

class ResultListView;

// What a stored scan load touches of the main window besides the list; any member may be
// empty. The four buttons are disabled while the rows load; afterwards Start Scan, Export and
// Open DB are enabled and Stop Scan stays disabled.
struct StoredScanControls {
    QWidget* startScan = nullptr;
    QWidget* stopScan = nullptr;
    QWidget* exportScan = nullptr;
    QWidget* openDb = nullptr;
    // The window's status line; Open DB clears it before loading.
    std::function<void(const QString&)> setStatusText;
};

// Open DB: the open-file dialog for database files, then OpenStoredScan. The caller refuses
// the command while a scan runs. True when a file was loaded (see OpenStoredScan).
bool OpenStoredScanWithDialog(QWidget* owner, ResultListView& list,
                              ScanReportRow& currentScanReport, ScanStore& store);
bool OpenStoredScanWithDialog(QWidget* owner, ResultListView& list,
                              ScanReportRow& currentScanReport, ScanStore& store,
                              const StoredScanControls& controls);

// Loads a stored scan file into the list (address order, then sorted by column 0 ascending),
// makes it the current scan database, copies its ScanReport row into currentScanReport and
// shows the summary. True when the file was loaded, also when it holds no hosts (the list is
// then empty, the file is the current scan database and the report is kept); false when the
// file cannot be opened or read, in which case nothing changed. Every outcome is shown in a
// message box owned by owner. GUI thread only.
bool OpenStoredScan(QWidget* owner, const std::string& path, ResultListView& list,
                    ScanReportRow& currentScanReport, ScanStore& store);
bool OpenStoredScan(QWidget* owner, const std::string& path, ResultListView& list,
                    ScanReportRow& currentScanReport, ScanStore& store,
                    const StoredScanControls& controls);

// Export: a save dialog offering HTML, CSV, XML, JSON and the SQLite copy, then ExportScan.
bool ExportScanWithDialog(QWidget* owner, const ScanReportRow& currentScanReport,
                          const ScanStore& store);

// Writes the report of the current scan (currentScanReport and the current scan database of
// store) to outputPath in the format of its ending, as the command line picks it, through
// WriteReport; a message box names the file written or tells why nothing was. True when
// written.
bool ExportScan(QWidget* owner, const std::string& outputPath,
                const ScanReportRow& currentScanReport, const ScanStore& store);

// Object names of the two file dialogs.
inline constexpr char kOpenDbDialogName[] = "openDbDialog";
inline constexpr char kExportDialogName[] = "exportDialog";

}  // namespace ordalis::ui
