// The mail tests' SMTP server fixture, compiled into the watch tests too, so a real watch run
// can mail its events to it.
#include "tests/mail/SmtpTestServer.cpp"
