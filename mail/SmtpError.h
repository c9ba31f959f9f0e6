#pragma once

#include <cstdint>
#include <string>

namespace ordalis {

// The one exception of the system: thrown inside the SMTP client and caught by the two mail
// routines, so it never leaves the mail module.
class ECSmtp {
  public:
    explicit ECSmtp(std::int32_t code) : code_(code) {}

    std::int32_t Code() const { return code_; }
    // The fixed English text of the code; "Undefined error id" for codes without one.
    std::string ErrorText() const;

  private:
    std::int32_t code_;
};

// The code of an exchange ended by a stop request (Ctrl+C, a termination request).
inline constexpr std::int32_t kSmtpStopped = 418;

// The texts by code, as ErrorText gives them.
const char* SmtpErrorText(std::int32_t code);

}  // namespace ordalis
