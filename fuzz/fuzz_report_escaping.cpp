// Report escaping: any host name or vendor text gives HTML, XML, JSON and CSV that strict
// readers of those formats take, and that read back to the text as shown: control characters
// as visible escapes (HTML, XML, CSV), invalid UTF-8 as U+FFFD (XML and JSON) or as visible
// escapes (HTML, CSV), a leading quote before a CSV cell that would be a formula.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/Text.h"
#include "fuzz/FuzzSupport.h"
#include "store/ReportEscaping.h"

namespace {

using ordalis::fuzz::Check;

bool XmlCannotCarry(char32_t c) {
    return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF;
}

using ordalis::fuzz::CsvShown;

void CheckHtml(std::string_view text) {
    const std::string escaped = ordalis::EscapeHtml(text);
    const auto back = ordalis::fuzz::UnescapeMarkup(escaped, false);
    Check(back.has_value(), "EscapeHtml gave a raw markup character or an unknown reference");
    Check(*back == ordalis::VisibleControlCharacters(text), "EscapeHtml does not read back");
    if (text.find_first_of("&<>\"'") == std::string_view::npos &&
        ordalis::VisibleControlCharacters(text) == text) {
        Check(escaped == text, "EscapeHtml changed a plain text");
    }
}

void CheckXml(std::string_view text) {
    const std::string escaped = ordalis::EscapeXml(text);
    Check(ordalis::fuzz::IsValidUtf8(escaped), "EscapeXml gave invalid UTF-8");
    for (const char32_t c : ordalis::fuzz::DecodeReplacingInvalid(escaped)) {
        Check(!XmlCannotCarry(c) && c != '\r', "EscapeXml gave a character XML cannot carry");
    }
    const auto back = ordalis::fuzz::UnescapeMarkup(escaped, true);
    Check(back.has_value(), "EscapeXml gave a raw markup character or an unknown reference");
    Check(*back == ordalis::fuzz::XmlShown(text), "EscapeXml does not read back");
    if (ordalis::fuzz::IsValidUtf8(text) && *back == text &&
        text.find_first_of("&<>\"'") == std::string_view::npos) {
        Check(escaped == text, "EscapeXml changed a plain text");
    }
}

void CheckJson(std::string_view text) {
    const std::string escaped = ordalis::EscapeJson(text);
    Check(ordalis::fuzz::IsValidUtf8(escaped), "EscapeJson gave invalid UTF-8");
    const auto back = ordalis::fuzz::UnescapeJsonString(escaped);
    Check(back.has_value(), "EscapeJson gave a string that JSON does not allow");
    Check(*back == ordalis::fuzz::EncodeUtf8(ordalis::fuzz::DecodeReplacingInvalid(text)),
          "EscapeJson does not read back");
}

void CheckCsv(std::string_view first, std::string_view second, std::string_view third) {
    const std::string record = ordalis::CsvField(first) + "," + ordalis::CsvField(second) + ",\"" +
                               ordalis::CsvQuotedInside(third) + "\"\n";
    const auto records = ordalis::fuzz::ParseCsv(record);
    Check(records.has_value(), "CSV fields that RFC 4180 does not allow");
    Check(records->size() == 1 && (*records)[0].size() == 3, "CSV fields split or merged");
    Check((*records)[0][0] == CsvShown(first) && (*records)[0][1] == CsvShown(second) &&
              (*records)[0][2] == CsvShown(third),
          "CSV fields do not read back");
    for (const std::string& field : (*records)[0]) {
        Check(
            field.empty() || std::string_view("=+-@").find(field.front()) == std::string_view::npos,
            "a CSV field a spreadsheet takes as a formula");
    }
    if (first.find_first_of(",\"") == std::string_view::npos && CsvShown(first) == first) {
        Check(ordalis::CsvField(first) == first, "CsvField changed a plain text");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    CheckHtml(text);
    CheckXml(text);
    CheckJson(text);
    // Three CSV fields cut from the text at points its first bytes choose.
    const std::size_t a = size == 0 ? 0 : data[0] % (size + 1);
    const std::size_t b = size < 2 ? a : a + data[1] % (size - a + 1);
    CheckCsv(text.substr(0, a), text.substr(a, b - a), text.substr(b));
    return 0;
}
