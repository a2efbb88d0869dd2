// Finding a file of a data descriptor set folder by its name: as given or
// with ".txt" appended, a shortcut followed.
#pragma once

#include "support/file_spec.h"

// The file of the set folder named fileName, else fileName with ".txt"; a
// shortcut is followed, and a folder is no such file. False when neither
// names a file (or the name is empty).
[[nodiscard]] bool FindSetFolderFile(const FileSpec* setFolder, const char* fileName, FileSpec* outSpec);
