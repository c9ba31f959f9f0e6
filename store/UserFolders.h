#pragma once

#include <string>

namespace ordalis {

// What decides where the settings file and the scan databases go. GatherFolderFacts reads
// them from the system; the choice itself is a pure function of them.
struct FolderFacts {
    std::string ordalisHome;    // ORDALIS_HOME; empty when unset
    std::string xdgConfigHome;  // XDG_CONFIG_HOME; empty when unset
    std::string xdgDataHome;    // XDG_DATA_HOME; empty when unset
    std::string home;           // HOME, else the account's home folder; empty when neither
    std::string executableFolder;
    bool settingsFileBesideExecutable = false;  // settings_ordalis.db exists there
    bool executableFolderWritable = false;      // this process may create files there
    // The folder is the system's program folder this build installs into (/usr/bin for the
    // package): a shared folder, never a portable copy, even for root who may write there.
    bool executableFolderInstalled = false;
};

// A portable copy keeps its files beside the executable: its folder holds a settings file
// already or may take one, and it is not the system's program folder.
bool IsPortableCopy(const FolderFacts& facts);

// The settings folder: ORDALIS_HOME when set; else the executable's folder for a portable
// copy; else $XDG_CONFIG_HOME/ordalis (a relative XDG value is ignored, as the XDG base
// directory rules ask), by default ~/.config/ordalis. Without a home at all, the executable's
// folder. No trailing "/".
std::string ChooseSettingsFolder(const FolderFacts& facts);

// The default scan database folder, by the same rule with $XDG_DATA_HOME/ordalis (by default
// ~/.local/share/ordalis). No trailing "/".
std::string ChooseDataFolder(const FolderFacts& facts);

// The facts of this process: its environment, its executable's folder and what that folder
// allows; installedProgramFolder is the folder the build installs the executable into.
FolderFacts GatherFolderFacts(const std::string& installedProgramFolder);
FolderFacts GatherFolderFacts();

// The chosen folders of this process. A per-user folder that is missing is created, with the
// missing folders above it, readable by its owner only (0700); ORDALIS_HOME and the
// executable's folder are used as they are.
std::string UserSettingsFolder();
std::string UserDataFolder();

// Creates the folder and the missing folders above it with mode 0700; true when it is a folder
// afterwards.
bool MakePrivateFolders(const std::string& path);

}  // namespace ordalis
