// Linked pictures: the lookup of a picture named by data, its import and
// placement by fit mode, clearing, and the picture path written back.
// Names come from data, so a name that could leave the picture folders
// (UNC and device paths, "..", wildcards, absolute paths elsewhere) is
// refused before the file system sees it.
#include "links/picture_links.h"

#include <cassert>
#include <cstring>

#include "data/data_descriptor_record.h"
#include "data/link_record.h"
#include "links/link_settings.h"
#include "links/placeholder_picture.h"
#include "support/box_fitting.h"
#include "support/box_record.h"
#include "support/document_helpers.h"
#include "support/files.h"
#include "support/host_interface.h"
#include "support/session_log.h"
#include "support/ustr.h"
#include "support/win_api.h"

namespace {

// Messages of string list 29590.
enum : int16_t {
  MSG_PICTURE_PATH_TOO_LONG = 108,
  MSG_PICTURE_IMPORT_FAILED = 109,
  MSG_PICTURE_NOT_FOUND = 110,
};

constexpr int32_t kMaxPictureNameBytes = 255;
constexpr int32_t kMessageValueUnits = 65;  // 64 units and the terminator

// Picture placement in the box record beside its scales and offsets. Only
// the host-8 record carries flips, angle, skew and the picture style (0:
// the build's record has no such field).
struct PicturePlacementLayout {
  int flagsWord, angle, skew, styleValue, styleFactor, styleWord;
};
constexpr PicturePlacementLayout kPlacement =
    kHostVersion == 8 ? PicturePlacementLayout{0x26, 0x19A, 0x19E, 0x190, 0x192, 0x182}
                      : PicturePlacementLayout{0, 0, 0, 0, 0, 0};
constexpr uint16_t kFlipAcrossBit = 0x80;
constexpr uint16_t kFlipDownBit = 0x100;
constexpr uint16_t kStyleWordBit = 0x200;
constexpr int16_t kDefaultStyleValue = 1;
constexpr Fixed kDefaultStyleFactor = kFixedOne;

constexpr int16_t kItemTool = 1;
constexpr int16_t kClearPictureCommand = 209;

// ---- names from data ---------------------------------------------------------

// Windows Latin letters folded to capitals, as names compare on Windows.
uint8_t FoldLatin(uint8_t c) {
  if ((c >= 'a' && c <= 'z') || (c >= 0xE0 && c <= 0xFE && c != 0xF7)) return (uint8_t)(c - 0x20);
  if (c == 0x9A || c == 0x9C || c == 0x9E) return (uint8_t)(c - 0x10);
  return c == 0xFF ? (uint8_t)0x9F : c;
}

bool StartsWithIgnoringCase(const char* s, const char* prefix) {
  for (; *prefix; s++, prefix++)
    if (!*s || FoldLatin((uint8_t)*s) != FoldLatin((uint8_t)*prefix)) return false;
  return true;
}

// A name from data with "/" read as "\"; false for a name that must not
// reach the file system: UNC and device paths, a rooted name without its
// drive, a drive-relative name, wildcards, stream names, control
// characters, and components that are empty or end in a dot or a space
// (which Windows drops, so "..." and ". ." could climb like "..").
bool CleanPictureName(const char* name, char* out) {
  size_t length = std::strlen(name);
  if (length == 0 || length > (size_t)kMaxPictureNameBytes) return false;
  for (size_t i = 0; i <= length; i++) out[i] = name[i] == '/' ? '\\' : name[i];
  if (out[0] == '\\') return false;
  if (std::strpbrk(out, "*?<>|\"")) return false;
  for (size_t i = 0; i < length; i++)
    if ((uint8_t)out[i] < 0x20) return false;
  const char* colon = std::strchr(out, ':');
  bool drive = (out[0] >= 'A' && out[0] <= 'Z') || (out[0] >= 'a' && out[0] <= 'z');
  if (colon && (colon != out + 1 || !drive || out[2] != '\\' || std::strchr(colon + 1, ':'))) return false;
  const char* component = colon ? out + 3 : out;
  while (true) {
    const char* end = std::strchr(component, '\\');
    size_t n = end ? (size_t)(end - component) : std::strlen(component);
    if (n == 0 || component[n - 1] == '.' || component[n - 1] == ' ') return false;
    if (!end) return true;
    component = end + 1;
  }
}

// Whether path lies inside folderPath (ending in "\"), names compared as
// Windows compares them.
bool IsPathUnder(const char* path, const char* folderPath) {
  return folderPath[0] && std::strlen(path) > std::strlen(folderPath) && StartsWithIgnoringCase(path, folderPath);
}

bool JoinPath(char* out, const char* a, const char* b) {
  size_t la = std::strlen(a), lb = std::strlen(b);
  if (la + lb >= (size_t)kPathSize) return false;
  std::memmove(out, a, la);
  std::memmove(out + la, b, lb + 1);
  return true;
}

// The path of a folder's FileSpec, ending in "\" whichever way it names the folder.
bool FolderSpecPath(const FileSpec* folder, char* outPath) {
  if (FileSpecToPath(folder, outPath) != 0) return false;
  size_t length = std::strlen(outPath);
  return length && (outPath[length - 1] == '\\' || JoinPath(outPath, outPath, "\\"));
}

// The folder a file's spec lies in.
bool FolderPathOf(const FileSpec* spec, char* outPath) {
  FileSpec folder;
  MakeFileSpecRecord(&folder, FileSpecVolume(spec), FileSpecFolder(spec), "");
  return FolderSpecPath(&folder, outPath);
}

// ---- the found file ------------------------------------------------------------

// Host 6 cannot ask a FileSpec whether it names a folder; its path can.
bool SpecIsFolder(const FileSpec* spec) {
#if VY_HOST != 6
  return IsFileSpecFolder(spec);
#else
  char path[kPathSize];
  return FileSpecToPath(spec, path) == 0 && IsPathFolder(path);
#endif
}

// The file a spec names once shortcuts are followed; false for a folder
// or a name that is not there.
bool ResolvePictureFile(FileSpec* spec) {
  bool isFolder = false, resolved = false;
  if (ResolveShortcut(spec, &isFolder, &resolved) != 0) return false;
  return !isFolder && !SpecIsFolder(spec);
}

bool TakeFile(FileSpec* spec, HostHandle storedRef) {
  return ResolvePictureFile(spec) && StoreFileRef(storedRef, spec) == 0;
}

// The exact name in one folder (its path ending in "\").
bool FindInFolder(const char* folderPath, const char* name, FileSpec* outSpec) {
  char path[kPathSize];
  return JoinPath(path, folderPath, name) && MakeFileSpec(outSpec, 0, 0, path) == 0;
}

// ---- the set folder's candidate folders ---------------------------------------

}  // namespace

// The set folder's candidate folders and the names of the files in each,
// listed once and then reused for every link of the walk, so a lookup
// touches the file system only in the folder that holds the name.
//   folders: per candidate, kPathSize bytes of its path (ending in "\"),
//     then i32 first and i32 end offset of its names in the name blob
//     (-1 until the folder is first searched).
//   names: per file, i32 folder index, i32 next entry of its hash chain
//     (-1 none), then the folded name and the name as listed, each
//     zero-terminated.
//   buckets: i32 first entry of each hash chain (-1 none); a power of two.
struct PictureFolderCache {
  char setFolderPath[kPathSize];
  int32_t count;
  HostHandle folders;
  HostHandle names;
  int32_t namesUsed;
  int32_t entryCount;
  HostHandle buckets;
  int32_t bucketCount;
};

namespace {

constexpr int32_t kFolderRecordSize = kPathSize + 8;
constexpr int kFolderNamesStart = kPathSize;
constexpr int kFolderNamesEnd = kPathSize + 4;
constexpr int kEntryFolder = 0;
constexpr int kEntryNext = 4;
constexpr int kEntryNames = 8;

uint32_t HashFolded(const char* name) {
  uint32_t h = 2166136261u;
  for (const char* p = name; *p; p++) h = (h ^ FoldLatin((uint8_t)*p)) * 16777619u;
  return h;
}

bool SameFolded(const char* folded, const char* name) {
  for (; *name; folded++, name++)
    if ((uint8_t)*folded != FoldLatin((uint8_t)*name)) return false;
  return *folded == 0;
}

// Grows a handle to hold at least needed bytes, doubling.
bool Reserve(HostHandle* handle, int32_t needed) {
  if (!*handle) {
    *handle = HostNewHandle(needed < 4096 ? 4096 : needed);
    return *handle != 0;
  }
  int32_t size = HostGetHandleSize(*handle);
  if (size >= needed) return true;
  while (size < needed) size = size > (1 << 29) ? needed : size * 2;
  HostSetHandleSize(*handle, size);
  return HostGetMemoryError() == 0 && HostGetHandleSize(*handle) >= needed;
}

uint8_t* FolderRecord(const PictureFolderCache* cache, int32_t k) {
  return (uint8_t*)HostGetHandlePointer(cache->folders) + (size_t)k * kFolderRecordSize;
}

const char* FolderPathAt(const PictureFolderCache* cache, int32_t k) { return (const char*)FolderRecord(cache, k); }

bool AddName(PictureFolderCache* cache, int32_t folder, const char* name) {
  int32_t length = (int32_t)std::strlen(name);
  int32_t size = kEntryNames + 2 * (length + 1);
  if (!Reserve(&cache->names, cache->namesUsed + size)) return false;
  uint8_t* entry = (uint8_t*)HostGetHandlePointer(cache->names) + cache->namesUsed;
  RecPutI32(entry, kEntryFolder, folder);
  RecPutI32(entry, kEntryNext, -1);
  cache->entryCount++;
  for (int32_t i = 0; i <= length; i++) entry[kEntryNames + i] = FoldLatin((uint8_t)name[i]);
  std::memcpy(entry + kEntryNames + length + 1, name, (size_t)length + 1);
  cache->namesUsed += size;
  return true;
}

// The files of one candidate folder into the name blob.
bool ListFolderNames(PictureFolderCache* cache, int32_t k) {
  char pattern[kPathSize];
  if (!JoinPath(pattern, FolderPathAt(cache, k), "*")) return false;
  RecPutI32(FolderRecord(cache, k), kFolderNamesStart, cache->namesUsed);
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA(pattern, &entry);
  bool ok = true;
  if (search != INVALID_HANDLE_VALUE) {
    do {
      if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ok = AddName(cache, k, entry.cFileName);
    } while (ok && FindNextFileA(search, &entry));
    FindClose(search);
  }
  RecPutI32(FolderRecord(cache, k), kFolderNamesEnd, cache->namesUsed);
  return ok;
}

// Chains the entries from offset from on into the hash table; when the
// table would be more than half full it is made anew, twice the size.
bool IndexNames(PictureFolderCache* cache, int32_t from) {
  if (cache->entryCount * 2 > cache->bucketCount) {
    int32_t buckets = cache->bucketCount ? cache->bucketCount : 256;
    while (buckets < 2 * cache->entryCount) buckets *= 2;
    if (!Reserve(&cache->buckets, buckets * 4)) return false;
    cache->bucketCount = buckets;
    uint8_t* heads = (uint8_t*)HostGetHandlePointer(cache->buckets);
    for (int32_t b = 0; b < buckets; b++) RecPutI32(heads, b * 4, -1);
    from = 0;
  }
  if (from == cache->namesUsed) return true;
  uint8_t* heads = (uint8_t*)HostGetHandlePointer(cache->buckets);
  uint8_t* names = cache->names ? (uint8_t*)HostGetHandlePointer(cache->names) : nullptr;
  for (int32_t at = from; at < cache->namesUsed;) {
    const char* folded = (const char*)names + at + kEntryNames;
    int b = (int)(HashFolded(folded) & (uint32_t)(cache->bucketCount - 1)) * 4;
    RecPutI32(names, at + kEntryNext, RecGetI32(heads, b));
    RecPutI32(heads, b, at);
    at += kEntryNames + 2 * (int32_t)(std::strlen(folded) + 1);
  }
  return true;
}

// Lists folder k's files the first time they are asked for.
bool EnsureFolderListed(PictureFolderCache* cache, int32_t k) {
  if (RecGetI32(FolderRecord(cache, k), kFolderNamesStart) >= 0) return true;
  int32_t from = cache->namesUsed;
  return ListFolderNames(cache, k) && IndexNames(cache, from);
}

bool AddCandidate(PictureFolderCache* cache, const char* path) {
  if (!Reserve(&cache->folders, (cache->count + 1) * kFolderRecordSize)) return false;
  uint8_t* record = FolderRecord(cache, cache->count);
  std::memcpy(record, path, std::strlen(path) + 1);
  RecPutI32(record, kFolderNamesStart, -1);
  RecPutI32(record, kFolderNamesEnd, -1);
  cache->count++;
  return true;
}

// A listed entry as a candidate folder: its path ending in "\", or false.
bool CandidateFolder(const char* setFolderPath, const WIN32_FIND_DATAA& entry, char* outPath) {
  if (entry.cFileName[0] == '.') return false;
  char path[kPathSize];
  if (!JoinPath(path, setFolderPath, entry.cFileName)) return false;
  if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return JoinPath(outPath, path, "\\");
  size_t length = std::strlen(path);
  if (length < 4 || !StartsWithIgnoringCase(path + length - 4, ".lnk")) return false;
  FileSpec spec;
  if (MakeFileSpec(&spec, 0, 0, path, SPEC_LITERAL) != 0) return false;
  bool isFolder = false, resolved = false;
  if (ResolveShortcut(&spec, &isFolder, &resolved) != 0 || !resolved || !isFolder) return false;
  return FolderSpecPath(&spec, outPath);
}

void EmptyFolderCache(PictureFolderCache* cache) {
  cache->setFolderPath[0] = 0;
  cache->count = 0;
  cache->namesUsed = 0;
  cache->entryCount = 0;
  cache->bucketCount = 0;
}

// Lists the set folder's candidate folders into the cache unless it
// already holds that set folder; their files are listed as they are searched.
bool FillFolderCache(PictureFolderCache* cache, const char* setFolderPath) {
  if (cache->setFolderPath[0] && std::strcmp(cache->setFolderPath, setFolderPath) == 0) return true;
  EmptyFolderCache(cache);
  char pattern[kPathSize];
  if (!JoinPath(pattern, setFolderPath, "*")) return false;
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA(pattern, &entry);
  bool ok = true;
  if (search != INVALID_HANDLE_VALUE) {
    do {
      char folder[kPathSize];
      if (CandidateFolder(setFolderPath, entry, folder)) ok = AddCandidate(cache, folder);
    } while (ok && FindNextFileA(search, &entry));
    FindClose(search);
  }
  if (!ok) {
    EmptyFolderCache(cache);
    return false;
  }
  std::memcpy(cache->setFolderPath, setFolderPath, std::strlen(setFolderPath) + 1);
  return true;
}

// Whether folder k listed name, or a shortcut of that name.
bool FolderListsName(const PictureFolderCache* cache, int32_t k, const char* name) {
  char shortcut[kPathSize];
  bool withShortcut = JoinPath(shortcut, name, ".lnk");
  if (!cache->bucketCount) return false;
  const uint8_t* heads = (const uint8_t*)HostGetHandlePointer(cache->buckets);
  const uint8_t* names = cache->names ? (const uint8_t*)HostGetHandlePointer(cache->names) : nullptr;
  for (int pass = 0; pass < (withShortcut ? 2 : 1); pass++) {
    const char* wanted = pass ? shortcut : name;
    uint32_t b = HashFolded(wanted) & (uint32_t)(cache->bucketCount - 1);
    for (int32_t at = RecGetI32(heads, (int)b * 4); at >= 0; at = RecGetI32(names, at + kEntryNext))
      if (RecGetI32(names, at + kEntryFolder) == k && SameFolded((const char*)names + at + kEntryNames, wanted))
        return true;
  }
  return false;
}

// The fuzzy match rule: a file name (folded) holding the name (folded) as
// it is, shorter than the best so far, and short enough for its path.
bool BeatsFuzzyBest(const char* foldedCandidate, size_t length, size_t folderLength, const char* foldedName,
                    const char* best, size_t bestLength) {
  return folderLength + length < (size_t)kPathSize && (!best || length < bestLength) &&
         std::strstr(foldedCandidate, foldedName) != nullptr;
}

bool FuzzyNameFits(size_t folderLength, size_t nameLength) {
  return nameLength > 0 && folderLength + nameLength + 2 < (size_t)kMaxPictureNameBytes;
}

void FoldName(const char* name, char* out) {
  size_t i = 0;
  for (; name[i] && i < (size_t)kPathSize - 1; i++) out[i] = (char)FoldLatin((uint8_t)name[i]);
  out[i] = 0;
}

bool SpecInFolder(const char* folder, const char* name, FileSpec* outSpec) {
  char path[kPathSize];
  return JoinPath(path, folder, name) && MakeFileSpec(outSpec, 0, 0, path, SPEC_LITERAL) == 0;
}

// FuzzyFindPicture over a listed folder: the shortest file name holding
// the name, the first listed among equals.
bool FuzzyFindListed(const PictureFolderCache* cache, int32_t k, const char* name, FileSpec* outSpec) {
  const char* folder = FolderPathAt(cache, k);
  size_t folderLength = std::strlen(folder);
  if (!FuzzyNameFits(folderLength, std::strlen(name))) return false;
  char folded[kPathSize];
  FoldName(name, folded);
  int32_t end = RecGetI32(FolderRecord(cache, k), kFolderNamesEnd);
  if (RecGetI32(FolderRecord(cache, k), kFolderNamesStart) >= end) return false;
  const uint8_t* names = (const uint8_t*)HostGetHandlePointer(cache->names);
  const char* best = nullptr;
  size_t bestLength = 0;
  for (int32_t at = RecGetI32(FolderRecord(cache, k), kFolderNamesStart); at < end;) {
    const char* candidate = (const char*)names + at + kEntryNames;
    size_t length = std::strlen(candidate);
    const char* listed = candidate + length + 1;
    if (BeatsFuzzyBest(candidate, length, folderLength, folded, best, bestLength)) best = listed, bestLength = length;
    at += kEntryNames + 2 * (int32_t)(length + 1);
  }
  return best && SpecInFolder(folder, best, outSpec);
}

// A descriptor without a set folder holds a zeroed spec, which the host
// would read as the root of the default drive: never a folder to search.
bool IsSetFolder(const FileSpec* setFolder) {
  if (!setFolder) return false;
  bool zeroed = FileSpecVolume(setFolder) == 0 && FileSpecFolder(setFolder) == 0 && !FileSpecName(setFolder)[0];
  return !zeroed && SpecIsFolder(setFolder);
}

bool SearchSetFolder(const FileSpec* setFolder, const char* name, bool fuzzy, PictureFolderCache* cache,
                     HostHandle storedRef) {
  char setFolderPath[kPathSize];
  if (!IsSetFolder(setFolder) || !FolderSpecPath(setFolder, setFolderPath)) return false;
  PictureFolderCache* folders = cache ? cache : NewPictureFolderCache();
  if (!folders) return false;
  bool found = false;
  if (FillFolderCache(folders, setFolderPath)) {
    for (int32_t k = 0; k < folders->count && !found; k++) {
      FileSpec spec;
      if (!EnsureFolderListed(folders, k)) break;
      if (FolderListsName(folders, k, name) && FindInFolder(FolderPathAt(folders, k), name, &spec) &&
          TakeFile(&spec, storedRef))
        found = true;
      else if (fuzzy && FuzzyFindListed(folders, k, name, &spec) && TakeFile(&spec, storedRef))
        found = true;
    }
  }
  if (!cache) DisposePictureFolderCache(folders);
  return found;
}

// ---- messages ------------------------------------------------------------------

struct PictureMessage {
  SessionLog* log;
  HostItem box;
  const LinkRecord* link;
  const UChar* key;
  UChar value[kMessageValueUnits];
};

void LogPictureMessage(const PictureMessage& m, int16_t entry, const char* kinds, int32_t extra) {
  const UChar* key = m.key ? m.key : m.link->key;
  LogMessage(m.log, m.box, LOGLEVEL_ERROR, -1, entry, kinds,
             {LogArg(key), LogArg(m.link->fieldName), LogArg(m.link->subFieldIndex), LogArg(m.value), LogArg(extra)});
}

// ---- import and placement -------------------------------------------------------

// The host's clear command acts on the current box, so the linked box is
// made current for it: another box's picture is never the one cleared.
void ClearBoxPicture(HostItem box) {
  HostItem current = HostGetCurrentBox();
  int16_t tool = HostGetCurrentTool();
  HostSetCurrentBox(box);
  HostSetCurrentTool(kItemTool);
  HostClearPictureState(0);
  HostDoMenuCommand(kClearPictureCommand);
  HostSetCurrentTool(tool);
  HostSetCurrentBox(current);
}

void ApplyRecord(uint8_t* record, HostItem box) {
  // A refused change leaves the host's own placement, which still shows the picture.
  (void)HostSetBoxRecord(record, box, 0, 0);
}

bool HasStyleChange(const uint8_t* before) {
  if (!kPlacement.styleValue) return false;
  return RecGetI16(before, kPlacement.styleValue) != kDefaultStyleValue ||
         RecGetI32(before, kPlacement.styleFactor) != kDefaultStyleFactor ||
         (RecGetU16(before, kPlacement.styleWord) & kStyleWordBit) != 0;
}

void CopyStyle(const uint8_t* before, uint8_t* after) {
  RecPutI16(after, kPlacement.styleValue, RecGetI16(before, kPlacement.styleValue));
  RecPutI32(after, kPlacement.styleFactor, RecGetI32(before, kPlacement.styleFactor));
  uint16_t word = (uint16_t)(RecGetU16(after, kPlacement.styleWord) & ~kStyleWordBit);
  RecPutU16(after, kPlacement.styleWord, (uint16_t)(word | (RecGetU16(before, kPlacement.styleWord) & kStyleWordBit)));
}

void KeepPlacement(const uint8_t* before, uint8_t* after, HostItem box) {
  const uint16_t flips = kFlipAcrossBit | kFlipDownBit;
  bool transformed = RecGetI32(before, BOXREC_SCALE_ACROSS) != kFixedOne ||
                     RecGetI32(before, BOXREC_SCALE_DOWN) != kFixedOne;
  if (kPlacement.flagsWord)
    transformed = transformed || (RecGetU16(before, kPlacement.flagsWord) & flips) != 0 ||
                  RecGetI32(before, kPlacement.angle) != 0 || RecGetI32(before, kPlacement.skew) != 0;
  if (transformed) {
    if (kPlacement.flagsWord) {
      uint16_t word = (uint16_t)(RecGetU16(after, kPlacement.flagsWord) & ~flips);
      RecPutU16(after, kPlacement.flagsWord, (uint16_t)(word | (RecGetU16(before, kPlacement.flagsWord) & flips)));
      RecPutI32(after, kPlacement.angle, RecGetI32(before, kPlacement.angle));
      RecPutI32(after, kPlacement.skew, RecGetI32(before, kPlacement.skew));
    }
    RecPutI32(after, BOXREC_SCALE_ACROSS, RecGetI32(before, BOXREC_SCALE_ACROSS));
    RecPutI32(after, BOXREC_SCALE_DOWN, RecGetI32(before, BOXREC_SCALE_DOWN));
    ApplyRecord(after, box);
  }
  if (RecGetI32(before, BOXREC_OFFSET_ACROSS) != 0 || RecGetI32(before, BOXREC_OFFSET_DOWN) != 0) {
    RecPutI32(after, BOXREC_OFFSET_ACROSS, RecGetI32(before, BOXREC_OFFSET_ACROSS));
    RecPutI32(after, BOXREC_OFFSET_DOWN, RecGetI32(before, BOXREC_OFFSET_DOWN));
    ApplyRecord(after, box);
  }
}

void ResetScales(uint8_t* after, HostItem box, bool resetOffsets) {
  if (RecGetI32(after, BOXREC_SCALE_ACROSS) != kFixedOne || RecGetI32(after, BOXREC_SCALE_DOWN) != kFixedOne) {
    RecPutI32(after, BOXREC_SCALE_ACROSS, kFixedOne);
    RecPutI32(after, BOXREC_SCALE_DOWN, kFixedOne);
    ApplyRecord(after, box);
  }
  if (resetOffsets && (RecGetI32(after, BOXREC_OFFSET_ACROSS) != 0 || RecGetI32(after, BOXREC_OFFSET_DOWN) != 0)) {
    RecPutI32(after, BOXREC_OFFSET_ACROSS, 0);
    RecPutI32(after, BOXREC_OFFSET_DOWN, 0);
    ApplyRecord(after, box);
  }
}

void PlaceImportedPicture(HostItem box, const uint8_t* before, int32_t fitMode) {
  uint8_t* after = HostGetBoxRecord(nullptr, box, 0);
  if (before && after) {
    if (HasStyleChange(before)) {
      CopyStyle(before, after);
      ApplyRecord(after, box);
    }
    if (fitMode == FIT_AS_IS) KeepPlacement(before, after, box);
    else if (fitMode == FIT_UPPER_LEFT || fitMode == FIT_CENTERED || fitMode == FIT_BOX_TO_PICTURE ||
             fitMode == FIT_WIDTH_BOX_TO_HEIGHT)
      ResetScales(after, box, fitMode == FIT_UPPER_LEFT);
  }
  if (after) HostFreeBoxRecord(after, 1);
  if (fitMode == FIT_BOX_TO_PICTURE || fitMode == FIT_WIDTH_BOX_TO_HEIGHT) {
    int16_t fit = FitBoxToContent(box, fitMode == FIT_BOX_TO_PICTURE, fitMode == FIT_WIDTH_BOX_TO_HEIGHT, 0, 0,
                                  true, false, 0, 0, false);
    if (fit == FIT_DONE || fit == FIT_NO_FIT) ApplyPictureFit(FIT_CENTERED, box);
  } else {
    ApplyPictureFit((int16_t)fitMode, box);
  }
}

// The placeholder for a picture that could not be had. Its own failure is
// not reported: the reason it is there already was.
void ImportPlaceholderFor(HostItem box, const char* name, bool nameIsSafe, const FileSpec* documentSpec) {
  char shown[kPathSize];
  if (nameIsSafe && IsAbsolutePath(name)) std::memcpy(shown, name, std::strlen(name) + 1);
  else (void)GetPathLeafName(name, shown);
  int16_t volume = documentSpec ? FileSpecVolume(documentSpec) : 0;
  int32_t folder = documentSpec ? FileSpecFolder(documentSpec) : 0;
  (void)ImportPlaceholderPicture(box, shown, PictureTypeFromExtension(shown), volume, folder);
}

}  // namespace

PictureFolderCache* NewPictureFolderCache(void) {
  return (PictureFolderCache*)HostNewZeroedPointer((int32_t)sizeof(PictureFolderCache));
}

void DisposePictureFolderCache(PictureFolderCache* cache) {
  if (!cache) return;
  if (cache->folders) HostDisposeHandle(cache->folders);
  if (cache->names) HostDisposeHandle(cache->names);
  if (cache->buckets) HostDisposeHandle(cache->buckets);
  HostDisposePointer(cache);
}

bool IsAcceptablePictureName(const char* name) {
  char clean[kPathSize];
  return std::strlen(name) < (size_t)kPathSize && CleanPictureName(name, clean);
}

OSErr FuzzyFindPicture(const char* folderPath, const char* name, FileSpec* outSpec) {
  size_t folderLength = std::strlen(folderPath);
  if (!FuzzyNameFits(folderLength, std::strlen(name))) return kFileNotFoundErr;
  // Every entry is listed and matched here, so the name's characters are
  // only ever compared, never read as a pattern.
  char pattern[kPathSize];
  if (!JoinPath(pattern, folderPath, "*")) return kFileNotFoundErr;
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA(pattern, &entry);
  if (search == INVALID_HANDLE_VALUE) return kFileNotFoundErr;
  char folded[kPathSize], candidate[kPathSize], best[kPathSize];
  FoldName(name, folded);
  bool found = false;
  size_t bestLength = 0;
  do {
    if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
    FoldName(entry.cFileName, candidate);
    size_t length = std::strlen(candidate);
    if (!BeatsFuzzyBest(candidate, length, folderLength, folded, found ? best : nullptr, bestLength)) continue;
    std::memcpy(best, entry.cFileName, length + 1);
    bestLength = length;
    found = true;
  } while (FindNextFileA(search, &entry));
  FindClose(search);
  return found && SpecInFolder(folderPath, best, outSpec) ? (OSErr)0 : (OSErr)kFileNotFoundErr;
}

bool FindPictureFile(const FileSpec* documentSpec, const char* rawName, const FileSpec* setFolder, bool fuzzy,
                     HostHandle storedRef, PictureFolderCache* cache) {
  char name[kPathSize];
  if (std::strlen(rawName) >= (size_t)kPathSize || !CleanPictureName(rawName, name)) return false;
  if (std::strpbrk(rawName, ":\\/")) fuzzy = false;
  char documentFolder[kPathSize] = "";
  if (documentSpec && !FolderPathOf(documentSpec, documentFolder)) documentFolder[0] = 0;

  FileSpec spec;
  if (IsAbsolutePath(name)) {
    // Only inside the folders the lookup would search anyway.
    char setFolderPath[kPathSize] = "";
    if (IsSetFolder(setFolder) && !FolderSpecPath(setFolder, setFolderPath)) setFolderPath[0] = 0;
    if (!IsPathUnder(name, documentFolder) && !IsPathUnder(name, setFolderPath)) return false;
    return MakeFileSpec(&spec, 0, 0, name) == 0 && TakeFile(&spec, storedRef);
  }
  // A document never saved has no folder of its own to look in.
  if (documentFolder[0]) {
    OSErr err = MakeFileSpec(&spec, FileSpecVolume(documentSpec), FileSpecFolder(documentSpec), name);
    if (err == 0) return TakeFile(&spec, storedRef);
    if (err != kFileNotFoundErr && err != kFolderNotFoundErr) return false;
  }
  return setFolder && SearchSetFolder(setFolder, name, fuzzy, cache, storedRef);
}

int16_t ImportLinkedPicture(HostItem box, const UChar* value, int32_t length, bool defaultUsed,
                            const LinkRecord* link, const DataDescriptor* descriptor,
                            const PictureLookupContext* context, SessionLog* log) {
  assert(link && context && length >= 0);
  PictureMessage m{log, box, link, context->key, {}};
  UStrTruncateMiddle(m.value, kMessageValueUnits, value, length);
  if (defaultUsed && length == 1 && UCharCode(value[0]) == '-') length = 0;

  char name[kPathSize] = "";
  bool fits = length <= 2 * kMaxPictureNameBytes;
  if (fits) {
    UChar units[2 * kMaxPictureNameBytes + 1];
    UStrCopyRun(units, 2 * kMaxPictureNameBytes + 1, value, length);
    fits = CStringAppendUStr(name, kPathSize, units) == 0;
  }
  if (!fits) {
    LogPictureMessage(m, MSG_PICTURE_PATH_TOO_LONG, "xxdxd", kMaxPictureNameBytes);
    return 1;
  }
  if (!name[0]) {
    ClearBoxPicture(box);
    return 1;
  }

  bool fuzzy = gLinkSettings.fuzzyPictureLookup != 0;
  const FileSpec* setFolder = descriptor ? &descriptor->setFolder : nullptr;
  if (!FindPictureFile(context->documentSpec, name, setFolder, fuzzy, context->storedRef, context->folders)) {
    LogPictureMessage(m, MSG_PICTURE_NOT_FOUND, "xxdx", 0);
    ImportPlaceholderFor(box, name, IsAcceptablePictureName(name), context->documentSpec);
    return 1;
  }
  // Hosts 7 and 6 read the preview choice from the stored reference itself.
  uint8_t* stored = (uint8_t*)HostGetHandlePointer(context->storedRef);
  if (stored) RecPutI16(stored, kStoredRefPreviewOffset, gLinkSettings.fullResolutionPreview ? 0 : 1);

  uint8_t* before = HostGetBoxRecord(nullptr, box, 0);
  OSErr err = ImportPictureIntoBox(box, context->storedRef);
  if (err != 0) {
    if (before) HostFreeBoxRecord(before, 1);
    LogPictureMessage(m, MSG_PICTURE_IMPORT_FAILED, "xxdxd", err);
    ImportPlaceholderFor(box, name, true, context->documentSpec);
    return 1;
  }
  PlaceImportedPicture(box, before, link->fitMode);
  if (before) HostFreeBoxRecord(before, 1);
  return 1;
}

int16_t ExtractPicturePath(HostHandle text, HostItem box, FieldValue* value) {
  assert(text && value);
  char path[kPathSize];
  GetBoxPicturePath(path, box);
  int32_t length = (int32_t)std::strlen(path);
  value->text = text;
  value->start = 0;
  value->length = 0;
  UChar converted[kPathSize];
  if (UStrFromCString(converted, kPathSize, path) != 0) return 1;
  length = UStrLen(converted);
  int32_t needed = length * (int32_t)sizeof(UChar);
  if (HostGetHandleSize(text) < needed) {
    HostSetHandleSize(text, needed);
    if (HostGetMemoryError() != 0 || HostGetHandleSize(text) < needed) return 1;
  }
  if (length) std::memcpy(HostGetHandlePointer(text), converted, (size_t)needed);
  value->length = length;
  TrimPathLevels(value, gLinkSettings.picturePathLevels);
  return 1;
}

void TrimPathLevels(FieldValue* value, int32_t levels) {
  if (levels <= 0 || value->length <= 0) return;
  UChar* units = (UChar*)HostGetHandlePointer(value->text) + value->start;
  int32_t seen = 0;
  for (int32_t i = value->length - 1; i >= 0; i--) {
    if (UCharCode(units[i]) != '\\' || ++seen < levels) continue;
    int32_t keep = value->length - (i + 1);
    std::memmove(units, units + i + 1, (size_t)keep * sizeof(UChar));
    value->length = keep;
    return;
  }
}

bool GetFieldDefaultValue(const DataDescriptor* descriptor, int32_t fieldIndex, int32_t slot, FieldValue* value) {
  if (!descriptor || fieldIndex < 0 || fieldIndex >= descriptor->fieldCount || (slot != 0 && slot != 1)) return false;
  const FieldSpec& field = descriptor->fields[fieldIndex];
  const PoolSlot& text = slot == 1 ? field.defaultValue : field.reservedText;
  if (text.length <= 0 || text.start < 0 || text.start > descriptor->pool.used - text.length) return false;
  value->text = descriptor->pool.text;
  value->start = text.start;
  value->length = text.length;
  return true;
}
