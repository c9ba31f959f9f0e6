#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/OutputRoutes.h"
#include "base/ScanRecords.h"
#include "mail/Smtp.h"
#include "platform/Thread.h"
#include "store/Settings.h"

namespace ordalis::platform {
class PrivateTempFolder;
}  // namespace ordalis::platform

namespace ordalis {

struct ReportSource;

// Port 465 is TLS from the first byte; every other port starts in plain text and switches to
// TLS with STARTTLS before anything else is sent, so credentials never travel unencrypted.
SmtpSecurity SecurityForPort(std::int32_t port);

// A client for the server, login and sender given, addressed to the recipient, with the
// security the port asks for; the caller adds the mailer name, subject, body and files.
std::unique_ptr<CSmtp> PrepareMailClient(const std::string& server, std::int32_t port,
                                         const std::string& login, const std::string& password,
                                         const std::string& senderAddress,
                                         const std::string& recipientAddress);
// The same from the e-mail settings.
std::unique_ptr<CSmtp> PrepareMailClient(const ScanSettings& settings);

// The test mail of the settings dialog: true when the whole SMTP exchange succeeded.
bool SendTestEmail(const std::string& server, std::int32_t port, const std::string& login,
                   const std::string& password, const std::string& senderAddress,
                   const std::string& recipientAddress);
// How a test mail ended, for the settings dialog to show.
struct TestEmailResult {
    bool sent = false;
    // Why it failed, in one line: the client's words for the failure; for a connection failure
    // the system's reason and the server and port tried; for a refusal the server's reply with
    // its control characters made visible. The password never appears, in clear or base64.
    // Empty when sent.
    std::string cause;
};
TestEmailResult TrySendTestEmail(const std::string& server, std::int32_t port,
                                 const std::string& login, const std::string& password,
                                 const std::string& senderAddress,
                                 const std::string& recipientAddress);

// The text with every occurrence of the password, and of the base64 forms a login sends it in,
// replaced by "********".
std::string WithoutPassword(std::string text, const std::string& login,
                            const std::string& password);

// The same with the values of the settings (server, port, login, password, sender,
// recipient); 1 when sent, 0 otherwise. The dialog shows its own message.
int SendTestEmail(const ScanSettings& settings, OutputRoutes& routes);

// How one report mail ended.
struct ReportMailOutcome {
    bool sent = false;
    // The SMTP client's error code when it failed (ECSmtp), else 0.
    std::int32_t code = 0;
    // Why it was not sent, in the SMTP client's words ("Bad login or password", ...; the text
    // of its code); empty when it was sent.
    std::string failure;
};

// Owns the report mails that are sent in the background (window mode): each one has a thread
// of its own, which the owner joins. The destructor waits until every mail still under way
// has ended; the client's time-outs bound that wait. The front end learns how each mail ended
// from the ended handler, or asks TakeOutcomes. Send and the destructor belong to one thread
// at a time; Wait, TakeOutcomes and SetEndedHandler may be called from any.
class ReportMails {
  public:
    using EndedHandler = std::function<void(const ReportMailOutcome&)>;

    // The mails' threads come from the starter.
    explicit ReportMails(platform::ThreadStarter& threads = platform::SystemThreadStarter());
    ~ReportMails();
    ReportMails(const ReportMails&) = delete;
    ReportMails& operator=(const ReportMails&) = delete;

    // Called with the outcome of every mail that ends from now on, on the thread that sent it
    // (the mail's own, or the caller of Send when no thread could be had), after its reports
    // were removed and before it counts as ended for Wait. Once this returns, no call of the
    // handler it replaced is under way, so a window can clear its handler before it goes. The
    // handler must not call SetEndedHandler.
    void SetEndedHandler(EndedHandler handler);

    // Sends the prepared mail on a thread of its own and returns at once; the attachments'
    // folder (may be null) goes once the mail has ended. When the system refuses the thread,
    // the mail is sent on the calling thread instead and its outcome, handed on as for any
    // mail, is returned as well; nothing when the mail went to its thread.
    std::optional<ReportMailOutcome> Send(std::unique_ptr<CSmtp> client,
                                          std::unique_ptr<platform::PrivateTempFolder> attachments);

    // Waits until no mail is under way, at most the time-out; true when none is left.
    bool Wait(std::chrono::milliseconds timeout);

    // The outcomes of the mails that ended since the last call, in the order they ended.
    std::vector<ReportMailOutcome> TakeOutcomes();

  private:
    struct State;
    void Ended(const ReportMailOutcome& outcome);
    std::unique_ptr<State> state_;
};

// The mail after a finished scan: when mailing is on and the settings are complete, writes
// the HTML and CSV reports of the scan database into a private folder of their own in the
// temporary folder and mails them; the folder and the reports are removed once the mail has
// been sent or has failed. With an owner (the window's): hands the mail to the owner, whose
// thread sends it, and returns 1 at once (when the owner had to send it on this thread: 1 when
// sent). Without an owner (the command line): sends on this thread, with the routes told of
// its start and outcome, 1 when sent. 0 when nothing was sent or handed over: the owner then
// hears of no mail.
int SendScanReportEmail(const ScanSettings& settings, const ScanReportRow& row,
                        const std::string& scanDatabasePath, OutputRoutes& routes,
                        ReportMails* mails = nullptr);

// The clients of the two mails, filled but not sent; they throw ECSmtp.
std::unique_ptr<CSmtp> PrepareTestEmail(const std::string& server, std::int32_t port,
                                        const std::string& login, const std::string& password,
                                        const std::string& senderAddress,
                                        const std::string& recipientAddress);
std::unique_ptr<CSmtp> PrepareScanReportEmail(const ScanSettings& settings,
                                              const ScanReportRow& row, const std::string& htmlPath,
                                              const std::string& csvPath);

// The two report files of a scan-report mail; csv is empty when there is no CSV report.
struct ReportAttachmentFiles {
    std::string html;
    std::string csv;
};

// Writes the HTML and the CSV report into the folder (empty or ending with '/'), under the
// names of the local time, each readable by its owner only. Nothing, and no file left, when the
// HTML report cannot be written; a CSV report that cannot be written is left out.
std::optional<ReportAttachmentFiles> WriteReportAttachments(const std::string& folder,
                                                            const std::tm& localTime,
                                                            const ReportSource& source);

// "<folder>Scan_Report_05_Mar_2024_09_07.<extension>" for the local time.
std::string ReportFileName(const std::string& folder, const std::tm& localTime,
                           const char* extension);

// The summary text of the scan-report mail.
std::string ReportMailBody(const ScanReportRow& row);

inline constexpr char kTestMailBody[] =
    "Hello, \n\nThis is test email from Ordalis\n\nThis means your Email Setting is perfect.\n\n";

}  // namespace ordalis
