// Finding a file of a data descriptor set folder: the name as given first,
// then with ".txt", so a set copied from a system that shows extensions
// still finds its files.
#include "data/set_folder.h"

#include <cstring>

#include "support/files.h"

bool FindSetFolderFile(const FileSpec* setFolder, const char* fileName, FileSpec* outSpec) {
  if (fileName[0] == 0) return false;
  static const char* const kSuffixes[] = {"", ".txt"};
  for (const char* suffix : kSuffixes) {
    char name[kPathSize];
    if (std::strlen(fileName) + std::strlen(suffix) >= sizeof name) continue;
    std::strcpy(name, fileName);
    std::strcat(name, suffix);
    bool isFolder = false, resolved = false;
    if (MakeFileSpecInFolder(setFolder, name, outSpec) != 0) continue;
    if (ResolveShortcut(outSpec, &isFolder, &resolved) != 0 || isFolder) continue;
    return true;
  }
  return false;
}
