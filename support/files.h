// Files, paths and shortcuts: FileSpecs and Windows paths in both
// directions, ".lnk" shortcuts, stored file references and aliases in
// handles, numbered temporary text files, and searches for files.
// Paths are Windows Latin byte strings of at most 255 characters.
//   StoredFileRef handle: 0 i16 preview word, 2 i16 volume, 4 i32 parent
//     folder id, 8 zero-terminated name (the handle grows for longer names).
//   FileAlias handle: 0 i32 0, 4 i16 size field = (path length + 12) with
//     its two low bits cleared, 6 two bytes not read, 8 zero-terminated full
//     path; the handle is size field + 8 bytes long.
#pragma once
#include <cstdint>

#include "support/file_spec.h"
#include "support/host_types.h"

constexpr int kPathSize = 256;  // path buffers, terminator included

constexpr int kStoredRefPreviewOffset = 0;
constexpr int kStoredRefVolumeOffset = 2;
constexpr int kStoredRefFolderOffset = 4;
constexpr int kStoredRefNameOffset = 8;

constexpr int kAliasZeroOffset = 0;
constexpr int kAliasSizeOffset = 4;
constexpr int kAliasPathOffset = 8;

// The plug-in's own result codes for files.
constexpr OSErr kNoPathErr = -36;        // no path for a FileSpec
constexpr OSErr kNameTooLongErr = -37;   // a combined name too long
constexpr OSErr kNoAliasErr = -50;       // no alias handle

// What a FileSpec is made for: shortcuts are followed only for opening an
// existing file to read it; creating, rewriting and deleting take the name
// as it is, so they never act on a shortcut's target.
enum : int16_t {
  SPEC_FOR_READING = 0,
  SPEC_LITERAL = 1,
};

// A place the caller already knows a file by.
struct FileLocation {
  int16_t volume;
  int32_t folderId;
};

// The host's FileSpec of a name or path. For reading, a name that fails is
// tried with ".lnk" appended; when that succeeds, the shortcut's FileSpec
// comes back with 0 (ResolveShortcut then follows it). Otherwise the first
// attempt's FileSpec and error.
[[nodiscard]] OSErr MakeFileSpec(FileSpec* outSpec, int16_t volume, int32_t folderId, const char* nameOrPath,
                   int16_t purpose = SPEC_FOR_READING);
// Follows a shortcut FileSpec to its target; without a target the path
// stays. The FileSpec is made again from the (new) path.
[[nodiscard]] OSErr ResolveShortcut(FileSpec* ioSpec, bool* outIsFolder, bool* outResolved);
// The full Windows path (kPathSize bytes); a folder's ends in "\". -36 when
// the host has no path for it.
[[nodiscard]] OSErr FileSpecToPath(const FileSpec* spec, char* outPath);
// The FileSpec of name inside a folder; -37 when the combination is too long.
[[nodiscard]] OSErr MakeFileSpecInFolder(const FileSpec* folder, const char* name, FileSpec* outSpec,
                           int16_t purpose = SPEC_FOR_READING);
[[nodiscard]] OSErr GetFileSpecName(const FileSpec* spec, char* outName);
#if VY_HOST != 6
// Host 6 cannot ask this of a FileSpec.
bool IsFileSpecFolder(const FileSpec* spec);
#endif
bool IsPathFolder(const char* path);
bool IsAbsolutePath(const char* path);
// What follows the last "\", "/" or ":"; returns outLeaf.
char* GetPathLeafName(const char* path, char* outLeaf);
// The folder of the host application, ending in "\" (kPathSize bytes); left
// untouched when it cannot be had.
void GetHostFolderPath(char* outPath);
// The saved file of a document (0: the front document): the file it was
// saved to under another name when there is one, else the file it was
// opened from. False when any host call fails or the host names a folder,
// as it does for a document never saved.
[[nodiscard]] bool GetDocumentFileSpec(HostDocument document, FileSpec* outSpec);

[[nodiscard]] OSErr StoreFileRef(HostHandle storedRef, const FileSpec* spec);
// The FileSpec fields a StoredFileRef holds, as stored (the host is not
// asked whether they name a file); -50 for a handle too short to hold them.
[[nodiscard]] OSErr ReadStoredFileRef(HostHandle storedRef, FileSpec* outSpec);
#if VY_HOST == 8
// Hosts 7 and 6 take the stored reference itself where they import a file.
[[nodiscard]] OSErr ResolveFileRef(HostHandle storedRef, FileSpec* outSpec);
#endif
[[nodiscard]] OSErr NewFileAlias(const FileSpec* spec, HostHandle* outAlias);
[[nodiscard]] OSErr ResolveFileAlias(HostHandle alias, FileSpec* outSpec, bool* outChanged);

// Creates base[.NN][.txt] in the private temporary folder (".txt" for type
// "TEXT"); -48 when all 101 names are taken. outSpec holds the name last tried.
[[nodiscard]] OSErr CreateTempTextFile(FileSpec* outSpec, const char* baseName, FourCharCode creator,
                         FourCharCode fileType);
// The first file (not folder) in folderPath whose name ends in suffix (any
// case) and that skip, when given, does not pass over; -43 for none.
[[nodiscard]] OSErr FindFileBySuffix(FileSpec* outSpec, const char* folderPath, const char* suffix,
                                     bool (*skip)(const FileSpec* spec) = nullptr);
// Opens a support file by its plain name (one taken from data: anything with
// "\", "/", ":" or ".." is refused with -43): at location when given, in the
// host folder's subfolder, then in each folder of VYVEXTILPATH, then in the
// current folder.
[[nodiscard]] OSErr OpenSearchedFile(const FileLocation* location, const char* subfolder, int16_t* outRefNum,
                       bool readOnly, const char* fileName);

#if VY_HOST == 6
// The host-6 file record: a FileSpec whose name is length-prefixed (byte 6
// the length, then the bytes); the plug-in keeps the name zero-terminated.
void FileSpecToHostRecord(const FileSpec* spec, uint8_t* record);
void FileSpecFromHostRecord(const uint8_t* record, FileSpec* spec);
#endif

// Opening through the host.
[[nodiscard]] OSErr OpenFileBySpec(const FileSpec* spec, int16_t permission, int16_t* outRefNum);
// The host's creation and deletion of a file, and the FileSpec of an open
// one (in host 6 through that host's file records).
[[nodiscard]] OSErr CreateFileBySpec(const FileSpec* spec, FourCharCode creator, FourCharCode fileType);
[[nodiscard]] OSErr DeleteFileBySpec(const FileSpec* spec);
// Puts source in the place of target in one step (target may exist and is
// then replaced); neither may be open.
[[nodiscard]] OSErr ReplaceFileBySpec(const FileSpec* source, const FileSpec* target);
[[nodiscard]] OSErr GetOpenFileSpecOf(int16_t refNum, FileSpec* outSpec);
[[nodiscard]] OSErr OpenHostFileByName(const char* name, int16_t volume, int32_t folderId, int16_t permission,
                         int16_t* outRefNum);
