/*
 * Sends one mail with an attached file and reports how it went as an outcome, turning SMTP client
 * errors and other standard exceptions into text. The settings are checked first, then a prepared
 * client is filled and sent; the failure text is put together while that client still exists.
 */
#include "mail/EventMail.h"

#include <memory>

#include "base/Text.h"
#include "mail/ReportMail.h"
#include "mail/Smtp.h"
#include "mail/SmtpError.h"

namespace ordalis {

bool HasMailSettings(const ScanSettings& settings) {
    return settings.IsEmailEnabled != 0 && !settings.EmailServer.empty() &&
           !settings.EmailFrom.empty() && !settings.EmailSendto.empty() && settings.EmailPort > 0 &&
           settings.EmailPort <= 65535;
}

EventMailOutcome SendEventMail(const ScanSettings& settings, const std::string& subject,
                               const std::string& body, const std::string& htmlPath) {
    EventMailOutcome outcome;
    std::unique_ptr<CSmtp> client;
    try {
        if (!HasMailSettings(settings)) {
            // Thrown into the handler below, so incomplete settings are reported in the same words
            // as the client's own failures.
            throw ECSmtp(104);
        }
        client = PrepareMailClient(settings);
        client->SetMailerName("Ordalis watch");
        client->SetSubject(subject);
        client->AddBodyLine(body);
        client->AttachFile(htmlPath);
        client->SendMail();
        client.reset();  // QUIT
        outcome.sent = true;
        return outcome;
    } catch (const ECSmtp& error) {
        outcome.failure = SmtpErrorText(error.Code());
        // The client is still null when the settings check or the preparation threw, and then
        // there is no reply to quote.
        if (client && !client->GetRefusedReply().empty()) {
            outcome.failure +=
                ": " + VisibleControlCharacters(CutWholeCharacters(client->GetRefusedReply(), 400));
        }
    } catch (const std::exception& error) {
        outcome.failure = VisibleControlCharacters(error.what());
    }
    client.reset();
    outcome.failure =
        WithoutPassword(std::move(outcome.failure), settings.EmailLogin, settings.EmailPassword);
    return outcome;
}

}  // namespace ordalis
