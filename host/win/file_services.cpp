// The Windows file and folder services over the stand-in's namespace: file
// attributes, folder searches (in the namespace's stable order), the current
// folder, the private temporary folder and the module file names.
#include <sys/stat.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "host/core/standin.h"
#include "host/core/state.h"
#include "host/files/files.h"
#include "host/files/namespace.h"
#include "host/win/win_standin.h"

namespace vyhost {
namespace {

struct Search {
  std::vector<FolderEntry> entries;
  size_t next = 0;
};
// The key is the handle given to the caller, a plain id that must not be used as an address.
std::map<uintptr_t, Search> gSearches;
std::string gPluginModulePath;

// Copies text into a caller's buffer the Windows way: the length without the
// terminator when it fits, else the room needed with the terminator.
DWORD CopyOut(const std::string& text, LPSTR out, DWORD room) {
  // For the 8 characters of "C:\Temp\", room 8 answers 9 and writes nothing; room 9 writes the
  // text and answers 8.
  if (!out || room <= text.size()) return (DWORD)text.size() + 1;
  text.copy(out, text.size());
  out[text.size()] = 0;
  return (DWORD)text.size();
}

// 100-ns intervals since 1601 from seconds since 1904.
FILETIME FileTimeOf(uint32_t hostDate) {
  constexpr uint64_t k1601To1904 = 9435484800ULL;
  uint64_t ticks = ((uint64_t)hostDate + k1601To1904) * 10000000ULL;
  return FILETIME{(DWORD)ticks, (DWORD)(ticks >> 32)};
}

void FillFindData(const FolderEntry& entry, WIN32_FIND_DATAA* out) {
  // Zeroing first gives the file name its terminator and leaves the times at zero when the dates
  // can't be read.
  std::memset(out, 0, sizeof *out);
  out->dwFileAttributes = entry.isFolder ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_ARCHIVE;
  if (entry.readOnly) out->dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
  uint32_t created = 0, modified = 0;
  if (FileDates(entry.hostPath, &created, &modified)) {
    out->ftCreationTime = FileTimeOf(created);
    out->ftLastWriteTime = out->ftLastAccessTime = FileTimeOf(modified);
  }
  // The 64-bit size is split in two halves: a file of 4 GiB plus 5 bytes gives high 1 and low 5.
  out->nFileSizeHigh = (DWORD)((uint64_t)entry.size >> 32);
  out->nFileSizeLow = (DWORD)entry.size;
  entry.name.copy(out->cFileName, sizeof out->cFileName - 1);
}

}  // namespace

void SetPluginModulePath(const std::string& windowsPath) { gPluginModulePath = windowsPath; }

// Handles still held by a caller become unknown after this.
void ResetFileSearches() {
  gSearches.clear();
  gPluginModulePath.clear();
}

// A search stays listed until FindClose, even when its last entry has been handed out.
void LiveFileSearches(std::vector<std::string>& out) {
  for (auto& [id, search] : gSearches) out.push_back("file search " + std::to_string(id));
}

}  // namespace vyhost

using namespace vyhost;

extern "C" DWORD GetFileAttributesA(LPCSTR path) {
  ResolvedName item;
  if (!path || ResolveName(0, 0, path, &item) != 0) {
    SetWindowsError(ERROR_FILE_NOT_FOUND);
    return INVALID_FILE_ATTRIBUTES;
  }
  if (item.isFolder) return FILE_ATTRIBUTE_DIRECTORY;
  struct stat st;
  // Read-only means that no one has write permission: mode 0444 counts, 0644 doesn't. If stat
  // fails, the file is taken as writable.
  bool readOnly = ::stat(item.hostPath.c_str(), &st) == 0 && (st.st_mode & 0222) == 0;
  return FILE_ATTRIBUTE_ARCHIVE | (readOnly ? FILE_ATTRIBUTE_READONLY : 0);
}

extern "C" DWORD GetTempPathA(DWORD room, LPSTR out) {
  std::string path = TemporaryFolderPath();
  if (path.empty()) {
    SetWindowsError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  return CopyOut(path, out, room);
}

extern "C" DWORD GetModuleFileNameA(HMODULE module, LPSTR out, DWORD room) {
  // Every non-null module gets the one plug-in path; null means the host application.
  std::string path = module ? gPluginModulePath : HostApplicationPath();
  if (path.empty() || !out || room == 0) {
    SetWindowsError(path.empty() ? ERROR_FILE_NOT_FOUND : ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  // A name that does not fit is cut, terminated, and answered with the room.
  if (path.size() >= room) {
    path.copy(out, room - 1);
    out[room - 1] = 0;
    SetWindowsError(ERROR_INSUFFICIENT_BUFFER);
    return room;
  }
  path.copy(out, path.size());
  out[path.size()] = 0;
  return (DWORD)path.size();
}

extern "C" HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* out) {
  if (!pattern || !out) {
    SetWindowsError(ERROR_INVALID_PARAMETER);
    return INVALID_HANDLE_VALUE;
  }
  std::string text = pattern;
  // "D:\S\*.dd" splits into the folder "D:\S\" and the pattern "*.dd"; a bare pattern searches the
  // current folder.
  size_t cut = text.find_last_of("\\/:");
  std::string folder = cut == std::string::npos ? std::string(".\\") : text.substr(0, cut + 1);
  std::string name = cut == std::string::npos ? text : text.substr(cut + 1);
  // Turns "D:" into "D:\", so "D:*.txt" searches the drive's root.
  if (folder.size() == 2 && folder[1] == ':') folder += "\\";
  ResolvedName item;
  if (name.empty() || ResolveName(0, 0, folder, &item) != 0 || !item.isFolder) {
    SetWindowsError(ERROR_PATH_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  Search search;
  std::vector<FolderEntry> entries = ListFolder(item.hostPath);
  // Windows lists "." and ".." first in every folder but a drive's root.
  if (item.hostPath != HostPathOf(std::string(1, item.drive) + ":\\")) {
    FolderEntry self{".", item.hostPath, true, false, 0};
    FolderEntry parent{"..", item.hostPath, true, false, 0};
    // Added before the filter below, so "*" returns them and "*.dd" doesn't.
    entries.insert(entries.begin(), {self, parent});
  }
  for (const FolderEntry& entry : entries)
    if (MatchesPattern(entry.name, name)) search.entries.push_back(entry);
  // No id has been made yet, so a search without matches leaves nothing to close.
  if (search.entries.empty()) {
    SetWindowsError(ERROR_FILE_NOT_FOUND);
    return INVALID_HANDLE_VALUE;
  }
  FillFindData(search.entries[0], out);
  // Entry 0 is answered by this call, so FindNextFileA goes on from entry 1.
  search.next = 1;
  uintptr_t id = NewId();
  gSearches[id] = std::move(search);
  return (HANDLE)id;
}

extern "C" BOOL FindNextFileA(HANDLE handle, WIN32_FIND_DATAA* out) {
  auto it = gSearches.find((uintptr_t)handle);
  // A null out fails with the same error code, but only an unknown handle is recorded as misuse.
  if (it == gSearches.end() || !out) {
    if (it == gSearches.end()) RecordMisuse("FindNextFileA with a stale or unknown search handle");
    SetWindowsError(ERROR_INVALID_HANDLE);
    return 0;
  }
  Search& search = it->second;
  // The position stays at the end, so further calls repeat this answer until the search is closed.
  if (search.next >= search.entries.size()) {
    SetWindowsError(ERROR_NO_MORE_FILES);
    return 0;
  }
  FillFindData(search.entries[search.next++], out);
  return 1;
}

extern "C" BOOL FindClose(HANDLE handle) {
  // The erase finds nothing on a second close of the same handle, which is how that is noticed.
  if (!gSearches.erase((uintptr_t)handle)) {
    RecordMisuse("FindClose of a stale or unknown search handle");
    SetWindowsError(ERROR_INVALID_HANDLE);
    return 0;
  }
  return 1;
}

extern "C" DWORD GetCurrentDirectoryA(DWORD room, LPSTR out) {
  std::string path = CurrentFolder();
  if (path.empty()) {
    SetWindowsError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  if (path.size() > 3) path.pop_back();  // only a drive's root keeps its "\"
  return CopyOut(path, out, room);
}

extern "C" BOOL SetCurrentDirectoryA(LPCSTR path) {
  if (!path || !SetCurrentFolder(path)) {
    SetWindowsError(ERROR_PATH_NOT_FOUND);
    return 0;
  }
  return 1;
}
