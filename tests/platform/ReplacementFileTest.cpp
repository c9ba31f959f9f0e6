/*
 * Exercises the writing of a file through a temporary one beside it, which takes the final name
 * only at Commit. The tests call Create, write to Stream and then commit, discard or abandon the
 * object, and list the folder to see which names are left. Whatever fails on the way, the previous
 * content must survive and the temporary file must go. Cases that need a full disk, a killed
 * writer or several writers at once use a private mount namespace or forked processes.
 */
#include "platform/ReplacementFile.h"

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/NamespaceLab.h"
#include "tests/support/TempFolder.h"

namespace ordalis::platform {
namespace {

using test::ReadFile;
using test::TempFolder;

// Sorted, because directory_iterator promises no order and the tests compare whole listings. Names
// that begin with a dot are included, so temporary files show up here.
std::vector<std::string> Names(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

unsigned Mode(const std::string& path) {
    struct stat status {};
    EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
    // The mask drops the file type and keeps the twelve mode bits, including set-user-ID,
    // set-group-ID and sticky. As stat follows links, the mode is that of the target.
    return status.st_mode & 07777;
}

TEST(ReplacementFile, NothingShowsUnderTheFinalNameBeforeCommit) {
    TempFolder folder;
    const std::string path = folder.Write("report.csv", "previous");
    {
        ReplacementFile file;
        ASSERT_TRUE(file.Create(path, false));
        std::fputs("new content", file.Stream());
        // Without the flush the new bytes could still sit in the stream's buffer, and the
        // unchanged report would prove little.
        std::fflush(file.Stream());
        EXPECT_EQ(ReadFile(path), "previous");
        ASSERT_EQ(Names(folder.Path()).size(), 2U) << "a temporary file beside it";
        EXPECT_EQ(std::filesystem::path(file.TemporaryPath()).parent_path(), folder.Path());
        // Called with position 0, rfind tries that position alone, so a result of 0 means "starts
        // with".
        EXPECT_EQ(std::filesystem::path(file.TemporaryPath())
                      .filename()
                      .string()
                      .rfind(".report.csv.", 0),
                  0U)
            << "hidden, and named after the report";
    }
    EXPECT_EQ(ReadFile(path), "previous") << "a file never committed changes nothing";
    EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"report.csv"});

    ReplacementFile file;
    ASSERT_TRUE(file.Create(path, false));
    std::fputs("new content", file.Stream());
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(ReadFile(path), "new content");
    EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"report.csv"});
    // Commit gives up the stream, so everything must be written before it.
    EXPECT_EQ(file.Stream(), nullptr);
}

TEST(ReplacementFile, TheLongestFileNameStillGetsItsTemporaryFile) {
    TempFolder folder;
    // Linux file systems commonly allow 255 bytes for a name. A dot in front and a suffix behind
    // would pass that limit, so the temporary name cannot contain the whole report name.
    const std::string path = folder.Write(std::string(255, 'n'), "previous");
    ReplacementFile file;
    ASSERT_TRUE(file.Create(path, true)) << std::strerror(file.Error());
    std::fputs(" and more", file.Stream());
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(ReadFile(path), "previous and more");
}

TEST(ReplacementFile, KeptContentComesFirst) {
    TempFolder folder;
    // KeptBytes counts what Create carried over from the old file: "first,line\n" is 11 bytes,
    // while an empty and a missing file both give 0.
    const struct {
        bool exists;
        const char* before;
        const char* expected;
        std::size_t kept;
        const char* message;
    } cases[] = {
        {true, "first,line\n", "first,line\nsecond\n", 11, "an existing file is extended"},
        {true, "", "second\n", 0, "an empty file is as good as none"},
        {false, "", "second\n", 0, "a missing file is created"},
    };
    for (const auto& c : cases) {
        const std::string path = folder.File("append.csv");
        // Each row commits to the same path, so the file of the row before must go first, or the
        // missing-file case would find one.
        std::filesystem::remove(path);
        if (c.exists) {
            folder.Write("append.csv", c.before);
        }
        ReplacementFile file;
        ASSERT_TRUE(file.Create(path, true)) << c.message;
        EXPECT_EQ(file.KeptBytes(), c.kept) << c.message;
        std::fputs("second\n", file.Stream());
        ASSERT_TRUE(file.Commit()) << c.message;
        EXPECT_EQ(ReadFile(path), c.expected) << c.message;
    }
}

TEST(ReplacementFile, ModesAndOwnerAreThoseOfAnOrdinaryWrite) {
    TempFolder folder;
    // The umask belongs to the whole process, so it is put back before the first ASSERT, which
    // would leave the test early. With 027, 0666 becomes 0640: the group loses write and others
    // lose everything.
    const mode_t savedMask = ::umask(027);
    ReplacementFile fresh;
    const bool created = fresh.Create(folder.File("new.html"), false) && fresh.Commit();
    ::umask(savedMask);
    ASSERT_TRUE(created);
    EXPECT_EQ(Mode(folder.File("new.html")), 0640U) << "a new file: 0666 less the umask";

    const std::string kept = folder.Write("kept.html", "older");
    // An unusual mode on purpose: a file newly made under the common umask 022 would get 0644, so
    // 0604 afterwards can only have come from the old file.
    ASSERT_EQ(::chmod(kept.c_str(), 0604), 0);
    // Only root may give a file to another user. The ids need no account, since chown takes plain
    // numbers.
    const bool root = ::geteuid() == 0;
    if (root) {
        ASSERT_EQ(::chown(kept.c_str(), 4321, 8765), 0);
    }
    ReplacementFile file;
    ASSERT_TRUE(file.Create(kept, false));
    ASSERT_TRUE(file.Commit());
    EXPECT_EQ(Mode(kept), 0604U) << "a replaced file keeps its permissions";
    if (root) {
        struct stat status {};
        ASSERT_EQ(::stat(kept.c_str(), &status), 0);
        EXPECT_EQ(status.st_uid, 4321U) << "and its owner";
        EXPECT_EQ(status.st_gid, 8765U);
    }
}

TEST(ReplacementFile, TargetsThatCannotTakeAFileAreRefusedWithTheirReason) {
    TempFolder folder;
    const std::string aFile = folder.Write("plain", "x");
    std::filesystem::create_directory(folder.Path() / "a-folder");
    // Each link points at the other, so following either never reaches a file and the kernel gives
    // up with ELOOP.
    std::filesystem::create_symlink(folder.Path() / "loop-b", folder.Path() / "loop-a");
    std::filesystem::create_symlink(folder.Path() / "loop-a", folder.Path() / "loop-b");
    const struct {
        std::string path;
        int error;
        const char* message;
    } cases[] = {
        {folder.File("a-folder"), EISDIR, "a folder"},
        {folder.File("missing/report.html"), ENOENT, "a missing folder"},
        {aFile + "/report.html", ENOTDIR, "a file in place of a folder"},
        {folder.File("loop-a"), ELOOP, "a loop of links"},
        {"", ENOENT, "an empty path"},
    };
    for (const auto& c : cases) {
        int error = 0;
        // The check made in advance and Create itself must refuse for the same reason, so both
        // error codes are compared with the one in the row.
        EXPECT_FALSE(CanReplaceFile(c.path, false, &error)) << c.message;
        EXPECT_EQ(error, c.error) << c.message << ": " << std::strerror(error);
        ReplacementFile file;
        EXPECT_FALSE(file.Create(c.path, false)) << c.message;
        EXPECT_EQ(file.Error(), c.error) << c.message;
        EXPECT_EQ(file.Stream(), nullptr) << c.message;
    }
    // Asking must leave no trace: the existing file keeps its content, and new.csv, though
    // possible, does not appear in the listing below.
    EXPECT_TRUE(CanReplaceFile(aFile, true));
    EXPECT_TRUE(CanReplaceFile(folder.File("new.csv"), true));
    EXPECT_EQ(ReadFile(aFile), "x");
    EXPECT_EQ(Names(folder.Path()),
              (std::vector<std::string>{"a-folder", "loop-a", "loop-b", "plain"}));
}

TEST(ReplacementFile, RemoveTemporaryFilesNowClearsWhatAnEndingProcessLeaves) {
    TempFolder folder;
    const std::string path = folder.Write("report.json", "previous");
    ReplacementFile file;
    ASSERT_TRUE(file.Create(path, false));
    std::fputs("half", file.Stream());
    // This takes no argument, so the temporary files have to be known outside the objects that own
    // them. The object is still alive here, and its later Commit has to notice the loss.
    RemoveTemporaryFilesNow();
    EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"report.json"});
    EXPECT_FALSE(file.Commit()) << "its file is gone, so it cannot be put in place";
    EXPECT_EQ(ReadFile(path), "previous");
}

// Runs the body on a thread with a mount namespace of its own (mounts made there are seen by
// that thread and its children alone, and go when it ends). False when the system refuses.
bool InOwnMountNamespace(const std::function<void()>& body, std::string* whyNot) {
    std::thread inside([&] {
        // unshare moves only the calling thread, which is why a new thread is used. The mounts are
        // then made private all the way down, before the body runs; under shared propagation a
        // mount made by the body would also appear outside.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            *whyNot = std::string("no mount namespace: ") + std::strerror(errno);
            return;
        }
        body();
    });
    inside.join();
    // An empty reason stands for success, so the caller must pass an empty string. An assertion
    // that fails within the body does not turn the result false.
    return whyNot->empty();
}

TEST(ReplacementFile, AFullDiskOrAReadOnlyFolderFailsAndKeepsThePreviousFile) {
    if (::geteuid() != 0) {
        SKIP_ROOT_TEST() << "mounting a small file system needs root";
    }
    TempFolder folder;
    const std::string mountPoint = folder.File("disk");
    std::filesystem::create_directory(mountPoint);
    std::string whyNot;
    const bool ran = InOwnMountNamespace(
        [&] {
            // With 4 KiB pages, 64 KiB is 16 blocks; the report takes one, which leaves the filler
            // at most 15. An ASSERT here leaves only the lambda, but its failure still counts for
            // the test.
            ASSERT_EQ(::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k"), 0)
                << std::strerror(errno);
            const std::string path = mountPoint + "/report.csv";
            std::FILE* previous = std::fopen(path.c_str(), "w");
            ASSERT_NE(previous, nullptr);
            std::fputs("previous", previous);
            std::fclose(previous);
            // Fill the disk to its last block.
            std::FILE* filler = std::fopen((mountPoint + "/filler").c_str(), "w");
            ASSERT_NE(filler, nullptr);
            const std::string block(4096, 'f');
            // fwrite may only fill the buffer and succeed on a full disk; the refusal then shows
            // at fflush, so both results end the loop.
            while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() &&
                   std::fflush(filler) == 0) {
            }
            std::fclose(filler);

            for (const bool keep : {false, true}) {
                EXPECT_TRUE(CanReplaceFile(path, keep)) << "an empty file still fits";
                ReplacementFile file;
                // Create has to succeed even when there are eight bytes to keep and no block free
                // for them; lack of space is reported by Commit.
                ASSERT_TRUE(file.Create(path, keep));
                // Four times the size of the disk, so it cannot fit whatever is buffered. The
                // result of fwrite is not looked at, because Commit must report an earlier write
                // error too.
                const std::string content(256 * 1024, 'r');
                std::fwrite(content.data(), 1, content.size(), file.Stream());
                EXPECT_FALSE(file.Commit()) << "keep " << keep;
                EXPECT_EQ(file.Error(), ENOSPC) << std::strerror(file.Error());
                EXPECT_EQ(ReadFile(path), "previous");
                // The object still exists at this point, so it is the failed Commit, not the
                // destructor, that has removed the temporary file.
                EXPECT_EQ(Names(mountPoint), (std::vector<std::string>{"filler", "report.csv"}));
            }

            // A file system with a file open for writing cannot be remounted read-only, so the
            // filler and both writers must be closed by now.
            ASSERT_EQ(
                ::mount(nullptr, mountPoint.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0)
                << std::strerror(errno);
            int error = 0;
            EXPECT_FALSE(CanReplaceFile(path, false, &error));
            EXPECT_EQ(error, EROFS) << std::strerror(error);
            ReplacementFile file;
            EXPECT_FALSE(file.Create(mountPoint + "/new.csv", false));
            EXPECT_EQ(file.Error(), EROFS);
        },
        &whyNot);
    // Reached with false only when the namespace could not be made; failures inside the body are
    // already recorded and are not turned into a skip.
    if (!ran) {
        SKIP_ROOT_TEST() << whyNot;
    }
}

}  // namespace
}  // namespace ordalis::platform

namespace ordalis::platform {
namespace {

// Waits for a child process and tells whether it was ended by the signal.
bool EndedBySignal(pid_t child, int signal) {
    // waitpid also reaps the child, so afterwards no process, not even a zombie, holds its pid.
    // WTERMSIG means something only once WIFSIGNALED holds, hence the order; a normal exit gives
    // false.
    int status = 0;
    return ::waitpid(child, &status, 0) == child && WIFSIGNALED(status) &&
           WTERMSIG(status) == signal;
}

TEST(ReplacementFile, ATemporaryFileOfAKilledProcessIsRemovedByTheNextWrite) {
    TempFolder folder;
    const std::string path = folder.Write("report.csv", "previous");

    // A writer still alive keeps its own file: it may yet put it in place.
    int ready[2];
    // Two pipes keep the processes in step: `ready` tells the parent whether the child has its
    // temporary file, and `release` holds the child until the parent has finished looking.
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const pid_t alive = ::fork();
    ASSERT_GE(alive, 0);
    if (alive == 0) {
        ::close(ready[0]);
        ::close(release[1]);  // so the read ends when the test does
        // The child leaves through _exit, which runs no destructors. That keeps it from removing
        // the parent's TempFolder, but it also means its own temporary file goes only through the
        // explicit Discard.
        ReplacementFile file;
        const char created = file.Create(path, false) ? 'y' : 'n';
        [[maybe_unused]] const ssize_t told = ::write(ready[1], &created, 1);
        char go = 0;
        [[maybe_unused]] const ssize_t heard = ::read(release[0], &go, 1);
        file.Discard();
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char created = 0;
    // Waits until the child has called Create, so the second writer starts with the first one's
    // file already in the folder.
    ASSERT_EQ(::read(ready[0], &created, 1), 1);
    ASSERT_EQ(created, 'y');

    // A writer killed half way through leaves its temporary file.
    const pid_t killed = ::fork();
    ASSERT_GE(killed, 0);
    if (killed == 0) {
        ReplacementFile file;
        if (file.Create(path, true)) {
            std::fputs("half", file.Stream());
            // Puts "half" on the disk before SIGKILL, which gives the process no chance to flush
            // or tidy up.
            std::fflush(file.Stream());
        }
        ::raise(SIGKILL);
        ::_exit(1);
    }
    ASSERT_TRUE(EndedBySignal(killed, SIGKILL));
    ASSERT_EQ(Names(folder.Path()).size(), 3U) << "both temporary files beside the report";

    ReplacementFile next;
    ASSERT_TRUE(next.Create(path, false));
    std::fputs("new", next.Stream());
    ASSERT_TRUE(next.Commit());
    EXPECT_EQ(ReadFile(path), "new");
    const std::vector<std::string> names = Names(folder.Path());
    ASSERT_EQ(names.size(), 2U) << "the dead writer's file went, the living one's stayed";
    // A dot sorts before 'r', so names[0] is the temporary file and names[1] the report. The
    // temporary name carries its writer's pid between dots, which shows that the file left is the
    // living writer's.
    EXPECT_NE(names[0].find("." + std::to_string(alive) + "."), std::string::npos) << names[0];

    // The byte lets the child discard its file and exit. Only after waitpid is that certain to
    // have happened, so the folder is listed after it.
    ASSERT_EQ(::write(release[1], "x", 1), 1);
    int status = 0;
    ASSERT_EQ(::waitpid(alive, &status, 0), alive);
    ::close(ready[0]);
    ::close(release[1]);
    EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"report.csv"});
}

// Extending means copying the old content, adding a row and replacing the file. If two writers
// both kept 10 rows and added one each, the later Commit would leave 11 rows, not 12, so Create
// must hold others off until the Commit. Separate processes are used, so a lock within one process
// would not be enough.
TEST(ReplacementFile, WritersExtendingOneFileAtOnceLoseNoRow) {
    TempFolder folder;
    const std::string path = folder.File("report.csv");
    constexpr int kWriters = 4;
    constexpr int kRowsEach = 40;
    std::vector<pid_t> writers;
    for (int writer = 0; writer < kWriters; ++writer) {
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int row = 0; row < kRowsEach; ++row) {
                // A new object for each row gives 160 full rounds of Create and Commit, 40 in each
                // of the four processes.
                ReplacementFile file;
                if (!file.Create(path, true)) {
                    ::_exit(2);
                }
                std::fprintf(file.Stream(), "%d-%d\n", writer, row);
                if (!file.Commit()) {
                    ::_exit(3);
                }
            }
            ::_exit(0);
        }
        writers.push_back(child);
    }
    for (const pid_t child : writers) {
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        // The raw status is printed on failure: 512 stands for exit code 2, a failed Create, and
        // 768 for exit code 3, a failed Commit.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    const std::string content = ReadFile(path);
    std::set<std::string> rows;
    std::size_t lines = 0;
    // Counts lines and distinct lines separately. Both must be 160: a lost row lowers the two
    // counts, and a repeated one raises only the first. A last line without a newline still counts
    // and ends the loop.
    for (std::size_t start = 0; start < content.size();) {
        const std::size_t end = content.find('\n', start);
        rows.insert(content.substr(start, end - start));
        ++lines;
        start = end == std::string::npos ? content.size() : end + 1;
    }
    EXPECT_EQ(lines, static_cast<std::size_t>(kWriters * kRowsEach));
    EXPECT_EQ(rows.size(), static_cast<std::size_t>(kWriters * kRowsEach));
    EXPECT_EQ(Names(folder.Path()), std::vector<std::string>{"report.csv"});
}

// The kernel's protected-link rule, applied to the report's own path: in a sticky folder that
// everybody may write, a link of another user is followed only when that user owns the folder.
TEST(ReplacementFile, ALinkInAStickySharedFolderIsFollowedOnlyAsTheKernelWould) {
    if (::geteuid() != 0) {
        SKIP_ROOT_TEST() << "links of another user are made by root";
    }
    constexpr uid_t kNobody = 65534;
    TempFolder folder;
    const std::string victim = folder.Write("victim.txt", "kept");
    const std::string shared = folder.File("shared");
    std::filesystem::create_directory(shared);
    // The first row meets every condition for a refusal: sticky, writable by all, and a link owned
    // by neither the folder's owner nor the user running the test, root. Each later row lifts one
    // of these, and that is enough for the link to be followed.
    const struct {
        const char* what;
        unsigned folderMode;
        uid_t folderOwner;
        uid_t linkOwner;
        bool followed;
    } cases[] = {
        {"another user's link in a sticky shared folder", 01777, 0, kNobody, false},
        {"the folder owner's link", 01777, kNobody, kNobody, true},
        {"our own link", 01777, kNobody, 0, true},
        {"another user's link in a folder that is not sticky", 0777, 0, kNobody, true},
        {"another user's link in a sticky folder others cannot write", 01775, 0, kNobody, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Rows that follow the link overwrite the victim, so its content is restored before each
        // one.
        folder.Write("victim.txt", "kept");
        const std::string link = shared + "/report.csv";
        std::filesystem::remove(link);
        ASSERT_EQ(::chown(shared.c_str(), c.folderOwner, 0), 0);
        ASSERT_EQ(::chmod(shared.c_str(), c.folderMode), 0);
        std::filesystem::create_symlink(victim, link);
        // lchown changes the link itself; chown would follow it and change the owner of
        // victim.txt.
        ASSERT_EQ(::lchown(link.c_str(), c.linkOwner, 0), 0);

        // The result is the path of the link that is refused, or empty when nothing stands in the
        // way.
        EXPECT_EQ(RefusedLinkOf(link), c.followed ? "" : link);
        EXPECT_EQ(CanReplaceFile(link, true), c.followed);
        ReplacementFile file;
        const bool created = file.Create(link, false);
        EXPECT_EQ(created, c.followed);
        if (created) {
            std::fputs("written", file.Stream());
            ASSERT_TRUE(file.Commit());
            EXPECT_EQ(ReadFile(victim), "written") << "written through the link";
        } else {
            EXPECT_EQ(file.Error(), EACCES);
            EXPECT_EQ(ReadFile(victim), "kept");
        }
        // Even after a Commit through it the link is still a link: the file it points to was
        // replaced, not the link.
        EXPECT_TRUE(std::filesystem::is_symlink(link));
    }
}

}  // namespace
}  // namespace ordalis::platform
