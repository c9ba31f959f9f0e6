#include "mail/SmtpTrace.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

#include "base/Text.h"

namespace ordalis {

namespace {

// Lines of two clients on two threads never interleave.
std::mutex& TraceLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

SmtpTrace::SmtpTrace() : enabled_(std::getenv("ORDALIS_SMTP_TRACE") != nullptr) {}

void SmtpTrace::Sent(std::string_view text) const {
    Emit("smtp> ", text);
}

void SmtpTrace::SentCredentials(std::string_view label) const {
    if (enabled_) {
        Emit("smtp> ", std::string(label) + "[credentials hidden]\r\n");
    }
}

void SmtpTrace::SentMessageData(std::size_t bytes) const {
    if (enabled_) {
        Emit("smtp> ", "[message data, " + std::to_string(bytes) + " bytes]\r\n");
    }
}

void SmtpTrace::Received(std::string_view text) const {
    Emit("smtp< ", text);
}

void SmtpTrace::Note(std::string_view text) const {
    Emit("smtp: ", text);
}

// One output line per text line, without its line ending; any other control character is
// shown as a visible escape, so that a peer's text cannot drive the terminal.
void SmtpTrace::Emit(std::string_view prefix, std::string_view text) const {
    if (!enabled_) {
        return;
    }
    std::string lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string_view::npos) {
            end = text.size();
        }
        std::string_view line = text.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        lines += prefix;
        lines += VisibleControlCharacters(line);
        lines += '\n';
        start = end + 1;
    }
    if (text.empty()) {
        lines = std::string(prefix) + "\n";
    }
    std::lock_guard guard(TraceLock());
    std::fwrite(lines.data(), 1, lines.size(), stderr);
    std::fflush(stderr);
}

}  // namespace ordalis
