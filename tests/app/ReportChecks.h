#pragma once

#include <sqlite3.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/TempFolder.h"

namespace ordalis::test {

// The names in a folder, hidden ones included, in order.
inline std::vector<std::string> FolderNames(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Stores one value in a settings file as the settings dialog would; false when that failed.
inline bool StoreSetting(const std::string& settingsFile, const std::string& name, int value) {
    sqlite3* connection = nullptr;
    bool stored = sqlite3_open_v2(settingsFile.c_str(), &connection, SQLITE_OPEN_READWRITE,
                                  nullptr) == SQLITE_OK;
    const std::string sql =
        "UPDATE Settings SET ValueInt=" + std::to_string(value) + " WHERE Name='" + name + "'";
    stored = stored &&
             sqlite3_exec(connection, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK &&
             sqlite3_changes(connection) == 1;
    sqlite3_close(connection);
    return stored;
}

inline bool StoreSetting(const std::string& settingsFile, const std::string& name,
                         const std::string& text) {
    sqlite3* connection = nullptr;
    sqlite3_stmt* statement = nullptr;
    bool stored = sqlite3_open_v2(settingsFile.c_str(), &connection, SQLITE_OPEN_READWRITE,
                                  nullptr) == SQLITE_OK &&
                  sqlite3_prepare_v2(connection, "UPDATE Settings SET ValueString=? WHERE Name=?",
                                     -1, &statement, nullptr) == SQLITE_OK;
    if (stored) {
        sqlite3_bind_text(statement, 1, text.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(statement, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        stored = sqlite3_step(statement) == SQLITE_DONE && sqlite3_changes(connection) == 1;
    }
    sqlite3_finalize(statement);
    sqlite3_close(connection);
    return stored;
}

// The first fields (addresses) of a CSV report's rows after its header line.
inline std::set<std::string> CsvAddresses(const std::string& report) {
    std::set<std::string> addresses;
    std::istringstream lines(report);
    std::string line;
    std::getline(lines, line);  // the header
    while (std::getline(lines, line)) {
        addresses.insert(line.substr(0, line.find(',')));
    }
    return addresses;
}

// The scan database files (scan_db_*.db) in a folder.
inline std::vector<std::string> ScanDatabases(const std::filesystem::path& folder) {
    std::vector<std::string> files;
    for (const std::string& name : FolderNames(folder)) {
        if (name.rfind("scan_db_", 0) == 0) {
            files.push_back((folder / name).string());
        }
    }
    return files;
}

// One value of a query on a database file, as text; "<error>" when it cannot be read.
inline std::string QueryValue(const std::string& database, const std::string& sql) {
    sqlite3* connection = nullptr;
    sqlite3_stmt* statement = nullptr;
    std::string value = "<error>";
    if (sqlite3_open_v2(database.c_str(), &connection, SQLITE_OPEN_READONLY, nullptr) ==
            SQLITE_OK &&
        sqlite3_prepare_v2(connection, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(statement, 0);
        value = text != nullptr ? reinterpret_cast<const char*>(text) : "";
    }
    sqlite3_finalize(statement);
    sqlite3_close(connection);
    return value;
}

}  // namespace ordalis::test
