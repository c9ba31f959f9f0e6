/*
 * Checks how the program decides where its settings and scan data live. The decision works on a
 * plain record of facts, so most cases fill one by hand and compare the two chosen folders without
 * touching the disk. Further tests gather the facts from the real process, with the environment
 * variables overridden first, and then ask for the folders this process would use. Folder creation
 * is tested separately, including the owner-only mode of new folders.
 */
#include "store/UserFolders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "store/Settings.h"
#include "tests/support/EnvironmentOverride.h"
#include "tests/support/TempFolder.h"

namespace ordalis {
namespace {

using test::EnvironmentOverride;
using test::TempFolder;

// The baseline for the table below: an ordinary user running a program from the system folder,
// with no overriding variable set. Each case changes only what it is about.
FolderFacts InstalledFacts() {
    FolderFacts facts;
    facts.home = "/home/ana";
    facts.executableFolder = "/usr/bin";
    facts.executableFolderWritable = false;
    facts.executableFolderInstalled = true;
    return facts;
}

// One row of the table. The initialisers below rely on this member order, with the settings folder
// before the data folder.
struct FolderCase {
    const char* why;
    FolderFacts facts;
    std::string settings;
    std::string data;
};

TEST(UserFolders, ChoiceFollowsHomeThenPortableCopyThenXdgFolders) {
    // Applies a change to a fresh copy of the baseline, so no case can affect another.
    const auto with = [](auto change) {
        FolderFacts facts = InstalledFacts();
        change(facts);
        return facts;
    };
    const std::vector<FolderCase> cases = {
        {"an installed program uses the XDG defaults below the home", InstalledFacts(),
         "/home/ana/.config/ordalis", "/home/ana/.local/share/ordalis"},
        {"ORDALIS_HOME wins over everything", with([](FolderFacts& f) {
             // The facts that follow would also select the XDG folder and a portable copy, so this
             // case shows that the variable outranks both. The trailing slash is dropped and no
             // program subfolder is added.
             f.ordalisHome = "/srv/scans/";
             f.xdgConfigHome = "/x/config";
             f.executableFolderWritable = true;
             f.executableFolderInstalled = false;
         }),
         "/srv/scans", "/srv/scans"},
        {"XDG values are used as they are, without a trailing slash", with([](FolderFacts& f) {
             // The program's own name is added below an XDG folder. Dropping the slash first
             // avoids a doubled one in /x/config/ordalis.
             f.xdgConfigHome = "/x/config/";
             f.xdgDataHome = "/x/data";
         }),
         "/x/config/ordalis", "/x/data/ordalis"},
        {"a relative XDG value is ignored", with([](FolderFacts& f) {
             f.xdgConfigHome = "config";
             f.xdgDataHome = "./data";
         }),
         "/home/ana/.config/ordalis", "/home/ana/.local/share/ordalis"},
        {"a writable folder of its own is a portable copy", with([](FolderFacts& f) {
             f.executableFolder = "/home/ana/ordalis-1.0/";
             f.executableFolderInstalled = false;
             f.executableFolderWritable = true;
             // Set to show that a portable copy comes before the XDG folders: the value has no
             // effect here.
             f.xdgConfigHome = "/x/config";
         }),
         "/home/ana/ordalis-1.0", "/home/ana/ordalis-1.0"},
        {"a settings file beside a read-only executable makes a portable copy",
         with([](FolderFacts& f) {
             // The baseline leaves this folder read-only, so the settings file alone must be
             // enough to make it a portable copy.
             f.executableFolder = "/opt/ordalis";
             f.executableFolderInstalled = false;
             f.settingsFileBesideExecutable = true;
         }),
         "/opt/ordalis", "/opt/ordalis"},
        {"a read-only folder without a settings file is no portable copy", with([](FolderFacts& f) {
             f.executableFolder = "/opt/ordalis";
             f.executableFolderInstalled = false;
         }),
         "/home/ana/.config/ordalis", "/home/ana/.local/share/ordalis"},
        {"root may write the system's program folder, but it is never a portable copy",
         with([](FolderFacts& f) {
             f.home = "/root";
             // Both signs of a portable copy are present, yet the installed flag, still true from
             // the baseline, overrules them.
             f.executableFolderWritable = true;
             f.settingsFileBesideExecutable = true;
         }),
         "/root/.config/ordalis", "/root/.local/share/ordalis"},
        {"without any home, the executable's folder as before",
         with([](FolderFacts& f) { f.home.clear(); }), "/usr/bin", "/usr/bin"},
        {"a relative home counts as none", with([](FolderFacts& f) { f.home = "home/ana"; }),
         "/usr/bin", "/usr/bin"},
        {"without a home, absolute XDG values still serve", with([](FolderFacts& f) {
             f.home.clear();
             // Only the settings variable is given, and the two folders are chosen independently:
             // settings follow it, while data has neither variable nor home and falls back to the
             // executable's folder.
             f.xdgConfigHome = "/x/config";
         }),
         "/x/config/ordalis", "/usr/bin"},
    };
    for (const FolderCase& row : cases) {
        EXPECT_EQ(ChooseSettingsFolder(row.facts), row.settings) << row.why;
        EXPECT_EQ(ChooseDataFolder(row.facts), row.data) << row.why;
    }
}

TEST(UserFolders, PortableCopyNeedsItsOwnFolder) {
    // The same record is changed step by step, so the last check has a folder that is both
    // writable and installed, and installed wins.
    FolderFacts facts;
    EXPECT_FALSE(IsPortableCopy(facts)) << "read-only, no settings file";
    facts.executableFolderWritable = true;
    EXPECT_TRUE(IsPortableCopy(facts)) << "writable";
    facts.executableFolderInstalled = true;
    EXPECT_FALSE(IsPortableCopy(facts)) << "the installed program folder";
}

mode_t ModeOf(const std::filesystem::path& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    // The mask removes the file type bits and keeps the permissions along with the set-id and
    // sticky bits, so a folder can be compared with 0700 directly.
    return status.st_mode & 07777;
}

TEST(UserFolders, PrivateFoldersAreMadeOwnerOnlyAndExistingOnesKept) {
    const TempFolder root;
    // Set explicitly so that the later check has a known mode, different from 0700, to find
    // unchanged.
    std::filesystem::permissions(root.Path(), std::filesystem::perms(0755));
    const auto deep = root.Path() / "a" / "b" / "ordalis";
    // Three levels are missing, and each has to be made private, not just the last. The trailing
    // slash must not count as a further, empty level.
    ASSERT_TRUE(MakePrivateFolders(deep.string() + "/"));
    EXPECT_EQ(ModeOf(root.Path() / "a"), 0700U);
    EXPECT_EQ(ModeOf(root.Path() / "a" / "b"), 0700U);
    EXPECT_EQ(ModeOf(deep), 0700U);
    EXPECT_EQ(ModeOf(root.Path()), 0755U) << "an existing folder keeps its mode";
    EXPECT_TRUE(MakePrivateFolders(deep.string())) << "a second call finds it";

    const std::string file = root.Write("file", "x");
    EXPECT_FALSE(MakePrivateFolders(file + "/below")) << "a file in the way";
    EXPECT_FALSE(MakePrivateFolders(file)) << "a file is no folder";
    EXPECT_FALSE(MakePrivateFolders("relative/folder"));
}

// The facts of this very test program: it runs from the build tree, a writable folder.
TEST(UserFolders, GatheredFactsDescribeThisProcess) {
    // All four variables are overridden before any facts are gathered, so the settings of the
    // machine running the tests cannot leak into the result.
    const EnvironmentOverride ordalisHome("ORDALIS_HOME");
    const EnvironmentOverride xdgConfig("XDG_CONFIG_HOME");
    const EnvironmentOverride xdgData("XDG_DATA_HOME");
    const EnvironmentOverride home("HOME");
    ordalisHome.Set("/somewhere/else");
    xdgConfig.Set("/x/config");
    xdgData.Unset();
    home.Set("/home/ana");

    const std::string exeFolder =
        std::filesystem::read_symlink("/proc/self/exe").parent_path().string();
    // The argument is the folder that counts as installed. One that does not exist cannot be the
    // test program's own, so the flag must come out false.
    FolderFacts facts = GatherFolderFacts("/nonexistent/bin");
    EXPECT_EQ(facts.ordalisHome, "/somewhere/else");
    EXPECT_EQ(facts.xdgConfigHome, "/x/config");
    EXPECT_EQ(facts.xdgDataHome, "");
    EXPECT_EQ(facts.home, "/home/ana");
    EXPECT_EQ(facts.executableFolder, exeFolder);
    // The expected values are worked out from the real folder instead of being fixed, because the
    // test may run from a place that is read-only or already holds a settings file.
    EXPECT_EQ(facts.executableFolderWritable, ::access(exeFolder.c_str(), W_OK) == 0);
    EXPECT_EQ(facts.settingsFileBesideExecutable,
              std::filesystem::exists(exeFolder + "/" + kSettingsFileName));
    EXPECT_FALSE(facts.executableFolderInstalled);

    // The same folder under another spelling is still the installed one.
    facts = GatherFolderFacts(exeFolder + "/./");
    EXPECT_TRUE(facts.executableFolderInstalled);

    home.Unset();
    facts = GatherFolderFacts("/nonexistent/bin");
    EXPECT_FALSE(facts.home.empty()) << "the account's home stands in for HOME";
}

TEST(UserFolders, ThisProcessMakesOnlyTheChosenPerUserFolder) {
    const TempFolder root;
    const EnvironmentOverride ordalisHome("ORDALIS_HOME");
    const EnvironmentOverride xdgConfig("XDG_CONFIG_HOME");
    const EnvironmentOverride xdgData("XDG_DATA_HOME");
    const EnvironmentOverride home("HOME");
    // The home and data variables point into the temporary folder at paths that do not exist yet,
    // so a folder made by mistake would show up there.
    home.Set(root.File("home"));
    xdgConfig.Unset();
    xdgData.Set(root.File("data"));

    ordalisHome.Set(root.File("chosen/"));
    EXPECT_EQ(UserSettingsFolder(), root.File("chosen"));
    EXPECT_EQ(UserDataFolder(), root.File("chosen"));
    EXPECT_FALSE(std::filesystem::exists(root.File("chosen"))) << "ORDALIS_HOME is not made";

    // The test program's folder in the build tree is writable: a portable copy, whose
    // folders are the executable's and nothing is made.
    ordalisHome.Unset();
    const FolderFacts facts = GatherFolderFacts();
    // The checks below hold only for a portable copy. In a read-only build folder the per-user
    // folders would be chosen instead, so the test is skipped rather than failed.
    if (!IsPortableCopy(facts)) {
        GTEST_SKIP() << "the test program's folder is not writable here";
    }
    EXPECT_EQ(UserSettingsFolder(), facts.executableFolder);
    EXPECT_EQ(UserDataFolder(), facts.executableFolder);
    EXPECT_FALSE(std::filesystem::exists(root.File("home")));
    EXPECT_FALSE(std::filesystem::exists(root.File("data")));
}

}  // namespace
}  // namespace ordalis
