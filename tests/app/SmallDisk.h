#pragma once

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

namespace ordalis::test {

// Runs the body on a thread of its own with a mount namespace of its own: mounts made there
// are seen by that thread and the programs it starts, and vanish with it, also when the test
// fails. False with the reason when the system refuses.
inline bool InOwnMountNamespace(const std::function<void()>& body, std::string* whyNot) {
    std::string failure;
    std::thread inside([&] {
        // unshare(CLONE_NEWNS) implies CLONE_FS: this thread alone gets the new mounts.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            failure = std::string("no mount namespace of its own: ") + std::strerror(errno);
            return;
        }
        body();
    });
    inside.join();
    if (whyNot != nullptr) {
        *whyNot = failure;
    }
    return failure.empty();
}

// A small file system (tmpfs) mounted on the folder, for the calling thread's own mount
// namespace. False with the reason in errno.
inline bool MountSmallDisk(const std::string& folder, const char* size = "256k") {
    const std::string options = std::string("size=") + size + ",mode=0755";
    return ::mount("tmpfs", folder.c_str(), "tmpfs", 0, options.c_str()) == 0;
}

// Fills the file system of the folder up to its last byte with a file named "filler".
inline bool FillDisk(const std::string& folder) {
    std::FILE* filler = std::fopen((folder + "/filler").c_str(), "w");
    if (filler == nullptr) {
        return false;
    }
    const std::string block(4096, 'f');
    while (std::fwrite(block.data(), 1, block.size(), filler) == block.size() &&
           std::fflush(filler) == 0) {
    }
    // What is left is smaller than a block: fill it byte by byte.
    std::clearerr(filler);
    while (std::fputc('f', filler) != EOF && std::fflush(filler) == 0) {
    }
    std::fclose(filler);
    return errno == ENOSPC;
}

// Makes the mounted folder read-only (the files stay; root cannot write them either).
inline bool MakeReadOnly(const std::string& folder) {
    return ::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
}

}  // namespace ordalis::test
