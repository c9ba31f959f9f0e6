#pragma once

#include <cstdio>
#include <string>

namespace ordalis::platform {

// A new version of a file, written under a private temporary name in the same folder and put
// in place under the final name in one step, so that the final name always holds either the
// previous file or the whole new one: never a half-written file, also when the process ends
// half way or the disk fills up. Symbolic links at the final path are followed, so the file
// they name is the one replaced, but only where the kernel's protected-link rule would follow
// them: a link in a sticky folder that everybody may write (/tmp) is followed only when it
// belongs to this user or to the folder's owner. Temporary files that a killed process left
// for the same final file are removed on the next Create. A final path that names an existing
// device or pipe cannot be replaced; such a target is written in place.
class ReplacementFile {
  public:
    ReplacementFile() = default;
    ~ReplacementFile();  // removes the temporary file unless it was put in place
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;

    // Creates the temporary file beside the final path, with the permissions that the existing
    // final file has, or else those a new file gets (umask applied). With keepContent the
    // content of an existing final file is copied in first, so that what is written appends to
    // it, under a lock on the folder held until Commit or Discard, so writers that extend one
    // file one after the other each keep the other's content. False when that fails; Error()
    // then has the system's error number (EACCES for a link that is not followed).
    bool Create(const std::string& finalPath, bool keepContent);

    // The stream on the temporary file (or on the device), positioned at its end; null before
    // a successful Create and after Commit or Discard.
    std::FILE* Stream() const { return stream_; }
    // The temporary file's path; empty when the target is written in place.
    const std::string& TemporaryPath() const { return temporaryPath_; }
    // The number of bytes that Create copied from the existing final file.
    std::size_t KeptBytes() const { return keptBytes_; }
    // The system's error number of the last failure, 0 when none.
    int Error() const { return error_; }

    // Closes the stream (the caller may have closed its own handles on the temporary path
    // before), makes the content durable and renames the temporary file over the final path.
    // False when any step failed; the temporary file is then removed and the final path holds
    // what it held before.
    bool Commit();
    // Drops the temporary file; the final path is left as it was.
    void Discard();

  private:
    bool Fail(int error);
    void Unlock();

    std::FILE* stream_ = nullptr;
    std::string finalPath_;      // symbolic links resolved
    std::string temporaryPath_;  // empty when written in place
    std::size_t keptBytes_ = 0;
    int error_ = 0;
    int folderLock_ = -1;  // the folder's descriptor, flocked while extending a file
};

// Removes the temporary files of every ReplacementFile alive: for a process that is about to
// end at once, without running destructors.
void RemoveTemporaryFilesNow();

// Whether a file could be placed at the path now: a ReplacementFile can be made there (and
// is removed again) and, with keepContent, an existing file there can be read. Nothing at the
// path changes. False with the system's error number in *error.
// The symbolic link on the way to the final path that is not followed (see above); empty when
// there is none.
std::string RefusedLinkOf(const std::string& finalPath);

bool CanReplaceFile(const std::string& finalPath, bool keepContent, int* error = nullptr);

}  // namespace ordalis::platform
