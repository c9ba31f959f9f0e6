#include "platform/ReplacementFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>

#include <array>
#include <cerrno>
#include <mutex>
#include <random>
#include <set>

namespace ordalis::platform {

namespace {

// Links followed at most, as the kernel's own limit for a path lookup.
constexpr int kMaxLinks = 40;
constexpr int kNameAttempts = 100;
constexpr std::size_t kMaxNameStem = 200;

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return ".";
    }
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The kernel's rule for protected symbolic links: a link in a sticky folder that everybody
// may write is followed only by its owner, or when it belongs to the folder's owner; anyone
// else there could have put it in place to redirect the write.
bool MayFollow(const std::string& link, const struct stat& linkStatus) {
    struct stat folder {};
    if (::stat(FolderOf(link).c_str(), &folder) != 0) {
        return false;
    }
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    return !shared || linkStatus.st_uid == ::geteuid() || linkStatus.st_uid == folder.st_uid;
}

// The file that writing to the path would reach: symbolic links followed, also a dangling one
// (writing through it creates its target). False with errno on a loop, a read failure or a
// link that may not be followed (EACCES, the link in *refusedLink when given).
bool ResolveLinks(const std::string& path, std::string& resolved,
                  std::string* refusedLink = nullptr) {
    resolved = path;
    for (int i = 0; i < kMaxLinks; ++i) {
        struct stat status {};
        if (::lstat(resolved.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
            return true;  // a missing path is created under that name
        }
        if (!MayFollow(resolved, status)) {
            if (refusedLink != nullptr) {
                *refusedLink = resolved;
            }
            errno = EACCES;
            return false;
        }
        std::array<char, 4096> target{};
        const ssize_t length = ::readlink(resolved.c_str(), target.data(), target.size() - 1);
        if (length < 0) {
            return false;
        }
        std::string next(target.data(), static_cast<std::size_t>(length));
        if (next.empty() || next[0] != '/') {
            next = FolderOf(resolved) + "/" + next;
        }
        resolved = next;
    }
    errno = ELOOP;
    return false;
}

// The temporary files alive, for RemoveTemporaryFilesNow. The lock is never held across
// anything that can wait.
std::mutex temporaryFilesLock;
std::set<std::string>& TemporaryFiles() {
    static std::set<std::string> files;
    return files;
}

void Remember(const std::string& path) {
    std::lock_guard guard(temporaryFilesLock);
    TemporaryFiles().insert(path);
}

void Forget(const std::string& path) {
    std::lock_guard guard(temporaryFilesLock);
    TemporaryFiles().erase(path);
}

enum class TargetKind { kMissing, kRegular, kInPlace };

// What stands at the resolved path; false with errno when it cannot take a report.
bool ClassifyTarget(const std::string& path, TargetKind& kind, struct stat& status) {
    if (path.empty()) {
        errno = ENOENT;
        return false;
    }
    if (::stat(path.c_str(), &status) != 0) {
        if (errno != ENOENT) {
            return false;
        }
        kind = TargetKind::kMissing;
        return true;
    }
    if (S_ISDIR(status.st_mode)) {
        errno = EISDIR;
        return false;
    }
    // A file that could not be opened for writing is not replaced behind its back either.
    if (::access(path.c_str(), W_OK) != 0) {
        return false;
    }
    kind = S_ISREG(status.st_mode) ? TargetKind::kRegular : TargetKind::kInPlace;
    return true;
}

constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr std::size_t kRandomLetters = 6;

// The start of the temporary names of a final file: ".<name>.", the name cut so that the
// longest final name still leaves room. The process id and random letters follow.
std::string TemporaryStem(const std::string& finalPath) {
    return "." + NameOf(finalPath).substr(0, kMaxNameStem) + ".";
}

// The process that made a temporary file of the stem, from its name ".<name>.<pid>.<letters>";
// 0 when the name is not one.
pid_t MakerOf(const std::string& entry, const std::string& stem) {
    if (entry.size() <= stem.size() + kRandomLetters + 1 || !entry.starts_with(stem)) {
        return 0;
    }
    const std::string_view rest = std::string_view(entry).substr(stem.size());
    const std::size_t dot = rest.size() - kRandomLetters - 1;
    if (rest[dot] != '.' ||
        rest.substr(dot + 1).find_first_not_of(kLetters) != std::string_view::npos) {
        return 0;
    }
    long long pid = 0;
    for (const char c : rest.substr(0, dot)) {
        if (c < '0' || c > '9' || pid > 0x3fffffff) {
            return 0;
        }
        pid = pid * 10 + (c - '0');
    }
    return static_cast<pid_t>(pid);
}

// Removes the temporary files of the final file that a process no longer alive left behind
// (it was killed before it could remove them). Only this user's regular files are touched;
// a process id in use again keeps its file, on the safe side.
void RemoveStaleTemporaries(const std::string& finalPath) {
    DIR* folder = ::opendir(FolderOf(finalPath).c_str());
    if (folder == nullptr) {
        return;
    }
    const std::string stem = TemporaryStem(finalPath);
    const pid_t self = ::getpid();
    while (const dirent* entry = ::readdir(folder)) {
        const pid_t maker = MakerOf(entry->d_name, stem);
        if (maker <= 0 || maker == self || ::kill(maker, 0) == 0 || errno != ESRCH) {
            continue;
        }
        struct stat status {};
        if (::fstatat(::dirfd(folder), entry->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISREG(status.st_mode) && status.st_uid == ::geteuid()) {
            ::unlinkat(::dirfd(folder), entry->d_name, 0);
        }
    }
    ::closedir(folder);
}

// Creates a new file under a hidden name beside the final one, holding the process id (so a
// later run can tell a dead process's file) and random letters. The mode 0666 lets the umask
// decide, as for any new file.
int CreateTemporary(const std::string& finalPath, std::string& temporaryPath) {
    std::random_device seed;
    std::mt19937_64 random(seed());
    const std::string stem =
        FolderOf(finalPath) + "/" + TemporaryStem(finalPath) + std::to_string(::getpid()) + ".";
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        std::string candidate = stem;
        for (std::size_t i = 0; i < kRandomLetters; ++i) {
            candidate += kLetters[random() % (sizeof kLetters - 1)];
        }
        const int fd =
            ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd >= 0) {
            temporaryPath = candidate;
            return fd;
        }
        if (errno != EEXIST) {
            return -1;
        }
    }
    errno = EEXIST;
    return -1;
}

// Appends the whole file at path to the stream; false with errno on a read or write error.
bool CopyInto(const std::string& path, std::FILE* stream, std::size_t& copied) {
    std::FILE* source = std::fopen(path.c_str(), "rbe");
    if (source == nullptr) {
        return false;
    }
    std::array<char, 65536> buffer{};
    int error = 0;
    for (;;) {
        const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), source);
        if (got < buffer.size() && std::ferror(source) != 0) {
            error = errno != 0 ? errno : EIO;
            break;
        }
        if (got > 0 && std::fwrite(buffer.data(), 1, got, stream) != got) {
            error = errno != 0 ? errno : EIO;
            break;
        }
        copied += got;
        if (got < buffer.size()) {
            break;
        }
    }
    std::fclose(source);
    errno = error;
    return error == 0;
}

// Takes the lock that serialises the writers that extend the files of one folder: each reads
// the file, copies it and renames its copy over it, so two at once would lose one's rows. The
// lock is the folder's own (flock), so no lock file is left behind. -1 when the folder cannot
// be opened; the write then goes on unserialised, as before.
int LockFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    while (::flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            ::close(fd);
            return -1;
        }
    }
    return fd;
}

}  // namespace

ReplacementFile::~ReplacementFile() {
    Discard();
}

bool ReplacementFile::Fail(int error) {
    error_ = error != 0 ? error : EIO;
    Discard();
    return false;
}

bool ReplacementFile::Create(const std::string& finalPath, bool keepContent) {
    Discard();
    error_ = 0;
    keptBytes_ = 0;
    TargetKind kind = TargetKind::kMissing;
    struct stat status {};
    if (!ResolveLinks(finalPath, finalPath_)) {
        return Fail(errno);
    }
    if (keepContent) {
        // Taken before the file is looked at, so the content kept is the latest one.
        folderLock_ = LockFolder(FolderOf(finalPath_));
    }
    if (!ClassifyTarget(finalPath_, kind, status)) {
        return Fail(errno);
    }
    if (kind == TargetKind::kInPlace) {
        stream_ = std::fopen(finalPath_.c_str(), keepContent ? "ae" : "we");
        return stream_ != nullptr ? true : Fail(errno);
    }
    RemoveStaleTemporaries(finalPath_);
    const int fd = CreateTemporary(finalPath_, temporaryPath_);
    if (fd < 0) {
        return Fail(errno);
    }
    Remember(temporaryPath_);
    stream_ = ::fdopen(fd, "w");
    if (stream_ == nullptr) {
        const int error = errno;
        ::close(fd);
        return Fail(error);
    }
    if (kind == TargetKind::kRegular) {
        // The new version keeps the owner and the permissions of the file it replaces.
        struct stat created {};
        if (::fstat(fd, &created) == 0 &&
            (created.st_uid != status.st_uid || created.st_gid != status.st_gid)) {
            [[maybe_unused]] const int owned = ::fchown(fd, status.st_uid, status.st_gid);
        }
        if (::fchmod(fd, status.st_mode & 07777) != 0) {
            return Fail(errno);
        }
        if (keepContent && !CopyInto(finalPath_, stream_, keptBytes_)) {
            return Fail(errno);
        }
    }
    return true;
}

bool ReplacementFile::Commit() {
    if (stream_ == nullptr) {
        return Fail(EBADF);
    }
    std::FILE* stream = stream_;
    stream_ = nullptr;
    const bool flushed = std::fflush(stream) == 0 && std::ferror(stream) == 0;
    int error = flushed ? 0 : errno;
    // A device has nothing to sync; for a file, a failed sync is a write that did not happen.
    if (flushed && !temporaryPath_.empty() && ::fsync(::fileno(stream)) != 0) {
        error = errno;
    }
    if (std::fclose(stream) != 0 && error == 0) {
        error = errno;
    }
    if (!flushed || error != 0) {
        return Fail(error);
    }
    if (temporaryPath_.empty()) {
        Unlock();
        return true;
    }
    if (::rename(temporaryPath_.c_str(), finalPath_.c_str()) != 0) {
        return Fail(errno);
    }
    Forget(temporaryPath_);
    temporaryPath_.clear();
    // The new name survives a crash only once the folder is synced; a folder that cannot be
    // synced still holds the complete file under one name or the other.
    const int folder = ::open(FolderOf(finalPath_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    Unlock();
    return true;
}

void ReplacementFile::Unlock() {
    if (folderLock_ >= 0) {
        ::close(folderLock_);  // closing the only descriptor releases the flock
        folderLock_ = -1;
    }
}

void ReplacementFile::Discard() {
    if (stream_ != nullptr) {
        std::fclose(stream_);
        stream_ = nullptr;
    }
    if (!temporaryPath_.empty()) {
        ::unlink(temporaryPath_.c_str());
        Forget(temporaryPath_);
        temporaryPath_.clear();
    }
    Unlock();
}

void RemoveTemporaryFilesNow() {
    std::lock_guard guard(temporaryFilesLock);
    for (const std::string& path : TemporaryFiles()) {
        ::unlink(path.c_str());
    }
}

std::string RefusedLinkOf(const std::string& finalPath) {
    std::string resolved;
    std::string refused;
    if (!ResolveLinks(finalPath, resolved, &refused) && errno == EACCES) {
        return refused;
    }
    return {};
}

bool CanReplaceFile(const std::string& finalPath, bool keepContent, int* error) {
    const auto fail = [error](int number) {
        if (error != nullptr) {
            *error = number;
        }
        return false;
    };
    std::string resolved;
    TargetKind kind = TargetKind::kMissing;
    struct stat status {};
    if (!ResolveLinks(finalPath, resolved) || !ClassifyTarget(resolved, kind, status)) {
        return fail(errno);
    }
    if (kind == TargetKind::kInPlace) {
        return true;  // opening a pipe now could wait for its reader; access was checked
    }
    if (keepContent && kind == TargetKind::kRegular && ::access(resolved.c_str(), R_OK) != 0) {
        return fail(errno);
    }
    std::string temporaryPath;
    const int fd = CreateTemporary(resolved, temporaryPath);
    if (fd < 0) {
        return fail(errno);
    }
    ::close(fd);
    ::unlink(temporaryPath.c_str());
    return true;
}

}  // namespace ordalis::platform
