#include "net/IpListFile.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <system_error>

#include "base/Format.h"
#include "base/Text.h"
#include "platform/Resolver.h"

namespace ordalis {

namespace {

constexpr std::size_t kMaxErrorLength = 999;
// Host names of this length or more are refused.
constexpr std::size_t kHostNameLimit = 100;

// Reads the prefix as atoi does: leading white space, an optional sign, then the digits up to
// the first other character; no digits give 0. Large values saturate, as they are all invalid.
long ReadPrefix(std::string_view text) {
    std::size_t at = 0;
    while (at < text.size() && IsSpaceChar(text[at])) {
        ++at;
    }
    bool negative = false;
    if (at < text.size() && (text[at] == '+' || text[at] == '-')) {
        negative = text[at] == '-';
        ++at;
    }
    long value = 0;
    for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
        if (value < 1000) {
            value = value * 10 + (text[at] - '0');
        }
    }
    return negative ? -value : value;
}

// The line as it appears in a message; longer lines are cut with the message anyway.
// A line of the file as a message shows it: cut to the message's length, and with control
// characters as visible escapes, since a line can carry terminal control sequences.
std::string Shown(std::string_view text) {
    return VisibleControlCharacters(text.substr(0, std::min(text.size(), kMaxErrorLength)));
}

class ListFileReader {
  public:
    ListFileReader(OutputRoutes& routes, IpListBuilder& builder, IpListNames& names,
                   const ForwardLookupFunction& forwardLookup)
        : routes_(routes), builder_(builder), names_(names), forwardLookup_(forwardLookup) {}

    // Adds the addresses of one trimmed, non-blank, non-comment line; the error message of
    // a bad line.
    std::optional<std::string> Take(std::string_view line, unsigned long long lineNumber) {
        if (const auto slash = line.find('/'); slash != std::string_view::npos) {
            return TakeBlock(line, slash, lineNumber);
        }
        if (const auto dash = line.find('-'); dash != std::string_view::npos) {
            const AddressNumber start = AddressToNumber(line.substr(0, dash));
            const AddressNumber end = AddressToNumber(line.substr(dash + 1));
            if (start != 0 && end != 0) {
                if (!IsOrderedRange(start, end) || !IsWithinOneFirstOctet(start, end)) {
                    return Format("Error: Invalid IP address range specified. \nLine %llu: %s",
                                  lineNumber, Shown(line).c_str());
                }
                builder_.AddRange(start, end);
                return std::nullopt;
            }
        }
        if (const AddressNumber address = AddressToNumber(line); address != 0) {
            builder_.Add(address);
            return std::nullopt;
        }
        return TakeHostName(line, lineNumber);
    }

  private:
    std::optional<std::string> TakeBlock(std::string_view line, std::size_t slash,
                                         unsigned long long lineNumber) {
        const AddressNumber address = AddressToNumber(line.substr(0, slash));
        const long prefix = ReadPrefix(line.substr(slash + 1));
        if (address == 0 || prefix < 8 || prefix > 31) {
            return Format("Error: Invalid IP Address CIDR specified. \nLine %llu: %s", lineNumber,
                          Shown(line).c_str());
        }
        const AddressNumber mask = 0xFFFFFFFFU << (32 - prefix);
        builder_.AddRange(address & mask, (address & mask) | ~mask);
        return std::nullopt;
    }

    std::optional<std::string> TakeHostName(std::string_view name, unsigned long long lineNumber) {
        if (name.size() >= kHostNameLimit) {
            return Format(
                "Error: Hostname length is greater than max allowed size. \nLine %llu: %s",
                lineNumber, Shown(name).c_str());
        }
        const std::string shown = VisibleControlCharacters(name);
        routes_.ShowRunningText(
            Format("\n [File IP List] Getting IP address for domain %s", shown.c_str()),
            Format("[File IP List] Getting IP address for domain %s", shown.c_str()));
        AddressNumber address = 0;
        if (!forwardLookup_ || !forwardLookup_(name, address)) {
            return Format("Error: Invalid hostname as IP adddress is not found. \nLine %llu: %s",
                          lineNumber, shown.c_str());
        }
        builder_.Add(address);
        names_[address] = std::string(name);
        return std::nullopt;
    }

    OutputRoutes& routes_;
    IpListBuilder& builder_;
    IpListNames& names_;
    const ForwardLookupFunction& forwardLookup_;
};

bool IsFolder(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_directory(path, error);
}

// Longest line read; a longer one is refused instead of being read without end.
constexpr std::size_t kMaxLineLength = 16 * 1024 * 1024;

// std::getline with a bound: sets tooLong and stops when the line passes the bound.
bool ReadLine(std::istream& in, std::string& line, bool& tooLong) {
    line.clear();
    tooLong = false;
    std::streambuf* buffer = in.rdbuf();
    for (;;) {
        const int c = buffer->sbumpc();
        if (c == std::char_traits<char>::eof()) {
            return !line.empty();
        }
        if (c == '\n') {
            return true;
        }
        if (line.size() == kMaxLineLength) {
            tooLong = true;
            return true;
        }
        line.push_back(static_cast<char>(c));
    }
}

}  // namespace

std::size_t ParseIpListFile(const std::string& listFilePath, OutputRoutes& routes, IpList& list,
                            IpListNames& names, std::string& errorText,
                            const ForwardLookupFunction& forwardLookup) {
    errorText.clear();
    list.Clear();
    names.clear();

    // A folder opens as a stream that reads nothing; it is no list file.
    std::ifstream file;
    if (!IsFolder(listFilePath)) {
        file.open(listFilePath);
    }
    if (!file.is_open()) {
        errorText = CutText(Format("Error: Failed to open file: %s", listFilePath.c_str()),
                            kMaxErrorLength);
        return 0;
    }

    IpListBuilder builder;
    ListFileReader reader(routes, builder, names, forwardLookup);
    std::string rawLine;
    unsigned long long lineNumber = 0;
    bool tooLong = false;
    while (ReadLine(file, rawLine, tooLong)) {
        ++lineNumber;
        const std::string_view line = TrimSpaces(rawLine);
        if (tooLong) {
            // No entry is that long; stop rather than read a stream without line ends.
            errorText = CutText(Format("Error: Hostname length is greater than max allowed size. "
                                       "\nLine %llu: %s",
                                       lineNumber, std::string(line).c_str()),
                                kMaxErrorLength);
            names.clear();
            return 0;
        }
        if (line.empty() || line.front() == '#') {
            continue;
        }
        if (auto error = reader.Take(line, lineNumber)) {
            errorText = CutText(*error, kMaxErrorLength);
            names.clear();
            return 0;
        }
    }

    if (builder.empty()) {
        errorText =
            CutText(Format("Error: No valid IP address found in the specified IP List file (%s)",
                           listFilePath.c_str()),
                    kMaxErrorLength);
        return 0;
    }
    list = builder.Build();
    return list.size();
}

std::size_t ParseIpListFile(const std::string& listFilePath, OutputRoutes& routes, IpList& list,
                            IpListNames& names, std::string& errorText) {
    return ParseIpListFile(listFilePath, routes, list, names, errorText,
                           [](std::string_view name, AddressNumber& address) {
                               return platform::ForwardLookup(name, address);
                           });
}

}  // namespace ordalis
