#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/NamespaceLab.h"
#include "tests/support/RunProgram.h"

namespace ordalis::test {

// The Debian package, built once per test process by scripts/package.sh in its own Release
// build folder (kept between runs, so a later run only rebuilds what changed), unpacked into
// a temporary root whose executable then got the capability through the package's postinst.
struct PackageBuild {
    std::string whyNot;   // set: this machine cannot build or check packages; tests skip
    std::string failure;  // set: building, unpacking or the postinst failed; tests fail
    std::string deb;
    std::filesystem::path root;     // dpkg-deb -x: usr/bin/ordalis, usr/share/...
    std::filesystem::path control;  // dpkg-deb -e: control, postinst, md5sums
    std::string lintian;            // lintian's whole output
    int lintianStatus = -1;
    double buildSeconds = 0;
    double lintianSeconds = 0;

    std::filesystem::path Executable() const { return root / "usr/bin/ordalis"; }
};

// Builds on the first call; later calls return the same result.
const PackageBuild& ThePackage();

// Skips the running test when the package cannot be had here; fails it when building it
// failed.
#define REQUIRE_PACKAGE()                                                         \
    const ::ordalis::test::PackageBuild& package = ::ordalis::test::ThePackage(); \
    do {                                                                          \
        if (!package.whyNot.empty()) {                                            \
            SKIP_ROOT_TEST() << package.whyNot;                                   \
        }                                                                         \
        ASSERT_EQ(package.failure, "");                                           \
    } while (false)

// Runs a command line through /bin/sh (for pipes and redirections).
ProgramResult RunShell(const std::string& command, const std::vector<std::string>& env = {},
                       int timeoutSeconds = 120);

// Lines of a text, without their line feeds.
std::vector<std::string> SplitLines(const std::string& text);

// The runs of blanks and tabs inside the text as one space, none at the ends.
std::string Squeezed(const std::string& text);

// The file list below a folder: relative path, type, mode, size and change time per entry,
// sorted; what "nothing changed" is checked against.
std::vector<std::string> Snapshot(const std::filesystem::path& folder);

}  // namespace ordalis::test
