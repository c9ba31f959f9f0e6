// CI sets ORDALIS_REQUIRE_LAB=1 so that a green run means the real-network tests ran: a lab
// test that cannot have its lab (no root, no namespaces) then fails instead of skipping.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "tests/support/NamespaceLab.h"
#include "tests/support/RunProgram.h"
#include "tests/support/TempFolder.h"

namespace ordalis {
namespace {

// Sets the variable (or removes it) for the life of the object and puts the old value back.
class RequireLabVariable {
  public:
    explicit RequireLabVariable(const std::optional<std::string>& value) {
        if (const char* old = std::getenv(kName)) {
            old_ = old;
        }
        if (value) {
            setenv(kName, value->c_str(), 1);
        } else {
            unsetenv(kName);
        }
    }
    ~RequireLabVariable() {
        if (old_) {
            setenv(kName, old_->c_str(), 1);
        } else {
            unsetenv(kName);
        }
    }
    RequireLabVariable(const RequireLabVariable&) = delete;
    RequireLabVariable& operator=(const RequireLabVariable&) = delete;

  private:
    static constexpr const char* kName = "ORDALIS_REQUIRE_LAB";
    std::optional<std::string> old_;
};

TEST(LabRequirement, OnlyTheValueOneRequiresTheLab) {
    struct Case {
        std::optional<std::string> value;
        bool required;
        const char* why;
    };
    const Case cases[] = {
        {std::nullopt, false, "unset: tests that cannot have the lab skip"},
        {"", false, "empty"},
        {"0", false, "0"},
        {"1", true, "1: they fail"},
        {"yes", false, "only 1 counts"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const RequireLabVariable variable(c.value);
        EXPECT_EQ(test::LabRequired(), c.required);
        EXPECT_EQ(test::RootTestSkipKind(), c.required ? ::testing::TestPartResult::kFatalFailure
                                                       : ::testing::TestPartResult::kSkip);
        EXPECT_EQ(std::string(test::RootTestSkipHeading()).find("ORDALIS_REQUIRE_LAB=1") == 0,
                  c.required);
    }
}

// A copy of this test program run as an unprivileged user, where no lab can be built: its lab
// tests skip, or fail with the reason when the lab is required; so do the tests that need
// root without a lab.
TEST(LabRequirement, WithoutRootLabTestsSkipOrFailWhenTheLabIsRequired) {
    if (geteuid() != 0) {
        SKIP_ROOT_TEST() << "needs root to run a copy of this program as another user";
    }
    const test::TempFolder folder;
    const std::string copy = folder.File("test_copy");
    std::filesystem::copy_file("/proc/self/exe", copy);
    ASSERT_EQ(chmod(folder.Path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(copy.c_str(), 0755), 0);

    struct Case {
        const char* variable;
        int exitCode;
        std::vector<std::string> shown;
        const char* why;
    };
    const Case cases[] = {
        {"ORDALIS_REQUIRE_LAB=",
         0,
         {"[  SKIPPED ] KillMidScanLab.", "the namespace lab needs root",
          "[  SKIPPED ] LabRequirement.WithoutRoot", "needs root to run a copy"},
         "not required: both skip"},
        {"ORDALIS_REQUIRE_LAB=1",
         1,
         {"ORDALIS_REQUIRE_LAB=1, but the namespace lab cannot run here: the namespace lab needs "
          "root",
          "[  FAILED  ] KillMidScanLab.",
          "ORDALIS_REQUIRE_LAB=1, but this test needs root and network namespaces",
          "needs root to run a copy", "[  FAILED  ] LabRequirement.WithoutRoot"},
         "required: both fail, with the reason"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const test::ProgramResult run =
            test::RunProgram({"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", copy,
                              "--gtest_filter=KillMidScanLab.*:LabRequirement.WithoutRoot*"},
                             {c.variable});
        const std::string output = run.output + run.errors;
        EXPECT_EQ(run.exitCode, c.exitCode) << output;
        for (const std::string& text : c.shown) {
            EXPECT_NE(output.find(text), std::string::npos) << text << "\n" << output;
        }
    }
}

}  // namespace
}  // namespace ordalis
