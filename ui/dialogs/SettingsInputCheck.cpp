/*
 * Decides whether the texts typed into the settings dialog can be saved, and words the message
 * when they cannot. The functions keep no state and work only on their arguments; the disk is
 * asked solely through the pathExists function passed in. Numbers are read through
 * ReadNumberInRange, so the field checks and the final check agree on what a number is.
 * CheckSettingsInput returns at the first failure, and a default-constructed result means
 * accepted.
 */
#include "ui/dialogs/SettingsInputCheck.h"

#include <utility>

#include "base/Format.h"

namespace ordalis::ui {

namespace {

constexpr char kMissingDatabaseFolder[] =
    "Specified Database Folder location does not exist. \n\nKindly verify if the specified "
    "folder exist and try again.";
constexpr char kEmailWithoutDatabase[] =
    "Database storage needs to be enabled for sending Email notification of report.\n\nKindly "
    "enable the Database Settings and set the database location.";
constexpr char kEmptyFolder[] =
    "Database Folder is empty.\n\nKindly enter the folder for the scan databases (or choose it "
    "with Browse) and save again.";
constexpr char kEmptyEmailField[] =
    "In 'Email Settings', one or more fields are empty. Kindly enter all the fields needed for "
    "sending email.";

SettingsCheckResult Refuse(SettingsRefusal refusal, std::string message) {
    return {refusal, std::move(message)};
}

SettingsCheckResult RefuseRange(SettingsRefusal refusal, const char* field, std::int64_t min,
                                std::int64_t max) {
    // std::int64_t is long on some platforms and long long on others, so the casts make the
    // arguments match %lld everywhere.
    return Refuse(refusal, Format("%s must be a whole number from %lld to %lld.\n\nPlease "
                                  "correct it & save again.",
                                  field, static_cast<long long>(min), static_cast<long long>(max)));
}

// True for an empty text as well, so both callers test for that first.
bool AllDigits(std::string_view text) {
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

}  // namespace

std::optional<std::int32_t> ReadNumberInRange(std::string_view text, std::int64_t min,
                                              std::int64_t max) {
    // The length is tested before the conversion: ten digits give at most 9999999999, which cannot
    // overflow 64 bits. Leading zeros count towards the length, so "0200" reads as 200, but eleven
    // characters are refused whatever their value.
    if (text.empty() || text.size() > static_cast<std::size_t>(kMaxNumberDigits) ||
        !AllDigits(text)) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (const char c : text) {
        value = value * 10 + (c - '0');
    }
    if (value < min || value > max) {
        return std::nullopt;
    }
    // Loses nothing as long as the caller's range lies within 32 bits.
    return static_cast<std::int32_t>(value);
}

std::string RaisedPingTimeout(const std::string& text) {
    // The range asked for is 0 to 9: "7" and "007" become "10", while "10" stays. A text that is
    // no number is not in the range either and is returned unchanged.
    const bool belowFloor =
        text.empty() || ReadNumberInRange(text, 0, kMinPingTimeout - 1).has_value();
    return belowFloor ? std::to_string(kMinPingTimeout) : text;
}

std::string WithFolderSeparator(const std::string& path) {
    return path.empty() || path.back() == '/' ? path : path + '/';
}

std::string CutUtf8(const std::string& text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return text;
    }
    // text[end] is the first byte to be dropped, and it exists because the text is longer than
    // maxBytes. If it continues a character, the cut moves back to that character's start: "aé"
    // has 3 bytes, and a limit of 2 gives "a".
    std::size_t end = maxBytes;
    // Back to the first byte of the sequence that would be split.
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0U) == 0x80U) {
        --end;
    }
    return text.substr(0, end);
}

SettingsCheckResult CheckSmtpPort(const std::string& portText) {
    if (!ReadNumberInRange(portText, kMinSmtpPort, kMaxSmtpPort)) {
        return RefuseRange(SettingsRefusal::PortOutOfRange, "SMTP Port", kMinSmtpPort,
                           kMaxSmtpPort);
    }
    return {};
}

SettingsCheckResult CheckSettingsInput(const SettingsInput& input,
                                       const PathExistsFunction& pathExists) {
    const std::string& threads = input.threadCountText;
    if (!ReadNumberInRange(threads, kMinScanThreads, kMaxScanThreads)) {
        // Digits that stand for more than the maximum, however many of them.
        const std::size_t firstSignificant = threads.find_first_not_of('0');
        // Picks the message only; the count is refused either way. "201" and "00001000" are too
        // many. "0" has no significant digit and gets the range message, as does "000000000005",
        // which is too long but stands for 5.
        const bool tooMany =
            !threads.empty() && AllDigits(threads) && firstSignificant != std::string::npos &&
            (threads.size() - firstSignificant > 3 ||
             !ReadNumberInRange(threads.substr(firstSignificant), 0, kMaxScanThreads));
        if (tooMany) {
            return Refuse(SettingsRefusal::TooManyThreads,
                          Format("Current Scan Thread Count is more than maximum (%d) allowed.\n\n"
                                 "Please reduce the count & save again.",
                                 kMaxScanThreads));
        }
        return RefuseRange(SettingsRefusal::ThreadCountOutOfRange,
                           "Maximum Number of Scanner Threads", kMinScanThreads, kMaxScanThreads);
    }
    if (input.performHostDetection &&
        !ReadNumberInRange(input.timeoutText, kMinPingTimeout, kMaxPingTimeout)) {
        return RefuseRange(SettingsRefusal::TimeoutOutOfRange,
                           "Timeout for PING host (in milliseconds)", kMinPingTimeout,
                           kMaxPingTimeout);
    }
    // Refused even while storing is off; only the test for existence below depends on the check
    // box.
    if (input.databaseFolder.empty()) {
        return Refuse(SettingsRefusal::EmptyDatabaseFolder, kEmptyFolder);
    }
    if (input.databaseEnabled &&
        !pathExists(CutUtf8(input.databaseFolder, kMaxCheckedFolderText))) {
        return Refuse(SettingsRefusal::MissingDatabaseFolder, kMissingDatabaseFolder);
    }
    if (input.emailEnabled) {
        if (!input.databaseEnabled) {
            return Refuse(SettingsRefusal::EmailWithoutDatabase, kEmailWithoutDatabase);
        }
        // The port is in this list too, so an empty port is reported as an empty field and only a
        // filled one reaches the range check.
        for (const std::string* field :
             {&input.emailServer, &input.portText, &input.emailLogin, &input.emailPassword,
              &input.emailFrom, &input.emailSendto}) {
            if (field->empty()) {
                return Refuse(SettingsRefusal::EmptyEmailField, kEmptyEmailField);
            }
        }
        if (SettingsCheckResult port = CheckSmtpPort(input.portText); !port.Accepted()) {
            return port;
        }
    }
    return {};
}

}  // namespace ordalis::ui
