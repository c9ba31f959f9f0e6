#pragma once

#include <string>

namespace ordalis::test {

// The banner and the usage exactly as a user sees them, written out here independently.
inline std::string ExpectedBanner() {
    return "\n\n*******************************************************************"
           "\n\n    Brevant Ordalis Command-line 2025"
           "\n\n    https://brevant.example/ordalis"
           "\n\n*******************************************************************\n";
}

// The usage after the banner as this Linux program prints it: the program is "ordalis" and
// the examples' files are Linux paths; every other character is the Windows program's.
inline std::string ExpectedLinuxUsageBody() {
    return "\n\n Usage: \n\t ordalis [-o <output_file>]  [-h host/host-range |  -f "
           "<iplist_file>]"
           "\n\n\n Options:\n"
           "\n\t -o\t Output Report File (HTML, CSV, XML, JSON, SQLite)"
           "\n\t -oo\t Append Output to Existing File (CSV)"
           "\n\t -h\t Host Single or Range of IP Address"
           "\n\t -f\t Scan from File having list of IP Address/Domains"
           "\n\n\t output.html   Report in HTML format (default)"
           "\n\t output.csv    Report in CSV format"
           "\n\t output.xml    Report in XML format"
           "\n\t output.json   Report in JSON format"
           "\n\t output.db     Report in SQLite format"
           "\n\n\n Examples:"
           "\n\n\t //Scan Single Host with HTML report"
           "\n\t ordalis -o output.html -h 192.168.0.1"
           "\n\n\t //Scan 192.168.1.*/24 Hosts with CSV report"
           "\n\t ordalis -o output.csv -h 192.168.0.1-192.168.0.255"
           "\n\n\t //Append (-oo) output report to existing CSV file"
           "\n\t ordalis -oo output.csv -h 192.171.0.1-192.171.255.255"
           "\n\n\t //Scan 192.168.*.*/16 Hosts at with XML report"
           "\n\t ordalis -o /tmp/output.xml -h 192.168.0.0-192.168.255.255"
           "\n\n\t //Scan 192.*.*.*/8 Hosts with SQLite DB report"
           "\n\t ordalis -o /tmp/output.db -h 192.0.0.0-192.255.255.255"
           "\n\n\t //Scan from File having IP Address/Hostname list"
           "\n\t ordalis -o /tmp/output.html -f ~/iplist.txt"
           "\n\n\n";
}

// The same for a Windows build: the program's own texts, character for character.
inline std::string ExpectedWindowsUsageBody() {
    return "\n\n Usage: \n\t Ordalis.exe [-o <output_file>]  [-h host/host-range |  -f "
           "<iplist_file>]"
           "\n\n\n Options:\n"
           "\n\t -o\t Output Report File (HTML, CSV, XML, JSON, SQLite)"
           "\n\t -oo\t Append Output to Existing File (CSV)"
           "\n\t -h\t Host Single or Range of IP Address"
           "\n\t -f\t Scan from File having list of IP Address/Domains"
           "\n\n\t output.html   Report in HTML format (default)"
           "\n\t output.csv    Report in CSV format"
           "\n\t output.xml    Report in XML format"
           "\n\t output.json   Report in JSON format"
           "\n\t output.db     Report in SQLite format"
           "\n\n\n Examples:"
           "\n\n\t //Scan Single Host with HTML report"
           "\n\t Ordalis.exe -o output.html -h 192.168.0.1"
           "\n\n\t //Scan 192.168.1.*/24 Hosts with CSV report"
           "\n\t Ordalis.exe -o output.csv -h 192.168.0.1-192.168.0.255"
           "\n\n\t //Append (-oo) output report to existing CSV file"
           "\n\t Ordalis.exe -oo output.csv -h 192.171.0.1-192.171.255.255"
           "\n\n\t //Scan 192.168.*.*/16 Hosts at with XML report"
           "\n\t Ordalis.exe -o c:\\output.xml -h 192.168.0.0-192.168.255.255"
           "\n\n\t //Scan 192.*.*.*/8 Hosts with SQLite DB report"
           "\n\t Ordalis.exe -o c:\\output.db -h 192.0.0.0-192.255.255.255"
           "\n\n\t //Scan from File having IP Address/Hostname list"
           "\n\t Ordalis.exe -o c:\\output.html -f c:\\iplist.txt"
           "\n\n\n";
}

// What the program prints for its usage: the banner, then the usage of this system.
inline std::string ExpectedUsage() {
    return ExpectedBanner() + ExpectedLinuxUsageBody();
}

}  // namespace ordalis::test
