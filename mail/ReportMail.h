#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

#include "base/OutputRoutes.h"
#include "base/ScanRecords.h"
#include "mail/Smtp.h"
#include "store/Settings.h"

namespace ordalis {

struct ReportSource;

// Port 465 is TLS from the first byte; every other port starts in plain text and switches to
// TLS with STARTTLS before anything else is sent, so credentials never travel unencrypted.
SmtpSecurity SecurityForPort(std::int32_t port);

// The test mail of the settings dialog: true when the whole SMTP exchange succeeded.
bool SendTestEmail(const std::string& server, std::int32_t port, const std::string& login,
                   const std::string& password, const std::string& senderAddress,
                   const std::string& recipientAddress);
// The same with the values of the settings (server, port, login, password, sender,
// recipient); 1 when sent, 0 otherwise. The dialog shows its own message.
int SendTestEmail(const ScanSettings& settings, OutputRoutes& routes);

// The mail after a finished scan: when mailing is on and the settings are complete, writes
// the HTML and CSV reports of the scan database into a private folder of their own in the
// temporary folder and mails them; the folder and the reports are removed once the mail has
// been sent or has failed. Console mode: sends on this thread and prints the outcome; 1 when
// sent. Window mode: hands the mail to ReportMailThread and returns 1 at once. 0 when nothing
// was sent or handed over.
int SendScanReportEmail(const ScanSettings& settings, const ScanReportRow& row,
                        const std::string& scanDatabasePath, OutputRoutes& routes);

// The body of a mail thread: sends the prepared mail and releases the client, which ends
// the dialogue. 1 when sent; the result reaches nobody.
int ReportMailThread(std::unique_ptr<CSmtp> client);

// Waits until every report mail thread has ended, at most the time-out; true when none
// is left. For an orderly exit and for tests.
bool WaitForReportMails(std::chrono::milliseconds timeout);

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
