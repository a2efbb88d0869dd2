// Inside the stand-in: the Windows-style namespace over real folders. Names
// are Windows Latin bytes, compared case-insensitively; on disk they are
// UTF-8. Folders get ids from a registry, so a FileSpec can name its parent.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "support/file_spec.h"

namespace vyhost {

// What a name or path resolved to. The parent folder always exists; the
// item itself may not (then the resolving call answers -43).
struct ResolvedName {
  char drive = 0;
  int16_t volume = 0;
  int32_t parentId = 0;     // registered folder holding the item
  std::string name;         // Windows Latin leaf ("" for the folder itself)
  std::string hostPath;     // real path of the item
  bool exists = false;
  bool isFolder = false;
};

// Resolves a name or path: "X:\..." from the drive's root, "\..." from the
// root of the base drive, anything else from the base folder (folderId, or
// the root of volume, or the current folder when both are 0). Answers 0,
// -43 when only the last part is missing, or -35, -37, -120.
OSErr ResolveName(int16_t volume, int32_t folderId, const std::string& nameOrPath,
                  ResolvedName* out);
// The same for a FileSpec record.
OSErr ResolveSpec(const FileSpec* spec, ResolvedName* out);
void FillSpec(const ResolvedName& item, FileSpec* out);

// The Windows path of a resolved item ("C:\a\b.txt"; a drive's root is "C:\").
std::string WindowsPathOf(const ResolvedName& item);

// One entry of a folder listing, in the stable order listings keep.
struct FolderEntry {
  std::string name;      // Windows Latin
  std::string hostPath;
  bool isFolder = false;
  bool readOnly = false;
  int64_t size = 0;
};
// Entries of a real folder, ordered by case-folded name; entries whose names
// have no Windows Latin form, and the stand-in's own files, are left out.
std::vector<FolderEntry> ListFolder(const std::string& hostFolder);

// Case-insensitive equality of Windows Latin names, and "*"/"?" matching.
bool SameName(const std::string& a, const std::string& b);
bool MatchesPattern(const std::string& name, const std::string& pattern);

// Names: Windows Latin to the UTF-8 on disk and back (false when a name has no
// Windows Latin form).
std::string DiskName(const std::string& winLatin);
bool WinLatinName(const std::string& diskName, std::string* out);

// The real folder of C: ("" when C: is not mapped) and whether a real path is
// inside the private temporary folder.
std::string PrivateFolder();
bool InTemporaryFolder(const std::string& hostPath);
// The name of the stand-in's own table in C:'s root, hidden from listings.
extern const char* const kFileTableName;

// A file's record (type, creator, creation date), kept on the file itself
// (or, where the filesystem cannot, in the table in C:'s root).
struct FileRecord {
  FourCharCode creator = 0;
  FourCharCode type = 0;
  uint32_t created = 0;  // 0: the real modification time stands for it
};
bool ReadFileRecord(const std::string& hostPath, FileRecord* out);
bool WriteFileRecord(const std::string& hostPath, const FileRecord& record);
void ForgetFileRecord(const std::string& hostPath);
// rename(2) with the record going along, atomically with the file.
OSErr RenameWithRecord(const std::string& fromPath, const std::string& toPath);
bool FileDates(const std::string& hostPath, uint32_t* created, uint32_t* modified);
bool SetFileDates(const std::string& hostPath, uint32_t created, uint32_t modified);
bool TableTypeAndCreator(const std::string& hostPath, FourCharCode* type, FourCharCode* creator);
void ResetFileTable();
// Moves the records of an earlier run's table onto their files (C: mapped).
void MigrateFileTable();

// Counts one change to the disk (a write, length change, creation,
// deletion, rename, date or record change) for the simulated crash; true
// when it is lost, as is every change after it.
bool DiskStepDropped();
// Whether the simulated crash has happened (disk changes are then dropped).
bool DiskChangesDropped();
void ResetOpenFiles();
void ResetFileRefs();
void LiveOpenFiles(std::vector<std::string>& out);
void LiveFileRefs(std::vector<std::string>& out);

}  // namespace vyhost
