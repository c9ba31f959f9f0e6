/*
 * Hands one cycle's events to standard output and then, where asked, to a mail and to a program,
 * in that order. Deliver builds the plain text once for both the console and the mail body, and
 * one JSON object per event for both the JSON lines and the program's document. A mail or program
 * that reports a failure is logged to standard error and does not stop the caller. Ready is meant
 * to be asked first, because Deliver does not check the mail settings again.
 */
#include "tools/watch/CycleDelivery.h"

#include <cstdio>
#include <fstream>
#include <memory>

#include "base/Text.h"
#include "mail/EventMail.h"
#include "platform/PrivateTempFolder.h"
#include "platform/StopSignals.h"
#include "watch/EventProgram.h"

namespace ordalis::watch {
namespace {

void Log(const std::string& message) {
    // The line end is added after the escaping, so it stays a real one.
    const std::string line = "ordalis-watch: " + VisibleControlCharacters(message) + "\n";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

std::string TemporaryParent() {
    const char* folder = std::getenv("TMPDIR");
    // An unset and an empty TMPDIR both give /tmp, so parent is never empty and back() is defined.
    // "/var/tmp" comes back as "/var/tmp/".
    std::string parent = folder != nullptr && *folder != '\0' ? folder : "/tmp";
    if (parent.back() != '/') {
        parent += '/';
    }
    return parent;
}

}  // namespace

CycleDelivery::CycleDelivery(const WatchArguments& arguments, const ScanSettings& settings)
    : arguments_(arguments), settings_(settings) {}

bool CycleDelivery::Ready(std::string& error) const {
    if (arguments_.mail && !HasMailSettings(settings_)) {
        error =
            "--mail needs the e-mail settings of the settings file: e-mail enabled, with a "
            "server, a port, a sender and a recipient (set them in the window's Settings)";
        return false;
    }
    return true;
}

void CycleDelivery::Deliver(WatchTime time, const std::vector<WatchEvent>& events) {
    if (events.empty()) {
        return;
    }
    std::string text = WatchTimeText(time) + ": " + std::to_string(events.size()) +
                       (events.size() == 1 ? " event\n" : " events\n");
    for (const WatchEvent& event : events) {
        text += "  " + WatchEventText(event) + "\n";
    }
    std::vector<std::string> objects;
    for (const WatchEvent& event : events) {
        objects.push_back(WatchEventJson(event));
    }
    if (arguments_.json) {
        std::string lines;
        for (const std::string& object : objects) {
            lines += object + "\n";
        }
        std::fputs(lines.c_str(), stdout);
    } else {
        std::fputs(text.c_str(), stdout);
    }
    // Standard output to a pipe or file is usually held in a buffer; without the flush a reader
    // would get these events only cycles later. It also puts them out before the mail and the
    // program take their time.
    std::fflush(stdout);

    if (arguments_.mail) {
        Mail(time, events, text);
    }
    if (!arguments_.execCommand.empty()) {
        const EventProgramRun run = RunEventProgram(
            arguments_.execCommand, CycleJsonDocument(time, WatchTimeText(time), objects),
            std::chrono::seconds(arguments_.execTimeLimit), platform::StopRequestDescriptor());
        if (!run.ran) {
            Log("--exec " + arguments_.execCommand[0] + ": " + run.failure + "; the watch goes on");
        }
    }
}

void CycleDelivery::Mail(WatchTime time, const std::vector<WatchEvent>& events,
                         const std::string& text) {
    const std::unique_ptr<platform::PrivateTempFolder> folder =
        platform::PrivateTempFolder::Make(TemporaryParent(), "ordalis-watch-");
    if (!folder) {
        Log("the events were not mailed: no private temporary folder can be made");
        return;
    }
    const std::string htmlPath = folder->Path() + "watch_events.html";
    {
        std::ofstream html(htmlPath, std::ios::binary | std::ios::trunc);
        html << WatchEventsHtml(time, events);
        // A buffered write can fail as late as the flush, so the stream is tested after it and an
        // incomplete table is never mailed. The block then closes the file before the mail code is
        // given its path.
        if (!html.flush()) {
            Log("the events were not mailed: the HTML table cannot be written");
            return;
        }
    }
    const std::string subject = "Ordalis watch: " + std::to_string(events.size()) +
                                (events.size() == 1 ? " event" : " events");
    const EventMailOutcome outcome = SendEventMail(settings_, subject, text, htmlPath);
    if (!outcome.sent) {
        Log("the events were not mailed: " + outcome.failure + "; the watch goes on");
    }
}

}  // namespace ordalis::watch
