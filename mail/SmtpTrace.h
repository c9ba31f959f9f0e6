#pragma once

#include <cstddef>
#include <string_view>

namespace ordalis {

// The diagnostic trace of the SMTP dialogue on standard error, on when the environment
// variable ORDALIS_SMTP_TRACE is set. It shows commands and replies; a write that carries
// credentials appears only as a placeholder, and message data only by its size.
class SmtpTrace {
  public:
    SmtpTrace();

    bool Enabled() const { return enabled_; }
    void Sent(std::string_view text) const;
    // A write that carries credentials: only the label shows, e.g. "AUTH PLAIN ".
    void SentCredentials(std::string_view label = {}) const;
    void SentMessageData(std::size_t bytes) const;
    void Received(std::string_view text) const;
    void Note(std::string_view text) const;

  private:
    void Emit(std::string_view prefix, std::string_view text) const;

    bool enabled_;
};

}  // namespace ordalis
