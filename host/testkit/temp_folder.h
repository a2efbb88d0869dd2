// Temporary folders for tests and fuzz targets: made fresh and removed with
// their owner, also when a test fails (a static owner at the end of the run).
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <string>

// Removes a temporary folder and all it holds, also what a test made
// read-only.
inline void RemoveTempFolder(const std::string& folder) {
  std::error_code ec;
  std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                               std::filesystem::perm_options::add, ec);
  for (auto& entry : std::filesystem::recursive_directory_iterator(folder, ec))
    std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
  std::filesystem::remove_all(folder, ec);
}

// A fresh temporary folder for a fixture or a whole run, removed with the
// object (a static one at exit).
class TempFolder {
 public:
  explicit TempFolder(const char* prefix) {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (std::string(prefix) + "-XXXXXX")).string();
    if (mkdtemp(pattern.data())) path_ = pattern;
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder() {
    if (!path_.empty()) RemoveTempFolder(path_);
  }
  // Empty when the folder could not be made.
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};
