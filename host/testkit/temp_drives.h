// Drive letters mapped to fresh temporary folders for one test, removed
// again when the test ends. Map after the stand-in's reset (in the test
// body or after PluginTest::SetUp).
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "host/files/files.h"

class TempDrives {
 public:
  TempDrives() = default;
  TempDrives(const TempDrives&) = delete;
  TempDrives& operator=(const TempDrives&) = delete;
  ~TempDrives() {
    std::error_code ec;
    for (auto& [letter, folder] : folders_) {
      std::filesystem::permissions(folder, std::filesystem::perms::owner_all,
                                   std::filesystem::perm_options::add, ec);
      for (auto& entry : std::filesystem::recursive_directory_iterator(folder, ec))
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
      std::filesystem::remove_all(folder, ec);
    }
  }

  // Maps each letter to a new empty folder; returns false when one fails.
  bool Map(const std::string& letters) {
    for (char letter : letters) {
      std::string pattern = (std::filesystem::temp_directory_path() / "vydrive-XXXXXX").string();
      if (!mkdtemp(pattern.data())) return false;
      folders_[letter] = pattern;
      if (!vyhost::MapDrive(letter, pattern)) return false;
    }
    return true;
  }
  // Maps the letters again to the folders they had: the stand-in's next run.
  bool Remap() {
    for (auto& [letter, folder] : folders_)
      if (!vyhost::MapDrive(letter, folder)) return false;
    return true;
  }

  std::string Folder(char letter) const { return folders_.at(letter); }
  // The real path of a Windows path on a mapped drive ("D:\a\b" -> folder/a/b).
  std::string Real(const std::string& windowsPath) const {
    std::string rest = windowsPath.substr(2);
    for (char& c : rest)
      if (c == '\\') c = '/';
    return folders_.at((char)std::toupper((unsigned char)windowsPath[0])) + rest;
  }
  // Writes a file (creating its folders) at a Windows path.
  void Write(const std::string& windowsPath, const std::string& bytes) const {
    std::filesystem::path real = Real(windowsPath);
    std::filesystem::create_directories(real.parent_path());
    std::ofstream(real, std::ios::binary) << bytes;
  }
  std::string Read(const std::string& windowsPath) const {
    std::ifstream in(Real(windowsPath), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::map<char, std::string> folders_;
};
