#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace ordalis::ui {

// The account a remote reboot or shutdown is requested with.
struct ShutdownCredentials {
    std::string user;  // "user" or "DOMAIN\user"
    std::string password;
};

// The remote computer's count-down before it goes down, in seconds.
inline constexpr int kRemoteShutdownSeconds = 15;
// How long the window waits for Samba's net tool before it ends it.
inline constexpr int kNetWaitMilliseconds = 60000;
// The exit code shown when the tool could not be started at all.
inline constexpr int kNetNotStarted = 126;

// Why the credentials cannot be handed to the tool, or empty when they can: its
// authentication file holds one "name = value" line each and drops the blanks and tabs that
// begin a value.
std::string CredentialsProblem(const ShutdownCredentials& credentials);

// The authentication file of Samba's net tool ("-A FILE") for the credentials, "DOMAIN\user"
// split into its domain and user lines.
std::string AuthenticationFileText(const ShutdownCredentials& credentials);

// The arguments after "net": a forced "rpc shutdown" of the host with the message and the
// count-down, restarting when asked, with the credentials read from the file.
std::vector<std::string> RemoteShutdownArguments(const std::string& host,
                                                 const std::string& message, bool restart,
                                                 const std::string& authenticationFile);

// What net printed, fit to be shown: each line with its control characters as visible escapes,
// blank lines at either end dropped, the password (when not empty) as "********", and at
// most kMaxNetReasonLines lines of at most kMaxNetReasonLineBytes bytes each ("[...]" marks
// a cut). Empty when net printed nothing but blanks.
inline constexpr int kMaxNetReasonLines = 12;
inline constexpr std::size_t kMaxNetReasonLineBytes = 300;
std::string NetReasonText(std::string_view output, std::string_view password);

// The failure's message: the reboot or shutdown ("Reboot" or "Shutdown"), the host, net's exit
// status and, when it printed one, its reason (as NetReasonText gives it).
std::string RemoteShutdownFailureMessage(std::string_view command, std::string_view host,
                                         int exitCode, std::string_view reason);

// Asks the host to reboot (restart) or to shut down, showing the message to its user for the
// count-down, with its programs closed by force. The credentials are asked for first, and
// reach Samba's net tool through an authentication file that only the user can read, in a
// private folder removed as soon as the tool ends: never on a command line or in the
// environment. Success and failure are shown in message boxes owned by the owner; on a
// failure, which shows net's own reason, the user may open the user guide's page on remote
// shutdown. 1 when the request was accepted; 0 for an empty host, a missing tool, a cancelled
// dialog or a failure. Blocks the GUI thread until the tool ends.
int RemoteShutdown(QWidget* owner, const std::string& host, const std::string& message,
                   bool restart);

}  // namespace ordalis::ui
