#pragma once

#include <string>
#include <string_view>

namespace ordalis {

// Host names and manufacturers come from outside (reverse DNS, the MAC registry, list files,
// stored files), so every report value passes through one of these. A text without special
// characters comes back unchanged.

// Control characters (and what else VisibleControlCharacters shows) as visible escapes, then
// & < > " ' as character references, for HTML text and attribute values.
std::string EscapeHtml(std::string_view text);

// As EscapeHtml, except that invalid UTF-8 and U+FFFE and U+FFFF, which XML 1.0 cannot carry,
// become U+FFFD.
std::string EscapeXml(std::string_view text);

// The inside of a JSON string (RFC 8259 section 7): quote, backslash, U+0000..U+001F, DEL and
// U+0080..U+009F escaped; invalid UTF-8 becomes U+FFFD, as the document must be UTF-8 (RFC 8259
// section 8.1).
std::string EscapeJson(std::string_view text);

// A CSV field (RFC 4180) that spreadsheets show as text: control characters as visible escapes,
// a single quote before a first "=", "+", "-" or "@" (which would start a formula), and
// enclosed in double quotes with inner quotes doubled when it holds a comma or a double quote.
// A text without any of these comes back unchanged.
std::string CsvField(std::string_view text);

// The inside of a field that is always enclosed in double quotes: made safe as CsvField, with
// inner quotes doubled.
std::string CsvQuotedInside(std::string_view text);

}  // namespace ordalis
