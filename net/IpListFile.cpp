#include "net/IpListFile.h"

#include <algorithm>
#include <array>
#include <optional>

#include "base/Format.h"
#include "base/Text.h"
#include "platform/Resolver.h"
#include "platform/StoppableInput.h"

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

// A line of the file as a message shows it: cut to the message's length, and with control
// characters as visible escapes, since a line can carry terminal control sequences.
std::string Shown(std::string_view text) {
    return VisibleControlCharacters(text.substr(0, std::min(text.size(), kMaxErrorLength)));
}

bool IsDigitsAndDots(std::string_view text) {
    return text.find_first_not_of("0123456789.") == std::string_view::npos;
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
        if (IsDigitsAndDots(line)) {
            // No host name is made only of digits and dots; the resolver would read such a
            // line by older rules (010 as octal, 10.1.2 as 10.1.0.2) and scan another host.
            return Format("Error: Invalid hostname as IP adddress is not found. \nLine %llu: %s",
                          lineNumber, Shown(line).c_str());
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

// Longest line read; a longer one is refused instead of being read without end.
constexpr std::size_t kMaxLineLength = 16 * 1024 * 1024;

// Editors that save UTF-8 may put this mark before the first line; it is no part of it.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Lines of a file read in pieces; the reading ends at a stop request.
class LineReader {
  public:
    explicit LineReader(platform::StoppableInput& input) : input_(input) {}

    // The next line without its line feed, as std::getline gives it; false at the end of the
    // file, after a stop request (stopped) or a read failure (failed). Sets tooLong and stops
    // when the line passes the bound.
    bool ReadLine(std::string& line, bool& tooLong) {
        line.clear();
        tooLong = false;
        for (;;) {
            if (at_ == size_ && !Fill()) {
                return !line.empty() && !stopped && !failed;
            }
            const char c = buffer_[at_++];
            if (c == '\n') {
                return true;
            }
            if (line.size() == kMaxLineLength) {
                tooLong = true;
                return true;
            }
            line.push_back(c);
        }
    }

    bool stopped = false;
    bool failed = false;

  private:
    bool Fill() {
        at_ = size_ = 0;
        switch (input_.Read(buffer_.data(), buffer_.size(), size_)) {
            case platform::StoppableInput::Status::Data:
                return true;
            case platform::StoppableInput::Status::End:
                return false;
            case platform::StoppableInput::Status::Stopped:
                stopped = true;
                return false;
            case platform::StoppableInput::Status::Failed:
                failed = true;
                return false;
        }
        return false;
    }

    platform::StoppableInput& input_;
    std::array<char, 65536> buffer_{};
    std::size_t at_ = 0;
    std::size_t size_ = 0;
};

}  // namespace

std::size_t ParseIpListFile(const std::string& listFilePath, OutputRoutes& routes, IpList& list,
                            IpListNames& names, std::string& errorText,
                            const ForwardLookupFunction& forwardLookup,
                            std::function<bool()> stopRequested) {
    errorText.clear();
    list.Clear();
    names.clear();

    // A folder is no list file; a FIFO opens without waiting for its writer.
    platform::StoppableInput file;
    file.SetStopCheck(std::move(stopRequested));
    if (!file.Open(listFilePath)) {
        errorText = CutText(Format("Error: Failed to open file: %s",
                                   VisibleControlCharacters(listFilePath).c_str()),
                            kMaxErrorLength);
        return 0;
    }

    IpListBuilder builder;
    ListFileReader reader(routes, builder, names, forwardLookup);
    std::string rawLine;
    unsigned long long lineNumber = 0;
    bool tooLong = false;
    LineReader lines(file);
    while (lines.ReadLine(rawLine, tooLong)) {
        ++lineNumber;
        std::string_view line = rawLine;
        if (lineNumber == 1 && line.starts_with(kByteOrderMark)) {
            line.remove_prefix(kByteOrderMark.size());
        }
        line = TrimSpaces(line);
        if (tooLong) {
            // No entry is that long; stop rather than read a stream without line ends.
            errorText = CutText(Format("Error: Hostname length is greater than max allowed size. "
                                       "\nLine %llu: %s",
                                       lineNumber, Shown(line).c_str()),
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

    if (lines.stopped || lines.failed) {
        errorText = CutText(Format(lines.stopped ? "Error: Reading the file was stopped: %s"
                                                 : "Error: Failed to read file: %s",
                                   VisibleControlCharacters(listFilePath).c_str()),
                            kMaxErrorLength);
        names.clear();
        return 0;
    }
    if (builder.empty()) {
        errorText =
            CutText(Format("Error: No valid IP address found in the specified IP List file (%s)",
                           VisibleControlCharacters(listFilePath).c_str()),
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
