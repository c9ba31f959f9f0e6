/*
 * Builds the test mail and the scan-report mail and sends them, on the calling thread or on
 * background threads. A scan report goes from the stored scan into private files, from there into
 * a prepared client, and then to SendReportMail, which turns exceptions into an outcome.
 * ReportMails keeps its running mails and outcomes under one lock and the ended handler under
 * another, so the handler runs while the list stays free. The test mail has a second path that
 * keeps the client after a failure, to explain the cause from the server's reply and the system
 * error.
 */
#include "mail/ReportMail.h"

#include <cinttypes>
#include <condition_variable>
#include <filesystem>
#include <iterator>
#include <list>
#include <mutex>
#include <system_error>

#include "base/Format.h"
#include "base/Text.h"
#include "mail/Base64.h"
#include "platform/PrivateFile.h"
#include "platform/PrivateTempFolder.h"
#include "store/ReportWriters.h"

namespace ordalis {

namespace {

// RFC 8314 3.3: submission over TLS from the first byte.
constexpr std::int32_t kImplicitTlsPort = 465;
// The texts and names are formatted into 1,000-byte buffers.
constexpr std::size_t kMaxTextLength = 999;

constexpr char kReportMailerName[] = "The Bat! (v8.06) Professional";
constexpr char kReportSubject[] = "Your Latest MAC IP Scan Report";
constexpr char kTestMailerName[] = "Ordalis";
constexpr char kTestSubject[] = "Test Email from Ordalis";

bool ValidPort(std::int32_t port) {
    return port >= 0 && port <= 65535;
}

// The temporary folder with a trailing separator; empty when there is none.
std::string TemporaryFolder() {
    std::error_code error;
    // With the error code argument a missing temporary folder is reported through error instead of
    // an exception.
    std::string folder = std::filesystem::temp_directory_path(error).string();
    if (error || folder.empty()) {
        return {};
    }
    if (folder.back() != '/') {
        folder += '/';
    }
    return CutText(folder, kMaxTextLength);
}

// Errors are dropped, so a file that cannot be removed, or is not there, does not change the
// caller's result.
void Delete(const std::string& path) {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

// Writes one report into a new private file; false (and no file) when it fails.
template <typename Writer>
bool WriteReportFile(const std::string& path, Writer write) {
    platform::PrivateFileStream file = platform::CreatePrivateFile(path);
    if (!file) {
        return false;
    }
    const bool written = write(file.get()) == 1;
    // The result of closing counts too: buffered data may reach the disk only here, so a full disk
    // can show up this late. release gives up ownership first, so the stream is not closed a
    // second time.
    const bool closed = std::fclose(file.release()) == 0;
    if (!written || !closed) {
        Delete(path);
        return false;
    }
    return true;
}

// Sends the prepared mail and releases the client, which ends the dialogue with QUIT.
ReportMailOutcome SendReportMail(std::unique_ptr<CSmtp> client) {
    ReportMailOutcome outcome;
    try {
        client->SendMail();
        client.reset();
        outcome.sent = true;
    } catch (const ECSmtp& error) {
        client.reset();
        outcome.code = error.Code();
        outcome.failure = error.ErrorText();
    } catch (const std::exception& error) {
        client.reset();
        // code stays 0 here, which sets this failure apart from one that carries an SMTP client
        // code.
        outcome.failure = error.what();
    }
    return outcome;
}

}  // namespace

SmtpSecurity SecurityForPort(std::int32_t port) {
    return port == kImplicitTlsPort ? SecurityDirectTls : SecurityStartTls;
}

std::optional<ReportAttachmentFiles> WriteReportAttachments(const std::string& folder,
                                                            const std::tm& localTime,
                                                            const ReportSource& source) {
    // Read once, whole, before any file is made: both reports hold the same hosts.
    StoredScanReader reader;
    if (!reader.Read(source)) {
        return std::nullopt;
    }
    const std::vector<StoredHost>& hosts = reader.Scan().hosts;
    ReportAttachmentFiles files{ReportFileName(folder, localTime, "html"),
                                ReportFileName(folder, localTime, "csv")};
    if (!WriteReportFile(files.html, [&](std::FILE* file) {
            return WriteHtmlRows(file, source.currentReport, hosts);
        })) {
        return std::nullopt;
    }
    // The second report is optional: PrepareScanReportEmail tests for the empty name before it
    // attaches the file.
    if (!WriteReportFile(files.csv,
                         [&](std::FILE* file) { return WriteCsvRows(file, hosts, 0); })) {
        files.csv.clear();  // the mail goes with the HTML report alone
    }
    return files;
}

// tm_year counts from 1900, so 124 becomes 2024. The name is exact to the minute, so two calls
// with the same folder and extension within one minute give the same path.
std::string ReportFileName(const std::string& folder, const std::tm& localTime,
                           const char* extension) {
    return CutText(Format("%sScan_Report_%.2d_%s_%.4d_%.2d_%.2d.%s", folder.c_str(),
                          localTime.tm_mday, MonthAbbreviation(localTime.tm_mon),
                          localTime.tm_year + 1900, localTime.tm_hour, localTime.tm_min, extension),
                   kMaxTextLength);
}

std::string ReportMailBody(const ScanReportRow& row) {
    return CutText(Format("Hello, \n\nHere is the summary of your MAC IP Address Scan report\n\n"
                          "Scan Date: %s\nTotal Scanned Hosts: %" PRIu64
                          "\nTotal Found Hosts: %d\n\nDetailed HTML & CSV report is attached "
                          "below.\n\n\nSent by Brevant Ordalis\n\n",
                          row.scanDate.c_str(), row.totalScannedHosts, row.totalFoundHosts),
                   kMaxTextLength);
}

std::unique_ptr<CSmtp> PrepareMailClient(const std::string& server, std::int32_t port,
                                         const std::string& login, const std::string& password,
                                         const std::string& senderAddress,
                                         const std::string& recipientAddress) {
    auto client = std::make_unique<CSmtp>();
    client->SetServerName(server);
    // The cast keeps the low 16 bits, so 65561 would silently become port 25. PrepareTestEmail,
    // PrepareScanReportEmail and SendEventMail check the range before they come here.
    client->SetServerPort(static_cast<std::uint16_t>(port));
    client->SetUseAuthentication(true);
    client->SetSecurity(SecurityForPort(port));
    client->SetLogin(login);
    client->SetPassword(password);
    client->SetSenderAddress(senderAddress);
    client->SetReplyTo(senderAddress);
    client->AddTo(recipientAddress);
    client->SetPriority(3);
    return client;
}

std::unique_ptr<CSmtp> PrepareMailClient(const ScanSettings& settings) {
    return PrepareMailClient(settings.EmailServer, settings.EmailPort, settings.EmailLogin,
                             settings.EmailPassword, settings.EmailFrom, settings.EmailSendto);
}

std::unique_ptr<CSmtp> PrepareTestEmail(const std::string& server, std::int32_t port,
                                        const std::string& login, const std::string& password,
                                        const std::string& senderAddress,
                                        const std::string& recipientAddress) {
    if (!ValidPort(port)) {
        // Thrown before a client exists, so TrySendTestEmail passes a null client to
        // TestEmailCause and the cause holds the words for the code alone.
        throw ECSmtp(104);
    }
    auto client = PrepareMailClient(server, port, login, password, senderAddress, recipientAddress);
    client->SetMailerName(kTestMailerName);
    client->SetSubject(kTestSubject);
    client->AddBodyLine(kTestMailBody);
    return client;
}

std::unique_ptr<CSmtp> PrepareScanReportEmail(const ScanSettings& settings,
                                              const ScanReportRow& row, const std::string& htmlPath,
                                              const std::string& csvPath) {
    if (!ValidPort(settings.EmailPort)) {
        throw ECSmtp(104);
    }
    auto client = PrepareMailClient(settings);
    client->SetMailerName(kReportMailerName);
    client->SetSubject(kReportSubject);
    client->AddBodyLine(ReportMailBody(row));
    client->AttachFile(htmlPath);
    // An empty name means the CSV report could not be written; the mail then has one attachment.
    if (!csvPath.empty()) {
        client->AttachFile(csvPath);
    }
    return client;
}

bool SendTestEmail(const std::string& server, std::int32_t port, const std::string& login,
                   const std::string& password, const std::string& senderAddress,
                   const std::string& recipientAddress) {
    // Failures while sending come back as an outcome with sent false; the handlers here are for
    // PrepareTestEmail, which runs before SendReportMail is entered and may throw.
    try {
        return SendReportMail(
                   PrepareTestEmail(server, port, login, password, senderAddress, recipientAddress))
            .sent;
    } catch (const ECSmtp&) {
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

namespace {

// The longest server reply a cause quotes.
constexpr std::size_t kMaxQuotedReply = 400;

// Selects the codes for which TestEmailCause adds the system's reason and the server and port
// tried.
bool IsConnectionCode(std::int32_t code) {
    return code == 104 || code == 105 || code == 106 || code == 108 || code == 109 || code == 403;
}

// Gives two codes a wording of their own and takes the rest from SmtpErrorText. The comparison
// needs that function's exact fallback text: if the text changes there, unknown codes no longer
// show their number.
std::string ClientWords(std::int32_t code) {
    switch (code) {
        case 109:
            return "The connection failed";
        case 403:
            return "No connection within the time-out";
        default:
            break;
    }
    const std::string text = SmtpErrorText(code);
    return text == "Undefined error id" ? Format("SMTP client error %d", code) : text;
}

// The reply's lines joined by " / ", cut, with what is left of control characters visible.
std::string QuotedReply(const std::string& reply) {
    std::string joined;
    std::size_t at = 0;
    // Empty lines are skipped and a carriage return before the line feed is dropped: "550
    // No\r\n\r\nBye" becomes "550 No / Bye". Without a final line feed, end is the size, so at
    // moves past it and the loop ends.
    while (at < reply.size()) {
        std::size_t end = reply.find('\n', at);
        if (end == std::string::npos) {
            end = reply.size();
        }
        std::string line = reply.substr(at, end - at);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        if (!line.empty()) {
            joined += joined.empty() ? line : " / " + line;
        }
        at = end + 1;
    }
    return VisibleControlCharacters(CutWholeCharacters(joined, kMaxQuotedReply));
}

std::string TestEmailCause(std::int32_t code, const CSmtp* client, const std::string& server,
                           std::int32_t port, const std::string& login,
                           const std::string& password) {
    std::string cause = ClientWords(code);
    // Without a client the mail failed while it was being prepared, so there is neither a
    // connection error nor a reply to add.
    if (client == nullptr) {
        return cause;
    }
    if (IsConnectionCode(code)) {
        // The number is read as an errno value; 0 is left out, since its message would describe no
        // error.
        if (const int error = client->GetConnectError(); error != 0) {
            cause += ": " + std::generic_category().message(error);
        }
        cause += Format(" (%s port %d)", VisibleControlCharacters(server).c_str(), port);
    }
    if (!client->GetRefusedReply().empty()) {
        // Hidden before the reply is cut, so no part of the password is left at the cut.
        cause += "; the server replied: " +
                 QuotedReply(WithoutPassword(client->GetRefusedReply(), login, password));
    }
    return cause;
}

// The search goes on behind the inserted text. Starting again at the same place would never end
// when the replacement contains the part, as with a password "*" and the mask "********".
void ReplaceAll(std::string& text, const std::string& part, const std::string& by) {
    // An empty part would be found at every position.
    if (part.empty()) {
        return;
    }
    for (std::size_t at = text.find(part); at != std::string::npos;
         at = text.find(part, at + by.size())) {
        text.replace(at, part.size(), by);
    }
}

}  // namespace

std::string WithoutPassword(std::string text, const std::string& login,
                            const std::string& password) {
    if (password.empty()) {
        return text;
    }
    const std::string hidden = "********";
    // The PLAIN login form: a zero byte, the login, a zero byte, the password. The zero bytes are
    // built by count because a "\0" literal would convert to an empty string.
    const std::string plain = std::string(1, '\0') + login + std::string(1, '\0') + password;
    // The longer forms first, so a shorter one inside them cannot leave a part behind.
    for (const std::string& form : {Base64Encode(plain), Base64Encode(password), password,
                                    VisibleControlCharacters(password)}) {
        ReplaceAll(text, form, hidden);
    }
    return text;
}

TestEmailResult TrySendTestEmail(const std::string& server, std::int32_t port,
                                 const std::string& login, const std::string& password,
                                 const std::string& senderAddress,
                                 const std::string& recipientAddress) {
    TestEmailResult result;
    // Declared outside the try block so that the handler can still ask the client for its reply
    // and connection error. SendReportMail is not used here because it releases the client before
    // it returns.
    std::unique_ptr<CSmtp> client;
    try {
        client = PrepareTestEmail(server, port, login, password, senderAddress, recipientAddress);
        client->SendMail();
        client.reset();
        result.sent = true;
        return result;
    } catch (const ECSmtp& error) {
        result.cause = TestEmailCause(error.Code(), client.get(), server, port, login, password);
    } catch (const std::exception& error) {
        result.cause = VisibleControlCharacters(error.what());
    }
    // Ends the dialogue only after the cause has been read from the client.
    client.reset();
    // Filters the whole cause, which also covers the text of other exceptions, as that did not
    // pass through TestEmailCause.
    result.cause = WithoutPassword(std::move(result.cause), login, password);
    return result;
}

int SendTestEmail(const ScanSettings& settings, OutputRoutes&) {
    return SendTestEmail(settings.EmailServer, settings.EmailPort, settings.EmailLogin,
                         settings.EmailPassword, settings.EmailFrom, settings.EmailSendto)
               ? 1
               : 0;
}

// One mail's client and attachments, shared by the sender and the mail's thread, so that
// both stay with the sender when the thread is refused.
struct MailJob {
    std::unique_ptr<CSmtp> client;
    std::unique_ptr<platform::PrivateTempFolder> attachments;
};

// lock guards mails, running and outcomes; handlerLock guards the handler. The mails are in a list
// because its nodes keep their addresses while others are added or erased, and each thread holds a
// pointer to its own node.
struct ReportMails::State {
    struct Mail {
        platform::Thread thread;
        bool started = false;  // the starter has returned, so the thread may be joined
        bool ended = false;
    };

    explicit State(platform::ThreadStarter& starter) : threads(starter) {}

    // Joins the threads of the mails that have ended; under lock.
    void JoinEnded() {
        for (auto mail = mails.begin(); mail != mails.end();) {
            if (mail->started && mail->ended) {
                // Joining with the lock held cannot block for good: ended was set under this same
                // lock, and the mail's work needs the lock no more after that.
                mail->thread.Join();
                mail = mails.erase(mail);
            } else {
                ++mail;
            }
        }
    }

    platform::ThreadStarter& threads;
    std::mutex lock;
    std::condition_variable changed;
    std::list<Mail> mails;
    // Mails not yet ended. It can be smaller than the size of mails, which also holds ended ones
    // that still have to be joined.
    int running = 0;
    std::vector<ReportMailOutcome> outcomes;
    std::mutex handlerLock;  // held while the handler runs
    EndedHandler handler;
};

ReportMails::ReportMails(platform::ThreadStarter& threads)
    : state_(std::make_unique<State>(threads)) {}

// When running is 0 each mail thread has set ended, and Send set started before it returned, so
// JoinEnded leaves no thread unjoined. The threads use this object and its state, so neither may
// go earlier.
ReportMails::~ReportMails() {
    std::unique_lock guard(state_->lock);
    state_->changed.wait(guard, [this] { return state_->running == 0; });
    state_->JoinEnded();
}

void ReportMails::SetEndedHandler(EndedHandler handler) {
    // Waits here while a call of the old handler is running. The mutex is not recursive, which is
    // why a handler must not come here itself.
    const std::lock_guard guard(state_->handlerLock);
    state_->handler = std::move(handler);
}

// Stores the outcome first and lets go of the list's lock before the handler runs, so a handler
// may call TakeOutcomes and finds this outcome in it.
void ReportMails::Ended(const ReportMailOutcome& outcome) {
    {
        const std::lock_guard guard(state_->lock);
        state_->outcomes.push_back(outcome);
    }
    const std::lock_guard guard(state_->handlerLock);
    if (state_->handler) {
        state_->handler(outcome);
    }
}

std::optional<ReportMailOutcome> ReportMails::Send(
    std::unique_ptr<CSmtp> client, std::unique_ptr<platform::PrivateTempFolder> attachments) {
    auto job = std::make_shared<MailJob>(MailJob{std::move(client), std::move(attachments)});
    std::list<State::Mail>::iterator mail;
    {
        const std::lock_guard guard(state_->lock);
        // Collects finished threads on each new mail, so they do not pile up in an owner that
        // lives long and never waits.
        state_->JoinEnded();
        mail = state_->mails.emplace(state_->mails.end());
        // Counted before the thread starts: a quick mail could otherwise end first and take
        // running from 0 to -1, and a waiter would miss it.
        ++state_->running;
    }
    // Plain pointers are enough for the thread, since the destructor waits for it and joins it
    // before the state goes.
    State* const state = state_.get();
    State::Mail* const own = &*mail;
    // Start fills in mail->thread without the lock. Until started is set, JoinEnded passes over
    // this entry, so a Wait on another thread does not touch a half-made thread even if the mail
    // has already ended.
    const bool started = state->threads.Start(
        mail->thread,
        [this, state, own, job] {
            const ReportMailOutcome outcome = SendReportMail(std::move(job->client));
            // Gone before the mail counts as ended, so a waiter finds no file left.
            job->attachments.reset();
            // Runs before running drops, so once Wait returns true the outcomes of the threads'
            // mails are stored and their handler calls are over.
            Ended(outcome);
            const std::lock_guard guard(state->lock);
            own->ended = true;
            --state->running;
            state->changed.notify_all();
        },
        0);
    {
        const std::lock_guard guard(state_->lock);
        if (started) {
            mail->started = true;
            return std::nullopt;
        }
        // No thread will mark this entry as ended, so it is taken out and its count given back by
        // hand.
        state_->mails.erase(mail);
        --state_->running;
        state_->changed.notify_all();
    }
    // The same order as on a thread: send, remove the attachments, then announce the outcome.
    const ReportMailOutcome outcome = SendReportMail(std::move(job->client));
    job->attachments.reset();
    Ended(outcome);
    return outcome;
}

bool ReportMails::Wait(std::chrono::milliseconds timeout) {
    std::unique_lock guard(state_->lock);
    // Tests running once more at the time-out, so a mail that ends at the last moment still
    // counts. Ended threads are joined in either case.
    const bool none =
        state_->changed.wait_for(guard, timeout, [this] { return state_->running == 0; });
    state_->JoinEnded();
    return none;
}

std::vector<ReportMailOutcome> ReportMails::TakeOutcomes() {
    const std::lock_guard guard(state_->lock);
    std::vector<ReportMailOutcome> taken;
    // The swap empties the stored list under the lock, so each outcome is handed out once.
    taken.swap(state_->outcomes);
    return taken;
}

int SendScanReportEmail(const ScanSettings& settings, const ScanReportRow& row,
                        const std::string& scanDatabasePath, OutputRoutes& routes,
                        ReportMails* mails) {
    // A login is required here, while HasMailSettings does without one. The port is checked later,
    // in PrepareScanReportEmail.
    if (settings.IsEmailEnabled == 0 || settings.EmailServer.empty() ||
        settings.EmailLogin.empty() || settings.EmailFrom.empty() || settings.EmailSendto.empty()) {
        return 0;
    }
    // The reports hold the network's inventory: they go into a folder of this mail's own, so
    // no other user can read them and no other mail prepared in the same minute overwrites
    // them; the folder goes with the mail, sent or failed.
    std::unique_ptr<platform::PrivateTempFolder> folder =
        platform::PrivateTempFolder::Make(TemporaryFolder());
    if (!folder) {
        return 0;
    }
    const ReportSource source{scanDatabasePath, row};
    const std::optional<ReportAttachmentFiles> files =
        WriteReportAttachments(folder->Path(), LocalTimeNow(), source);
    if (!files) {
        return 0;
    }

    std::unique_ptr<CSmtp> client;
    // A failed preparation leaves the client null instead of returning at once: without an owner
    // the routes must still show a start and a failed outcome, with one the result is 0.
    try {
        client = PrepareScanReportEmail(settings, row, files->html, files->csv);
    } catch (const ECSmtp&) {
    } catch (const std::exception&) {
    }

    if (mails == nullptr) {
        // Sent here, while the caller waits: its routes tell the start and the outcome.
        routes.ShowMailSending(settings.EmailSendto);
        // A null client counts as not sent. The folder lives until this function returns, so the
        // attached files are there during the whole exchange.
        const bool sent = client && SendReportMail(std::move(client)).sent;
        routes.ShowMailSent(sent);
        return sent ? 1 : 0;
    }
    if (!client) {
        return 0;
    }
    // The folder moves along with the client; kept here, it would be gone when this function
    // returns, perhaps before the thread has read the files.
    const std::optional<ReportMailOutcome> sentHere =
        mails->Send(std::move(client), std::move(folder));
    // No value means that a thread took the mail, which counts as 1 although its outcome is not
    // known yet; a value is the outcome of a mail sent on this thread.
    return !sentHere || sentHere->sent ? 1 : 0;
}

}  // namespace ordalis
