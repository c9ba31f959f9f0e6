// The mail tests' SMTP server fixture, compiled into the command-line tests too, so a real
// binary run can mail its report to it.
#include "tests/mail/SmtpTestServer.cpp"
