// Files, paths and shortcuts over the host's FileSpecs and file references
// and the Windows file services (see files.h for the handle layouts).
#include "support/files.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "host6/doc_file_table.h"
#include "host6/host6_strings.h"
#include "support/host_interface.h"
#include "support/host_strings.h"
#include "support/ustr.h"
#include "support/win_api.h"

namespace {

constexpr FourCharCode kTypeText = 0x54584554;  // "TEXT"
constexpr int kShellPathSize = 260;             // MAX_PATH of the shell's buffers
constexpr int kTempNameTries = 100;             // base.00 ... base.99 after the bare base

// Copies text into a kPathSize buffer; false (buffer untouched) when it does not fit.
bool CopyPath(char* out, const char* text) {
  // The test uses >= because the terminator needs a byte too: a text of kPathSize - 1 characters
  // is the longest that fits. ResolveShortcut relies on the refusal leaving its path as it was.
  size_t length = std::strlen(text);
  if (length >= (size_t)kPathSize) return false;
  std::memcpy(out, text, length + 1);
  return true;
}

// Appends parts to a path buffer; false when the result would not fit.
bool JoinPath(char* out, const char* a, const char* b, const char* c = "") {
  // All three lengths are taken before anything is written, because out may be the same buffer as
  // a: OpenSearchedFile appends to candidate that way. Passing out as b or c would not work, since
  // the copy of a may overwrite them first.
  size_t la = std::strlen(a), lb = std::strlen(b), lc = std::strlen(c);
  if (la + lb + lc >= (size_t)kPathSize) return false;
  std::memmove(out, a, la);
  std::memmove(out + la, b, lb);
  // The extra byte carries the terminator of c, so the result is terminated even when c is the
  // default empty text.
  std::memmove(out + la + lb, c, lc + 1);
  return true;
}

// Copies the zero-terminated text that starts at offset of a handle's bytes,
// never reading past the handle's size and always terminating the copy.
void CopyTextInHandle(const uint8_t* bytes, int32_t size, int32_t offset, char* out) {
  // An offset at or past size gives an empty text, as the first condition fails at once. The limit
  // of kPathSize - 1 leaves room for the terminator, so out must hold kPathSize bytes.
  int32_t length = 0;
  while (length < size - offset && length < kPathSize - 1 && bytes[offset + length]) length++;
  std::memcpy(out, bytes + offset, length);
  out[length] = 0;
}

// The colon counts as a separator, so "C:" gets no backslash added and "C:" with "a.txt" joins to
// "C:a.txt".
bool EndsInSeparator(const char* path) {
  size_t length = std::strlen(path);
  return length && (path[length - 1] == '\\' || path[length - 1] == '/' || path[length - 1] == ':');
}

// A name taken from data may name a file and nothing else.
bool IsPlainFileName(const char* name) {
  // Two dots are refused anywhere in the name, so "a..b" fails as well as "..". Null and empty
  // names fail here too, which spares callers their own check.
  if (!name || !name[0] || std::strstr(name, "..")) return false;
  return std::strpbrk(name, "\\/:") == nullptr;
}

// A folder of that name counts as not existing, so a search goes on past it.
bool IsExistingFile(const char* path) {
  DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// Makes the FileSpec of folder + name when that names an existing file.
bool FindInFolder(const char* folder, const char* name, char* outCandidate) {
  // Yields a path text, not a FileSpec. An empty folder adds no separator, because a lone
  // backslash in front would turn the name into one at the root of the drive. On failure
  // outCandidate may already hold the joined path of a file that does not exist.
  const char* separator = EndsInSeparator(folder) || !folder[0] ? "" : "\\";
  return JoinPath(outCandidate, folder, separator, name) && IsExistingFile(outCandidate);
}

// The first existing name along the environment's folders, then the current folder.
bool SearchSupportFolders(const char* fileName, char* outPath) {
  // With no buffer the call answers the size including the terminator, or 0 when the variable is
  // not set. With a buffer that is large enough it answers the length without the terminator, so
  // success is a result below needed. A result of needed or more means the value grew between the
  // two calls, and the list is then passed over.
  DWORD needed = GetEnvironmentVariableA("VYVEXTILPATH", nullptr, 0);
  if (needed > 0) {
    char* value = (char*)HostNewPointer((int32_t)needed);
    if (value) {
      bool found = false;
      if (GetEnvironmentVariableA("VYVEXTILPATH", value, needed) < needed) {
        char* folder = value;
        while (!found && folder) {
          // The list is cut in place: each semicolon becomes a terminator and the next folder
          // starts one byte later. For "C:\A;;D:\B" the loop sees "C:\A", an empty entry that
          // folder[0] skips, and "D:\B".
          char* end = std::strchr(folder, ';');
          if (end) *end = 0;
          found = folder[0] && FindInFolder(folder, fileName, outPath);
          folder = end ? end + 1 : nullptr;
        }
      }
      // The buffer is released before the result is looked at, so both outcomes free it.
      HostDisposePointer(value);
      if (found) return true;
    }
  }
  char current[kPathSize];
  // A result of kPathSize or more is the size the call would have needed, with no usable path in
  // the buffer.
  DWORD length = GetCurrentDirectoryA(kPathSize, current);
  return length > 0 && length < (DWORD)kPathSize && FindInFolder(current, fileName, outPath);
}

#if VY_HOST == 6
void ToHostRecord(const FileSpec* spec, uint8_t* record) { FileSpecToHostRecord(spec, record); }
void FromHostRecord(const uint8_t* record, FileSpec* spec) { FileSpecFromHostRecord(record, spec); }

// The host's FileSpec of a name or path, which reaches it length-prefixed.
OSErr HostSpecOf(int16_t volume, int32_t folderId, const char* nameOrPath, FileSpec* outSpec) {
  // The length prefix is a single byte, so a longer text is refused rather than cut to another
  // name. outSpec is not written in this case.
  if (std::strlen(nameOrPath) > (size_t)kCountedMaxLength) return kBadNameErr;
  uint8_t counted[kCountedSize], record[kFileSpecSize] = {};
  (void)SetCountedFromText(counted, 0, (int32_t)std::strlen(nameOrPath), nameOrPath);  // always 0
  // The record starts zeroed and is converted whatever the result, because callers use outSpec
  // after some errors: CreateTempTextFile goes on with it after kFileNotFoundErr.
  OSErr err = Host6MakeFileSpec(volume, folderId, counted, record);
  FromHostRecord(record, outSpec);
  return err;
}
#else
OSErr HostSpecOf(int16_t volume, int32_t folderId, const char* nameOrPath, FileSpec* outSpec) {
  return HostMakeFileSpec(volume, folderId, nameOrPath, outSpec);
}
#endif

}  // namespace

#if VY_HOST == 6
void FileSpecToHostRecord(const FileSpec* spec, uint8_t* record) {
  std::memset(record, 0, kFileSpecSize);
  // Volume and folder id have the same place in both layouts, so the bytes before the name are
  // copied as they are. Only the name differs: a length byte and text in the record, a
  // zero-terminated text in the FileSpec. The limit of 255 characters fills the 256-byte field
  // exactly once the length byte is counted.
  std::memcpy(record, spec->bytes, kFileSpecNameOffset);
  const char* name = FileSpecName(spec);
  (void)SetCountedFromText(record + kFileSpecNameOffset, 0, (int32_t)strnlen(name, kFileSpecNameSize - 1), name);  // always 0
}

void FileSpecFromHostRecord(const uint8_t* record, FileSpec* spec) {
  char name[kCountedSize];
  // The length byte cannot exceed 255, so the copy stays within the record's name field. For the
  // bytes 3, 'a', 'b', 'c' the text becomes "abc", with the terminator put at index 3.
  std::memcpy(name, record + kFileSpecNameOffset + 1, record[kFileSpecNameOffset]);
  name[record[kFileSpecNameOffset]] = 0;
  MakeFileSpecRecord(spec, RecGetI16(record, kFileSpecVolumeOffset), RecGetI32(record, kFileSpecFolderOffset), name);
}
#endif

OSErr MakeFileSpec(FileSpec* outSpec, int16_t volume, int32_t folderId, const char* nameOrPath,
                   int16_t purpose) {
  // The name is tried as given first, and only a caller that wants to read gets the second try
  // with ".lnk" added: "notes.txt" may then yield "notes.txt.lnk". The result names the shortcut
  // file itself; ResolveShortcut is what follows it to its target.
  OSErr err = HostSpecOf(volume, folderId, nameOrPath, outSpec);
  if (err == 0 || purpose != SPEC_FOR_READING) return err;
  char shortcut[kPathSize];
  FileSpec shortcutSpec;
  // The second try goes into its own FileSpec so that, when it fails too, outSpec and err still
  // belong to the name the caller gave.
  if (JoinPath(shortcut, nameOrPath, ".lnk") &&
      HostSpecOf(volume, folderId, shortcut, &shortcutSpec) == 0) {
    *outSpec = shortcutSpec;
    return 0;
  }
  return err;
}

// Replaces ioSpec by the shortcut's target, or rebuilds it from its own path when it is no
// shortcut or cannot be followed; that case is no error, and only outResolved tells the two apart.
// COM must be initialised on the calling thread for a link to be followed. outIsFolder is written
// only when the final path exists, so the caller should set it beforehand.
OSErr ResolveShortcut(FileSpec* ioSpec, bool* outIsFolder, bool* outResolved) {
  *outResolved = false;
  char path[kPathSize];
  OSErr err = FileSpecToPath(ioSpec, path);
  if (err) return err;

  IShellLinkA* link = nullptr;
  IPersistFile* file = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                 (void**)&link)) &&
      SUCCEEDED(link->QueryInterface(IID_IPersistFile, (void**)&file))) {
    // The steps form one chain, and CopyPath comes last: path changes only after every step before
    // it has succeeded. A path too long for widePath makes the conversion answer 0, which ends the
    // chain like any other failure.
    WCHAR widePath[kShellPathSize];
    char target[kShellPathSize];
    WIN32_FIND_DATAA found;
    // No interface is shown (SLR_NO_UI), so the link needs no owner window.
    if (MultiByteToWideChar(CP_ACP, 0, path, -1, widePath, kShellPathSize) > 0 &&
        SUCCEEDED(file->Load(widePath, STGM_READ)) &&
        SUCCEEDED(link->Resolve(nullptr, SLR_NO_UI | SLR_ANY_MATCH)) &&
        SUCCEEDED(link->GetPath(target, kShellPathSize, &found, SLGP_UNCPRIORITY)) && target[0] &&
        CopyPath(path, target))
      *outResolved = true;
  }
  // Each pointer stays null until its interface has been obtained, so these two lines serve every
  // way out of the chain.
  if (file) file->Release();
  if (link) link->Release();

  // path is the target by now if the link was resolved, so the attributes describe what the
  // shortcut leads to.
  DWORD attributes = GetFileAttributesA(path);
  if (attributes != INVALID_FILE_ATTRIBUTES)
    *outIsFolder = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return HostSpecOf(0, 0, path, ioSpec);
}

OSErr FileSpecToPath(const FileSpec* spec, char* outPath) {
  // The error stands until a host branch has copied a whole path, so outPath is written only on
  // success. The host's own codes are not passed on: each failure comes out as kNoPathErr.
  OSErr err = kNoPathErr;
#if VY_HOST == 7
  // Host 7 has no file reference objects: it spells the path itself.
  char path[kPathSize] = "";
  // The search for a zero byte makes sure the answer is terminated within the buffer before strlen
  // runs over it.
  if (Host7FileSpecToPath(spec, path) == 0 && std::memchr(path, 0, kPathSize)) {
    std::memcpy(outPath, path, std::strlen(path) + 1);
    err = 0;
  }
#elif VY_HOST == 6
  // One host call, the path answered in the shared buffer.
  uint8_t record[kFileSpecSize];
  ToHostRecord(spec, record);
  if (Host6FileSpecToPath(record) == 0) {
    const uint8_t* shared = Host6SharedText();
    // The shared text is length-prefixed: byte 0 is the count and the characters start at byte 1.
    // It is copied out at once because the buffer belongs to the host.
    std::memcpy(outPath, shared + 1, shared[0]);
    outPath[shared[0]] = 0;
    err = 0;
  }
#else
  HostFileRef ref = 0;
  HostStringHolder holder = 0;
  HostString text = 0;
  // The objects are nested so that each one is disposed of only if it was created, the holder
  // before the file reference.
  if (HostNewFileRef(&ref) == 0) {
    if (HostSetFileRefSpec(ref, spec) == 0 && HostNewStringHolder(&holder) == 0) {
      // A path cut to the buffer would name another file: no path then.
      char path[kPathSize];
      if (HostGetFileRefPath(ref, holder) == 0 && HostGetHolderString(holder, &text) == 0 &&
          CStringFromHostString(path, kPathSize, text) == 0) {
        std::memcpy(outPath, path, std::strlen(path) + 1);
        err = 0;
      }
      HostDisposeStringHolder(holder);
    }
    HostDisposeFileRef(ref);
  }
#endif
  // An empty name designates the folder itself, and its path is made to end in a separator so that
  // a file name can be appended directly. The backslash is added only if it and the terminator
  // still fit.
  if (err == 0 && FileSpecName(spec)[0] == 0) {
    size_t length = std::strlen(outPath);
    if (length < (size_t)kPathSize - 1 && !EndsInSeparator(outPath)) {
      outPath[length] = '\\';
      outPath[length + 1] = 0;
    }
  }
  return err;
}

OSErr MakeFileSpecInFolder(const FileSpec* folder, const char* name, FileSpec* outSpec,
                           int16_t purpose) {
  const char* folderName = FileSpecName(folder);
  // The 2 stands for the separator and the terminator: "Sub" and "a.txt" need 3 + 5 + 2 = 10
  // bytes. With this check passed neither JoinPath below can fail, which is why their results are
  // not looked at.
  if (std::strlen(folderName) + std::strlen(name) + 2 >= (size_t)kPathSize) return kNameTooLongErr;
  char combined[kPathSize];
  // A FileSpec of the folder itself (empty name) holds the name directly.
  if (folderName[0])
    JoinPath(combined, folderName, "\\", name);
  else
    JoinPath(combined, name, "");
  return MakeFileSpec(outSpec, FileSpecVolume(folder), FileSpecFolder(folder), combined, purpose);
}

OSErr GetFileSpecName(const FileSpec* spec, char* outName) {
  // The whole field is copied, so outName must have room for kFileSpecNameSize bytes however short
  // the name is.
  std::memcpy(outName, FileSpecName(spec), kFileSpecNameSize);
  outName[kFileSpecNameSize - 1] = 0;
  return 0;
}

#if VY_HOST != 6
bool IsFileSpecFolder(const FileSpec* spec) {
  char path[kPathSize];
  if (FileSpecToPath(spec, path) != 0) return false;
  DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}
#endif

bool IsPathFolder(const char* path) {
  FileSpec spec;
  // Both sides must agree: the host has to accept the path as a FileSpec, and Windows has to
  // report a folder there.
  if (MakeFileSpec(&spec, 0, 0, path, SPEC_LITERAL) != 0) return false;
  DWORD attributes = GetFileAttributesA(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

// A leading separator is enough. A drive path needs something after its root: "C:\a" passes, while
// "C:\" alone and the drive-relative "C:a" do not. The length test comes first, so the characters
// at 1 and 2 exist when they are read.
bool IsAbsolutePath(const char* path) {
  if (path[0] == '\\' || path[0] == '/') return true;
  return std::strlen(path) > 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/');
}

// The leaf starts after the last separator: "C:\a\b.txt" gives "b.txt", "C:x" gives "x", and a
// path ending in a separator gives an empty leaf. A leaf too long for the buffer is cut. The
// memmove allows outLeaf to be the path's own buffer.
char* GetPathLeafName(const char* path, char* outLeaf) {
  const char* leaf = path;
  for (const char* p = path; *p; p++)
    if (*p == '\\' || *p == '/' || *p == ':') leaf = p + 1;
  size_t length = std::strlen(leaf);
  if (length >= (size_t)kPathSize) length = kPathSize - 1;
  std::memmove(outLeaf, leaf, length);
  outLeaf[length] = 0;
  return outLeaf;
}

// Gives the folder of the running program's executable, with its trailing backslash. Nothing is
// reported on failure, so a caller has to put a known value in outPath first, as OpenSearchedFile
// does with an empty text.
void GetHostFolderPath(char* outPath) {
  char name[kPathSize];
  DWORD length = GetModuleFileNameA(nullptr, name, kPathSize);
  // A cut name would give a wrong folder; leave the buffer as it was then.
  if (length == 0 || length >= (DWORD)kPathSize) return;
  char* cut = std::strrchr(name, '\\');
  if (cut) {
    cut[1] = 0;
  } else {
    // Without a backslash only a drive prefix can be kept: "C:host.exe" is cut to "C:", and the
    // step below turns that into "C:\".
    if (length < 2 || name[1] != ':') return;
    name[2] = 0;
  }
  if (std::strlen(name) == 2 && name[1] == ':') std::strcat(name, "\\");
  std::memcpy(outPath, name, std::strlen(name) + 1);
}

#if VY_HOST == 6
// The host cannot say which file a document is: the table that follows its
// document events can. A document never saved has no entry.
bool GetDocumentFileSpec(HostDocument document, FileSpec* outSpec) {
  // Document 0 means the current document, whose key has to be asked for before the table can be
  // searched.
  int32_t key = document == 0 ? Host6CurrentDocumentKey() : (int32_t)document;
  uint8_t record[kFileSpecSize];
  if (key == kNoDocument || !GetDocFileEntry(key, record)) return false;
  FromHostRecord(record, outSpec);
  return FileSpecName(outSpec)[0] != 0;
}
#else
bool GetDocumentFileSpec(HostDocument document, FileSpec* outSpec) {
  if (document == 0) document = HostGetDocumentFromId(HostGetCurrentDocId());
  HostDocInfo info = 0;
  if (document == kNoDocument || HostGetDocumentInfo(document, &info) != 0) return false;
  // Both references start at 0 so that the two disposals at the end touch only those that were
  // created. The steps are chained through ok instead of returning early, which makes every
  // failure pass those disposals.
  HostFileRef opened = 0, savedAs = 0;
  bool ok = HostNewFileRef(&opened) == 0 && HostNewFileRef(&savedAs) == 0;
  uint8_t useSavedAs = 0;
  ok = ok && HostGetDocumentFileRefs(info, opened, savedAs, &useSavedAs) == 0;
  // The host fills both references and says through useSavedAs which one applies. An empty name or
  // a folder is then turned down, since neither is a document's file.
  ok = ok && HostGetFileRefLocation(useSavedAs ? savedAs : opened, outSpec) == 0;
  ok = ok && FileSpecName(outSpec)[0] != 0 && !IsFileSpecFolder(outSpec);
  if (opened) HostDisposeFileRef(opened);
  if (savedAs) HostDisposeFileRef(savedAs);
  return ok;
}
#endif

OSErr StoreFileRef(HostHandle storedRef, const FileSpec* spec) {
  const char* name = FileSpecName(spec);
  // Only the used part of the name is stored, with one byte for the terminator: "a.txt" takes 6
  // bytes after kStoredRefNameOffset. The handle is grown when too small but not shrunk, so bytes
  // of a longer earlier name may remain behind the terminator.
  int32_t needed = kStoredRefNameOffset + (int32_t)strnlen(name, kFileSpecNameSize - 1) + 1;
  if (HostGetHandleSize(storedRef) < needed) {
    HostSetHandleSize(storedRef, needed);
    // Setting the size gives no result of its own here, so the memory error has to be read
    // directly after it, before another host call.
    OSErr err = HostGetMemoryError();
    if (err) return err;
  }
  uint8_t* bytes = (uint8_t*)HostLockHandle(storedRef);
  if (!bytes) return kParamErr;
  RecPutI16(bytes, kStoredRefVolumeOffset, FileSpecVolume(spec));
  RecPutI32(bytes, kStoredRefFolderOffset, FileSpecFolder(spec));
  std::memcpy(bytes + kStoredRefNameOffset, name, needed - kStoredRefNameOffset - 1);
  bytes[needed - 1] = 0;
  HostUnlockHandle(storedRef);
  return 0;
}

OSErr ReadStoredFileRef(HostHandle storedRef, FileSpec* outSpec) {
  int32_t size = HostGetHandleSize(storedRef);
  // At least one byte must follow the fixed fields, even for an empty name. The reader then stops
  // at the terminator or at the handle's end, whichever comes first, so a stored name without a
  // terminator is still read within bounds.
  if (size <= kStoredRefNameOffset) return kParamErr;
  uint8_t* bytes = (uint8_t*)HostLockHandle(storedRef);
  if (!bytes) return kParamErr;
  char name[kPathSize];
  CopyTextInHandle(bytes, size, kStoredRefNameOffset, name);
  MakeFileSpecRecord(outSpec, RecGetI16(bytes, kStoredRefVolumeOffset), RecGetI32(bytes, kStoredRefFolderOffset),
                     name);
  HostUnlockHandle(storedRef);
  return 0;
}

#if VY_HOST == 8
OSErr ResolveFileRef(HostHandle storedRef, FileSpec* outSpec) {
  FileSpec stored;
  OSErr err = ReadStoredFileRef(storedRef, &stored);
  if (err) return err;
  // The stored fields go through MakeFileSpec again instead of being returned as they are, so the
  // caller also gets the host's result code for that file.
  return MakeFileSpec(outSpec, FileSpecVolume(&stored), FileSpecFolder(&stored), FileSpecName(&stored));
}
#endif

OSErr NewFileAlias(const FileSpec* spec, HostHandle* outAlias) {
  *outAlias = 0;
  char path[kPathSize];
  OSErr err = FileSpecToPath(spec, path);
  if (err) return err;
  int32_t length = (int32_t)std::strlen(path);
  // Rounds to a multiple of 4 that exceeds the path length by at least 9, which covers the
  // terminator: a length of 10 gives 22, rounded down to 20. The handle holds this many bytes
  // after kAliasPathOffset, and the memset leaves the spare ones zero. On success the handle
  // belongs to the caller.
  int16_t sizeField = (int16_t)((length + 12) & ~3);
  HostHandle alias = HostNewHandle(sizeField + kAliasPathOffset);
  if (!alias) return kMemFullErr;
  uint8_t* bytes = (uint8_t*)HostLockHandle(alias);
  std::memset(bytes, 0, sizeField + kAliasPathOffset);
  RecPutI32(bytes, kAliasZeroOffset, 0);
  RecPutI16(bytes, kAliasSizeOffset, sizeField);
  std::memcpy(bytes + kAliasPathOffset, path, length + 1);
  HostUnlockHandle(alias);
  *outAlias = alias;
  return 0;
}

OSErr ResolveFileAlias(HostHandle alias, FileSpec* outSpec, bool* outChanged) {
  *outChanged = false;
  if (!alias) return kNoAliasErr;
  // The path is read within the handle and cut to a path buffer, whatever
  // the stored bytes claim.
  int32_t size = HostGetHandleSize(alias);
  // Something must follow the fixed part for there to be a path. The stored size field is not
  // consulted; the handle's real size sets the limit.
  if (size <= kAliasPathOffset) return kNoAliasErr;
  const uint8_t* bytes = (const uint8_t*)HostLockHandle(alias);
  if (!bytes) return kNoAliasErr;
  char path[kPathSize];
  CopyTextInHandle(bytes, size, kAliasPathOffset, path);
  HostUnlockHandle(alias);
  return MakeFileSpec(outSpec, 0, 0, path);
}

OSErr CreateTempTextFile(FileSpec* outSpec, const char* baseName, FourCharCode creator,
                         FourCharCode fileType) {
  // Only the private temporary folder: a shared current folder would let
  // others see or plant the file.
  char folder[kPathSize];
  DWORD length = GetTempPathA(kPathSize, folder);
  if (length == 0 || length >= (DWORD)kPathSize) return kFileNotFoundErr;
  char probe[kPathSize];
  if (!JoinPath(probe, folder, "vy081007.tmp")) return kNameTooLongErr;
  // The probe file is not created. Its FileSpec only supplies the volume and folder id of the
  // temporary folder, so kFileNotFoundErr is an expected answer here, and the name is replaced
  // before the first creation.
  OSErr err = MakeFileSpec(outSpec, 0, 0, probe, SPEC_LITERAL);
  if (err && err != kFileNotFoundErr) return err;

  const char* extension = fileType == kTypeText ? ".txt" : "";
  char name[kPathSize];
  // A trial run with the longest form of the name: every numbered form has the same length, so the
  // later JoinPath calls cannot fail.
  if (!JoinPath(name, baseName, ".00", extension)) return kNameTooLongErr;
  JoinPath(name, baseName, extension);
  SetFileSpecName(outSpec, name);
  err = CreateFileBySpec(outSpec, creator, fileType);
  // Creating the file is itself the test for a free name, with no separate look beforehand that
  // another program could overtake. For a text file with base "log" the names are log.txt,
  // log.00.txt and so on to log.99.txt. Any error but a duplicate ends the loop at once, and
  // kDuplicateNameErr is returned if all of them are taken.
  for (int n = 0; err == kDuplicateNameErr && n < kTempNameTries; n++) {
    char number[8];
    std::snprintf(number, sizeof number, ".%02d", n);
    JoinPath(name, baseName, number, extension);
    SetFileSpecName(outSpec, name);
    err = CreateFileBySpec(outSpec, creator, fileType);
  }
  return err;
}

// Windows patterns also match a name by its short form ("*.vbc" finds
// "x.vbcd"): the suffix is checked again on the long name.
static bool NameEndsWith(const char* name, const char* suffix) {
  size_t length = std::strlen(name), tail = std::strlen(suffix);
  // Something must stand before the suffix, so a file named just ".vbc" does not match ".vbc".
  if (length <= tail) return false;
  for (size_t i = 0; i < tail; i++) {
    unsigned char a = (unsigned char)name[length - tail + i], b = (unsigned char)suffix[i];
    // Case is ignored for ASCII letters only; bytes from 0x80 up must be equal, which keeps the
    // result independent of the C locale.
    if (a != b && !(a < 0x80 && b < 0x80 && std::tolower(a) == std::tolower(b))) return false;
  }
  return true;
}

OSErr FindFileBySuffix(FileSpec* outSpec, const char* folderPath, const char* suffix,
                       bool (*skip)(const FileSpec* spec)) {
  const char* separator = EndsInSeparator(folderPath) ? "" : "\\";
  char pattern[kPathSize];
  char prefix[kPathSize];
  // The prefix is kept apart from the pattern because the search answers bare names, and each
  // needs the folder in front again: "C:\Data" gives the prefix "C:\Data\" and the pattern
  // "C:\Data\*.vbc".
  if (!JoinPath(prefix, folderPath, separator) || !JoinPath(pattern, prefix, "*", suffix))
    return kFileNotFoundErr;
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return kFileNotFoundErr;
  OSErr err = kFileNotFoundErr;
  do {
    char full[kPathSize];
    if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && NameEndsWith(found.cFileName, suffix) &&
        JoinPath(full, prefix, found.cFileName)) {
      err = MakeFileSpec(outSpec, 0, 0, full, SPEC_LITERAL);
      // A file the callback turns down counts as not found and the search goes on. The first
      // accepted file wins, in whatever order the file system lists them. After a failure outSpec
      // may still hold a rejected file, so only the result code tells whether it is usable.
      if (err == 0 && skip && skip(outSpec)) err = kFileNotFoundErr;
      if (err == 0) break;
    }
  } while (FindNextFileA(search, &found));
  FindClose(search);
  return err;
}

// Looks in three places in turn: the given location, the host's folder or its subfolder, then the
// support folders and the current folder. The first place that yields a FileSpec decides: if
// opening it fails, that error is returned and the later places are not tried.
OSErr OpenSearchedFile(const FileLocation* location, const char* subfolder, int16_t* outRefNum,
                       bool readOnly, const char* fileName) {
  *outRefNum = 0;
  if (!IsPlainFileName(fileName)) return kFileNotFoundErr;
  int16_t purpose = readOnly ? SPEC_FOR_READING : SPEC_LITERAL;
  int16_t permission = readOnly ? kPermRead : kPermReadWrite;
  FileSpec spec;
  if (location && MakeFileSpec(&spec, location->volume, location->folderId, fileName, purpose) == 0)
    return OpenFileBySpec(&spec, permission, outRefNum);

  char hostFolder[kPathSize] = "";
  GetHostFolderPath(hostFolder);
  char candidate[kPathSize];
  bool hasSubfolder = subfolder && subfolder[0];
  // Clears what a failed try at the location may have left, since spec is opened at the end even
  // if the joins below fail and nothing fills it again.
  std::memset(spec.bytes, 0, kFileSpecSize);
  if (JoinPath(candidate, hostFolder, hasSubfolder ? subfolder : "", hasSubfolder ? "\\" : "") &&
      JoinPath(candidate, candidate, fileName) &&
      MakeFileSpec(&spec, 0, 0, candidate, purpose) == 0)
    return OpenFileBySpec(&spec, permission, outRefNum);

  char found[kPathSize];
  if (SearchSupportFolders(fileName, found)) {
    OSErr err = MakeFileSpec(&spec, 0, 0, found, purpose);
    if (err) return err;
  }
  // When no place had the file, the open is still attempted with the last FileSpec made, so the
  // caller gets the host's own error code.
  return OpenFileBySpec(&spec, permission, outRefNum);
}

OSErr CreateFileBySpec(const FileSpec* spec, FourCharCode creator, FourCharCode fileType) {
#if VY_HOST == 6
  uint8_t record[kFileSpecSize];
  ToHostRecord(spec, record);
  return Host6CreateFile(record, creator, fileType, -1);
#else
  // The host's result is passed on unchanged; CreateTempTextFile depends on seeing
  // kDuplicateNameErr from here.
  return HostCreateFile(spec, creator, fileType, -1);
#endif
}

OSErr DeleteFileBySpec(const FileSpec* spec) {
#if VY_HOST == 6
  uint8_t record[kFileSpecSize];
  ToHostRecord(spec, record);
  return Host6DeleteFile(record);
#else
  return HostDeleteFile(spec);
#endif
}

OSErr ReplaceFileBySpec(const FileSpec* source, const FileSpec* target) {
#if VY_HOST == 6
  uint8_t sourceRecord[kFileSpecSize], targetRecord[kFileSpecSize];
  ToHostRecord(source, sourceRecord);
  ToHostRecord(target, targetRecord);
  return Host6ReplaceFile(sourceRecord, targetRecord);
#else
  return HostReplaceFile(source, target);
#endif
}

OSErr GetOpenFileSpecOf(int16_t refNum, FileSpec* outSpec) {
#if VY_HOST == 6
  uint8_t record[kFileSpecSize] = {};
  OSErr err = Host6GetOpenFileSpec(refNum, record);
  // outSpec is filled only on success, so after an error it keeps what the caller had in it.
  if (err == 0) FromHostRecord(record, outSpec);
  return err;
#else
  return HostGetOpenFileSpec(refNum, outSpec);
#endif
}

OSErr OpenFileBySpec(const FileSpec* spec, int16_t permission, int16_t* outRefNum) {
#if VY_HOST == 6
  uint8_t record[kFileSpecSize];
  ToHostRecord(spec, record);
  return Host6OpenFileSpec(record, permission, outRefNum);
#else
  return HostOpenFileSpec(FileSpecVolume(spec), FileSpecFolder(spec), FileSpecName(spec),
                          permission, outRefNum);
#endif
}

OSErr OpenHostFileByName(const char* name, int16_t volume, int32_t folderId, int16_t permission,
                         int16_t* outRefNum) {
  // Hosts 7 and 6 take the 8-bit name itself (host 6 length-prefixed).
#if VY_HOST == 7
  return Host7OpenFileByName(name, volume, folderId, permission, outRefNum);
#elif VY_HOST == 6
  if (std::strlen(name) > (size_t)kCountedMaxLength) return kBadNameErr;
  uint8_t counted[kCountedSize];
  (void)SetCountedFromText(counted, 0, (int32_t)std::strlen(name), name);  // always 0
  return Host6OpenFileByName(counted, volume, folderId, permission, outRefNum);
#else
  UChar units[kPathSize];
  // The 8-bit name is widened first because this host takes a string object. A name that does not
  // fit the buffer is refused here, before there is an object to release.
  if (UStrFromCString(units, kPathSize, name) != 0) return kBadNameErr;
  HostString string = 0;
  OSErr err = NewHostStringOfUText(units, &string);
  if (err) return err;
  err = HostOpenFileByName(string, volume, folderId, permission, outRefNum);
  // The string is needed only during the call and is disposed of whether or not the file opened.
  HostDisposeString(string);
  return err;
#endif
}
