/*
 * Inspects the finished Debian package from the outside: control fields, file list, modes,
 * contents, capabilities, manual pages, desktop metadata, the service unit and the packaged
 * programs as they run. The tests share one PackageBuild, made when the suite starts, and each
 * begins with REQUIRE_PACKAGE, which declares the name package and skips or fails the test when
 * there is nothing to inspect. Many expected values come from the source tree and the build's own
 * constants, so package and sources are held against each other.
 */
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "BuildConfig.h"
#include "app/Usage.h"
#include "net/Address.h"
#include "store/ScanStore.h"
#include "tests/package/PackageBuild.h"
#include "tests/support/TempFolder.h"

namespace ordalis {
namespace {

namespace fs = std::filesystem;
using test::PackageBuild;
using test::ProgramResult;
using test::RunProgram;
using test::RunShell;
using test::SplitLines;

// Names the desktop entry, the icon and the metainfo file alike; some checks below spell it out in
// full, so a change has to reach those too.
constexpr char kAppId[] = "example.brevant.Ordalis";

std::string ReadBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

// The mask drops the file type and keeps the set-id and sticky bits besides the permissions, so a
// set-uid program would show as 04755, not 0755. lstat reads a link's own mode.
unsigned ModeOf(const fs::path& path) {
    struct stat status {};
    EXPECT_EQ(::lstat(path.c_str(), &status), 0) << path;
    return status.st_mode & 07777U;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

fs::path CompareExecutable(const PackageBuild& package) {
    return package.root / "usr/bin/ordalis-compare";
}

struct StoredHost {
    const char* address;
    const char* mac;
};

// A scan file as a scan writes it, made on the day of March 2025: its path.
std::string WriteScan(const test::TempFolder& folder, int day,
                      const std::vector<StoredHost>& hosts) {
    // The calls follow the course of a scan: set up the store, create the database, add hosts,
    // then the report row and the outcome, then close. The path is handed out after closing, so
    // the compare tool reads a finished file.
    ScanStore store;
    store.InitScanStore(1, folder.Path().string() + "/");
    std::tm created{};
    // std::tm counts years from 1900 and months from zero, so 125 and 2 stand for March 2025.
    created.tm_year = 2025 - 1900;
    created.tm_mon = 2;
    created.tm_mday = day;
    created.tm_hour = 10;
    EXPECT_EQ(store.CreateScanDatabase(created), 1);
    for (const StoredHost& host : hosts) {
        HostResult result;
        result.addressNumber = AddressToNumber(host.address);
        result.addressText = host.address;
        result.macAddress = host.mac;
        EXPECT_EQ(store.InsertScanData(result), 1);
    }
    ScanReportRow row;
    // The leading zero is fixed text, so day must be a single digit: 1 gives "01 Mar 2025 10:01".
    row.scanDate = "0" + std::to_string(day) + " Mar 2025 10:01";
    row.scanType = 2;
    row.startAddress = "10.0.0.1";
    row.endAddress = "10.0.0.254";
    EXPECT_EQ(store.InsertScanReport(row), 1);
    EXPECT_EQ(store.RecordScanOutcome({ScanOutcome::kComplete, 254, 254, true}), 1);
    store.CloseScanDatabase();
    return store.CurrentScanDatabasePath();
}

class Package : public ::testing::Test {
  protected:
    // Runs once before the first test of the suite, so the long build happens here and its time is
    // not charged to a single test. Where building is not possible the line still appears, with an
    // empty path.
    static void SetUpTestSuite() {
        const PackageBuild& package = test::ThePackage();
        std::cout << "[ package  ] " << package.deb << ": scripts/package.sh took "
                  << package.buildSeconds << " s, lintian " << package.lintianSeconds << " s\n";
    }
};

TEST_F(Package, LintianReportsNoErrors) {
    REQUIRE_PACKAGE();
    std::cout << "lintian output (exit status " << package.lintianStatus << "):\n"
              << package.lintian << "\n";
    for (const std::string& line : SplitLines(package.lintian)) {
        EXPECT_NE(line.rfind("E: ", 0), 0U) << line;
    }
    EXPECT_EQ(package.lintianStatus, 0) << package.lintian;
}

TEST_F(Package, ControlNamesTheDependenciesAndThePostinstGrantsTheCapability) {
    REQUIRE_PACKAGE();
    std::map<std::string, std::string> fields;
    for (const char* field :
         {"Package", "Version", "Architecture", "Section", "Priority", "Maintainer", "Depends",
          "Recommends", "Suggests", "Homepage", "Description"}) {
        // Asking for one field at a time makes dpkg-deb print the bare value and a line feed,
        // which is why the expected texts end in one.
        const ProgramResult value = RunProgram({"dpkg-deb", "-f", package.deb, field});
        ASSERT_EQ(value.exitCode, 0) << field << value.errors;
        fields[field] = value.output;
    }
    EXPECT_EQ(fields["Package"], "ordalis\n");
    EXPECT_EQ(fields["Version"], std::string(build::kVersion) + "-1\n");
    EXPECT_EQ(fields["Section"], "net\n");
    EXPECT_EQ(fields["Priority"], "optional\n");
    EXPECT_TRUE(Contains(fields["Maintainer"], "<")) << fields["Maintainer"];
    EXPECT_EQ(fields["Homepage"], "https://brevant.example/ordalis\n");
    EXPECT_GT(SplitLines(fields["Description"]).size(), 2U) << "a summary and a long description";

    // dpkg-shlibdeps found the libraries the binary links; setcap is what the postinst runs;
    // sensible-browser is the last opener of an address.
    std::set<std::string> depends;
    // Items are cut at commas and only the first word is kept, which drops a version condition:
    // "libc6 (>= 2.0)" becomes "libc6". Whole names are then compared, so libc6-dev would not pass
    // for libc6.
    std::istringstream list(fields["Depends"]);
    for (std::string item; std::getline(list, item, ',');) {
        std::istringstream words(item);
        std::string name;
        words >> name;
        depends.insert(name);
    }
    for (const char* dependency :
         {"libc6", "libstdc++6", "libqt6core6", "libqt6gui6", "libqt6widgets6", "libqt6svg6",
          "libsqlite3-0", "libssl3", "libxcb1", "libcap2-bin", "sensible-utils"}) {
        EXPECT_EQ(depends.count(dependency), 1U) << dependency << ": " << fields["Depends"];
    }
    for (const char* recommended : {"iputils-ping", "traceroute", "xdg-utils", "samba-common-bin",
                                    "xterm | x-terminal-emulator"}) {
        EXPECT_TRUE(Contains(fields["Recommends"], recommended))
            << recommended << ": " << fields["Recommends"];
    }

    const fs::path postinst = package.control / "postinst";
    EXPECT_EQ(ModeOf(postinst), 0755U);
    EXPECT_TRUE(Contains(ReadBytes(postinst), "setcap cap_net_raw+ep /usr/bin/ordalis"));
}

TEST_F(Package, PostinstGaveTheCapabilityAndToleratesAMissingSetcap) {
    REQUIRE_PACKAGE();
    // The script asks for +ep and getcap prints =ep for the same grant. For a file without
    // capabilities getcap prints nothing at all, hence the empty text expected below.
    const ProgramResult capabilities = RunProgram({"getcap", package.Executable().string()});
    EXPECT_EQ(capabilities.output, package.Executable().string() + " cap_net_raw=ep\n");
    EXPECT_EQ(RunProgram({"getcap", CompareExecutable(package).string()}).output, "")
        << "reading scan files needs no capability";

    // Without setcap the package still installs; it says why scans will be slower.
    const test::TempFolder folder;
    const fs::path copy = folder.Path() / "ordalis";
    fs::copy_file(package.Executable(), copy);
    std::string postinst = ReadBytes(package.control / "postinst");
    const std::string installed = "/usr/bin/ordalis";
    // Points the script at the copy. The path must occur in it, since find would otherwise give
    // npos and replace would throw.
    postinst.replace(postinst.find(installed), installed.size(), copy.string());
    const std::string script = folder.Write("postinst", postinst);
    // PATH names a folder that was never created, so setcap cannot be found; the shell itself
    // still starts because its path is absolute.
    const ProgramResult configured =
        RunProgram({"/bin/sh", script, "configure"}, {"PATH=" + folder.File("no-tools")});
    EXPECT_EQ(configured.exitCode, 0) << configured.errors;
    EXPECT_TRUE(Contains(configured.errors, "libcap2-bin")) << configured.errors;
    EXPECT_EQ(RunProgram({"getcap", copy.string()}).output, "") << "nothing was granted";
}

TEST_F(Package, FilesLieWhereALinuxProgramKeepsThem) {
    REQUIRE_PACKAGE();
    const fs::path source = ORDALIS_SOURCE_DIR;
    // Every regular file of the package, with what it must hold (empty: checked below).
    std::map<std::string, std::string> expected = {
        {"usr/bin/ordalis", ""},
        {"usr/bin/ordalis-compare", ""},
        {"usr/bin/ordalis-watch", ""},
        {"lib/systemd/system/ordalis-watch.service",
         ReadBytes(source / "packaging/ordalis-watch.service")},
        {"etc/ordalis-watch.conf", ReadBytes(source / "packaging/ordalis-watch.conf")},
        {std::string("usr/share/applications/") + kAppId + ".desktop",
         ReadBytes(source / "packaging" / (std::string(kAppId) + ".desktop"))},
        {std::string("usr/share/icons/hicolor/scalable/apps/") + kAppId + ".svg",
         ReadBytes(source / "res/art/window-icon.svg")},
        {std::string("usr/share/metainfo/") + kAppId + ".metainfo.xml", ""},
        {"usr/share/doc/ordalis/copyright", ReadBytes(source / "packaging/copyright")},
        {"usr/share/doc/ordalis/changelog.Debian.gz", ""},
        {"usr/share/man/man1/ordalis.1.gz", ""},
        {"usr/share/man/man1/ordalis-compare.1.gz", ""},
        {"usr/share/man/man1/ordalis-watch.1.gz", ""},
        {"usr/share/lintian/overrides/ordalis", ReadBytes(source / "packaging/lintian-overrides")},
    };
    // Guide pages are listed from the source folder, so a page added there is expected in the
    // package without a change here.
    for (const auto& entry : fs::directory_iterator(source / "res/guide")) {
        expected["usr/share/doc/ordalis/guide/" + entry.path().filename().string()] =
            ReadBytes(entry.path());
    }
    std::set<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(package.root)) {
        const std::string relative = fs::relative(entry.path(), package.root).string();
        if (entry.is_directory()) {
            EXPECT_EQ(ModeOf(entry.path()), 0755U) << relative;
            continue;
        }
        // Folders were dealt with above, so anything else but a regular file ends the test. A link
        // to a regular file passes this line but not the mode check, which sees the link's own
        // 0777.
        ASSERT_TRUE(entry.is_regular_file()) << relative;
        found.insert(relative);
        EXPECT_EQ(ModeOf(entry.path()), relative.rfind("usr/bin/", 0) == 0 ? 0755U : 0644U)
            << relative;
        const auto want = expected.find(relative);
        if (want != expected.end() && !want->second.empty()) {
            EXPECT_EQ(ReadBytes(entry.path()), want->second) << relative;
        }
    }
    std::set<std::string> names;
    for (const auto& [name, content] : expected) {
        names.insert(name);
    }
    EXPECT_EQ(found, names);

    // Compressed as Debian wants: gzip -9 without a file name or time stamp inside.
    for (const auto& [compressed, original] : std::map<std::string, fs::path>{
             {"usr/share/man/man1/ordalis.1.gz", source / "packaging/ordalis.1"},
             {"usr/share/man/man1/ordalis-compare.1.gz", source / "packaging/ordalis-compare.1"},
             {"usr/share/man/man1/ordalis-watch.1.gz", source / "packaging/ordalis-watch.1"},
             {"usr/share/doc/ordalis/changelog.Debian.gz",
              source / "packaging/changelog.Debian"}}) {
        const std::string bytes = ReadBytes(package.root / compressed);
        // The fixed gzip header is ten bytes long, so this guards the indexing below. Byte 3 holds
        // the flags, one of which would announce a file name, and bytes 4 to 7 hold the time.
        ASSERT_GT(bytes.size(), 10U) << compressed;
        EXPECT_EQ(bytes[3], '\0') << compressed << ": no name inside";
        EXPECT_EQ(bytes.substr(4, 4), std::string(4, '\0')) << compressed << ": no time inside";
        const ProgramResult plain =
            RunProgram({"gzip", "-dc", (package.root / compressed).string()});
        EXPECT_EQ(plain.output, ReadBytes(original)) << compressed;
    }

    // The binaries: stripped, no run path, executables of this machine.
    for (const fs::path& binary : {package.Executable(), CompareExecutable(package),
                                   package.root / "usr/bin/ordalis-watch"}) {
        const ProgramResult kind = RunProgram({"file", "-b", binary.string()});
        EXPECT_TRUE(Contains(kind.output, "ELF 64-bit")) << binary << ": " << kind.output;
        // The comma matters: file reports "not stripped" for the other kind, which contains
        // "stripped" but not ", stripped".
        EXPECT_TRUE(Contains(kind.output, ", stripped")) << binary << ": " << kind.output;
        const ProgramResult dynamic = RunProgram({"readelf", "-d", binary.string()});
        // RUNPATH does not contain RPATH as a substring, so both need their own check.
        EXPECT_FALSE(Contains(dynamic.output, "RPATH")) << binary << ": " << dynamic.output;
        EXPECT_FALSE(Contains(dynamic.output, "RUNPATH")) << binary << ": " << dynamic.output;
        EXPECT_TRUE(Contains(dynamic.output, "BIND_NOW")) << binary << ": hardened, full RELRO";
    }
}

// The packaged ordalis-compare runs: its usage and diff's exit statuses, over scan files
// written as a scan writes them.
TEST_F(Package, CompareToolRunsAndTellsItsUsage) {
    REQUIRE_PACKAGE();
    const std::string program = CompareExecutable(package).string();
    // LC_ALL=C keeps the messages in one language, so the texts can be compared word for word.
    // Called with nothing to compare, the tool ends with 2 and writes to the error stream only.
    const ProgramResult bare = RunProgram({program}, {"LC_ALL=C"});
    EXPECT_EQ(bare.exitCode, 2) << bare.output << bare.errors;
    EXPECT_EQ(bare.output, "");
    EXPECT_EQ(bare.errors.rfind("ordalis-compare: two stored scans are needed", 0), 0U)
        << bare.errors;
    EXPECT_TRUE(Contains(bare.errors, "Run ordalis-compare --help for the usage.")) << bare.errors;
    const ProgramResult help = RunProgram({program, "--help"}, {"LC_ALL=C"});
    EXPECT_EQ(help.exitCode, 0) << help.errors;
    EXPECT_EQ(
        help.output.rfind("Usage: ordalis-compare [--partial] OLD.db NEW.db [-o REPORT]\n", 0), 0U)
        << help.output;

    const test::TempFolder folder;
    const std::string earlier = WriteScan(folder, 1, {{"10.0.0.1", "00:1B:2C:00:00:01"}});
    const std::string later = WriteScan(
        folder, 2, {{"10.0.0.1", "00:1B:2C:00:00:01"}, {"10.0.0.2", "00:1B:2C:00:00:02"}});
    const ProgramResult same = RunProgram({program, earlier, earlier}, {"LC_ALL=C"});
    EXPECT_EQ(same.exitCode, 0) << same.errors;
    EXPECT_EQ(same.output, "No changes: the same 1 devices in both scans.\n");
    const std::string report = folder.File("changes.csv");
    const ProgramResult changed = RunProgram({program, earlier, later, "-o", report}, {"LC_ALL=C"});
    EXPECT_EQ(changed.exitCode, 1) << changed.errors;
    EXPECT_TRUE(Contains(changed.output, "\n1 new\n")) << changed.output;
    // The commas at the end of the row stand for empty fields: host name, manufacturer and
    // details. WriteScan stores neither a name nor a manufacturer.
    EXPECT_EQ(test::ReadFile(report),
              "Change,IP Address,MAC Address,Host Name,Manufacturer,Details\n"
              "new,10.0.0.2,00:1B:2C:00:00:02,,,\n");
    const ProgramResult missing =
        RunProgram({program, earlier, folder.File("scan_db_none.db")}, {"LC_ALL=C"});
    EXPECT_EQ(missing.exitCode, 2);
    EXPECT_TRUE(Contains(missing.errors, "no such file")) << missing.errors;
}

TEST_F(Package, DesktopEntryAndMetadataValidate) {
    REQUIRE_PACKAGE();
    const fs::path desktop =
        package.root / "usr/share/applications" / (std::string(kAppId) + ".desktop");
    const ProgramResult validated = RunProgram({"desktop-file-validate", desktop.string()});
    EXPECT_EQ(validated.exitCode, 0);
    EXPECT_EQ(validated.output + validated.errors, "") << "no hints or errors either";
    const std::string entry = ReadBytes(desktop);
    // Line feeds on both sides make each a whole line, so "Exec=ordalis" with arguments would not
    // pass.
    for (const char* line :
         {"\nType=Application\n", "\nExec=ordalis\n", "\nIcon=example.brevant.Ordalis\n",
          "\nCategories=Network;Monitor;\n", "\nTerminal=false\n"}) {
        EXPECT_TRUE(Contains(entry, line)) << line;
    }

    const fs::path metainfo =
        package.root / "usr/share/metainfo" / (std::string(kAppId) + ".metainfo.xml");
    // Without the network the result depends only on the file, and without colours each finding
    // starts with its letter, which the checks on E: and W: rely on.
    const ProgramResult appstream =
        RunProgram({"appstreamcli", "validate", "--no-net", "--no-color", metainfo.string()});
    std::cout << appstream.output << appstream.errors;
    EXPECT_EQ(appstream.exitCode, 0) << appstream.output;
    for (const std::string& line : SplitLines(appstream.output)) {
        EXPECT_NE(line.rfind("E:", 0), 0U) << line;
        EXPECT_NE(line.rfind("W:", 0), 0U) << line;
    }
    const std::string metadata = ReadBytes(metainfo);
    EXPECT_TRUE(Contains(metadata, "<id>example.brevant.Ordalis</id>"));
    EXPECT_TRUE(
        Contains(metadata, "<launchable type=\"desktop-id\">example.brevant.Ordalis.desktop"));
    // The closing quote belongs to the search, so release 1.20 cannot pass for 1.2; other
    // attributes may follow it.
    EXPECT_TRUE(Contains(metadata, std::string("<release version=\"") + build::kVersion + "\""));
    EXPECT_TRUE(Contains(metadata, "<url type=\"homepage\">https://brevant.example/ordalis</url>"));
}

// A manual page as man shows it 80 columns wide; man's own warnings about it fail the test.
void RenderManualPage(const std::string& page, std::string& text) {
    // The order of the redirections matters: errors go to the captured output first, then the page
    // itself is thrown away, leaving only the warnings. The path travels in the environment, so
    // the shell does not interpret it.
    const ProgramResult warnings =
        RunShell("MANWIDTH=80 man --warnings -l \"$PAGE\" 2>&1 >/dev/null", {"PAGE=" + page});
    EXPECT_EQ(warnings.output + warnings.errors, "");
    const ProgramResult rendered =
        RunProgram({"man", "-l", page}, {"MANWIDTH=80", "LC_ALL=C", "MANPAGER=cat", "PAGER=cat"});
    // ASSERT_EQ can return only from a void function, so the page comes back through text. It
    // leaves this function alone, which is why callers wrap the call in ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(rendered.exitCode, 0) << rendered.errors;
    text = rendered.output;
}

// The usage block of the manual page, as man shows it, is what the program prints.
TEST_F(Package, ManualPageRendersWithoutWarningsAndShowsTheProgramsUsage) {
    REQUIRE_PACKAGE();
    const std::string page = (package.root / "usr/share/man/man1/ordalis.1.gz").string();
    std::string text;
    ASSERT_NO_FATAL_FAILURE(RenderManualPage(page, text));

    for (const char* section :
         {"\nNAME\n", "\nSYNOPSIS\n", "\nDESCRIPTION\n", "\nOPTIONS\n", "\nUSAGE\n",
          "\nDIAGNOSTICS\n", "\nEXIT STATUS\n", "\nENVIRONMENT\n", "\nFILES\n", "\nNOTES\n"}) {
        EXPECT_TRUE(Contains(text, section)) << section;
    }
    for (const char* variable :
         {"ORDALIS_HOME", "ORDALIS_PASSWORD_KEY", "ORDALIS_SMTP_TRACE", "ORDALIS_GUIDE_DIR",
          "XDG_CONFIG_HOME", "XDG_DATA_HOME", "DISPLAY", "NO_COLOR", "settings_ordalis.db",
          "scan_db_", "~/.config/ordalis", "~/.local/share/ordalis",
          "setcap cap_net_raw+ep /usr/bin/ordalis", "--help", "--version"}) {
        EXPECT_TRUE(Contains(text, variable)) << variable;
    }
    // Each exit status is an entry of its own in its section.
    std::set<std::string> statuses;
    bool inStatus = false;
    // One of the two headings switches the section on and the other off. Entries stand seven
    // blanks in and their descriptions deeper, so "       130    ..." yields 130 and a description
    // line is skipped.
    for (const std::string& line : SplitLines(text)) {
        if (line == "EXIT STATUS" || line == "ENVIRONMENT") {
            inStatus = line == "EXIT STATUS";
        } else if (inStatus && line.rfind("       ", 0) == 0 && line[7] != ' ') {
            statuses.insert(test::Squeezed(line).substr(0, test::Squeezed(line).find(' ')));
        }
    }
    EXPECT_EQ(statuses, (std::set<std::string>{"0", "1", "2", "3", "130", "143"}));

    // Every line of the usage, blanks squeezed, follows the previous one in the USAGE section.
    std::vector<std::string> manual;
    bool inside = false;
    for (const std::string& line : SplitLines(text)) {
        if (line == "USAGE" || line == "OUTPUT") {
            inside = line == "USAGE";
            continue;
        }
        if (inside && !test::Squeezed(line).empty()) {
            manual.push_back(test::Squeezed(line));
        }
    }
    ASSERT_FALSE(manual.empty());
    // Removes one line, so the introduction must fit on a single line at 80 columns.
    manual.erase(manual.begin());  // the sentence that introduces the block
    std::vector<std::string> program;
    // The text comes from UsageText called in the test itself, not from running the packaged
    // program. Empty lines are left out on both sides, so only the words and their order count.
    for (const std::string& line : SplitLines(UsageText(NativeUsageStyle()))) {
        if (!test::Squeezed(line).empty()) {
            program.push_back(test::Squeezed(line));
        }
    }
    EXPECT_EQ(manual, program);
}

// The manual page of ordalis-compare: it renders cleanly, its synopsis is the program's usage
// line, and it names each exit status.
TEST_F(Package, CompareManualPageRendersAndMatchesTheProgram) {
    REQUIRE_PACKAGE();
    const std::string page = (package.root / "usr/share/man/man1/ordalis-compare.1.gz").string();
    std::string text;
    ASSERT_NO_FATAL_FAILURE(RenderManualPage(page, text));
    const std::vector<std::string> lines = SplitLines(text);
    for (const char* section :
         {"NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "EXIT STATUS", "SEE ALSO"}) {
        EXPECT_EQ(std::count(lines.begin(), lines.end(), section), 1) << section;
    }
    const ProgramResult help =
        RunProgram({CompareExecutable(package).string(), "--help"}, {"LC_ALL=C"});
    const std::string usage = SplitLines(help.output).at(0);
    ASSERT_EQ(usage.rfind("Usage: ", 0), 0U) << usage;
    const auto synopsis = std::find(lines.begin(), lines.end(), "SYNOPSIS");
    ASSERT_NE(synopsis, lines.end());
    ASSERT_LT(synopsis + 1, lines.end());
    // substr(7) cuts off "Usage: ". Only the line right below the heading is compared, so the
    // synopsis must fit on one line at 80 columns.
    EXPECT_EQ(test::Squeezed(*(synopsis + 1)), usage.substr(7));
    for (const char* kind :
         {"new", "gone", "moved", "renamed", "moved+renamed", "-o REPORT", "--help", "scan_db_"}) {
        EXPECT_TRUE(Contains(text, kind)) << kind;
    }
    std::set<std::string> statuses;
    bool inStatus = false;
    for (const std::string& line : lines) {
        // Headings are the lines without indent, so the section ends at the next one whatever its
        // name is.
        if (!line.empty() && line[0] != ' ') {
            inStatus = line == "EXIT STATUS";
        } else if (inStatus && line.rfind("       ", 0) == 0 && line.size() > 7 && line[7] != ' ') {
            const std::string entry = test::Squeezed(line);
            const std::string word = entry.substr(0, entry.find(' '));
            // Ordinary text can stand at the same indent as the entries, so a first word counts as
            // a status only when it is all digits.
            if (word.find_first_not_of("0123456789") == std::string::npos) {
                statuses.insert(word);
            }
        }
    }
    EXPECT_EQ(statuses, (std::set<std::string>{"0", "1", "2"}));
}

}  // namespace
// The watch's service as packaged: unprivileged, only the raw-socket capability, sandboxed, its
// configuration a conffile, nothing enabled by the package itself, and the program runs.
TEST_F(Package, WatchServiceRunsUnprivilegedWithOnlyTheRawSocketCapability) {
    REQUIRE_PACKAGE();
    const std::string unit = ReadBytes(package.root / "lib/systemd/system/ordalis-watch.service");
    // Most entries end in a line feed, so nothing may follow the value: a second capability after
    // CAP_NET_RAW would fail. The minus before the configuration path lets the service start
    // without that file, and the last entry ends in a blank because arguments follow.
    for (const char* line :
         {"DynamicUser=yes\n", "AmbientCapabilities=CAP_NET_RAW\n",
          "CapabilityBoundingSet=CAP_NET_RAW\n", "NoNewPrivileges=yes\n", "ProtectSystem=strict\n",
          "StateDirectory=ordalis-watch\n", "EnvironmentFile=-/etc/ordalis-watch.conf\n",
          "ExecStart=/usr/bin/ordalis-watch "}) {
        EXPECT_TRUE(Contains(unit, line)) << line;
    }
    // The line feed in front is needed, since DynamicUser= contains User= as well.
    EXPECT_FALSE(Contains(unit, "\nUser=")) << unit;
    // The list has to match exactly; dpkg keeps an administrator's changes to the files in it when
    // the package is upgraded.
    EXPECT_EQ(ReadBytes(package.control / "conffiles"), "/etc/ordalis-watch.conf\n");
    EXPECT_FALSE(fs::exists(package.root / "etc/systemd")) << "the package enables nothing";
    const ProgramResult help =
        RunProgram({(package.root / "usr/bin/ordalis-watch").string(), "--help"}, {"LC_ALL=C"});
    EXPECT_EQ(help.exitCode, 0) << help.errors;
    EXPECT_EQ(help.output.rfind("Usage: ordalis-watch ", 0), 0U) << help.output;
}

}  // namespace ordalis
