// The real ordalis-watch binary refusing what it cannot use, before any scan: its arguments, a
// list file that is not there, --mail without e-mail settings, an inventory behind a link, and
// (in a network namespace of its own) default targets larger than a /16.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/NamespaceLab.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempFolder.h"

namespace ordalis {
namespace {

TEST(WatchProgramTest, RefusalsSayWhyWithTheirExitStatus) {
    const test::TempFolder home;
    const std::string inventory = home.File("inventory.db");
    const std::string link = home.File("link.db");
    std::filesystem::create_symlink(home.File("elsewhere.db"), link);
    struct Case {
        std::vector<std::string> args;
        int exitCode;
        std::string message;
    };
    const std::vector<Case> cases = {
        {{"--every", "0"},
         1,
         "ordalis-watch: --every takes a duration such as 90s, 5m, 2h or 1d, not '0'\n"},
        {{"-h", "10.0.0.9-10.0.0.1"},
         1,
         "ordalis-watch: 'Start IP address' should not be greater than 'End IP address'.\n"},
        {{"-f", home.File("missing.txt")}, 1, "does not exist\n"},
        {{"--bogus"}, 1, "ordalis-watch: run ordalis-watch --help for the usage\n"},
        {{"-h", "127.0.0.1", "--once", "--mail", "--inventory", inventory},
         1,
         "ordalis-watch: --mail needs the e-mail settings of the settings file"},
        {{"-h", "127.0.0.1", "--once", "--inventory", link},
         2,
         "it is a symbolic link, which is not followed"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv = {ORDALIS_WATCH_BINARY};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        const test::ProgramResult result =
            test::RunProgram(argv, {"ORDALIS_HOME=" + home.Path().string()}, 60);
        EXPECT_EQ(result.exitCode, c.exitCode) << c.args[0] << ": " << result.errors;
        EXPECT_NE(result.errors.find(c.message), std::string::npos)
            << c.args[0] << ": " << result.errors;
        EXPECT_EQ(result.output, "") << c.args[0];
    }
    EXPECT_FALSE(std::filesystem::exists(home.File("elsewhere.db")));
    const test::ProgramResult help = test::RunProgram({ORDALIS_WATCH_BINARY, "--help"});
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_EQ(help.output.rfind("Usage: ordalis-watch ", 0), 0u) << help.output;
}

// In a network namespace of its own whose only network is a /8, the watch has nothing it may
// scan: it says so and, with --once, ends with status 2 without sending anything.
TEST(WatchProgramTest, ANetworkLargerThanASlash16IsNotWatched) {
    if (geteuid() != 0) {
        SKIP_ROOT_TEST() << "a network namespace of its own needs root";
    }
    const test::TempFolder home;
    const std::string script =
        "ip link add wd0 type veth peer name wd1 && ip addr add 10.99.0.1/8 dev wd0 && "
        "ip link set wd1 up && ip link set wd0 up && "
        "exec \"$0\" --once --inventory \"$1\"";
    const test::ProgramResult result = test::RunProgram(
        {"unshare", "-n", "sh", "-c", script, ORDALIS_WATCH_BINARY, home.File("inventory.db")},
        {"ORDALIS_HOME=" + home.Path().string()}, 60);
    EXPECT_EQ(result.exitCode, 2) << result.errors;
    EXPECT_NE(result.errors.find("ordalis-watch: the network 10.0.0.0/8 of wd0 is larger than a "
                                 "/16 and is not watched; give -h RANGE or -f LISTFILE to watch "
                                 "a part of it\n"),
              std::string::npos)
        << result.errors;
    EXPECT_EQ(result.output, "");
}

}  // namespace
}  // namespace ordalis
