// Report escaping: any host name or vendor text gives HTML, XML, JSON and CSV that strict
// readers of those formats take, and that read back to the same text (XML and JSON: with
// invalid UTF-8 and the characters XML cannot carry as U+FFFD).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "store/ReportEscaping.h"

namespace {

using ordalis::fuzz::Check;

bool XmlCannotCarry(char32_t c) {
    return (c < 0x20 && c != '\t' && c != '\n' && c != '\r') || c == 0xFFFE || c == 0xFFFF;
}

void CheckHtml(std::string_view text) {
    const std::string escaped = ordalis::EscapeHtml(text);
    const auto back = ordalis::fuzz::UnescapeMarkup(escaped, false);
    Check(back.has_value(), "EscapeHtml gave a raw markup character or an unknown reference");
    Check(*back == text, "EscapeHtml does not read back");
    if (text.find_first_of("&<>\"'") == std::string_view::npos) {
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
    std::vector<char32_t> expected = ordalis::fuzz::DecodeReplacingInvalid(text);
    for (char32_t& c : expected) {
        c = XmlCannotCarry(c) ? 0xFFFD : c;
    }
    Check(*back == ordalis::fuzz::EncodeUtf8(expected), "EscapeXml does not read back");
    if (ordalis::fuzz::IsValidUtf8(text) && *back == text &&
        text.find_first_of("&<>\"'\r") == std::string_view::npos) {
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
    Check((*records)[0][0] == first && (*records)[0][1] == second && (*records)[0][2] == third,
          "CSV fields do not read back");
    if (first.find_first_of(",\"\r\n") == std::string_view::npos) {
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
