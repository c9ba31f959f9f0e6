/*
 * Asks another computer to reboot or shut down by running Samba's net tool, and tells the user how
 * it went. RemoteShutdown leads the way: it finds the tool, asks for an account, has
 * RunNetShutdown write that account to a file in a fresh folder and run the tool, then builds the
 * message from the exit code and the output. The functions outside the unnamed namespace that
 * prepare text and arguments open no window and start no process. AuthenticationFileText escapes
 * nothing, so it needs values that CredentialsProblem accepts.
 */
#include "ui/hostactions/RemoteShutdown.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QtGlobal>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string_view>
#include <utility>

#include "base/OutputRoutes.h"
#include "base/Text.h"
#include "platform/Launchers.h"
#include "platform/PrivateFile.h"
#include "ui/app/AddressOpener.h"
#include "ui/app/UserGuide.h"
#include "ui/dialogs/CredentialsDialog.h"
#include "ui/hostactions/HostToolCommands.h"
#include "ui/hostactions/InstalledPrograms.h"
#include "ui/mainwindow/WindowRoutes.h"

namespace ordalis::ui {

namespace {

bool HasLineBreak(const std::string& text) {
    // The length of 3 keeps the NUL in the set of characters searched for; without it the string
    // would end at that NUL and only CR and LF would be found.
    return text.find_first_of(std::string("\r\n\0", 3)) != std::string::npos;
}

// The user's own run-time folder (a tmpfs nobody else may enter) when there is one.
QString PrivateFolderBase() {
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QFileInfo(runtime).isDir()) {
        return runtime;
    }
    return QDir::tempPath();
}

bool WriteAuthenticationFile(const std::string& path, const std::string& text) {
    platform::PrivateFileStream file = platform::CreatePrivateFile(path);
    if (!file) {
        return false;
    }
    // Stdio buffers the text, so a full disk may show up only at the flush; both results have to
    // be good. The flush also puts the whole text in the file before the tool is started to read
    // it.
    const bool written = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
    return std::fflush(file.get()) == 0 && written;
}

// Qt keeps override cursors on a stack, so each one set needs exactly one restore. The destructor
// gives it on every way out of the scope, and a copy would restore twice.
class WaitCursor {
  public:
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

struct NetRun {
    // The tool's exit code; 128 plus the signal for a tool that crashed or was ended after the
    // wait; kNetNotStarted when it could not be started.
    int exitCode = kNetNotStarted;
    std::string output;  // its standard output and error
};

NetRun RunNetShutdown(const std::string& netPath, const std::string& host,
                      const std::string& message, bool restart,
                      const ShutdownCredentials& credentials) {
    NetRun result;
    // Qt replaces the XXXXXX with random characters to get a folder of its own, and removes the
    // folder with this object, on the early returns too.
    QTemporaryDir folder(PrivateFolderBase() + QStringLiteral("/ordalis-net-XXXXXX"));
    if (!folder.isValid() ||
        !QFile::setPermissions(folder.path(),
                               QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner)) {
        // The result still holds kNetNotStarted and no output, so a folder or file that could not
        // be made is reported like a tool that did not start.
        return result;
    }
    const QString authenticationFile = folder.filePath(QStringLiteral("credentials"));
    const std::string authenticationPath = authenticationFile.toStdString();
    if (!WriteAuthenticationFile(authenticationPath, AuthenticationFileText(credentials))) {
        return result;
    }

    std::vector<std::string> argv = {netPath};
    const std::vector<std::string> arguments =
        RemoteShutdownArguments(host, message, restart, authenticationPath);
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const platform::ProgramRun run = platform::StartProgram(
        argv, std::chrono::milliseconds(kNetWaitMilliseconds), &result.output);
    result.exitCode = run.started ? run.exitStatus : kNetNotStarted;
    // The folder goes with its object; the file goes first, as the tool has read it.
    QFile::remove(authenticationFile);
    return result;
}

// The search goes on behind the inserted text, so a replacement that contains the searched text is
// not replaced again: "*" becomes eight asterisks once. The searched text must not be empty, as an
// empty one is found at every position and the loop would not end.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos;
         at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
}

}  // namespace

std::string CredentialsProblem(const ShutdownCredentials& credentials) {
    if (credentials.user.empty()) {
        return "Please enter a user name.";
    }
    if (HasLineBreak(credentials.user) || HasLineBreak(credentials.password)) {
        return "The user name and the password cannot contain line breaks.";
    }
    if (!credentials.password.empty() &&
        (credentials.password.front() == ' ' || credentials.password.front() == '\t')) {
        return "The password cannot begin with a blank or a tab.";
    }
    return {};
}

std::string AuthenticationFileText(const ShutdownCredentials& credentials) {
    std::string user = credentials.user;
    std::string domain;
    // The first backslash splits the name, and only with text on both sides: "LAB\ann" gives the
    // domain LAB and the user ann, while "\ann" and "LAB\" stay whole as user names.
    if (const auto backslash = user.find('\\');
        backslash != std::string::npos && backslash > 0 && backslash + 1 < user.size()) {
        domain = user.substr(0, backslash);
        user.erase(0, backslash + 1);
    }
    std::string text = "username = " + user + "\npassword = " + credentials.password + "\n";
    if (!domain.empty()) {
        text += "domain = " + domain + "\n";
    }
    return text;
}

std::vector<std::string> RemoteShutdownArguments(const std::string& host,
                                                 const std::string& message, bool restart,
                                                 const std::string& authenticationFile) {
    // The message is the value of "-C" and must stay directly behind it, so the optional "-r" is
    // added after both.
    std::vector<std::string> arguments = {"rpc",  "shutdown",
                                          "-I",   host,
                                          "-A",   authenticationFile,
                                          "-t",   std::to_string(kRemoteShutdownSeconds),
                                          "-f",   "-C",
                                          message};
    if (restart) {
        arguments.emplace_back("-r");
    }
    return arguments;
}

std::string NetReasonText(std::string_view output, std::string_view password) {
    std::string text(output);
    // The password is masked in the whole text before anything else is done to it. Once control
    // characters are escaped or a long line is cut, it might no longer match, and a part of it
    // could stay readable.
    if (!password.empty()) {
        ReplaceAll(text, password, "********");
    }
    std::vector<std::string> lines;
    // When no line feed is left, find gives npos and min picks the end of the text. "a\nb" gives
    // the lines "a" and "b"; a line feed at the end gives one more empty line, and empty text a
    // single empty one, which the loops below drop.
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    const auto blank = [](const std::string& line) { return TrimSpaces(line).empty(); };
    while (!lines.empty() && blank(lines.back())) {
        lines.pop_back();
    }
    std::size_t first = 0;
    while (first < lines.size() && blank(lines[first])) {
        ++first;
    }
    std::string reason;
    for (std::size_t i = first; i < lines.size(); ++i) {
        // This is reached only when a line beyond the limit exists, so exactly 12 lines are shown
        // without the mark. Blank lines between others count as lines.
        if (i - first == static_cast<std::size_t>(kMaxNetReasonLines)) {
            reason += "\n[...]";
            break;
        }
        // Escapes are longer than the characters they stand for, so the line is measured after
        // they are put in. The cut falls between whole characters to keep the text valid for
        // display.
        std::string line = VisibleControlCharacters(lines[i]);
        if (line.size() > kMaxNetReasonLineBytes) {
            line = CutWholeCharacters(line, kMaxNetReasonLineBytes) + "[...]";
        }
        reason += (i == first ? "" : "\n") + line;
    }
    return reason;
}

std::string RemoteShutdownFailureMessage(std::string_view command, std::string_view host,
                                         int exitCode, std::string_view reason) {
    char code[16] = {};
    // Eight hexadecimal digits, so exit code 126 reads 0x0000007e; with "0x" and the closing NUL
    // that takes 11 of the 16 bytes.
    std::snprintf(code, sizeof code, "0x%.8x", static_cast<unsigned>(exitCode));
    std::string text = "Failed to send " + std::string(command) + " command to remote computer " +
                       std::string(host) + ". \nError: " + code + " \n\n";
    if (!reason.empty()) {
        text += "net said (exit status " + std::to_string(exitCode) + "):\n" + std::string(reason) +
                "\n\n";
    }
    return text + "Would you like to see user guide for more help?";
}

int RemoteShutdown(QWidget* owner, const std::string& host, const std::string& message,
                   bool restart) {
    if (host.empty()) {
        return 0;
    }
    // The tool is looked for before the dialog opens, so nobody types a password for a request
    // that cannot be sent. The path found here is also the one that is run.
    const std::string net = FindInstalledProgram(kNetProgram);
    if (net.empty()) {
        ShowMessageBox(owner,
                       QString::fromStdString(MissingProgramMessage(kNetProgram, kNetPackage)),
                       MessageIcon::Warning);
        return 0;
    }
    const QString hostText = QString::fromStdString(host);
    CredentialsDialog dialog(hostText, restart, owner);
    if (dialog.exec() != QDialog::Accepted) {
        return 0;
    }
    const ShutdownCredentials credentials{dialog.UserName().toStdString(),
                                          dialog.Password().toStdString()};
    NetRun run;
    {
        // The inner block ends the wait cursor before a message box opens, so the user answers it
        // with the normal pointer.
        const WaitCursor waiting;
        run = RunNetShutdown(net, host, message, restart, credentials);
    }
    const QString command = restart ? QStringLiteral("Reboot") : QStringLiteral("Shutdown");
    if (run.exitCode == 0) {
        ShowMessageBox(owner,
                       QStringLiteral("Successfully sent %1 command to remote computer %2")
                           .arg(command, hostText),
                       MessageIcon::Information);
        return 1;
    }
    const QString text = QString::fromStdString(
        RemoteShutdownFailureMessage(command.toStdString(), host, run.exitCode,
                                     NetReasonText(run.output, credentials.password)));
    if (ShowMessageBox(owner, text, MessageIcon::Warning, true) == QMessageBox::Yes) {
        OpenAddress(owner, UserGuideUrl(QString::fromLatin1(kGuideRemoteShutdown)));
    }
    return 0;
}

}  // namespace ordalis::ui
