#pragma once

#include <string_view>

#include "ui/dialogs/SettingsInputCheck.h"

namespace ordalis {
class ScanStore;
struct ScanSettings;
}  // namespace ordalis

namespace ordalis::ui {

enum class SettingsSaveOutcome {
    Saved,           // every changed value is stored
    Failed,          // a store failed; the values before it stay stored
    FileMissing,     // the settings file is not there; nothing was stored
    FileLocked,      // the settings file is there but cannot be opened; nothing was stored
    FileUnreadable,  // the file could not be read as settings at start; it is never written
};

// Stores each value of the checked input that differs from the settings (texts and the
// password compared exactly), in a fixed order, and copies it into the settings once stored; the
// first failure ends the saving. After the database values the scan store takes the storing flag
// and the database folder. The password is stored encrypted.
SettingsSaveOutcome SaveSettingsInput(const SettingsInput& input, ScanSettings& settings,
                                      ScanStore& store);

// For a settings file that could not be read at start, once the user agreed: a new settings
// file with the defaults in use and the checked input is made beside it and renamed over it,
// so a failure leaves its bytes as they were. Only the user's own regular file (or none) is
// replaced: anything else is FileLocked. Saved makes the new file the settings file (the load
// warning goes); on Failed nothing changed.
SettingsSaveOutcome ReplaceUnreadableSettingsFile(const SettingsInput& input,
                                                  ScanSettings& settings, ScanStore& store);

// The message that reports the outcome: information for Saved, a warning otherwise; for
// FileUnreadable the settings' load warning says more.
std::string_view SettingsSaveMessage(SettingsSaveOutcome outcome);

}  // namespace ordalis::ui
