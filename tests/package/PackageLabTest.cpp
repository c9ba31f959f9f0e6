/*
 * Runs the packaged program end to end in a network namespace lab, as an unprivileged user, and
 * compares what it prints and leaves on disk with what the lab knows. SetUp prepares a home for
 * that user and starts the lab; ScanAsUser runs one scan whose report lands in that home.
 * ReportedMacs reads the report back and MacsIn gives the lab's own answer, so the two maps can be
 * compared directly. ReportedMacs and HomeFiles therefore only make sense after a scan. One test
 * runs the package's own executable, the other a copy that carries no capability.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "net/Address.h"
#include "platform/RawSockets.h"
#include "tests/package/PackageBuild.h"
#include "tests/support/NamespaceLab.h"
#include "tests/support/TempFolder.h"

namespace ordalis {
namespace {

namespace fs = std::filesystem;
using test::NamespaceLab;

// The ordinary user the installed program runs as: nobody, in the group nogroup.
constexpr unsigned kUser = 65534;

// Uses lstat, so a symbolic link is judged itself and not by its target. The mask keeps the
// setuid, setgid and sticky bits too, so a comparison with 0600 also fails if one of those is set.
unsigned ModeOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777U;
}

// If lstat fails, the zeroed struct yields 0, which is root and so never equal to kUser.
unsigned OwnerOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_uid;
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // Moves on by one character after a match, so overlapping matches count: "aa" is found twice
    // in "aaa".
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// The unpacked program scans the lab as an ordinary user: a home of that user's own, with
// its XDG folders, and nothing else it could write to.
class PackageLab : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { test::ThePackage(); }

    void SetUp() override {
        std::string whyNot;
        // The skip returns from SetUp and the test body does not run, so no test meets a null
        // lab_.
        if (!NamespaceLab::CanRun(&whyNot)) {
            GTEST_SKIP() << whyNot;
        }
        // The user must be able to pass through the work folder to reach its home; the home itself
        // is then closed to everyone but its owner.
        std::filesystem::permissions(work_.Path(), fs::perms(0755));
        home_ = work_.Path() / "home";
        fs::create_directory(home_);
        fs::permissions(home_, fs::perms(0700));
        // Giving a folder to another user needs privilege, so this has to happen here, before
        // ScanAsUser drops to kUser.
        ASSERT_EQ(::chown(home_.c_str(), kUser, kUser), 0);
        lab_ = std::make_unique<NamespaceLab>();
    }

    // Runs the executable in the scanner namespace as the user, with only the user's home.
    int ScanAsUser(const fs::path& executable, const std::string& first, const std::string& last,
                   std::string* output) const {
        const std::string home = home_.string();
        // setpriv switches the ids and drops the caller's supplementary groups, then env starts
        // the program with the two ORDALIS variables removed, so values from the caller's
        // environment cannot redirect it. HOME and the XDG variables all point below home_.
        return lab_->RunInScanner(
            {"setpriv", "--reuid=" + std::to_string(kUser), "--regid=" + std::to_string(kUser),
             "--clear-groups", "env", "-u", "ORDALIS_HOME", "-u", "ORDALIS_GUIDE_DIR",
             "HOME=" + home, "XDG_CONFIG_HOME=" + home + "/.config",
             "XDG_DATA_HOME=" + home + "/.local/share", "NO_COLOR=1", executable.string(), "-o",
             home + "/report.csv", "-h", first + "-" + last},
            output);
    }

    // The lab's hosts in [first, last] with the scanner itself, by address.
    std::map<std::string, std::string> MacsIn(const std::string& first,
                                              const std::string& last) const {
        std::map<std::string, std::string> macs;
        std::vector<std::pair<std::string, std::string>> all;
        for (const auto& host : lab_->Hosts()) {
            all.emplace_back(host.address, host.mac);
        }
        all.emplace_back(lab_->ScannerAddress(), lab_->ScannerMac());
        for (const auto& [address, mac] : all) {
            const AddressNumber number = AddressToNumber(address);
            if (number >= AddressToNumber(first) && number <= AddressToNumber(last)) {
                macs[address] = mac;
            }
        }
        return macs;
    }

    // The report's rows by address: address -> MAC.
    std::map<std::string, std::string> ReportedMacs() const {
        std::map<std::string, std::string> macs;
        const std::vector<std::string> lines =
            test::SplitLines(test::ReadFile((home_ / "report.csv").string()));
        // Row 0 is the header and is passed over.
        for (std::size_t i = 1; i < lines.size(); ++i) {
            const std::size_t first = lines[i].find(',');
            const std::size_t second = lines[i].find(',', first + 1);
            const std::size_t third = lines[i].find(',', second + 1);
            macs[lines[i].substr(0, first)] = lines[i].substr(second + 1, third - second - 1);
        }
        return macs;
    }

    // Everything below the home, relative.
    std::vector<std::string> HomeFiles() const {
        std::vector<std::string> files;
        for (const auto& entry : fs::recursive_directory_iterator(home_)) {
            files.push_back(fs::relative(entry.path(), home_).string());
        }
        // Directory iteration has no fixed order; sorting lets the result be compared with a
        // literal list. Folders are listed as well as files.
        std::sort(files.begin(), files.end());
        return files;
    }

    // Members are destroyed in reverse order, so the lab goes before the folder.
    test::TempFolder work_;
    fs::path home_;
    std::unique_ptr<NamespaceLab> lab_;
};

TEST_F(PackageLab, OrdinaryUserWithTheCapabilityScansTheLabIntoItsOwnFolders) {
    REQUIRE_PACKAGE();
    // Taken before the scan, to be compared with a second snapshot at the end.
    const std::vector<std::string> rootBefore = test::Snapshot(package.root);
    const std::string first = lab_->FirstHost();
    const std::string last = lab_->LastHost();
    std::string output;
    ASSERT_EQ(ScanAsUser(package.Executable(), first, last, &output), 0) << output;

    const auto expected = MacsIn(first, last);
    const std::uint64_t total = RangeAddressCount(AddressToNumber(first), AddressToNumber(last));
    // The first number covers the whole range, held addresses or not; the second only the
    // addresses the lab really has there.
    EXPECT_NE(output.find("\n\n Finished scanning " + std::to_string(total) + " hosts. Found " +
                          std::to_string(expected.size()) + " Hosts"),
              std::string::npos)
        << output;
    EXPECT_EQ(ReportedMacs(), expected) << "every lab host, with its MAC";
    EXPECT_EQ(output.find("CAP_NET_RAW"), std::string::npos) << "no fallback notice";

    // Settings in the user's configuration folder, the scan in the user's data folder, both
    // made private and owned by the user; nothing else in the home but the report.
    const fs::path config = home_ / ".config/ordalis";
    const fs::path data = home_ / ".local/share/ordalis";
    EXPECT_TRUE(fs::is_regular_file(config / "settings_ordalis.db"));
    EXPECT_EQ(OwnerOf(config / "settings_ordalis.db"), kUser);
    EXPECT_EQ(ModeOf(config / "settings_ordalis.db"), 0600U);
    // The home starts empty, so the program has to create the parent folders too, and they must be
    // as private as its own.
    for (const fs::path& folder :
         {home_ / ".config", config, home_ / ".local", home_ / ".local/share", data}) {
        EXPECT_EQ(ModeOf(folder), 0700U) << folder;
        EXPECT_EQ(OwnerOf(folder), kUser) << folder;
    }
    std::vector<std::string> databases;
    for (const auto& entry : fs::directory_iterator(data)) {
        databases.push_back(entry.path().filename().string());
    }
    // The database's full name is not known beforehand, so it is found by listing; this must hold
    // before databases[0] is used.
    ASSERT_EQ(databases.size(), 1U);
    EXPECT_EQ(databases[0].rfind("scan_db_", 0), 0U) << databases[0];
    EXPECT_NE(output.find("\n Scan Database File: " + (data / databases[0]).string() + " "),
              std::string::npos)
        << output;
    // Must stay in the byte order HomeFiles sorts by, each folder ahead of its contents.
    EXPECT_EQ(HomeFiles(), (std::vector<std::string>{
                               ".config", ".config/ordalis", ".config/ordalis/settings_ordalis.db",
                               ".local", ".local/share", ".local/share/ordalis",
                               ".local/share/ordalis/" + databases[0], "report.csv"}));
    EXPECT_EQ(test::Snapshot(package.root), rootBefore) << "the installed files stay as they were";
}

// Without the capability the scan still finds the hosts, through the kernel's neighbour
// table, and says so once at its start with the command that grants the capability.
TEST_F(PackageLab, WithoutTheCapabilityTheScanSaysOnceHowToGrantIt) {
    REQUIRE_PACKAGE();
    const fs::path bin = work_.Path() / "bin";
    fs::create_directory(bin);
    // Lets the ordinary user enter the folder and reach the copy, whatever the umask was.
    fs::permissions(bin, fs::perms(0755));
    const fs::path executable = bin / "ordalis";
    fs::copy_file(package.Executable(), executable);  // no extended attributes: no capability
    // getcap prints nothing for a file without capabilities, so this confirms the premise of the
    // test.
    ASSERT_EQ(test::RunProgram({"getcap", executable.string()}).output, "");

    const std::string network = lab_->Network();
    const std::string prefix = network.substr(0, network.rfind('.') + 1);
    const std::string first = prefix + "1";
    const std::string last = prefix + "20";
    // With the scanner alone in the range, the comparison at the end would show nothing about
    // finding other hosts.
    ASSERT_GE(MacsIn(first, last).size(), 2U) << "the scanner and one host at least";
    std::string output;
    ASSERT_EQ(ScanAsUser(executable, first, last, &output), 0) << output;

    // The notice is built from the executable's path, so it has to be the path of the copy that
    // ran, not the package's.
    EXPECT_EQ(Count(output, platform::RawSocketFallbackText(executable.string())), 1U) << output;
    // A missing notice fails here as well, since npos is the largest value and cannot be less.
    EXPECT_LT(output.find("CAP_NET_RAW"), output.find("MAC IP Scanning is in progress"))
        << "said at the start";
    EXPECT_EQ(ReportedMacs(), MacsIn(first, last));
}

}  // namespace
}  // namespace ordalis
