#pragma once

#include <filesystem>
#include <string>

namespace ordalis::test {

// A fresh folder under the system's temporary folder, removed with its contents.
class TempFolder {
  public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    // The path of a file in the folder.
    std::string File(const std::string& name) const { return (path_ / name).string(); }
    // Writes a file in the folder and returns its path.
    std::string Write(const std::string& name, const std::string& content) const;

  private:
    std::filesystem::path path_;
};

// A temporary folder that is also ORDALIS_HOME while it lives.
class TempHome : public TempFolder {
  public:
    TempHome();
    ~TempHome();
};

std::string ReadFile(const std::string& path);

}  // namespace ordalis::test
