// A fresh temporary folder for one benchmark run, removed afterwards.
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <string>

struct Folder {
  std::string path;
  Folder() {
    path = (std::filesystem::temp_directory_path() / "vybench-XXXXXX").string();
    mkdtemp(path.data());
  }
  ~Folder() { std::filesystem::remove_all(path); }
};
