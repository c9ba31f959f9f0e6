#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace ordalis::ui {

// The most scan threads the settings accept, and the floor of the ping timeout field.
inline constexpr std::int32_t kMaxScanThreads = 200;
inline constexpr std::uint32_t kMinPingTimeout = 10;

// Text limits of the dialog's fields, in bytes as the settings hold them.
inline constexpr std::size_t kMaxSettingText = 999;
inline constexpr std::size_t kMaxCheckedFolderText = 1023;
inline constexpr std::size_t kMaxTestMailText = 249;

// An edit's text read as a number, as the dialog reader does: leading white space skipped, an
// optional sign, then decimal digits up to the first other character. No digit, or a value
// outside the 32-bit range of the reading, reads as 0. The unsigned reading of a negative
// number wraps around, as the C library's strtoul does.
std::int32_t ReadSignedNumber(std::string_view text);
std::uint32_t ReadUnsignedNumber(std::string_view text);

// The ping timeout field after it lost the focus: "10" when its value, read signed and compared
// unsigned, is below the floor (also an empty or non-numeric text); otherwise the text as it is.
std::string RaisedPingTimeout(const std::string& text);

// A folder path that ends with the separator, "/" added when missing (also to an empty text).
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
    MissingDatabaseFolder,  // storing is on and nothing exists at the folder path
    EmailWithoutDatabase,
    EmptyEmailField,
};

struct SettingsCheckResult {
    SettingsRefusal refusal = SettingsRefusal::None;
    std::string message;  // shown with the warning icon; empty when accepted
    bool Accepted() const { return refusal == SettingsRefusal::None; }
};

// True when a file or a folder exists at the path.
using PathExistsFunction = std::function<bool(const std::string& path)>;

// The checks of Save, in their order; the first one that fails decides.
SettingsCheckResult CheckSettingsInput(const SettingsInput& input,
                                       const PathExistsFunction& pathExists);

}  // namespace ordalis::ui
