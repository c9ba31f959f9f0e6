#pragma once

#include <QString>
#include <functional>
#include <string>

class QWidget;

namespace ordalis {
class HostRecordTable;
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
                              ScanReportRow& currentScanReport, ScanStore& store,
                              HostRecordTable& records);
bool OpenStoredScanWithDialog(QWidget* owner, ResultListView& list,
                              ScanReportRow& currentScanReport, ScanStore& store,
                              HostRecordTable& records, const StoredScanControls& controls);

// Loads a stored scan file into the list (address order, then sorted by column 0 ascending),
// makes it the current scan database, its hosts the records of the scan shown (without
// telling the records' observer: the list is filled here), copies its ScanReport row into
// currentScanReport and shows the summary. The file is read whole before anything changes. True
// when the file was loaded, also when it holds no hosts (the list is then empty, the file is the
// current scan database and the report is kept); false when the file cannot be opened, is not a
// scan file or cannot be read to its end, in which case nothing changed and the message names
// the file and the cause. Every outcome is shown in a message box owned by owner. GUI thread
// only.
bool OpenStoredScan(QWidget* owner, const std::string& path, ResultListView& list,
                    ScanReportRow& currentScanReport, ScanStore& store, HostRecordTable& records);
bool OpenStoredScan(QWidget* owner, const std::string& path, ResultListView& list,
                    ScanReportRow& currentScanReport, ScanStore& store, HostRecordTable& records,
                    const StoredScanControls& controls);

// Export: a save dialog offering HTML, CSV, XML, JSON and the SQLite copy, then ExportScan.
bool ExportScanWithDialog(QWidget* owner, const ScanReportRow& currentScanReport,
                          const ScanStore& store, const HostRecordTable& records);

// Writes the report of the scan shown (currentScanReport with the current scan database of
// store, or the records of a scan that was not stored) to outputPath in the format of its
// ending, as the command line picks it, through WriteReport; a message box names the file
// written or tells why nothing was. True when written.
bool ExportScan(QWidget* owner, const std::string& outputPath,
                const ScanReportRow& currentScanReport, const ScanStore& store,
                const HostRecordTable& records);

// Object names of the two file dialogs.
inline constexpr char kOpenDbDialogName[] = "openDbDialog";
inline constexpr char kExportDialogName[] = "exportDialog";

}  // namespace ordalis::ui
