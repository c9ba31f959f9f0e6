/*
 * Builds a report as one string in memory and leaves writing it to the caller. ChangeReportText
 * picks a builder by format, and the builder walks the changes in the order given, escaping values
 * as it appends them. CSV, XML and HTML take their values from ChangeCells and so depend on its
 * column order, while JSON reads the device fields directly. JSON and XML also give the previous
 * address and host name of a device found in both scans. CSV holds only the table, with nothing
 * about the two scans themselves.
 */
#include "tools/compare/ChangeReport.h"

#include "store/ReportEscaping.h"
#include "store/ReportFormat.h"
#include "tools/compare/ChangeTable.h"

namespace ordalis::compare {

namespace {

// A scan without a report row gives an empty date, so the XML attribute is still written, as
// scan_date="". JSON writes null in that case and HTML leaves the date out.
std::string ScanDateOf(const StoredScan& scan) {
    return scan.hasReport ? scan.report.scanDate : std::string();
}

// A new or gone device is in one scan only, so there is no earlier state to set beside the shown
// one. The test names the two exceptions, so a kind added to ChangeKind counts as having a
// previous state unless it is listed here.
bool HasPrevious(const DeviceChange& change) {
    return change.kind != ChangeKind::kNew && change.kind != ChangeKind::kGone;
}

std::string CsvReport(const std::vector<DeviceChange>& changes) {
    std::string out;
    // The comma goes before a cell, not after it, so six cells give five commas and no empty
    // seventh field.
    const auto appendLine = [&out](const std::vector<std::string>& cells) {
        for (std::size_t i = 0; i < cells.size(); ++i) {
            out += (i > 0 ? "," : "") + CsvField(cells[i]);
        }
        out += '\n';
    };
    // The titles are written before the loop, so a comparison without changes still gives a CSV
    // file with its header line.
    appendLine({std::begin(kChangeColumns), std::end(kChangeColumns)});
    for (const DeviceChange& change : changes) {
        appendLine(ChangeCells(change));
    }
    return out;
}

// Adds the quotes that EscapeJson's result is placed between. A JSON null must therefore bypass
// this function, or it would become the text "null".
std::string JsonString(const std::string& text) {
    return "\"" + EscapeJson(text) + "\"";
}

// One line for a scan, with scanDate as a quoted string or, when the scan has no report row, a
// bare null.
std::string JsonScan(const StoredScan& scan) {
    return "{\"file\": " + JsonString(scan.path) + ", \"scanDate\": " +
           (scan.hasReport ? JsonString(scan.report.scanDate) : std::string("null")) + "}";
}

// The tabs and line breaks are written by hand, so the nesting depth is part of the literals: one
// tab for the top keys, two for a change, three for its fields.
std::string JsonReport(const StoredScan& earlier, const StoredScan& later,
                       const std::vector<DeviceChange>& changes) {
    std::string out =
        "{\n\t\"earlier\": " + JsonScan(earlier) + ",\n\t\"later\": " + JsonScan(later) +
        ",\n\t\"summary\": " + JsonString(ChangeSummary(changes)) + ",\n\t\"changes\": [";
    for (std::size_t i = 0; i < changes.size(); ++i) {
        const DeviceChange& change = changes[i];
        const ScanDevice& device = ShownDevice(change);
        // The separator belongs to the start of an object: the first change opens with a line
        // break alone, later ones with a comma before it. No comma is left after the last object,
        // which JSON would not allow.
        out += i > 0 ? ",\n\t\t{" : "\n\t\t{";
        out += "\n\t\t\t\"change\": " + JsonString(ChangeKindName(change.kind));
        out += ",\n\t\t\t\"ipAddress\": " + JsonString(device.address);
        out += ",\n\t\t\t\"macAddress\": " + JsonString(device.macAddress);
        out += ",\n\t\t\t\"hostName\": " + JsonString(device.hostName);
        out += ",\n\t\t\t\"manufacturer\": " + JsonString(device.manufacturer);
        out += ",\n\t\t\t\"details\": " + JsonString(ChangeDetails(change));
        // Both previous keys are present for every change and are null for a new or gone device,
        // so a reader can tell "no earlier state" from an earlier host name that was empty.
        out += ",\n\t\t\t\"previousIpAddress\": " +
               (HasPrevious(change) ? JsonString(change.earlier.address) : "null");
        out += ",\n\t\t\t\"previousHostName\": " +
               (HasPrevious(change) ? JsonString(change.earlier.hostName) : "null");
        out += ",\n\t\t\t\"locallyAdministered\": ";
        out += change.locallyAdministered ? "true" : "false";
        out += "\n\t\t}";
    }
    // Without changes the bracket closes at once and the array reads []. Otherwise it closes on a
    // line of its own below the last object.
    out += changes.empty() ? "]\n}\n" : "\n\t]\n}\n";
    return out;
}

// The tag is written as it stands, so it must be a valid element name; the path and the date are
// escaped.
std::string XmlScan(const char* tag, const StoredScan& scan) {
    return std::string("<") + tag + " file=\"" + EscapeXml(scan.path) + "\" scan_date=\"" +
           EscapeXml(ScanDateOf(scan)) + "\"/>\n";
}

std::string XmlReport(const StoredScan& earlier, const StoredScan& later,
                      const std::vector<DeviceChange>& changes) {
    // These tags name cells 1 to 5 of ChangeCells, in that order. Cell 0, the kind, becomes the
    // kind attribute instead, hence the i + 1 below. A column that is added or moved in
    // ChangeCells needs the same change here, or values land under the wrong tag.
    static constexpr const char* kTags[] = {"ip_address", "mac_address", "host_name",
                                            "manufacturer", "details"};
    std::string out = "<?xml version='1.0' encoding='UTF-8'?>\n<scan_changes>\n";
    out += XmlScan("earlier", earlier) + XmlScan("later", later);
    for (const DeviceChange& change : changes) {
        const std::vector<std::string> cells = ChangeCells(change);
        out += "<change kind=\"" + EscapeXml(cells[0]) + "\"";
        // The attribute is written only when true, so its absence means false. JSON writes the
        // value either way.
        if (change.locallyAdministered) {
            out += " locally_administered=\"true\"";
        }
        out += ">\n";
        for (std::size_t i = 0; i < std::size(kTags); ++i) {
            out += std::string("<") + kTags[i] + ">" + EscapeXml(cells[i + 1]) + "</" + kTags[i] +
                   ">\n";
        }
        // A new or gone device gets no previous elements at all, where JSON would give nulls.
        if (HasPrevious(change)) {
            out += "<previous_ip_address>" + EscapeXml(change.earlier.address) +
                   "</previous_ip_address>\n<previous_host_name>" +
                   EscapeXml(change.earlier.hostName) + "</previous_host_name>\n";
        }
        out += "</change>\n";
    }
    out += "</scan_changes>\n";
    return out;
}

std::string HtmlScanItem(const char* label, const StoredScan& scan) {
    std::string item = std::string("<li>") + label + ": " + EscapeHtml(scan.path);
    if (scan.hasReport) {
        item += " (scan date " + EscapeHtml(scan.report.scanDate) + ")";
    }
    return item + "</li>\n";
}

// The style sheet is part of the page, so the report is a single file that needs nothing beside
// it. Without changes the table has its title row only, and the summary line says so.
std::string HtmlReport(const StoredScan& earlier, const StoredScan& later,
                       const std::vector<DeviceChange>& changes) {
    std::string out =
        "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n"
        "<title>Changes between two scans</title>\n<style>\n"
        "body { font-family: Verdana, sans-serif; font-size: 12px; }\n"
        "table { border-collapse: collapse; }\n"
        "th { color: white; background-color: #444; border: 1px solid #666; padding: 6px; }\n"
        "td { border: 1px solid #eee; padding: 4px 6px; }\n"
        "tr.new { background-color: #e6f7e6; }\ntr.gone { background-color: #f8e0e0; }\n"
        "tr.moved, tr.renamed, tr.moved-renamed { background-color: #fbfbd8; }\n"
        "</style>\n</head>\n<body>\n<h1>Changes between two scans</h1>\n<ul>\n";
    out += HtmlScanItem("Earlier scan", earlier) + HtmlScanItem("Later scan", later);
    out += "<li>Changes: " + EscapeHtml(ChangeSummary(changes)) + "</li>\n</ul>\n<table>\n<tr>";
    for (const char* column : kChangeColumns) {
        out += std::string("<th>") + column + "</th>";
    }
    out += "</tr>\n";
    for (const DeviceChange& change : changes) {
        // The class is the kind's name and must match the selectors in the style sheet above; a
        // kind without a selector gets a row without colour. The combined kind is replaced by
        // moved-renamed, the spelling its selector uses.
        std::string rowClass = ChangeKindName(change.kind);
        if (change.kind == ChangeKind::kMovedRenamed) {
            rowClass = "moved-renamed";
        }
        out += "<tr class=\"" + rowClass + "\">";
        for (const std::string& cell : ChangeCells(change)) {
            out += "<td>" + EscapeHtml(cell) + "</td>";
        }
        out += "</tr>\n";
    }
    out += "</table>\n</body>\n</html>\n";
    return out;
}

}  // namespace

std::string ChangeReportText(std::int32_t format, const StoredScan& earlier,
                             const StoredScan& later, const std::vector<DeviceChange>& changes) {
    switch (format) {
        case kReportCsv:
            return CsvReport(changes);
        case kReportJson:
            return JsonReport(earlier, later, changes);
        case kReportXml:
            return XmlReport(earlier, later, changes);
        // HTML is the fallback as well as a format of its own. kReportSqlite would land here too,
        // but the command line refuses a .db report before it asks for the text.
        default:
            return HtmlReport(earlier, later, changes);
    }
}

}  // namespace ordalis::compare
