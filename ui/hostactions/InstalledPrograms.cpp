/*
 * Looks programs up by the launchers' own rules, giving them this process's PATH and a QFileInfo
 * test, so that the window's answer about an installed program follows the same search a launch
 * would use.
 */
#include "ui/hostactions/InstalledPrograms.h"

#include <QFileInfo>
#include <QString>
#include <QtGlobal>

#include "platform/Launchers.h"

namespace ordalis::ui {

namespace {

bool IsExecutableFile(const std::string& path) {
    const QFileInfo file(QString::fromStdString(path));
    return file.isFile() && file.isExecutable();
}

std::string SearchPath() {
    // The system's default search path when PATH is unset, as the launchers use it.
    return qEnvironmentVariableIsSet("PATH") ? qEnvironmentVariable("PATH").toStdString()
                                             : std::string("/usr/bin:/bin");
}

}  // namespace

std::string FindInstalledProgram(const std::string& name) {
    const std::string path =
        platform::launch_rules::FindProgram(name, SearchPath(), IsExecutableFile);
    // A name with a '/' comes back from the search as it is, so the result must pass the file test
    // before it counts as found.
    return !path.empty() && IsExecutableFile(path) ? path : std::string();
}

bool ProgramInstalled(const std::string& name) {
    return !FindInstalledProgram(name).empty();
}

std::string InstalledTerminal() {
    return platform::launch_rules::ChooseTerminal(qEnvironmentVariable("TERMINAL").toStdString(),
                                                  ProgramInstalled);
}

}  // namespace ordalis::ui
