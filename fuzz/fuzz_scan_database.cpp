// The stored-scan reader that Open DB and the report writers use, on arbitrary database files.
// An input whose first byte is odd (and that is no SQLite file) describes a ScanData table
// instead (schema, rows and typed values), which SQLite writes into a well-formed file; every
// other input is the file's bytes as they are. Each report writer then writes the rows; the
// CSV, XML, JSON and HTML documents must hold exactly the rows the reader gives, each value
// escaped so that it reads back.
#include <fuzzer/FuzzedDataProvider.h>
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "store/ReportEscaping.h"
#include "store/ReportWriters.h"
#include "store/ScanStore.h"
#include "store/StoredScanReader.h"

namespace {

using ordalis::StoredHost;
using ordalis::fuzz::Check;

constexpr const char* kSchemas[] = {
    ordalis::kCreateScanDataTable,
    "CREATE TABLE ScanData (HostIPAddress, HostAddress, HostName, MACAddress, Manufacturer)",
    "CREATE TABLE ScanData (HostIPAddress, HostAddress)",
    "CREATE TABLE ScanData (HostIPAddress INTEGER, HostAddress TEXT, HostName TEXT, MACAddress "
    "TEXT, Manufacturer TEXT, Extra)",
    "CREATE TABLE Other (HostIPAddress, HostAddress, HostName, MACAddress, Manufacturer)",
};
constexpr int kSchemaColumns[] = {10, 5, 2, 6, 5};

void BuildScanFile(const std::string& path, FuzzedDataProvider& provider) {
    ordalis::fuzz::FuzzedDatabase database(path);
    const std::size_t schema =
        provider.ConsumeIntegralInRange<std::size_t>(0, std::size(kSchemas) - 1);
    database.Execute(kSchemas[schema]);
    if (provider.ConsumeBool()) {
        database.Execute(ordalis::kCreateScanReportTable);
    }
    const std::string table = schema == std::size(kSchemas) - 1 ? "Other" : "ScanData";
    const int columns = kSchemaColumns[schema];
    const int rows = provider.ConsumeIntegralInRange<int>(0, 24);
    for (int r = 0; r < rows && provider.remaining_bytes() > 0; ++r) {
        std::vector<std::function<void(sqlite3_stmt*, int)>> values;
        for (int c = 0; c < columns; ++c) {
            // Mostly text in the text columns, as a scan writes them.
            if (c >= 1 && c <= 4 && provider.ConsumeIntegralInRange<int>(0, 3) != 0) {
                values.push_back(ordalis::fuzz::TextValue(provider.ConsumeRandomLengthString(300)));
            } else {
                values.push_back(ordalis::fuzz::FuzzedValue(provider, true, 300));
            }
        }
        database.InsertRow(table, columns, values);
    }
}

// The rows of the file, or none when the reader refuses it (read set false).
std::vector<StoredHost> ReadRows(const std::string& path, bool& read) {
    ordalis::StoredScanReader reader;
    read = reader.Read(path);
    Check(read || reader.Scan().hosts.empty(), "rows from a refused file");
    Check(read == (reader.Error().failure == ordalis::StoredScanFailure::kNone),
          "a refusal without its cause");
    Check(read || reader.Error().Text().starts_with(path + ": "), "a refusal without the file");
    return reader.Scan().hosts;
}

// With ORDALIS_FUZZ_SHOW set, a run prints the rows (every byte outside printable ASCII in
// hexadecimal) and the documents, for reading a crash input.
void ShowRows(const std::vector<StoredHost>& rows, bool read) {
    std::fprintf(stderr, "read %d, %zu rows\n", read ? 1 : 0, rows.size());
    const auto show = [](const std::string& text) {
        std::string shown;
        for (const char c : text) {
            const auto byte = static_cast<unsigned char>(c);
            if (byte >= 0x20 && byte < 0x7F && byte != '\\') {
                shown += c;
            } else {
                char hex[8];
                std::snprintf(hex, sizeof hex, "\\x%02x", byte);
                shown += hex;
            }
        }
        return shown;
    };
    for (const StoredHost& row : rows) {
        std::fprintf(stderr, "  [%s] [%s] [%s] [%s]\n", show(row.address).c_str(),
                     show(row.hostName).c_str(), show(row.macAddress).c_str(),
                     show(row.manufacturer).c_str());
    }
}

// A writer's document in memory.
template <typename Write>
std::string Document(Write write, int& result) {
    char* buffer = nullptr;
    std::size_t length = 0;
    std::FILE* stream = open_memstream(&buffer, &length);
    Check(stream != nullptr, "open_memstream failed");
    result = write(stream);
    std::fclose(stream);
    std::string text(buffer, length);
    std::free(buffer);
    if (std::getenv("ORDALIS_FUZZ_SHOW") != nullptr) {
        std::fprintf(stderr, "--- document (%zu bytes):\n%s\n---\n", text.size(), text.c_str());
    }
    return text;
}

// Takes the literal from the front of the text, or fails.
void Expect(std::string_view& text, std::string_view literal, std::string_view what) {
    Check(text.substr(0, literal.size()) == literal, what);
    text.remove_prefix(literal.size());
}

// The text up to the next '<' (escaped values hold none), taken from the front.
std::string_view ValueBeforeMarkup(std::string_view& text) {
    const std::size_t end = text.find('<');
    Check(end != std::string_view::npos, "a value runs to the end of the document");
    const std::string_view value = text.substr(0, end);
    text.remove_prefix(end);
    return value;
}

std::string JsonExpected(std::string_view text) {
    return ordalis::fuzz::EncodeUtf8(ordalis::fuzz::DecodeReplacingInvalid(text));
}

void CheckCsv(const std::string& document, const std::vector<StoredHost>& rows, int append) {
    const auto records = ordalis::fuzz::ParseCsv(document);
    Check(records.has_value(), "the CSV report is not RFC 4180");
    const std::size_t header = append == 0 ? 1 : 0;
    Check(records->size() == rows.size() + header, "the CSV report has another number of rows");
    if (header == 1) {
        Check((*records)[0] == std::vector<std::string>{"IP Address", "Host Name", "MAC Address",
                                                        "Manufacturer"},
              "the CSV header");
    }
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const auto& fields = (*records)[i + header];
        Check(fields.size() == 4, "a CSV row without four fields");
        using ordalis::fuzz::CsvShown;
        Check(fields[0] == CsvShown(rows[i].address) && fields[1] == CsvShown(rows[i].hostName) &&
                  fields[2] == CsvShown(rows[i].macAddress) &&
                  fields[3] == CsvShown(rows[i].manufacturer),
              "a CSV field does not read back");
    }
}

void CheckXml(const std::string& document, const std::vector<StoredHost>& rows) {
    Check(ordalis::fuzz::IsValidUtf8(document), "the XML report is not UTF-8");
    std::string_view text = document;
    Expect(text, "<?xml version='1.0' encoding='UTF-8'?>\n<root>\n<host_ip_mac_list>",
           "the XML report's start");
    const auto element = [&text](std::string_view name, const std::string& value) {
        Expect(text, "<" + std::string(name) + ">", "an XML element's start");
        const auto back = ordalis::fuzz::UnescapeMarkup(ValueBeforeMarkup(text), true);
        Check(back.has_value(), "an XML value with a raw markup character");
        Check(*back == ordalis::fuzz::XmlShown(value), "an XML value does not read back");
        Expect(text, "</" + std::string(name) + ">", "an XML element's end");
    };
    for (const StoredHost& row : rows) {
        Expect(text, "\n<host>\n", "an XML host's start");
        element("ip_address", row.address);
        Expect(text, "\n", "XML line end");
        element("host_name", row.hostName);
        Expect(text, "\n", "XML line end");
        element("mac_address", row.macAddress);
        Expect(text, "\n", "XML line end");
        element("manufacturer", row.manufacturer);
        Expect(text, "\n</host>", "an XML host's end");
    }
    Expect(text, "\n</host_ip_mac_list>\n</root>", "the XML report's end");
    Check(text.empty(), "text after the XML report's end");
}

void CheckJson(const std::string& document, const std::vector<StoredHost>& rows) {
    Check(ordalis::fuzz::IsValidUtf8(document), "the JSON report is not UTF-8");
    std::string_view text = document;
    Expect(text, "{\n\t\"host_ip_mac_list\": {\n\t\t\"host\": [", "the JSON report's start");
    const auto member = [&text](std::string_view name, const std::string& value) {
        Expect(text, "\n\t\t\t\t\"" + std::string(name) + "\": \"", "a JSON member's name");
        // The string ends at the first quote that no backslash escapes.
        std::size_t end = 0;
        while (end < text.size() && text[end] != '"') {
            end += text[end] == '\\' ? 2 : 1;
        }
        Check(end < text.size(), "a JSON string without its end");
        const auto back = ordalis::fuzz::UnescapeJsonString(text.substr(0, end));
        Check(back.has_value(), "a JSON string that JSON does not allow");
        Check(*back == JsonExpected(value), "a JSON value does not read back");
        text.remove_prefix(end + 1);
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        Expect(text, i == 0 ? "\n\t\t\t{" : ",\n\t\t\t{", "a JSON host's start");
        member("ip_address", rows[i].address);
        Expect(text, ",", "a JSON comma");
        member("host_name", rows[i].hostName);
        Expect(text, ",", "a JSON comma");
        member("mac_address", rows[i].macAddress);
        Expect(text, ",", "a JSON comma");
        std::string manufacturer = rows[i].manufacturer;
        ordalis::StripQuotes(manufacturer);
        member("manufacturer", manufacturer);
        Expect(text, " \n\t\t\t}", "a JSON host's end");
    }
    Expect(text, "\n\t\t]\n\t}\n}", "the JSON report's end");
    Check(text.empty(), "text after the JSON report's end");
}

void CheckHtml(const std::string& document, const std::vector<StoredHost>& rows) {
    std::string_view text = document;
    const std::size_t tableHead = text.find("MAC Manufacturer</th> </tr>");
    Check(tableHead != std::string_view::npos, "the HTML report's table head");
    text.remove_prefix(tableHead + std::string_view("MAC Manufacturer</th> </tr>").size());
    const auto cell = [&text](const std::string& value) {
        Expect(text, "<td>", "an HTML cell's start");
        const auto back = ordalis::fuzz::UnescapeMarkup(ValueBeforeMarkup(text), false);
        Check(back.has_value(), "an HTML value with a raw markup character");
        Check(*back == ordalis::fuzz::HtmlShown(value), "an HTML value does not read back");
        Expect(text, "</td>", "an HTML cell's end");
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        Expect(text, i % 2 == 0 ? "<tr class=\"firstrow\">" : "<tr class=\"secondrow\">",
               "an HTML row's start");
        cell(rows[i].address);
        cell(rows[i].hostName);
        cell(rows[i].macAddress);
        cell(rows[i].manufacturer);
        Expect(text, "</tr>", "an HTML row's end");
    }
    Expect(text, "</table>", "the HTML table's end");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ordalis::fuzz::ConfigureSqliteForFuzzing();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const std::string path = ordalis::fuzz::ScratchFolder() + "/scan.db";
    ordalis::ReportSource source;
    source.databasePath = path;
    int append = 0;
    if (ordalis::fuzz::DescribesDatabase(data, size)) {
        FuzzedDataProvider provider(data + 1, size - 1);
        append = provider.ConsumeBool() ? 1 : 0;
        source.currentReport.scanType = provider.ConsumeIntegralInRange<int>(0, 4);
        source.currentReport.localHostName = provider.ConsumeRandomLengthString(64);
        source.currentReport.startAddress = provider.ConsumeRandomLengthString(64);
        BuildScanFile(path, provider);
    } else {
        ordalis::fuzz::RemoveDatabaseFiles(path);
        ordalis::fuzz::WriteWholeFile(path, data, size);
    }

    bool opened = false;
    const std::vector<StoredHost> rows = ReadRows(path, opened);
    // A writer gives 1 and a whole document when the file is read whole, else 0 and nothing.
    const int expected = opened ? 1 : 0;
    if (std::getenv("ORDALIS_FUZZ_SHOW") != nullptr) {
        ShowRows(rows, opened);
    }
    // Each input goes through two of the four writers, chosen by a hash of the whole input
    // (header bytes of a real file rarely change): each writer opens the file anew, and that
    // opening is most of a run's time.
    std::uint32_t hash = 2166136261U;
    for (std::size_t i = 0; i < size; ++i) {
        hash = (hash ^ data[i]) * 16777619U;
    }
    const bool first = hash % 2 == 0;
    int result = 0;
    if (first) {
        const std::string csv = Document(
            [&](std::FILE* s) { return ordalis::WriteCsvReport(s, source, append); }, result);
        Check(result == expected && (opened || csv.empty()), "the CSV writer's result");
        if (expected == 1) {
            CheckCsv(csv, rows, append);
        }
        const std::string json =
            Document([&](std::FILE* s) { return ordalis::WriteJsonReport(s, source); }, result);
        Check(result == expected && (opened || json.empty()), "the JSON writer's result");
        if (expected == 1) {
            CheckJson(json, rows);
        }
    } else {
        const std::string xml =
            Document([&](std::FILE* s) { return ordalis::WriteXmlReport(s, source); }, result);
        Check(result == expected && (opened || xml.empty()), "the XML writer's result");
        if (expected == 1) {
            CheckXml(xml, rows);
        }
        const std::string html =
            Document([&](std::FILE* s) { return ordalis::WriteHtmlReport(s, source); }, result);
        Check(result == expected && (opened || html.empty()), "the HTML writer's result");
        if (expected == 1) {
            CheckHtml(html, rows);
        }
    }
    // The whole writer as the command line and the export call it, into a scratch file: it
    // replaces its output through a rename, which no fuzz run should try on a device node.
    // It makes, syncs and renames a file, so only inputs whose second byte is 0xF0 or above
    // take that path. The SQLite copy must read as the original does.
    static const std::string output = ordalis::fuzz::ScratchFolder() + "/report.out";
    if (size > 1 && data[1] >= 0xF0) {
        const std::int32_t format = 1 + data[1] % 5;  // HTML, CSV, XML, JSON, SQLite copy
        ordalis::fuzz::RemoveDatabaseFiles(output);
        const int written = ordalis::WriteReport(output, format, append, source);
        if (format != ordalis::kReportSqlite) {
            Check(written == expected, "WriteReport's result");
        } else if (written == 1) {
            Check(opened, "a copy of a database that did not open");
            bool copyOpened = false;
            const std::vector<StoredHost> copied = ReadRows(output, copyOpened);
            Check(copyOpened, "the SQLite copy does not read whole");
            Check(copied.size() == rows.size(), "the SQLite copy lost rows");
            for (std::size_t i = 0; i < rows.size(); ++i) {
                Check(copied[i].address == rows[i].address &&
                          copied[i].hostName == rows[i].hostName &&
                          copied[i].macAddress == rows[i].macAddress &&
                          copied[i].manufacturer == rows[i].manufacturer,
                      "the SQLite copy holds another row");
            }
        }
        ordalis::fuzz::RemoveDatabaseFiles(output);
    }

    ordalis::fuzz::RemoveDatabaseFiles(path);
    return 0;
}
