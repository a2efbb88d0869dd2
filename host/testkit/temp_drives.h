// Drive letters mapped to fresh temporary folders for one test, removed
// again when the test ends (also when it fails). Map after the stand-in's
// reset (in the test body or after PluginTest::SetUp).
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "host/files/files.h"
#include "host/files/namespace.h"
#include "host/testkit/temp_folder.h"

class TempDrives {
 public:
  TempDrives() = default;
  TempDrives(const TempDrives&) = delete;
  TempDrives& operator=(const TempDrives&) = delete;
  ~TempDrives() {
    for (auto& [letter, folder] : folders_) RemoveTempFolder(folder);
  }

  // Maps each letter to a new empty folder; returns false when one fails.
  bool Map(const std::string& letters) {
    for (char letter : letters) {
      std::string pattern = (std::filesystem::temp_directory_path() / "vydrive-XXXXXX").string();
      if (!mkdtemp(pattern.data())) return false;
      // A letter mapped again (a fixture set up twice) gives up its folder.
      auto old = folders_.find(letter);
      if (old != folders_.end()) RemoveTempFolder(old->second);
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
  // The real path of a Windows path on a mapped drive ("D:\a\b" -> folder/a/b),
  // its Windows Latin names in UTF-8 as the stand-in keeps them.
  std::string Real(const std::string& windowsPath) const {
    std::string rest = windowsPath.substr(2);
    for (char& c : rest)
      if (c == '\\') c = '/';
    return folders_.at((char)std::toupper((unsigned char)windowsPath[0])) + vyhost::DiskName(rest);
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
