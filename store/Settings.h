#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/Address.h"

struct sqlite3;

namespace ordalis {

class OutputRoutes;

inline constexpr char kSettingsFileName[] = "settings_ordalis.db";

// Why an existing settings file could not be read as settings: the defaults are used, and the
// file is left as it is. Empty when the file was read or made new.
struct SettingsFileWarning {
    std::string path;
    std::string cause;
    bool Present() const { return !path.empty(); }
    // One line naming the file, the cause and what was done.
    std::string Text() const;
};

// Every user setting, as held in memory; the settings database stores one row per field.
struct ScanSettings {
    std::int32_t ScanType = kScanTypeSingleHost;
    AddressNumber StartHostAddress = 0;
    AddressNumber EndHostAddress = 0;
    std::int32_t FindHostName = 1;
    std::int32_t PerformHostDetection = 0;
    std::int32_t NetTimeout = 3000;
    std::int32_t HostDetectionTimeout = 30;  // milliseconds
    std::int32_t ThreadCount = 50;           // at most 200
    std::int32_t IsDatabaseEnabled = 1;
    std::int32_t IsEmailEnabled = 0;
    std::int32_t EmailPort = 465;
    std::int32_t ReportExpiredCerts = 0;
    std::string strHostName;
    std::string DatabaseFolderPath;  // always ends with "/"
    std::string EmailServer;
    std::string EmailLogin;
    std::string EmailFrom;
    std::string EmailSendto;
    std::string EmailPassword;  // in clear in memory only
    std::string settingsFilePath;
    SettingsFileWarning loadWarning;  // set by LoadSettings; the file is then never written
};

// The folder of the settings file and of the default scan database folder: ORDALIS_HOME when
// set, else the executable's folder.
std::string SettingsFolder();

// Every field to its default; the local facts give the default range and host name.
void SetDefaultSettings(ScanSettings& settings, const LocalNetwork& network,
                        std::string_view localHostName);

// Reads the settings file into the settings, creating the file on the first start. False
// when the file can be neither opened nor created, or when it is refused (a symbolic link, a
// file of another user or one that its group or others may write); the message naming the
// path has then been shown. A file that cannot be read as settings leaves the defaults, with
// the reason in settings.loadWarning (not shown here).
bool LoadSettings(ScanSettings& settings, const LocalNetwork& network, OutputRoutes& routes);

int CreateSettingsDatabase(const ScanSettings& settings, const std::string& path);

int SaveScanInput(ScanSettings& settings, std::int32_t scanType, AddressNumber start,
                  AddressNumber end, std::string_view hostName, OutputRoutes& routes);

int UpdateSettingInt(sqlite3* connection, std::string_view key, std::int32_t value);
int UpdateSettingText(sqlite3* connection, std::string_view key, std::string_view text);
int UpdatePasswordBlob(sqlite3* connection, const std::vector<unsigned char>& bytes);

// True when the path exists and is not a folder.
bool FileExists(const std::string& path);

}  // namespace ordalis
