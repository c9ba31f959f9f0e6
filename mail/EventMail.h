#pragma once

#include <string>

#include "store/Settings.h"

namespace ordalis {

// How one event mail ended.
struct EventMailOutcome {
    bool sent = false;
    // Why not, in the SMTP client's words with the server's refusal quoted; never the password.
    std::string failure;
};

// True when e-mail is enabled in the settings and they name a server, a sender and a recipient
// (the defaults name placeholders until e-mail is set up and enabled).
bool HasMailSettings(const ScanSettings& settings);

// Mails the text body with the HTML file attached, with the e-mail settings and the port rules
// of the report mail (465 TLS from the first byte, any other port STARTTLS), on this thread.
EventMailOutcome SendEventMail(const ScanSettings& settings, const std::string& subject,
                               const std::string& body, const std::string& htmlPath);

}  // namespace ordalis
