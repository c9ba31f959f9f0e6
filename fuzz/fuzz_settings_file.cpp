// The settings loader on arbitrary database files. ORDALIS_HOME points to a private scratch
// folder, where the settings file holds the input. An input whose first byte is odd (and that
// is no SQLite file) describes a settings table instead (schema, rows and typed values), which
// SQLite writes into a well-formed file; every other input is the file's bytes as they are.
#include <fuzzer/FuzzedDataProvider.h>
#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz/FuzzSupport.h"
#include "store/PasswordCipher.h"
#include "store/Settings.h"

namespace {

using ordalis::fuzz::Check;

constexpr const char* kNames[] = {
    "ScanType",
    "StartHostAddress",
    "EndHostAddress",
    "strHostName",
    "FindHostName",
    "PerformHostDetection",
    "HostDetectionTimeout",
    "NetTimeout",
    "ThreadCount",
    "DatabaseFolderPath",
    "IsDatabaseEnabled",
    "IsEmailEnabled",
    "ReportExpiredCerts",
    "EmailPort",
    "EmailServer",
    "EmailLogin",
    "EmailFrom",
    "EmailSendto",
    "EmailPassword",
};

// SQLite compares this key byte for byte, so ThreadCount and THREADCOUNT can stand in two rows;
// the schemas without a key also take exact duplicates.
constexpr char kRealSchema[] =
    "CREATE TABLE Settings (Name TEXT PRIMARY KEY NOT NULL, ValueType INT NOT NULL, "
    "ValueInt INT, ValueString TEXT, ValueBinary BLOB)";
// The table named Other must stay last, because BuildSettingsFile takes the table name from the
// last index.
constexpr const char* kSchemas[] = {
    kRealSchema,
    "CREATE TABLE Settings (Name, ValueType, ValueInt, ValueString, ValueBinary)",
    "CREATE TABLE Settings (Name, ValueType, ValueInt)",
    "CREATE TABLE Settings (Name)",
    "CREATE TABLE Settings (Name, ValueType, ValueInt, ValueString, ValueBinary, Extra1, Extra2)",
    "CREATE TABLE Other (Name)",
};
// Column counts, index for index with kSchemas; a new schema needs its count at the same place
// here.
constexpr int kSchemaColumns[] = {5, 5, 3, 1, 7, 1};

// Upper-cases a random choice of the lower-case letters, so the loader meets names such as
// "ScAnTYPe". The draw comes before the letter test, so each character uses one draw, changed or
// not.
std::string MixedCase(FuzzedDataProvider& provider, std::string name) {
    for (char& c : name) {
        if (provider.ConsumeBool() && c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
    }
    return name;
}

void BuildSettingsFile(const std::string& path, FuzzedDataProvider& provider) {
    ordalis::fuzz::FuzzedDatabase database(path);
    const std::size_t schema =
        provider.ConsumeIntegralInRange<std::size_t>(0, std::size(kSchemas) - 1);
    database.Execute(kSchemas[schema]);
    const int columns = kSchemaColumns[schema];
    const std::string table = schema == std::size(kSchemas) - 1 ? "Other" : "Settings";
    const int rows = provider.ConsumeIntegralInRange<int>(0, 40);
    // A spent provider gives only default values, so the loop ends there instead of adding rows
    // that hold nothing from the input.
    for (int r = 0; r < rows && provider.remaining_bytes() > 0; ++r) {
        std::vector<std::function<void(sqlite3_stmt*, int)>> values;
        // Draws 1 to 7 of 0 to 7 give a known name, about seven rows in eight; 0 gives a value of
        // arbitrary type.
        values.push_back(
            provider.ConsumeIntegralInRange<int>(0, 7) != 0
                ? ordalis::fuzz::TextValue(MixedCase(provider, provider.PickValueInArray(kNames)))
                : ordalis::fuzz::FuzzedValue(provider, true, 64));
        for (int c = 1; c < columns; ++c) {
            // Column 4 is ValueBinary, present only in the schemas of five or more columns.
            if (c == 4 && provider.ConsumeBool()) {
                // A password the cipher accepts, so that the reading goes past decryption.
                std::vector<unsigned char> cipher;
                ordalis::EncryptPassword(provider.ConsumeRandomLengthString(1200), cipher);
                // The binder runs after this block has ended, so it captures its own copy of the
                // bytes.
                values.push_back([cipher](sqlite3_stmt* s, int i) {
                    sqlite3_bind_blob(s, i, cipher.data(), static_cast<int>(cipher.size()),
                                      SQLITE_TRANSIENT);
                });
                continue;
            }
            values.push_back(ordalis::fuzz::FuzzedValue(provider, true, 1200));
        }
        database.InsertRow(table, columns, values);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ordalis::fuzz::ConfigureSqliteForFuzzing();
    // Set before the first input runs; the 1 replaces a value inherited from the environment.
    setenv("ORDALIS_HOME", ordalis::fuzz::ScratchFolder().c_str(), 1);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string folder = ordalis::fuzz::ScratchFolder();
    ordalis::LocalNetwork network;
    network.firstHost = 0x0A000001U;
    network.lastHost = 0x0A0000FEU;
    ordalis::ScanSettings settings;
    ordalis::SetDefaultSettings(settings, network, "fuzz-host");
    Check(settings.settingsFilePath == folder + "/" + ordalis::kSettingsFileName,
          "the settings file is not in ORDALIS_HOME");

    // A reference into settings, so the removal after loading uses the path the field holds then.
    const std::string& path = settings.settingsFilePath;
    if (ordalis::fuzz::DescribesDatabase(data, size)) {
        // The first byte has already chosen this branch, so the provider starts at the second.
        FuzzedDataProvider provider(data + 1, size - 1);
        BuildSettingsFile(path, provider);
    } else {
        ordalis::fuzz::RemoveDatabaseFiles(path);
        ordalis::fuzz::WriteWholeFile(path, data, size);
    }

    ordalis::fuzz::QuietRoutes routes;
    const bool loaded = ordalis::LoadSettings(settings, network, routes);
    // Comes before the early return, so a refused file is removed too.
    ordalis::fuzz::RemoveDatabaseFiles(path);
    // Refusing a file is a valid outcome; the checks below hold only for settings that loaded.
    if (!loaded) {
        return 0;
    }
    Check(settings.ThreadCount >= 0 && settings.ThreadCount <= 200, "ThreadCount out of 0..200");
    for (const std::string* text :
         {&settings.strHostName, &settings.DatabaseFolderPath, &settings.EmailServer,
          &settings.EmailLogin, &settings.EmailFrom, &settings.EmailSendto,
          &settings.EmailPassword}) {
        // Generated passwords reach 1200 bytes before encryption, so inputs can go past this
        // limit.
        Check(text->size() <= 999, "a setting's text above 999 bytes");
    }
    Check(!settings.DatabaseFolderPath.empty(), "an empty database folder");
    // Only a pair of zeros fails; a single zero end passes.
    if (settings.StartHostAddress == 0 && settings.EndHostAddress == 0) {
        ordalis::fuzz::Fail(
            "both range ends zero after loading: the local network should stand in");
    }
    return 0;
}
