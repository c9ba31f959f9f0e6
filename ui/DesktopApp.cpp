/*
 * Starts the graphical program, runs its window until it closes and returns the exit status. The
 * settings, scan state, store and other services are locals of RunDesktop, lent to the window
 * through DesktopServices, so they have to outlive it. Before the window exists, failures end the
 * run early with kExitFailed.
 */
#include "ui/DesktopApp.h"

#include <QApplication>
#include <chrono>

#include "base/ExitStatus.h"
#include "base/Format.h"
#include "base/OutputRoutes.h"
#include "base/ScanRecords.h"
#include "mail/ReportMail.h"
#include "net/LocalHostInfo.h"
#include "platform/Launchers.h"
#include "scan/ManufacturerList.h"
#include "scan/ScanState.h"
#include "scan/SystemProbes.h"
#include "store/ScanStore.h"
#include "store/Settings.h"
#include "ui/Artwork.h"
#include "ui/CVelmoraDlg.h"
#include "ui/DisplayCheck.h"
#include "ui/GuiThreadCalls.h"
#include "ui/WindowRoutes.h"

namespace ordalis::ui {

namespace {
// Report mails still on their way when the window closes get this long to finish.
constexpr std::chrono::seconds kMailGrace{20};
}  // namespace

int RunDesktop(int argc, char** argv, OutputRoutes& console) {
    std::string whyNot;
    // Asked before QApplication is built, because that constructor ends the process itself when no
    // display can be reached, and the message and exit status here would be lost.
    if (!CanOpenDisplay(&whyNot)) {
        console.ConsoleError(Format(
            "\n Error: The Ordalis window cannot open: %s. For a command-line scan, run for "
            "example: ordalis -o report.html -h 192.168.1.1-192.168.1.254\n",
            whyNot.c_str()));
        return kExitFailed;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ordalis"));
    QApplication::setOrganizationName(QStringLiteral("Brevant"));
    QApplication::setWindowIcon(ArtworkIcon(kArtWindowIcon));

    // Has to be built on the GUI thread, as it runs calls on the thread it belongs to. Being
    // declared before routes, it is also destroyed after it.
    GuiThreadCalls calls;
    WindowRoutes routes(calls);
    platform::EnableShutdownPrivilege();
    LocalHostInfo localHost;
    GatherLocalHostInfo(localHost);
    ScanSettings settings;
    SetDefaultSettings(settings, localHost.network, localHost.LocalHostName);
    if (!LoadSettings(settings, localHost.network, routes)) {
        return kExitFailed;  // the settings store has shown why
    }
    ScanStore store;
    store.InitScanStore(settings.IsDatabaseEnabled, settings.DatabaseFolderPath);
    ManufacturerList manufacturers;
    manufacturers.LoadManufacturerList();
    SystemProbes probes;
    ScanState state;
    ScanReportRow currentScanReport;
    {
        // The block destroys the window before the wait for mails begins, while the services it
        // was given still exist.
        CVelmoraDlg window(DesktopServices{settings, localHost, store, manufacturers, probes, state,
                                           currentScanReport, calls, routes});
        window.showMaximized();
        window.exec();
    }
    WaitForReportMails(kMailGrace);
    return kExitCompleted;
}

}  // namespace ordalis::ui
