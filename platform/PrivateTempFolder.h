#pragma once

#include <memory>
#include <string>

namespace ordalis::platform {

// A folder that only its owner can enter (mode 0700, made atomically by mkdtemp), for files
// that other users of a shared temporary folder must neither read nor replace; removed with
// its contents when the object goes, or by RemovePrivateTempFoldersNow.
class PrivateTempFolder {
  public:
    // Makes "<parent><prefix>XXXXXX" with a fresh random suffix; the parent is empty (the
    // current folder) or ends with '/'. Null when no folder can be made there.
    static std::unique_ptr<PrivateTempFolder> Make(const std::string& parent,
                                                   const std::string& prefix = "ordalis-mail-");

    ~PrivateTempFolder();
    PrivateTempFolder(const PrivateTempFolder&) = delete;
    PrivateTempFolder& operator=(const PrivateTempFolder&) = delete;

    // The folder's path, ending with '/'.
    const std::string& Path() const { return path_; }

  private:
    explicit PrivateTempFolder(std::string path) : path_(std::move(path)) {}

    std::string path_;
};

// Removes every private folder still alive with its contents, at once: for a process that ends
// now without running destructors (a second Ctrl+C during the mail).
void RemovePrivateTempFoldersNow();

}  // namespace ordalis::platform
