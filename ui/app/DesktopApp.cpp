/*
 * Takes the desktop program from its start to its exit status: it checks that a display can be
 * reached, creates the QApplication, starts a session and runs the main window on that session's
 * services until it closes. The order matters, since the session needs the application and the
 * window needs a started session.
 */
#include "ui/app/DesktopApp.h"

#include <QApplication>

#include "base/ExitStatus.h"
#include "base/Format.h"
#include "base/OutputRoutes.h"
#include "platform/Launchers.h"
#include "ui/app/Artwork.h"
#include "ui/app/DesktopSession.h"
#include "ui/app/DisplayCheck.h"
#include "ui/mainwindow/MainWindow.h"

namespace ordalis::ui {

int RunDesktop(int argc, char** argv, OutputRoutes& console) {
    std::string whyNot;
    if (!CanOpenDisplay(&whyNot)) {
        console.ConsoleError(
            Format("\n Error: The Ordalis window cannot open: %s. For a command-line scan, run for "
                   "example: ordalis -o report.html -h 192.168.1.1-192.168.1.254\n",
                   whyNot.c_str()));
        return kExitFailed;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Ordalis"));
    QApplication::setOrganizationName(QStringLiteral("Brevant"));
    QApplication::setWindowIcon(ArtworkIcon(kArtWindowIcon));

    platform::EnableShutdownPrivilege();
    DesktopSession session;
    if (!session.Start()) {
        return kExitFailed;  // the settings store has shown why
    }
    {
        // The inner block ends the window first, because the services it was given refer to
        // objects the session owns.
        MainWindow window(session.Services());
        window.showMaximized();
        window.exec();
    }
    // The session's end waits for the report mails still under way.
    return kExitCompleted;
}

}  // namespace ordalis::ui
