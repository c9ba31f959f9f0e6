#pragma once

#include <string>
#include <string_view>

namespace ordalis {

// Host names and manufacturers come from outside (reverse DNS, the MAC registry, list files,
// stored files), so every report value passes through one of these. A text without special
// characters comes back unchanged.

// & < > " ' as character references, for HTML text and attribute values.
std::string EscapeHtml(std::string_view text);

// As EscapeHtml, plus CR as &#13; so that parsers do not fold it into LF. Characters that
// XML 1.0 cannot carry at all (C0 controls other than tab, LF and CR, U+FFFE, U+FFFF) and
// invalid UTF-8 become U+FFFD.
std::string EscapeXml(std::string_view text);

// The inside of a JSON string (RFC 8259 section 7): quote, backslash and U+0000..U+001F
// escaped; invalid UTF-8 becomes U+FFFD, as the document must be UTF-8 (RFC 8259 section 8.1).
std::string EscapeJson(std::string_view text);

// A CSV field (RFC 4180): enclosed in double quotes with inner quotes doubled when it holds a
// comma, a double quote, CR or LF; otherwise unchanged.
std::string CsvField(std::string_view text);

// The inside of a field that is always enclosed in double quotes: inner quotes doubled.
std::string CsvQuotedInside(std::string_view text);

}  // namespace ordalis
