/*
 * Works out the folder for settings and the folder for scan data in three stages. The environment,
 * the account and the executable's folder are first gathered into one FolderFacts; the choice is
 * then made from those facts alone, without touching the disk; last, a per-user folder is created
 * if that was the choice. The choice and the creation step must get the same facts, because
 * creation compares the chosen path with them.
 */
#include "store/UserFolders.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <vector>

#include "ProgramFacts.h"
#include "platform/Process.h"
#include "store/Settings.h"

namespace ordalis {

namespace {

// The length test keeps the root: "/a//" becomes "/a", but "//" becomes "/" and not an empty path.
std::string WithoutTrailingSlashes(std::string folder) {
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    return folder;
}

bool IsAbsolute(const std::string& path) {
    return !path.empty() && path.front() == '/';
}

// $XDG_..._HOME when it is an absolute path, else the home's default below it; empty
// without either.
std::string XdgBase(const std::string& xdgValue, const std::string& home,
                    const char* defaultBelowHome) {
    if (IsAbsolute(xdgValue)) {
        return WithoutTrailingSlashes(xdgValue);
    }
    if (!IsAbsolute(home)) {
        return {};
    }
    return WithoutTrailingSlashes(home) + defaultBelowHome;
}

// The first rule that fits wins: ORDALIS_HOME, then the per-user folder unless the copy is
// portable, then the executable's folder. An XDG value of "/x/cfg/" leads to "/x/cfg/ordalis".
std::string Choose(const FolderFacts& facts, const std::string& xdgValue,
                   const char* defaultBelowHome) {
    if (!facts.ordalisHome.empty()) {
        return WithoutTrailingSlashes(facts.ordalisHome);
    }
    if (!IsPortableCopy(facts)) {
        const std::string base = XdgBase(xdgValue, facts.home, defaultBelowHome);
        if (!base.empty()) {
            return base + "/ordalis";
        }
    }
    return WithoutTrailingSlashes(facts.executableFolder);
}

// getpwuid_r puts the texts that entry points to into buffer, so the path is copied into the
// returned string before buffer goes. It returns 0 with a null found when the user has no entry,
// hence both tests.
std::string AccountHome() {
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    if (::getpwuid_r(::geteuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
        found == nullptr || found->pw_dir == nullptr) {
        return {};
    }
    return found->pw_dir;
}

bool SameFolder(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) {
        return false;
    }
    // Links are resolved before comparing, so /bin counts as /usr/bin where it is a link to it. A
    // path that cannot be resolved counts as a different folder.
    std::error_code error;
    const auto first = std::filesystem::weakly_canonical(a, error);
    if (error) {
        return false;
    }
    const auto second = std::filesystem::weakly_canonical(b, error);
    return !error && first == second;
}

// The per-user folder is made on first use; the others are the user's own choice.
std::string Prepared(const FolderFacts& facts, const std::string& chosen) {
    // Choose returns its folders without trailing slashes, so the executable's folder must be
    // stripped as well to compare equal.
    if (facts.ordalisHome.empty() && chosen != WithoutTrailingSlashes(facts.executableFolder)) {
        MakePrivateFolders(chosen);
    }
    return chosen;
}

}  // namespace

bool IsPortableCopy(const FolderFacts& facts) {
    return !facts.executableFolderInstalled &&
           (facts.settingsFileBesideExecutable || facts.executableFolderWritable);
}

std::string ChooseSettingsFolder(const FolderFacts& facts) {
    return Choose(facts, facts.xdgConfigHome, "/.config");
}

std::string ChooseDataFolder(const FolderFacts& facts) {
    return Choose(facts, facts.xdgDataHome, "/.local/share");
}

FolderFacts GatherFolderFacts(const std::string& installedProgramFolder) {
    FolderFacts facts;
    facts.ordalisHome = platform::EnvironmentValue("ORDALIS_HOME");
    facts.xdgConfigHome = platform::EnvironmentValue("XDG_CONFIG_HOME");
    facts.xdgDataHome = platform::EnvironmentValue("XDG_DATA_HOME");
    facts.home = platform::EnvironmentValue("HOME");
    if (facts.home.empty()) {
        facts.home = AccountHome();
    }
    facts.executableFolder = platform::ExecutableFolder();
    const std::string settingsFile = facts.executableFolder + "/" + kSettingsFileName;
    std::error_code error;
    facts.settingsFileBesideExecutable = std::filesystem::exists(settingsFile, error);
    // The effective user's rights decide, as they decide the creation of the file.
    facts.executableFolderWritable =
        ::faccessat(AT_FDCWD, facts.executableFolder.c_str(), W_OK | X_OK, AT_EACCESS) == 0;
    facts.executableFolderInstalled = SameFolder(facts.executableFolder, installedProgramFolder);
    return facts;
}

FolderFacts GatherFolderFacts() {
    return GatherFolderFacts(build::kInstalledProgramFolder);
}

std::string UserSettingsFolder() {
    const FolderFacts facts = GatherFolderFacts();
    return Prepared(facts, ChooseSettingsFolder(facts));
}

std::string UserDataFolder() {
    const FolderFacts facts = GatherFolderFacts();
    return Prepared(facts, ChooseDataFolder(facts));
}

bool MakePrivateFolders(const std::string& path) {
    if (!IsAbsolute(path)) {
        return false;
    }
    std::string partial;
    std::size_t position = 1;
    // Each pass goes one level deeper, since mkdir needs the parent to exist: "/a//b" tries "/a",
    // skips "/a/" and then tries "/a//b".
    while (position <= path.size()) {
        const std::size_t slash = path.find('/', position);
        const std::size_t end = slash == std::string::npos ? path.size() : slash;
        partial = path.substr(0, end);
        position = end + 1;
        if (partial.empty() || partial.back() == '/') {
            continue;
        }
        // A folder made here is private from the start; an existing one stays as it is.
        if (::mkdir(partial.c_str(), S_IRWXU) != 0 && errno != EEXIST) {
            return false;
        }
    }
    // EEXIST also comes for a plain file, so only this stat tells whether the path ended up a
    // folder; a link to a folder passes, as stat follows it.
    struct stat status {};
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace ordalis
