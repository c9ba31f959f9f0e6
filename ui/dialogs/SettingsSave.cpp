#include "ui/dialogs/SettingsSave.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/PrivateFile.h"
#include "store/PasswordCipher.h"
#include "store/ScanStore.h"
#include "store/Settings.h"
#include "store/SqliteHandles.h"

namespace ordalis::ui {

namespace {

constexpr char kSaved[] = "Successfully saved all your new Settings";
constexpr char kFailed[] =
    "Failed to save changed options to Settings_***.db file. \n\nPlease make sure this file is "
    "not used by other app or relaunch this application as Administrator.";
constexpr char kCannotOpen[] =
    "Unable to open Settings_***.db file for saving new changes. Please make sure the file is not "
    "used by another application\n\nIf nothing works, please delete the Settings file and "
    "relaunch this application.";
constexpr char kNotFound[] =
    "Settings_***.db file not found for saving new changes. Please check again or relaunch this "
    "application to create new Settings file.";

// Each store changes the field only after the database took the value.
bool StoreInt(sqlite3* connection, const char* key, std::int32_t value, std::int32_t& field) {
    if (value == field) {
        return true;
    }
    if (UpdateSettingInt(connection, key, value) != 1) {
        return false;
    }
    field = value;
    return true;
}

bool StoreText(sqlite3* connection, const char* key, const std::string& typed, std::string& field) {
    const std::string text = CutUtf8(typed, kMaxSettingText);
    if (text == field) {  // exact: a change of letter case alone is a change
        return true;
    }
    if (UpdateSettingText(connection, key, text) != 1) {
        return false;
    }
    field = text;
    return true;
}

bool StorePassword(sqlite3* connection, const std::string& typed, std::string& field) {
    const std::string password = CutUtf8(typed, kMaxSettingText);
    if (password == field) {
        return true;
    }
    // A password that cannot be encrypted is not stored, and the save counts as failed.
    std::vector<unsigned char> encrypted;
    if (EncryptPassword(password, encrypted) != 1 ||
        UpdatePasswordBlob(connection, encrypted) != 1) {
        return false;
    }
    field = password;
    return true;
}

// Stores the input's changed values into the open settings database and the settings, in the
// fixed order; databaseStored runs once the database values are stored.
bool StoreInput(sqlite3* db, const SettingsInput& input, ScanSettings& settings,
                const std::function<void()>& databaseStored) {
    // Checked before; a disabled field's text that is no number keeps the stored value.
    const std::int32_t timeout =
        ReadNumberInRange(input.timeoutText, kMinPingTimeout, kMaxPingTimeout)
            .value_or(settings.HostDetectionTimeout);
    const std::int32_t threads =
        ReadNumberInRange(input.threadCountText, kMinScanThreads, kMaxScanThreads)
            .value_or(settings.ThreadCount);
    const std::int32_t port =
        ReadNumberInRange(input.portText, kMinSmtpPort, kMaxSmtpPort).value_or(settings.EmailPort);
    const std::int32_t databaseEnabled = input.databaseEnabled ? 1 : 0;

    const bool stored =
        StoreInt(db, "FindHostName", input.findHostName ? 1 : 0, settings.FindHostName) &&
        StoreInt(db, "PerformHostDetection", input.performHostDetection ? 1 : 0,
                 settings.PerformHostDetection) &&
        StoreInt(db, "HostDetectionTimeout", timeout, settings.HostDetectionTimeout) &&
        StoreInt(db, "ThreadCount", threads, settings.ThreadCount) &&
        StoreInt(db, "IsDatabaseEnabled", databaseEnabled, settings.IsDatabaseEnabled) &&
        StoreText(db, "DatabaseFolderPath", input.databaseFolder, settings.DatabaseFolderPath);
    if (!stored) {
        return false;
    }
    databaseStored();
    return StoreInt(db, "IsEmailEnabled", input.emailEnabled ? 1 : 0, settings.IsEmailEnabled) &&
           StoreInt(db, "EmailPort", port, settings.EmailPort) &&
           StoreText(db, "EmailServer", input.emailServer, settings.EmailServer) &&
           StoreText(db, "EmailLogin", input.emailLogin, settings.EmailLogin) &&
           StoreText(db, "EmailFrom", input.emailFrom, settings.EmailFrom) &&
           StoreText(db, "EmailSendto", input.emailSendto, settings.EmailSendto) &&
           StorePassword(db, input.emailPassword, settings.EmailPassword);
}

void UpdateStore(const ScanSettings& settings, ScanStore& store) {
    store.SetStoringFlag(settings.IsDatabaseEnabled);
    store.SetDatabaseFolder(settings.DatabaseFolderPath);
}

}  // namespace

SettingsSaveOutcome SaveSettingsInput(const SettingsInput& input, ScanSettings& settings,
                                      ScanStore& store) {
    if (settings.loadWarning.Present()) {
        return SettingsSaveOutcome::FileUnreadable;  // its bytes may be all the user has
    }
    // A link put at the settings file's place since the start is never written through.
    SqliteConnection connection =
        OpenDatabase(settings.settingsFilePath, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW);
    if (!connection) {
        return FileExists(settings.settingsFilePath) ? SettingsSaveOutcome::FileLocked
                                                     : SettingsSaveOutcome::FileMissing;
    }
    const bool stored = StoreInput(connection.get(), input, settings,
                                   [&settings, &store] { UpdateStore(settings, store); });
    connection.reset();
    return stored ? SettingsSaveOutcome::Saved : SettingsSaveOutcome::Failed;
}

SettingsSaveOutcome ReplaceUnreadableSettingsFile(const SettingsInput& input,
                                                  ScanSettings& settings, ScanStore& store) {
    const std::string& path = settings.settingsFilePath;
    // Only the user's own regular file is replaced, never a link or a file of another user.
    const platform::TrustedFileCheck check = platform::CheckTrustedFile(path);
    if (check.state != platform::TrustedFileState::kTrusted &&
        check.state != platform::TrustedFileState::kMissing) {
        return SettingsSaveOutcome::FileLocked;
    }
    // The new file is made whole beside the old one and then renamed over it: a failure on the
    // way leaves the old bytes, and the rename replaces the name itself, never a link's target.
    const std::string fresh = path + ".new";
    std::error_code ignored;
    std::filesystem::remove(fresh, ignored);  // a leftover of a run that ended half way
    ScanSettings replaced = settings;
    replaced.loadWarning = {};
    replaced.EmailPassword.clear();  // a new file holds no password yet
    if (CreateSettingsDatabase(replaced, fresh) == 0) {
        return SettingsSaveOutcome::Failed;
    }
    SqliteConnection connection = OpenDatabase(fresh, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOFOLLOW);
    const bool stored = connection && StoreInput(connection.get(), input, replaced, [] {});
    connection.reset();
    std::error_code renamed;
    if (stored) {
        std::filesystem::rename(fresh, path, renamed);
    }
    if (!stored || renamed) {
        std::filesystem::remove(fresh, ignored);
        return SettingsSaveOutcome::Failed;
    }
    settings = std::move(replaced);
    UpdateStore(settings, store);
    return SettingsSaveOutcome::Saved;
}

std::string_view SettingsSaveMessage(SettingsSaveOutcome outcome) {
    switch (outcome) {
        case SettingsSaveOutcome::Saved:
            return kSaved;
        case SettingsSaveOutcome::Failed:
            return kFailed;
        case SettingsSaveOutcome::FileMissing:
            return kNotFound;
        case SettingsSaveOutcome::FileLocked:
            return kCannotOpen;
        case SettingsSaveOutcome::FileUnreadable:
            return kFailed;
    }
    return kFailed;
}

}  // namespace ordalis::ui
