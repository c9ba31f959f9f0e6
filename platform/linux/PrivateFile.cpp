/*
 * Creates files that only their owner can read or write, and judges existing files by type, owner
 * and permissions. CreatePrivateFile hands back an open stream, CreateOwnerOnlyFile just leaves an
 * empty file behind. CheckTrustedFile notes the device and inode it saw, and IsStillCheckedFile
 * compares them later with what stands at the path, so the check must come first.
 */
#include "platform/PrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace ordalis::platform {

PrivateFileStream CreatePrivateFile(const std::string& path) {
    // O_TRUNC is left out on purpose: the file is emptied only after the checks below, so a
    // refused file keeps its content. The mode given here applies to a new file only; fchmod sets
    // it on an existing one.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK,
                          S_IRUSR | S_IWUSR);
    if (fd < 0) {
        return nullptr;
    }
    // A link count other than 1 is refused, since the content would also appear under another
    // name.
    struct stat status {};
    // Checked on the open file itself, so the answer is about the file that will be written.
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid() ||
        status.st_nlink != 1 || ::fchmod(fd, S_IRUSR | S_IWUSR) != 0 || ::ftruncate(fd, 0) != 0) {
        ::close(fd);
        return nullptr;
    }
    // Blocking again for ordinary writes; O_NONBLOCK only kept a FIFO from holding the open.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return nullptr;
    }
    // On success the stream owns the descriptor and closes it; only a failed fdopen leaves it to
    // be closed here.
    std::FILE* stream = ::fdopen(fd, "w");
    if (stream == nullptr) {
        ::close(fd);
        return nullptr;
    }
    return PrivateFileStream(stream);
}

bool CreateOwnerOnlyFile(const std::string& path) {
    // O_EXCL makes the call fail if anything is at the path, even a dangling link.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                          S_IRUSR | S_IWUSR);
    if (fd < 0) {
        return false;
    }
    ::close(fd);
    return true;
}

TrustedFileCheck CheckTrustedFile(const std::string& path) {
    TrustedFileCheck check;
    // Non-blocking, so a pipe at the path cannot hold the open.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        // Saved first, because lstat can change errno.
        const int error = errno;
        struct stat link {};
        if (error == ENOENT) {
            check.state = TrustedFileState::kMissing;
        } else if (::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
            check.state = TrustedFileState::kLink;
        } else {
            check.state = TrustedFileState::kCannotOpen;
            check.error = error;
        }
        return check;
    }
    struct stat status {};
    if (::fstat(fd, &status) != 0) {
        check.state = TrustedFileState::kCannotOpen;
        check.error = errno;
        ::close(fd);
        return check;
    }
    // Filled in before the verdict, so a file that is refused below can still be identified.
    check.device = static_cast<unsigned long long>(status.st_dev);
    check.inode = static_cast<unsigned long long>(status.st_ino);
    check.owner = static_cast<unsigned int>(status.st_uid);
    // The first match decides: another user's file that its group may write is reported as
    // kForeign, not kShared. Files of root pass the owner test.
    if (!S_ISREG(status.st_mode)) {
        check.state = TrustedFileState::kNotRegular;
    } else if (status.st_uid != ::geteuid() && status.st_uid != 0) {
        check.state = TrustedFileState::kForeign;
    } else if ((status.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
        check.state = TrustedFileState::kShared;
    } else {
        check.state = TrustedFileState::kTrusted;
        // Checking also narrows: a file of this user with mode 0644 is set to 0600, while root's
        // file is left as it is.
        if (status.st_uid == ::geteuid() && (status.st_mode & (S_IRWXG | S_IRWXO)) != 0 &&
            ::fchmod(fd, status.st_mode & S_IRWXU) != 0) {
            // Readable by others as before; the file is still this user's own.
        }
    }
    ::close(fd);
    return check;
}

bool IsStillCheckedFile(const std::string& path, const TrustedFileCheck& check) {
    struct stat status {};
    // lstat does not follow links, so a link now at the path fails even if it leads to the same
    // file.
    return ::lstat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
           static_cast<unsigned long long>(status.st_dev) == check.device &&
           static_cast<unsigned long long>(status.st_ino) == check.inode;
}

}  // namespace ordalis::platform
