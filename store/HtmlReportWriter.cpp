/*
 * Writes a scan as one XHTML page to an open C stream, from top to bottom: head and styles,
 * statistics, host table, footer. WriteHtmlReport loads the hosts through a StoredScanReader and
 * hands them to WriteHtmlRows, which also serves callers that already hold the hosts. The helpers
 * share just the stream, and some leave tags open for a later helper to close, so the order of the
 * calls is part of the markup. Host and report texts pass through EscapeHtml. Results of the
 * writes are not looked at here; a failure shows in the stream's error flag, which the stream's
 * owner has to check.
 */
#include <cinttypes>

#include "BuildConfig.h"
#include "net/Address.h"
#include "store/FileStream.h"
#include "store/ReportEscaping.h"
#include "store/ReportWriters.h"

namespace ordalis {

namespace {

// The styles are written into the page itself, so the report is a single file that needs no
// stylesheet beside it. The html element stays open until WriteFooter.
void WriteHtmlHead(std::FILE* stream) {
    std::fputs(
        "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\" "
        "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd\">",
        stream);
    std::fputs("<html xmlns=\"http://www.w3.org/1999/xhtml\">", stream);
    // Texts are written as bytes with no recoding in this writer, so this charset decides how a
    // browser reads a host name that is not ASCII.
    std::fputs("<head> <meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\" />",
               stream);
    std::fputs("<title>MAC IP Address Scan Report</title>", stream);
    std::fputs("<style> table { border-collapse:collapse; table-layout:auto; font-family:Verdana;}",
               stream);
    std::fputs(
        "th { font-size:11px;color:white;height:35px;background-color:#444; border:1px solid "
        "#666; }",
        stream);
    std::fputs("td { font-size:9px;font-weight:600; height:25px; border:1px solid  #eee; }",
               stream);
    std::fputs("tr.firstrow { background-color:#F8F8F8; }", stream);
    std::fputs("tr.secondrow { \tbackground-color:#FEFEFE;}", stream);
    std::fputs("tr.hiddenrow { background-color:#f8a2a2; color:black}", stream);
    std::fputs("tr.suspiciousrow { background-color:#ffe6cc; color:black}", stream);
    std::fputs("tr.analysisrow { background-color:#fbfbc0; color:black}", stream);
    std::fputs("tr.greenrow { background-color:#ffffff; color:#0068ff}", stream);
    // In CSS a class selector outranks a bare element selector whatever their order, so this later
    // rule does not undo the colours of the row classes above.
    std::fputs("tr { color:black; }", stream);
    std::fputs(".footer { font-family:verdana; font-size:13px; color:black; }", stream);
    std::fputs(
        "a:visited, a:link { "
        "border-width:0px;color:#0044ff;font-weight:bold;text-decoration:none;}",
        stream);
    std::fputs(
        "a:active, a:hover { border-width: 0px 0px 1px 0px;font-weight:bold; "
        "border-bottom-style: dotted; border-bottom-color: #585858; }",
        stream);
    std::fputs("</style>", stream);
}

// "<li>LABEL: VALUE </li>" with the value escaped and written whole.
void PutHtmlItem(std::FILE* stream, const char* label, std::string_view value) {
    // The label goes out unescaped, so it must hold no markup characters; the callers pass
    // literals.
    std::fprintf(stream, "<li>%s: ", label);
    PutText(stream, EscapeHtml(value));
    std::fputs(" </li>", stream);
}

// An empty value still gives a cell, which keeps the later columns of the row under their headers
// when a host has no name.
void PutHtmlCell(std::FILE* stream, std::string_view value) {
    std::fputs("<td>", stream);
    PutText(stream, EscapeHtml(value));
    std::fputs("</td>", stream);
}

void WriteStatistics(std::FILE* stream, const ScanReportRow& report) {
    std::fputs(
        "<p style='border-bottom: 1px dotted #ddd;padding-bottom:5px;'> <span style='color:#111; "
        "text-decoration:none;border-bottom: 2px solid "
        "#0d77d5;padding-bottom:5px;font-family: Arial;font-size:18px;font-weight:bold;'> MAC IP "
        "Scan Statistics:</span></p>",
        stream);
    // The list is left open for WriteTableStart, which begins with the closing tag. Until then
    // just list items may follow.
    std::fputs(
        "<ul style='padding-left:30px; font-size:12px; font-family:Verdana; line-height:180% ;'>",
        stream);
    PutHtmlItem(stream, "Scan Date", report.scanDate);
    PutHtmlItem(stream, "Local Host Name", report.localHostName);
    PutHtmlItem(stream, "Local Host IP Address", report.localHostAddress);
    PutHtmlItem(stream, "Operating System", report.osVersion);
    // Any value other than the two constants counts as a list scan, here and in the branches
    // below. Both places must choose alike, or the type shown would not fit the items under it.
    const char* scanTypeName = report.scanType == kScanTypeSingleHost ? "Single Host"
                               : report.scanType == kScanTypeRange    ? "Network Scan"
                                                                      : "IP List File";
    std::fprintf(stream, "<li>Scan Type: %s </li>", scanTypeName);
    if (report.scanType == kScanTypeSingleHost) {
        PutHtmlItem(stream, "Host Name/IP Address", report.startAddress);
    } else if (report.scanType == kScanTypeRange) {
        PutHtmlItem(stream, "Start Host Address", report.startAddress);
        PutHtmlItem(stream, "End Host Address", report.endAddress);
    } else {
        PutHtmlItem(stream, "Domain/IP List File Path", report.ipListFile);
    }
    // The count is 64 bits wide, and the printf letters for that differ between platforms; PRIu64
    // supplies the right ones.
    std::fprintf(stream, "<li>Total Hosts Scanned:          %" PRIu64 "</li>",
                 report.totalScannedHosts);
    std::fprintf(stream, "<li>Total Hosts Found:       %d</li>", report.totalFoundHosts);
}

// Needs the list of WriteStatistics still open, and leaves the table open for the rows and
// WriteFooter.
void WriteTableStart(std::FILE* stream) {
    std::fputs(
        "</ul><br><p style='border-bottom: 1px dotted #ddd;padding-bottom:5px;'> <span "
        "style='color:#111; text-decoration:none;border-bottom: 2px solid "
        "#0d77d5;padding-bottom:5px;font-family: Arial;font-size:18px;font-weight:bold;'> "
        "Complete Scan Report:</span></p>",
        stream);
    std::fputs("<p class=\"footer\" style=\"color:#6C6CFF\"> <b> ", stream);
    std::fputs(
        "<table width=100% cellspacing=5 cellpadding=5 "
        "style=\"table-layout:fixed;word-break:break-all;padding-left:5px;margin-top:30px;margin-"
        "left:5px;\"> <tr style=\"height:35px\">",
        stream);
    // With table-layout:fixed the first row sets the column widths, so these hold for the whole
    // table, and word-break wraps a long host name inside its column. The order of the headers
    // must match the order of the cells in WriteHtmlRows.
    std::fputs(
        "<th style=\"width:90px;\">IP Address</th> <th style=\"width:150px;\">Host "
        "Name</th><th style=\"width:100px;\">MAC Address</th> <th "
        "style=\"width:200px;\">MAC Manufacturer</th> </tr>",
        stream);
}

void WriteFooter(std::FILE* stream) {
    std::fputs("</table>", stream);
    std::fputs(
        "<br><br><hr/><div class=\"footer\"> Report generated by <strong>'Ordalis'</strong> "
        "from ",
        stream);
    // Escaped once for both uses, the href value and the visible text; quotes are replaced too, so
    // the address cannot end the attribute early.
    const std::string productUrl = EscapeHtml(build::kProductUrl);
    std::fprintf(stream, "<a href=\"%s\">", productUrl.c_str());
    std::fputs(productUrl.c_str(), stream);
    std::fputs("</a> </div> ", stream);
    std::fputs(" <br/> </body> </html> ", stream);
}

}  // namespace

// The stream is tested first, so a null stream costs no database read, and a failed read returns 0
// before anything is written. The statistics come from source.currentReport, not from the row the
// reader found.
int WriteHtmlReport(std::FILE* stream, const ReportSource& source) {
    StoredScanReader reader;
    return stream != nullptr && reader.Read(source)
               ? WriteHtmlRows(stream, source.currentReport, reader.Scan().hosts)
               : 0;
}

// Returns 1 once the whole page has been handed to the stream, which does not yet mean that the
// bytes reached the file. An empty host list still gives a complete page, with the header row
// alone in its table.
int WriteHtmlRows(std::FILE* stream, const ScanReportRow& report,
                  const std::vector<StoredHost>& hosts) {
    if (stream == nullptr) {
        return 0;
    }
    WriteHtmlHead(stream);
    std::fputs("<body style=\"width:100%\">", stream);
    std::fputs(
        "<center><h1 style='color:black;text-shadow: 1px 1px 2px #C0C0C0;font-family: "
        "Arial;'>MAC IP Address Scan Report </h1></center> ",
        stream);
    std::fputs("<p style=\"color:#6C6CFF\">  ", stream);
    WriteStatistics(stream, report);
    WriteTableStart(stream);
    for (std::size_t count = 0; count < hosts.size(); ++count) {
        // Rows alternate by index: hosts 0 and 2 get firstrow, hosts 1 and 3 secondrow.
        std::fputs(count % 2 == 0 ? "<tr class=\"firstrow\">" : "<tr class=\"secondrow\">", stream);
        PutHtmlCell(stream, hosts[count].address);
        PutHtmlCell(stream, hosts[count].hostName);
        PutHtmlCell(stream, hosts[count].macAddress);
        PutHtmlCell(stream, hosts[count].manufacturer);
        std::fputs("</tr>", stream);
    }
    WriteFooter(stream);
    return 1;
}

}  // namespace ordalis
