// The Windows-style namespace: drive letters mapped to real folders, the
// folder registry behind FileSpec parent ids, case-insensitive resolution
// of names and paths, stable folder listings, and HostMakeFileSpec.
#include "host/files/namespace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>

#include "host/core/host_ops_impl.h"
#include "host/core/standin.h"
#include "host/core/state.h"
#include "host/files/files.h"

namespace fs = std::filesystem;

namespace vyhost {

// The name is hidden in the root of C: only. ListFolder leaves it out there, and FindOnDisk skips
// its direct lookup for it, so a Windows path to the table answers as not found.
const char* const kFileTableName = ".vyhost-files";

namespace {

constexpr const char* kHostFolder = "Host";
constexpr const char* kHostExecutable = "host.exe";
constexpr const char* kTempFolder = "Temp";
constexpr const char* kPreferencesFolder = "Preferences";

// Drive letter -> real root folder.
std::map<char, std::string> gDrives;

// Parts are kept as the disk spells them, so JoinHost can build a real path without another
// lookup. An empty list is the drive's root.
struct FolderRecord {
  char drive;
  std::vector<std::string> parts;  // on-disk names below the drive's root
};
// These two maps mirror each other, id to folder and folder to id. RegisterFolder must add to both
// and ResetFiles must clear both.
std::map<int32_t, FolderRecord> gFolders;
std::map<std::pair<char, std::vector<std::string>>, int32_t> gFolderIds;
// Where a name without drive, volume or folder id starts. It is 0 until the first MapDrive.
int32_t gCurrentFolder = 0;
std::string gHostApplication;  // "" = the default in C:

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// Lower-cases one Windows Latin byte. Letters from 0xC0 to 0xDE lie 0x20 below their small forms,
// so 0xC9 becomes 0xE9; 0xD7 is the multiplication sign and has no case. The remaining capitals
// sit apart: 0x8A becomes 0x9A, and 0x9F becomes 0xFF.
unsigned char FoldByte(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c + 0x20;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  if (c == 0x8A || c == 0x8C || c == 0x8E) return c + 0x10;
  if (c == 0x9F) return 0xFF;
  return c;
}

std::string Fold(const std::string& name) {
  std::string out = name;
  for (char& c : out) c = (char)FoldByte((unsigned char)c);
  return out;
}

// Windows refuses control characters and these in a name.
bool ValidNamePart(const std::string& part) {
  // The FileSpec name field also holds the ending zero, so a name as long as the field is already
  // too long.
  if (part.empty() || part.size() >= (size_t)kFileSpecNameSize) return false;
  for (unsigned char c : part)
    if (c < 0x20 || std::string("<>:\"|?*").find((char)c) != std::string::npos) return false;
  return true;
}

// The drive must be mapped, because the lookup by [] would otherwise add it with an empty root. A
// root of "/" already ends in a separator, so Z: with the part "home" gives "/home".
std::string JoinHost(char drive, const std::vector<std::string>& parts) {
  std::string path = gDrives[drive];
  for (const std::string& part : parts) {
    if (path.empty() || path.back() != '/') path += '/';
    path += part;
  }
  return path;
}

// The same folder keeps one id until the reset, which lets two FileSpecs of one file compare equal
// byte for byte. The key holds on-disk names, so callers must look names up before they register
// them.
int32_t RegisterFolder(char drive, const std::vector<std::string>& parts) {
  auto key = std::make_pair(drive, parts);
  auto it = gFolderIds.find(key);
  if (it != gFolderIds.end()) return it->second;
  // The mask clears the sign bit, so a folder id is never negative.
  int32_t id = (int32_t)(NewId() & 0x7FFFFFFF);
  gFolderIds[key] = id;
  gFolders[id] = {drive, parts};
  return id;
}

// The on-disk name of a Windows Latin name inside a real folder: the exact
// name when it exists, else the first entry equal to it ignoring case.
bool FindOnDisk(const std::string& hostFolder, const std::string& winName, std::string* diskName,
                bool* isFolder) {
  std::error_code ec;
  std::string exact = DiskName(winName);
  std::string base = hostFolder.empty() || hostFolder.back() == '/' ? hostFolder : hostFolder + "/";
  struct stat st;
  // A direct hit spares reading the whole folder. The table's name has to go through the listing,
  // which knows whether this is the root of C:.
  if (winName != kFileTableName && ::stat((base + exact).c_str(), &st) == 0) {
    *diskName = exact;
    *isFolder = S_ISDIR(st.st_mode);
    return true;
  }
  // The listing is sorted, so the choice between names that differ only in case is stable: with
  // "A.TXT" and "a.txt" on disk, asking for "A.txt" finds "A.TXT".
  for (const FolderEntry& entry : ListFolder(hostFolder)) {
    if (SameName(entry.name, winName)) {
      *diskName = DiskName(entry.name);
      *isFolder = entry.isFolder;
      return true;
    }
  }
  return false;
}

// Undoes VolumeOfDrive: -3 gives index 2, which is C. Zero, positive numbers and unmapped letters
// answer 0.
char DriveOfVolume(int16_t volume) {
  int index = -volume - 1;
  if (index < 0 || index >= 26) return 0;
  char drive = (char)('A' + index);
  return gDrives.count(drive) ? drive : 0;
}

}  // namespace

// ---- names -----------------------------------------------------------------

bool SameName(const std::string& a, const std::string& b) { return Fold(a) == Fold(b); }

// Compares greedily and, on a mismatch, goes back to the last star. For "abcbd" against "a*bd" the
// star first takes nothing, "b" matches but "c" is not "d"; the star then grows to "bc" and the
// rest fits.
bool MatchesPattern(const std::string& name, const std::string& pattern) {
  std::string n = Fold(name), p = Fold(pattern);
  size_t ni = 0, pi = 0, star = std::string::npos, mark = 0;
  while (ni < n.size()) {
    if (pi < p.size() && (p[pi] == '?' || p[pi] == n[ni])) {
      ni++;
      pi++;
    } else if (pi < p.size() && p[pi] == '*') {
      star = pi++;
      mark = ni;
    } else if (star != std::string::npos) {
      // The star takes one more character and the pattern resumes just after it. Earlier stars
      // need no second try.
      pi = star + 1;
      ni = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == '*') pi++;
  return pi == p.size();
}

// Turns a Windows Latin name into UTF-8. The byte 0xE9 is U+00E9 and becomes 0xC3 0xA9.
std::string DiskName(const std::string& winLatin) {
  std::string out;
  for (char16_t unit : WinLatinToUnicode(winLatin)) {
    if (unit < 0x80) {
      out += (char)unit;
    } else if (unit < 0x800) {
      out += (char)(0xC0 | (unit >> 6));
      out += (char)(0x80 | (unit & 0x3F));
    } else {
      out += (char)(0xE0 | (unit >> 12));
      out += (char)(0x80 | ((unit >> 6) & 0x3F));
      out += (char)(0x80 | (unit & 0x3F));
    }
  }
  return out;
}

// The way back from DiskName. It answers false for bytes that are not well-formed UTF-8 and for
// sequences of four bytes; ListFolder then leaves the entry out.
bool WinLatinName(const std::string& diskName, std::string* out) {
  std::u16string units;
  const unsigned char* p = (const unsigned char*)diskName.data();
  size_t n = diskName.size(), i = 0;
  while (i < n) {
    uint32_t c = p[i];
    // The lead byte tells how many bytes follow: 0xC3 has one, 0xE2 has two. A stray following
    // byte or the lead of a longer sequence gives -1.
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : -1;
    if (extra < 0 || i + extra >= n) return false;
    if (extra) c &= extra == 1 ? 0x1F : 0x0F;
    for (int k = 1; k <= extra; k++) {
      if ((p[i + k] & 0xC0) != 0x80) return false;
      c = (c << 6) | (p[i + k] & 0x3F);
    }
    // Refuses a character written longer than needed. Otherwise 0xC0 0xAF would decode to "/", a
    // separator inside a name.
    if ((extra == 1 && c < 0x80) || (extra == 2 && c < 0x800)) return false;
    units.push_back((char16_t)c);
    i += extra + 1;
  }
  return UnicodeToWinLatin(units, out);
}

// ---- drives and well-known folders -----------------------------------------

bool MapDrive(char letter, const std::string& hostFolder) {
  char drive = (char)std::toupper((unsigned char)letter);
  std::error_code ec;
  if (drive < 'A' || drive > 'Z' || !fs::is_directory(hostFolder, ec)) return false;
  // WindowsPathOf and JoinHost rely on this form: absolute, with no trailing slash except for "/"
  // itself.
  std::string root = fs::absolute(hostFolder, ec).lexically_normal().string();
  if (root.size() > 1 && root.back() == '/') root.pop_back();
  gDrives[drive] = root;
  RegisterFolder(drive, {});
  // The first drive mapped supplies the current folder, and C: takes it over whenever it is
  // mapped.
  if (!gCurrentFolder || drive == 'C') gCurrentFolder = RegisterFolder(drive, {});
  if (drive == 'C') {
    fs::create_directories(root + "/" + kHostFolder + "/Velarion/batch", ec);
    fs::create_directories(root + "/" + kPreferencesFolder, ec);
    MigrateFileTable();
  }
  return true;
}

bool UseDefaultDrives(const std::string& privateFolder) {
  std::error_code ec;
  fs::create_directories(privateFolder, ec);
  // MapDrive accepts only an existing folder, hence the creation above. Mapping C: first also
  // makes it the current folder, which Z: then leaves alone.
  if (!MapDrive('C', privateFolder) || !MapDrive('Z', "/")) return false;
  return !TemporaryFolderPath().empty();
}

int16_t VolumeOfDrive(char letter) {
  char drive = (char)std::toupper((unsigned char)letter);
  return gDrives.count(drive) ? (int16_t)-(drive - 'A' + 1) : 0;
}

// The count check comes first because gDrives['C'] alone would create an entry and make C: look
// mapped.
std::string PrivateFolder() { return gDrives.count('C') ? gDrives['C'] : std::string(); }

std::string HostApplicationPath() {
  return gHostApplication.empty() ? std::string("C:\\") + kHostFolder + "\\" + kHostExecutable
                                  : gHostApplication;
}

void SetHostApplicationPath(const std::string& windowsPath) { gHostApplication = windowsPath; }

std::string TemporaryFolderPath() {
  std::string root = PrivateFolder();
  if (root.empty()) return std::string();
  std::string temp = root + "/" + kTempFolder;
  // Owner-only, and never a link planted in its place.
  ::mkdir(temp.c_str(), 0700);
  // The result of mkdir is not looked at, since the folder usually exists already. lstat does not
  // follow links, so a link fails the folder test, and a folder of another user is refused too.
  struct stat st;
  if (::lstat(temp.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return std::string();
  // The mode given to mkdir counts only for a new folder. An existing one with 0755 has the bits
  // 0055 set here and is narrowed.
  if ((st.st_mode & 0077) != 0) ::chmod(temp.c_str(), 0700);
  return std::string("C:\\") + kTempFolder + "\\";
}

std::string PreferencesHostFolder() {
  std::string root = PrivateFolder();
  return root.empty() ? std::string() : root + "/" + kPreferencesFolder;
}

// Compares text only. The slash at the end of the prefix keeps out a neighbour such as "Temp2",
// and the temporary folder itself.
bool InTemporaryFolder(const std::string& hostPath) {
  std::string root = PrivateFolder();
  if (root.empty()) return false;
  std::string temp = root + "/" + kTempFolder + "/";
  return hostPath.compare(0, temp.size(), temp) == 0;
}

bool SetCurrentFolder(const std::string& windowsPath) {
  ResolvedName item;
  std::string path = windowsPath;
  // With a trailing separator ResolveName treats the last part as a folder too, so parentId is
  // that folder's own id and not its parent's.
  if (!path.empty() && !IsSeparator(path.back())) path += '\\';
  if (ResolveName(0, 0, path, &item) != 0 || !item.isFolder) return false;
  gCurrentFolder = item.parentId;
  return true;
}

std::string CurrentFolder() {
  auto it = gFolders.find(gCurrentFolder);
  if (it == gFolders.end()) return std::string();
  ResolvedName item;
  item.drive = it->second.drive;
  item.parentId = gCurrentFolder;
  item.isFolder = true;
  std::string path = WindowsPathOf(item);
  if (path.back() != '\\') path += '\\';
  return path;
}

// ---- resolution --------------------------------------------------------------

OSErr ResolveName(int16_t volume, int32_t folderId, const std::string& nameOrPath,
                  ResolvedName* out) {
  *out = ResolvedName();
  // Picks the drive and starting folder, walks the folders, then looks up the last part.
  // "D:\Sets\" answers the id of Sets and an empty name, while "D:\Sets" answers the id of the
  // root and the name "Sets".
  std::string rest = nameOrPath;
  char drive = 0;
  std::vector<std::string> parts;
  if (rest.size() >= 2 && std::isalpha((unsigned char)rest[0]) && rest[1] == ':') {
    drive = (char)std::toupper((unsigned char)rest[0]);
    if (!gDrives.count(drive)) return kNoSuchVolumeErr;
    // The parts are still empty here, so "D:x" starts at the root just as "D:\x" does.
    rest = rest.substr(2);
  } else if (rest.size() >= 2 && IsSeparator(rest[0]) && IsSeparator(rest[1])) {
    return kNoSuchVolumeErr;  // network names have no drive here
  } else {
    // A folder id goes before a volume, and a volume alone means its root. Only when both are 0
    // does the current folder count.
    int32_t base = folderId ? folderId : volume ? 0 : gCurrentFolder;
    if (base) {
      auto it = gFolders.find(base);
      if (it == gFolders.end()) return kFolderNotFoundErr;
      if (volume && DriveOfVolume(volume) != it->second.drive) return kNoSuchVolumeErr;
      drive = it->second.drive;
      parts = it->second.parts;
    } else {
      drive = DriveOfVolume(volume);
      if (!drive) return kNoSuchVolumeErr;
    }
    if (!rest.empty() && IsSeparator(rest[0])) parts.clear();
  }
  // Split into parts; a trailing separator (or nothing) names a folder.
  std::vector<std::string> names;
  std::string part;
  bool folderForm = rest.empty() || IsSeparator(rest.back());
  for (size_t i = 0; i <= rest.size(); i++) {
    if (i == rest.size() || IsSeparator(rest[i])) {
      if (!part.empty()) names.push_back(part);
      part.clear();
    } else {
      part += rest[i];
    }
  }
  // Without the folder form, the text ends in a character that is no separator, so there is at
  // least one name and the subtraction cannot wrap.
  size_t walk = folderForm ? names.size() : names.size() - 1;
  for (size_t i = 0; i < walk; i++) {
    const std::string& name = names[i];
    if (name == ".") continue;
    if (name == "..") {
      // At the root ".." stays at the root.
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    if (!ValidNamePart(name)) return kBadNameErr;
    std::string disk;
    bool isFolder = false;
    if (!FindOnDisk(JoinHost(drive, parts), name, &disk, &isFolder) || !isFolder)
      return kFolderNotFoundErr;
    // Keeping the disk's spelling makes "SETS" and "sets" lead to the same folder id.
    parts.push_back(disk);
  }
  out->drive = drive;
  out->volume = (int16_t)-(drive - 'A' + 1);
  // A last "." or ".." was not walked above, so it is settled here: "D:\Sets\.." drops Sets and
  // names the root.
  if (folderForm || names.back() == "." || names.back() == "..") {
    if (!folderForm && names.back() == ".." && !parts.empty()) parts.pop_back();
    out->parentId = RegisterFolder(drive, parts);
    out->hostPath = JoinHost(drive, parts);
    out->exists = out->isFolder = true;
    return 0;
  }
  const std::string& leaf = names.back();
  if (!ValidNamePart(leaf)) return kBadNameErr;
  out->parentId = RegisterFolder(drive, parts);
  std::string disk;
  out->exists = FindOnDisk(JoinHost(drive, parts), leaf, &disk, &out->isFolder);
  // A found item takes the disk's spelling, while a missing one keeps the name as asked for, so
  // that it can be created under it.
  if (!out->exists || !WinLatinName(disk, &out->name)) out->name = leaf;
  std::vector<std::string> itemParts = parts;
  itemParts.push_back(out->exists ? disk : DiskName(leaf));
  out->hostPath = JoinHost(drive, itemParts);
  return out->exists ? 0 : kFileNotFoundErr;
}

OSErr ResolveSpec(const FileSpec* spec, ResolvedName* out) {
  if (!spec) return kParamErr;
  char name[kFileSpecNameSize];
  std::memcpy(name, FileSpecName(spec), kFileSpecNameSize);
  name[kFileSpecNameSize - 1] = 0;
  std::string leaf = name;
  // A FileSpec names one item of its folder; an empty name is the folder.
  if (leaf.find_first_of("\\/") != std::string::npos || (leaf.size() >= 2 && leaf[1] == ':'))
    return kBadNameErr;
  return ResolveName(FileSpecVolume(spec), FileSpecFolder(spec), leaf.empty() ? "." : leaf, out);
}

void FillSpec(const ResolvedName& item, FileSpec* out) {
  MakeFileSpecRecord(out, item.volume, item.parentId, item.name.c_str());
}

std::string WindowsPathOf(const ResolvedName& item) {
  auto it = gFolders.find(item.parentId);
  std::string path = std::string(1, item.drive) + ":";
  if (it != gFolders.end()) {
    for (const std::string& part : it->second.parts) {
      std::string win;
      // A folder name that Windows Latin cannot express stays in its disk form, so this always
      // yields a path.
      if (!WinLatinName(part, &win)) win = part;
      path += "\\" + win;
    }
  }
  if (!item.name.empty()) path += "\\" + item.name;
  if (path.size() == 2) path += "\\";
  return path;
}

std::string HostPathOf(const std::string& windowsPath) {
  ResolvedName item;
  OSErr err = ResolveName(0, 0, windowsPath, &item);
  return err == 0 || err == kFileNotFoundErr ? item.hostPath : std::string();
}

bool WindowsPathOf(const std::string& hostPath, std::string* windowsPath) {
  std::error_code ec;
  std::string path = fs::absolute(hostPath, ec).lexically_normal().string();
  char best = 0;
  size_t bestLength = 0;
  for (auto& [drive, root] : gDrives) {
    std::string prefix = root == "/" ? "/" : root + "/";
    bool inside = path == root || path.compare(0, prefix.size(), prefix) == 0;
    // The longest root wins: with C: inside the tree of Z:, a file below C:'s folder gets a C:
    // path. For equal roots the earlier letter stays.
    if (inside && (!best || root.size() > bestLength)) {
      best = drive;
      bestLength = root.size();
    }
  }
  if (!best) return false;
  // For the root "/" the rest starts with a name, for others with a slash. The split below drops
  // empty parts, so both come out alike.
  std::string rest = path.size() > bestLength ? path.substr(bestLength) : std::string();
  std::string win = std::string(1, best) + ":";
  std::string part;
  for (size_t i = 0; i <= rest.size(); i++) {
    if (i == rest.size() || rest[i] == '/') {
      if (!part.empty()) {
        std::string latin;
        if (!WinLatinName(part, &latin)) return false;
        win += "\\" + latin;
      }
      part.clear();
    } else {
      part += rest[i];
    }
  }
  if (win.size() == 2) win += "\\";
  *windowsPath = win;
  return true;
}

std::vector<FolderEntry> ListFolder(const std::string& hostFolder) {
  std::vector<FolderEntry> entries;
  std::error_code ec;
  bool atRoot = hostFolder == PrivateFolder();
  for (fs::directory_iterator it(hostFolder, ec), end; !ec && it != end; it.increment(ec)) {
    std::string disk = it->path().filename().string();
    FolderEntry entry;
    if ((atRoot && disk == kFileTableName) || !WinLatinName(disk, &entry.name)) continue;
    entry.hostPath = it->path().string();
    struct stat st;
    // stat follows links, so a link whose target is gone is left out, as is a file deleted since
    // the listing began.
    if (::stat(entry.hostPath.c_str(), &st) != 0) continue;
    entry.isFolder = S_ISDIR(st.st_mode);
    // Read-only means that nobody has a write bit, as with mode 0444.
    entry.readOnly = (st.st_mode & 0222) == 0;
    entry.size = entry.isFolder ? 0 : (int64_t)st.st_size;
    entries.push_back(entry);
  }
  std::sort(entries.begin(), entries.end(), [](const FolderEntry& a, const FolderEntry& b) {
    std::string fa = Fold(a.name), fb = Fold(b.name);
    // Names equal but for case are ordered by their bytes, so the result does not depend on the
    // order the disk gives.
    return fa != fb ? fa < fb : a.name < b.name;
  });
  return entries;
}

// ---- the host operation ------------------------------------------------------

OSErr HostMakeFileSpec(int16_t volume, int32_t folderId, const char* nameOrPath, FileSpec* outSpec) {
  if (!outSpec || !nameOrPath) {
    RecordMisuse("HostMakeFileSpec without a name or an out FileSpec");
    return kParamErr;
  }
  // Clearing the whole record leaves no old bytes behind, and an error other than a missing file
  // hands back an empty FileSpec.
  std::memset(outSpec->bytes, 0, kFileSpecSize);
  ResolvedName item;
  OSErr err = ResolveName(volume, folderId, nameOrPath, &item);
  if (err == 0 || err == kFileNotFoundErr) FillSpec(item, outSpec);
  return err;
}

void ResetFiles() {
  ResetOpenFiles();
  ResetFileRefs();
  ResetFileTable();
  // Folder ids end with the drives, so FileSpecs made earlier must be made again after mapping.
  gDrives.clear();
  gFolders.clear();
  gFolderIds.clear();
  gCurrentFolder = 0;
  gHostApplication.clear();
}

void LiveFileObjects(std::vector<std::string>& out) {
  LiveOpenFiles(out);
  LiveFileRefs(out);
}

}  // namespace vyhost
