// The packaged service unit and its configuration file: systemd's own checker accepts the unit,
// it runs unprivileged with only the raw-socket capability and the usual sandboxing, and the
// configuration's default options are options the watch takes.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/NamespaceLab.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempFolder.h"
#include "watch/WatchArguments.h"

namespace ordalis {
namespace {

// The source folder comes from the build as a macro, so the files are found from whatever
// directory the tests run in.
const std::string kUnit = std::string(ORDALIS_SOURCE_DIR) + "/packaging/ordalis-watch.service";
const std::string kConfiguration =
    std::string(ORDALIS_SOURCE_DIR) + "/packaging/ordalis-watch.conf";

// The unit's Key=value lines of one section; a key given twice keeps its values joined by "|".
std::map<std::string, std::string> Section(const std::string& text, const std::string& name) {
    std::map<std::string, std::string> keys;
    std::istringstream in(text);
    std::string section;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        // The header is kept with its brackets, which is why the name is wrapped in them for the
        // comparison below.
        if (line[0] == '[') {
            section = line;
            continue;
        }
        // Split at the first equals sign, so a value may hold further ones.
        const std::size_t equals = line.find('=');
        if (section == "[" + name + "]" && equals != std::string::npos) {
            std::string& value = keys[line.substr(0, equals)];
            // Two lines A=1 and A=2 give "1|2". A setting repeated with a second value therefore
            // fails the exact comparisons below instead of hiding behind the first.
            value += (value.empty() ? "" : "|") + line.substr(equals + 1);
        }
    }
    return keys;
}

TEST(ServiceUnitTest, SystemdAcceptsTheUnit) {
    test::ProgramResult which = test::RunProgram({"systemd-analyze", "--version"});
    if (which.exitCode != 0) {
        // Where the lab is required a missing tool is a failure; elsewhere the test is skipped.
        if (test::LabRequired()) {
            FAIL() << "systemd-analyze is missing (scripts/setup.sh installs systemd)";
        }
        GTEST_SKIP() << "systemd-analyze is missing";
    }
    // The checker wants the program at the unit's path: the built one stands in for it.
    std::string unit = test::ReadFile(kUnit);
    const std::string installed = "/usr/bin/ordalis-watch";
    const std::size_t at = unit.find(installed);
    // Without this check, replace would throw on a position that was not found.
    ASSERT_NE(at, std::string::npos);
    unit.replace(at, installed.size(), ORDALIS_WATCH_BINARY);
    const test::TempFolder folder;
    // The name keeps its .service ending because systemd tells the type of a unit from it.
    const std::string path = folder.Write("ordalis-watch.service", unit);
    const test::ProgramResult result =
        test::RunProgram({"systemd-analyze", "verify", "--man=no", path});
    EXPECT_EQ(result.exitCode, 0) << result.output << result.errors;
    // The checker can print warnings and still exit with 0, so its output must be empty as well.
    EXPECT_EQ(result.output + result.errors, "");
}

TEST(ServiceUnitTest, TheServiceRunsUnprivilegedWithOnlyTheRawSocketCapability) {
    const std::string unit = test::ReadFile(kUnit);
    const auto service = Section(unit, "Service");
    // A key that is absent makes at() throw, which also fails the test.
    EXPECT_EQ(service.at("DynamicUser"), "yes");
    EXPECT_EQ(service.count("User"), 0u);
    EXPECT_EQ(service.at("AmbientCapabilities"), "CAP_NET_RAW");
    EXPECT_EQ(service.at("CapabilityBoundingSet"), "CAP_NET_RAW");
    EXPECT_EQ(service.at("NoNewPrivileges"), "yes");
    EXPECT_EQ(service.at("ProtectSystem"), "strict");
    EXPECT_EQ(service.at("ProtectHome"), "yes");
    EXPECT_EQ(service.at("StateDirectory"), "ordalis-watch");
    // The leading dash lets the service start when the file does not exist.
    EXPECT_EQ(service.at("EnvironmentFile"), "-/etc/ordalis-watch.conf");
    // The inventory has to lie in the state directory, because ProtectSystem=strict makes most of
    // the file system read-only for the service.
    EXPECT_NE(service.at("ExecStart").find("--inventory /var/lib/ordalis-watch/"),
              std::string::npos);
    EXPECT_EQ(Section(unit, "Install").at("WantedBy"), "multi-user.target");
}

TEST(ServiceUnitTest, TheConfigurationHoldsOptionsTheWatchTakes) {
    // The configuration has no section header and Section collects keys only under one, so a
    // made-up header is put in front.
    const auto values = Section("[c]\n" + test::ReadFile(kConfiguration), "c");
    // Removes one surrounding pair of double quotes, as systemd does when it reads an environment
    // file.
    const auto unquoted = [](std::string value) {
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') {
            value = value.substr(1, value.size() - 2);
        }
        return value;
    };
    std::vector<std::string> args;
    std::istringstream words(unquoted(values.at("ORDALIS_WATCH_OPTIONS")));
    for (std::string word; words >> word;) {
        args.push_back(word);
    }
    args.push_back("--exec");
    // Passed as one argument even when it is empty, which the parser must take as no command.
    args.push_back(unquoted(values.at("ORDALIS_WATCH_EXEC")));
    watch::WatchArguments parsed;
    std::string error;
    ASSERT_TRUE(watch::ParseWatchArguments(args, parsed, error)) << error;
    EXPECT_EQ(parsed.every, 300);
    EXPECT_EQ(parsed.grace, 1800);
    EXPECT_TRUE(parsed.execCommand.empty());
}

}  // namespace
}  // namespace ordalis
