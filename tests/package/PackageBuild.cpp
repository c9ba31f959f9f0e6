/*
 * Builds the Debian package once per process, unpacks it, runs its postinst on the unpacked copy
 * and keeps lintian's verdict, all for tests to inspect. ThePackage holds the single result; Build
 * fills it step by step and stops at the first step that cannot go on, with whyNot set when the
 * machine lacks root or a tool and failure set when building, unpacking or configuring went wrong.
 * The small helpers run shell commands, split and squeeze text, and record a folder's state.
 */
#include "tests/package/PackageBuild.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>

#include "tests/support/TempFolder.h"

namespace ordalis::test {

namespace {

struct Tool {
    const char* program;
    const char* package;
};

// What building and checking the package needs beyond the build's own tools.
constexpr Tool kTools[] = {
    {"cpack", "cmake"},
    {"dpkg-deb", "dpkg"},
    {"dpkg-shlibdeps", "dpkg-dev"},
    {"dpkg-buildflags", "dpkg-dev"},
    {"lintian", "lintian"},
    {"desktop-file-validate", "desktop-file-utils"},
    {"appstreamcli", "appstream"},
    {"setcap", "libcap2-bin"},
    {"getcap", "libcap2-bin"},
    {"man", "man-db"},
    {"groff", "groff-base"},
    {"file", "file"},
    {"readelf", "binutils"},
    {"setpriv", "util-linux"},
};

// The end is kept because that is where a failing script tends to say why: Tail("abcdef", 3) is
// "...def".
std::string Tail(const std::string& text, std::size_t size) {
    return text.size() <= size ? text : "..." + text.substr(text.size() - size);
}

double SecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string ReadWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream content;
    content << in.rdbuf();
    return content.str();
}

PackageBuild Build(const std::filesystem::path& work) {
    PackageBuild build;
    if (::geteuid() != 0) {
        build.whyNot = "building and checking the Debian package needs root";
        return build;
    }
    std::string missing;
    for (const Tool& tool : kTools) {
        // All tools are tried before giving up, so one run names everything that is missing. Each
        // entry brings its own leading blank, as in "missing tools: man (man-db)".
        if (RunShell(std::string("command -v ") + tool.program).exitCode != 0) {
            missing += std::string(" ") + tool.program + " (" + tool.package + ")";
        }
    }
    if (!missing.empty()) {
        build.whyNot = "missing tools:" + missing;
        return build;
    }

    const auto started = std::chrono::steady_clock::now();
    const ProgramResult made =
        RunProgram({"bash", std::string(ORDALIS_SOURCE_DIR) + "/scripts/package.sh",
                    ORDALIS_PACKAGE_BUILD_DIR},
                   {}, 3000);
    build.buildSeconds = SecondsSince(started);
    const std::vector<std::string> lines = SplitLines(made.output);
    if (made.exitCode != 0 || lines.empty()) {
        build.failure = "scripts/package.sh failed with " + std::to_string(made.exitCode) + ":\n" +
                        Tail(made.errors, 4000);
        return build;
    }
    // The script's last output line is taken as the path of the .deb, so nothing may be printed
    // after it; no output at all counts as a failure above.
    build.deb = lines.back();

    // The folders above the root must let the test's ordinary user reach the program.
    std::filesystem::permissions(work, std::filesystem::perms(0755));
    build.root = work / "root";
    build.control = work / "control";
    const std::vector<std::pair<std::string, std::filesystem::path>> unpacking = {
        {"-x", build.root}, {"-e", build.control}};
    for (const auto& [option, folder] : unpacking) {
        const ProgramResult unpacked = RunProgram({"dpkg-deb", option, build.deb, folder.string()});
        if (unpacked.exitCode != 0) {
            build.failure = "dpkg-deb " + option + " failed: " + unpacked.errors;
            return build;
        }
    }

    // The package's own postinst, run on the unpacked program instead of /usr/bin/ordalis.
    std::string postinst = ReadWhole(build.control / "postinst");
    const std::string installed = "/usr/bin/ordalis";
    const std::string unpackedProgram = build.Executable().string();
    // The search resumes behind the inserted path, since that path ends in /usr/bin/ordalis
    // itself: starting again at the same place would find it forever.
    for (std::size_t at = postinst.find(installed); at != std::string::npos;
         at = postinst.find(installed, at + unpackedProgram.size())) {
        postinst.replace(at, installed.size(), unpackedProgram);
    }
    const std::filesystem::path script = work / "postinst-unpacked";
    // The unnamed stream is destroyed at the end of this statement, which writes and closes the
    // script before the shell reads it.
    std::ofstream(script) << postinst;
    const ProgramResult configured = RunProgram({"/bin/sh", script.string(), "configure"});
    // Text on the error stream fails the step even with status 0, because the postinst reports a
    // missing setcap that way and the capability would then be absent.
    if (configured.exitCode != 0 || !configured.errors.empty()) {
        build.failure = "the postinst failed: " + configured.output + configured.errors;
        return build;
    }

    const auto linted = std::chrono::steady_clock::now();
    const ProgramResult lintian = RunProgram({"lintian", build.deb}, {}, 900);
    build.lintianSeconds = SecondsSince(linted);
    build.lintian = lintian.output + lintian.errors;
    build.lintianStatus = lintian.exitCode;
    return build;
}

}  // namespace

const PackageBuild& ThePackage() {
    // The folder is declared first so that it exists before Build uses it, and both objects last
    // until the process ends, which keeps the paths in the result usable.
    static const std::unique_ptr<TempFolder> work = std::make_unique<TempFolder>();
    static const PackageBuild build = Build(work->Path());
    return build;
}

ProgramResult RunShell(const std::string& command, const std::vector<std::string>& env,
                       int timeoutSeconds) {
    return RunProgram({"/bin/sh", "-c", command}, env, timeoutSeconds);
}

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

std::string Squeezed(const std::string& text) {
    std::string result;
    bool blank = false;
    for (const char c : text) {
        if (c == ' ' || c == '\t') {
            // A blank is only noted here and written before the next visible character, so leading
            // and trailing ones vanish: "  a \t b " gives "a b".
            blank = !result.empty();
            continue;
        }
        if (blank) {
            result += ' ';
            blank = false;
        }
        result += c;
    }
    return result;
}

std::vector<std::string> Snapshot(const std::filesystem::path& folder) {
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        struct stat status {};
        // lstat describes a link itself, not its target. An entry that is gone by now is left out
        // instead of failing the whole list.
        if (::lstat(entry.path().c_str(), &status) != 0) {
            continue;
        }
        // The change time also moves with a new capability or owner.
        std::ostringstream line;
        line << std::filesystem::relative(entry.path(), folder).string() << " mode " << std::oct
             << status.st_mode << std::dec << " size " << status.st_size << " uid " << status.st_uid
             << " mtime " << status.st_mtim.tv_sec << "." << status.st_mtim.tv_nsec << " ctime "
             << status.st_ctim.tv_sec << "." << status.st_ctim.tv_nsec;
        entries.push_back(line.str());
    }
    // Directory order is unspecified, so two snapshots are comparable only once sorted.
    std::sort(entries.begin(), entries.end());
    return entries;
}

}  // namespace ordalis::test
