#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace ordalis::ui {

// The ranges of the number fields; their texts hold decimal digits only.
inline constexpr std::int32_t kMinScanThreads = 1;
inline constexpr std::int32_t kMaxScanThreads = 200;
inline constexpr std::uint32_t kMinPingTimeout = 10;
inline constexpr std::int32_t kMaxPingTimeout = 2147483647;  // the stored signed 32 bits
inline constexpr std::int32_t kMinSmtpPort = 1;
inline constexpr std::int32_t kMaxSmtpPort = 65535;
// The most digits a number field takes.
inline constexpr int kMaxNumberDigits = 10;

// Text limits of the dialog's fields, in bytes as the settings hold them.
inline constexpr std::size_t kMaxSettingText = 999;
inline constexpr std::size_t kMaxCheckedFolderText = 1023;
inline constexpr std::size_t kMaxTestMailText = 249;

// A field's text read strictly: one to ten decimal digits and nothing else, within the range;
// nothing otherwise (an empty text, a sign, a blank, a letter, a value out of range). The
// range lies within the signed 32 bits.
std::optional<std::int32_t> ReadNumberInRange(std::string_view text, std::int64_t min,
                                              std::int64_t max);

// The ping timeout field after it lost the focus: "10" when it is empty or its digits are
// below the floor; otherwise the text as it is (a value above the range is left for Save).
std::string RaisedPingTimeout(const std::string& text);

// A folder path that ends with the separator, "/" added when missing; an empty text stays
// empty, so it is never taken for the file-system root.
std::string WithFolderSeparator(const std::string& path);

// The text cut to at most maxBytes bytes, never inside a UTF-8 sequence.
std::string CutUtf8(const std::string& text, std::size_t maxBytes);

// What the settings dialog shows when Save is pressed.
struct SettingsInput {
    bool findHostName = false;
    bool performHostDetection = false;
    std::string timeoutText;
    std::string threadCountText;
    bool databaseEnabled = false;
    std::string databaseFolder;
    bool emailEnabled = false;
    std::string emailServer;
    std::string portText;
    std::string emailLogin;
    std::string emailPassword;
    std::string emailFrom;
    std::string emailSendto;
};

// Why Save was refused before anything was stored.
enum class SettingsRefusal {
    None,
    TooManyThreads,         // the focus goes back to the thread count
    ThreadCountOutOfRange,  // below 1, empty or not a number; the focus goes to the field
    TimeoutOutOfRange,      // the focus goes to the field
    EmptyDatabaseFolder,
    MissingDatabaseFolder,  // storing is on and nothing exists at the folder path
    EmailWithoutDatabase,
    EmptyEmailField,
    PortOutOfRange,  // the focus goes to the field
};

struct SettingsCheckResult {
    SettingsRefusal refusal = SettingsRefusal::None;
    std::string message;  // shown with the warning icon; empty when accepted
    bool Accepted() const { return refusal == SettingsRefusal::None; }
};

// The port check of Save on its own, for the test mail.
SettingsCheckResult CheckSmtpPort(const std::string& portText);

// True when a file or a folder exists at the path.
using PathExistsFunction = std::function<bool(const std::string& path)>;

// The checks of Save, in their order; the first one that fails decides. The timeout and the
// port are checked while their fields are enabled (pinging, mailing); a disabled field's text
// that is no number in its range keeps the stored value at Save.
SettingsCheckResult CheckSettingsInput(const SettingsInput& input,
                                       const PathExistsFunction& pathExists);

}  // namespace ordalis::ui
