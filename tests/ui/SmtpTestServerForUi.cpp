// The mail tests' SMTP server fixture, compiled into the window tests too, so the settings
// dialog can send its test mail to it.
#include "tests/mail/SmtpTestServer.cpp"
