/*
 * Turns watch events into a line for a person, a JSON object or an HTML table. Each form chooses
 * its fields by the event's kind, so a new kind needs a case in the name, text and details
 * switches. The line is escaped as a whole at its end, while JSON and HTML escape value by value
 * as the output is built. The line and the HTML details share WatchTimeText and JoinedMacs; JSON
 * carries times as plain seconds.
 */
#include "watch/WatchRecords.h"

#include <ctime>

#include "base/Format.h"
#include "base/Text.h"
#include "store/ReportEscaping.h"

namespace ordalis::watch {
namespace {

// "10.0.0.7 00:1A:2B:3C:4D:5E printer01 (Acme)": what is known, in that order.
std::string DeviceText(const WatchEvent& event) {
    std::string text = event.address;
    for (const std::string* part : {&event.mac, &event.name}) {
        if (!part->empty()) {
            text += " " + *part;
        }
    }
    if (!event.manufacturer.empty()) {
        text += " (" + event.manufacturer + ")";
    }
    return text;
}

// The separator is added once something has been written, so one MAC stands alone and an empty
// list gives an empty text.
std::string JoinedMacs(const std::vector<std::string>& macs) {
    std::string joined;
    for (const std::string& mac : macs) {
        joined += (joined.empty() ? "" : ", ") + mac;
    }
    return joined;
}

// Starts with a comma, so the object must already hold a member. The name is written unescaped and
// must be a literal that needs no escaping.
void AddJsonText(std::string& json, const char* name, const std::string& value) {
    json += ",\"";
    json += name;
    json += "\":\"" + EscapeJson(value) + "\"";
}

}  // namespace

// These words also appear in the JSON and HTML output, so changing one changes what readers of
// those match on. The final return serves a value outside the enumerators.
const char* WatchEventKindName(WatchEventKind kind) {
    switch (kind) {
        case WatchEventKind::kStarted:
            return "started";
        case WatchEventKind::kNew:
            return "new";
        case WatchEventKind::kBack:
            return "back";
        case WatchEventKind::kGone:
            return "gone";
        case WatchEventKind::kMoved:
            return "moved";
        case WatchEventKind::kRenamed:
            return "renamed";
        case WatchEventKind::kMacChanged:
            return "MAC changed";
        case WatchEventKind::kAddressConflict:
            return "address conflict";
    }
    return "";
}

std::string WatchTimeText(WatchTime time) {
    const std::time_t seconds = static_cast<std::time_t>(time);
    std::tm utc{};
    // gmtime_r fills the caller's buffer instead of shared storage. It gives null when the year
    // does not fit, and the bare number of seconds is then shown.
    if (gmtime_r(&seconds, &utc) == nullptr) {
        return std::to_string(time);
    }
    char text[64];
    // A result of 0 means the text did not fit and the buffer cannot be used. A time of 0 gives
    // "1970-01-01 00:00:00 UTC".
    if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S UTC", &utc) == 0) {
        return std::to_string(time);
    }
    return text;
}

std::string WatchEventText(const WatchEvent& event) {
    std::string text;
    switch (event.kind) {
        case WatchEventKind::kStarted:
            // The cast matches %lld, since std::int64_t may be long rather than long long. This
            // text holds only a number, so it can skip the escaping at the end.
            return Format("inventory started with %lld devices",
                          static_cast<long long>(event.deviceCount));
        case WatchEventKind::kAddressConflict:
            text = "address conflict: " + event.address + " answered by " +
                   JoinedMacs(event.conflictMacs);
            break;
        case WatchEventKind::kMoved:
            text = "moved: " + DeviceText(event) + ", was " + event.previousAddress;
            break;
        case WatchEventKind::kRenamed:
            text = "renamed: " + DeviceText(event) + ", was " + event.previousName;
            break;
        case WatchEventKind::kMacChanged:
            text = "MAC changed: " + DeviceText(event) + ", was " + event.previousMac;
            // ComputeCycle sets previousAddress here only when the address changed along with the
            // MAC.
            if (!event.previousAddress.empty()) {
                text += " at " + event.previousAddress;
            }
            break;
        case WatchEventKind::kGone:
            text = "gone: " + DeviceText(event) + ", last seen " + WatchTimeText(event.lastSeen);
            break;
        case WatchEventKind::kBack:
            // For this kind lastSeen is the sighting before the absence, not the one that brought
            // the device back.
            text = "back: " + DeviceText(event) + ", last seen " + WatchTimeText(event.lastSeen);
            if (!event.previousAddress.empty()) {
                text += " at " + event.previousAddress;
            }
            break;
        case WatchEventKind::kNew:
            text = "new: " + DeviceText(event);
            break;
    }
    // Escaping the finished line covers every field at once, so a line break in a host name cannot
    // split the event over two lines.
    return VisibleControlCharacters(text);
}

std::string WatchEventJson(const WatchEvent& event) {
    // The event and time members are always written first, which lets everything after them begin
    // with a comma.
    std::string json = "{\"event\":\"";
    json += WatchEventKindName(event.kind);
    json += "\",\"time\":" + std::to_string(event.time);
    if (event.kind == WatchEventKind::kStarted) {
        json += ",\"devices\":" + std::to_string(event.deviceCount);
    } else {
        AddJsonText(json, "address", event.address);
    }
    if (event.kind == WatchEventKind::kAddressConflict) {
        json += ",\"macs\":[";
        for (std::size_t i = 0; i < event.conflictMacs.size(); ++i) {
            // The first MAC opens with a quote and later ones with a comma and a quote, giving
            // ["A","B"]; an empty list gives [].
            json += (i == 0 ? "\"" : ",\"") + EscapeJson(event.conflictMacs[i]) + "\"";
        }
        json += "]";
    } else if (event.kind != WatchEventKind::kStarted) {
        // These three are written even when empty, so their members are present for every device
        // event; the previous values appear only when set.
        AddJsonText(json, "mac", event.mac);
        AddJsonText(json, "name", event.name);
        AddJsonText(json, "manufacturer", event.manufacturer);
        if (!event.previousAddress.empty()) {
            AddJsonText(json, "previous_address", event.previousAddress);
        }
        if (!event.previousName.empty()) {
            AddJsonText(json, "previous_name", event.previousName);
        }
        if (!event.previousMac.empty()) {
            AddJsonText(json, "previous_mac", event.previousMac);
        }
        // For the other device events ComputeCycle leaves lastSeen equal to the event's time, so
        // it would add nothing.
        if (event.kind == WatchEventKind::kGone || event.kind == WatchEventKind::kBack) {
            json += ",\"last_seen\":" + std::to_string(event.lastSeen);
        }
    }
    json += "}";
    return json;
}

}  // namespace ordalis::watch

namespace ordalis::watch {
namespace {

// Gives only what the other columns do not show, unescaped; WatchEventsHtml escapes it with the
// rest of the row. A new device has nothing to add and gets an empty cell.
std::string EventDetails(const WatchEvent& event) {
    switch (event.kind) {
        case WatchEventKind::kStarted:
            return Format("%lld devices", static_cast<long long>(event.deviceCount));
        case WatchEventKind::kAddressConflict:
            return "answered by " + JoinedMacs(event.conflictMacs);
        case WatchEventKind::kMoved:
            return "was " + event.previousAddress;
        case WatchEventKind::kRenamed:
            return "was " + event.previousName;
        case WatchEventKind::kMacChanged:
            return "was " + event.previousMac +
                   (event.previousAddress.empty() ? "" : " at " + event.previousAddress);
        case WatchEventKind::kGone:
        case WatchEventKind::kBack:
            return "last seen " + WatchTimeText(event.lastSeen) +
                   (event.previousAddress.empty() ? "" : " at " + event.previousAddress);
        case WatchEventKind::kNew:
            break;
    }
    return {};
}

}  // namespace

std::string WatchEventsHtml(WatchTime time, const std::vector<WatchEvent>& events) {
    std::string html =
        "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Ordalis watch</title>"
        "</head><body>\n<h1>Ordalis watch: " +
        EscapeHtml(WatchTimeText(time)) +
        "</h1>\n<table border=\"1\">\n<tr><th>Event</th><th>IP Address</th><th>MAC "
        "Address</th><th>Host Name</th><th>Manufacturer</th><th>Details</th></tr>\n";
    for (const WatchEvent& event : events) {
        html += "<tr>";
        // The cells must keep the order of the header row. Empty values still get a cell, so the
        // columns stay aligned for started and conflict events.
        for (const std::string& cell :
             {std::string(WatchEventKindName(event.kind)), event.address, event.mac, event.name,
              event.manufacturer, EventDetails(event)}) {
            html += "<td>" + EscapeHtml(cell) + "</td>";
        }
        html += "</tr>\n";
    }
    return html + "</table>\n</body></html>\n";
}

}  // namespace ordalis::watch
