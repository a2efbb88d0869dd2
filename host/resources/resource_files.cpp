// Resource files and typed resources: the host's own file, the plug-in's
// installed file, files opened by name (the preferences file on disk), the
// current file and the search chain, resources loaded as handles, and the
// plug-in's own resources registered from its module.
//
// A file on disk is a resource container (resource_container.h). It is read
// whole when opened and written whole, through a temporary file and a
// rename, whenever a changed resource is written or the file is closed with
// its changes; a failed write leaves the previous file untouched.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <sys/stat.h>

#include "host/core/host_ops_impl.h"
#include "host/core/standin.h"
#include "host/core/state.h"
#include "host/files/files.h"
#include "host/resources/resources.h"
#include "host/win/modules.h"
#include "support/record.h"

namespace vyhost {
namespace {

constexpr OSErr kResNotFoundErr = -192;
constexpr OSErr kResFileDamagedErr = -199;
constexpr OSErr kWritePermissionErr = -61;
constexpr int16_t kLocationPreferences = 2;
constexpr int16_t kCloseWriteChanges = 2;

// Where a loaded resource's handle came from.
struct Origin {
  int16_t file = 0;          // 0 when it came from own resources
  uint32_t own = 0;
  size_t index = 0;          // into the owner's resources
};

struct ResFile {
  std::string path;          // real path; empty for files held in memory
  bool writable = false;
  std::vector<vyres::Resource> resources;
  std::vector<bool> changed;  // per resource: to be written
  std::vector<uint32_t> chainedOwn;
};

struct OwnResources {
  void* instance = nullptr;
  std::vector<vyres::Resource> resources;
  int16_t chainedTo = 0;
};

std::map<int16_t, ResFile> gFiles;
std::vector<int16_t> gOpenOrder;  // oldest first
int16_t gCurrent = 0;
int16_t gNextRef = 1;
int16_t gHostFile = 0;
int16_t gPluginFile = 0;
std::map<uint32_t, OwnResources> gOwn;
std::map<HostHandle, Origin> gLoaded;
OSErr gResError = 0;
std::string gPrefsFolder;

int16_t OpenInMemory() {
  int16_t ref = gNextRef++;
  gFiles[ref] = ResFile();
  gOpenOrder.push_back(ref);
  return ref;
}

std::vector<vyres::Resource>* ResourcesOf(const Origin& o) {
  if (o.file) {
    auto it = gFiles.find(o.file);
    return it == gFiles.end() ? nullptr : &it->second.resources;
  }
  auto it = gOwn.find(o.own);
  return it == gOwn.end() ? nullptr : &it->second.resources;
}

// The handle already loaded for a resource, or a new one with its bytes.
HostHandle LoadHandle(const Origin& o) {
  for (auto& entry : gLoaded)
    if (entry.second.file == o.file && entry.second.own == o.own &&
        entry.second.index == o.index)
      return entry.first;
  const vyres::Resource& r = (*ResourcesOf(o))[o.index];
  HostHandle h = HostNewHandle((int32_t)r.data.size());
  if (!h) {
    gResError = kMemFullErr;
    return 0;
  }
  if (!r.data.empty()) std::memcpy(HostGetHandlePointer(h), r.data.data(), r.data.size());
  gLoaded[h] = o;
  return h;
}

bool FindIn(const std::vector<vyres::Resource>& rs, uint32_t type, int32_t id, size_t* index) {
  for (size_t i = 0; i < rs.size(); i++)
    if (rs[i].type == type && rs[i].id == id) {
      *index = i;
      return true;
    }
  return false;
}

// Searches the file, then the own resources chained to it.
bool FindInFile(int16_t ref, uint32_t type, int32_t id, Origin* out) {
  ResFile& f = gFiles[ref];
  size_t index;
  if (FindIn(f.resources, type, id, &index)) {
    *out = {ref, 0, index};
    return true;
  }
  for (uint32_t own : f.chainedOwn)
    if (FindIn(gOwn[own].resources, type, id, &index)) {
      *out = {0, own, index};
      return true;
    }
  return false;
}

// The current file, then the files opened before it.
bool FindInChain(uint32_t type, int32_t id, Origin* out) {
  auto at = std::find(gOpenOrder.begin(), gOpenOrder.end(), gCurrent);
  if (at == gOpenOrder.end()) return false;
  for (auto it = std::make_reverse_iterator(at + 1); it != gOpenOrder.rend(); ++it)
    if (FindInFile(*it, type, id, out)) return true;
  return false;
}

bool WriteWhole(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::string tmp = path + ".tmp";
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n <= 0) {
      ::close(fd);
      ::unlink(tmp.c_str());
      return false;
    }
    done += (size_t)n;
  }
  bool ok = ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

// Writes the file when something in it changed; the change marks go only
// once the bytes are on disk.
OSErr Flush(ResFile& f) {
  if (std::find(f.changed.begin(), f.changed.end(), true) == f.changed.end()) return 0;
  if (!f.writable) return kWritePermissionErr;
  if (!f.path.empty() && !WriteWhole(f.path, vyres::WriteContainer(f.resources)))
    return kWritePermissionErr;
  std::fill(f.changed.begin(), f.changed.end(), false);
  return 0;
}

void ReleaseLoadedOf(int16_t file, uint32_t own) {
  for (auto it = gLoaded.begin(); it != gLoaded.end();) {
    if (it->second.file == file && it->second.own == own) {
      HostDisposeHandle(it->first);
      it = gLoaded.erase(it);
    } else {
      ++it;
    }
  }
}

Origin* LoadedOrigin(HostHandle h, const char* operation) {
  auto it = gLoaded.find(h);
  if (it == gLoaded.end()) {
    RecordMisuse(std::string(operation) + " of handle " + std::to_string(h) +
                 ", which is not a resource");
    return nullptr;
  }
  return &it->second;
}

// Copies a resource handle's bytes back into its resource.
void StoreBytes(HostHandle h, const Origin& o) {
  vyres::Resource& r = (*ResourcesOf(o))[o.index];
  int32_t size = HostGetHandleSize(h);
  const uint8_t* p = (const uint8_t*)HostGetHandlePointer(h);
  r.data.assign(p, p + size);
}

void EnsureStandardFiles() {
  if (gHostFile) return;
  gHostFile = OpenInMemory();
  gPluginFile = OpenInMemory();
  gCurrent = gPluginFile;
}

}  // namespace

void SetPreferencesFolder(const std::string& directory) { gPrefsFolder = directory; }
std::string PreferencesFolder() { return gPrefsFolder.empty() ? PreferencesHostFolder() : gPrefsFolder; }

int16_t PluginResFile() {
  EnsureStandardFiles();
  return gPluginFile;
}

void AddHostResource(uint32_t type, int32_t id, const std::vector<uint8_t>& data) {
  EnsureStandardFiles();
  vyres::Resource r;
  r.type = type;
  r.id = id;
  r.language = vyres::kLanguageEnglishUS;
  r.data = data;
  gFiles[gHostFile].resources.push_back(r);
  gFiles[gHostFile].changed.push_back(false);
}

bool ResFileIsOpen(int16_t resFile) { return resFile && gFiles.count(resFile); }
int LiveOwnResourcesCount() { return (int)gOwn.size(); }

int16_t HostGetHostResFile() {
  EnsureStandardFiles();
  return gHostFile;
}

int16_t HostGetCurResFile() {
  EnsureStandardFiles();
  return gCurrent;
}

void HostUseResFile(int16_t resFile) {
  EnsureStandardFiles();
  if (!gFiles.count(resFile)) {
    RecordMisuse("use of resource file " + std::to_string(resFile) + ", which is not open");
    gResError = kParamErr;
    return;
  }
  gCurrent = resFile;
  gResError = 0;
}

OSErr HostOpenResFileByName(HostString name, int16_t location, int16_t permission,
                            int16_t* outResFile) {
  EnsureStandardFiles();
  if (!outResFile) return kParamErr;
  *outResFile = 0;
  std::u16string text;
  if (!StringText(name, &text)) {
    RecordMisuse("resource file opened by a stale or unknown string");
    return kParamErr;
  }
  if (location != kLocationPreferences || permission < 1 || permission > 3) return kParamErr;
  std::string folder = PreferencesFolder();
  if (folder.empty()) return kFileNotFoundErr;
  // A plain file name: no separators, nothing that leaves the folder.
  std::string leaf;
  for (char16_t u : text) {
    if (u == '/' || u == '\\' || u == ':' || u == 0 || u > 0x7E) return kParamErr;
    leaf += (char)u;
  }
  if (leaf.empty() || leaf == "." || leaf == "..") return kParamErr;
  for (auto& entry : gFiles)
    if (!entry.second.path.empty() && entry.second.path == folder + "/" + leaf)
      return kFileBusyErr;
  ResFile f;
  f.path = folder + "/" + leaf;
  f.writable = permission >= 2;
  std::ifstream in(f.path, std::ios::binary);
  if (in) {
    std::ostringstream bytes;
    bytes << in.rdbuf();
    std::string s = bytes.str();
    std::string error;
    if (!vyres::ReadContainer((const uint8_t*)s.data(), s.size(), &f.resources, &error))
      return kResFileDamagedErr;
  } else if (!f.writable) {
    return kFileNotFoundErr;
  } else if (!WriteWhole(f.path, vyres::WriteContainer({}))) {
    return kPermissionErr;
  }
  f.changed.assign(f.resources.size(), false);
  int16_t ref = gNextRef++;
  gFiles[ref] = std::move(f);
  gOpenOrder.push_back(ref);
  gCurrent = ref;
  *outResFile = ref;
  return 0;
}

void HostCloseResFile(int16_t resFile, int16_t mode) {
  EnsureStandardFiles();
  auto it = gFiles.find(resFile);
  if (it == gFiles.end()) {
    RecordMisuse("closing resource file " + std::to_string(resFile) + ", which is not open");
    return;
  }
  if (resFile == gHostFile || resFile == gPluginFile) {
    RecordMisuse("closing the host's or the plug-in's installed resource file");
    return;
  }
  if (mode == kCloseWriteChanges) {
    for (auto& entry : gLoaded)
      if (entry.second.file == resFile) StoreBytes(entry.first, entry.second);
    gResError = Flush(it->second);
  }
  ReleaseLoadedOf(resFile, 0);
  for (uint32_t own : it->second.chainedOwn) gOwn[own].chainedTo = 0;
  gFiles.erase(it);
  gOpenOrder.erase(std::find(gOpenOrder.begin(), gOpenOrder.end(), resFile));
  if (gCurrent == resFile) gCurrent = gOpenOrder.back();
}

OSErr HostRegisterOwnResources(void* instance, int32_t kind, HostOwnResources* outResources) {
  if (!outResources) return kParamErr;
  *outResources = 0;
  const std::vector<vyres::Resource>* resources = ModuleResources(instance);
  if (!resources || kind != 1) return kResNotFoundErr;
  if (AllocationShouldFail()) return kMemFullErr;
  uint32_t id = NewId();
  gOwn[id] = {instance, *resources, 0};
  *outResources = id;
  return 0;
}

OSErr HostChainResFile(HostOwnResources resources, int16_t resFile) {
  EnsureStandardFiles();
  auto own = gOwn.find(resources);
  if (own == gOwn.end()) {
    RecordMisuse("chaining stale or unknown own resources");
    return kParamErr;
  }
  auto file = gFiles.find(resFile);
  if (file == gFiles.end()) return kResNotFoundErr;
  if (own->second.chainedTo) {
    auto& list = gFiles[own->second.chainedTo].chainedOwn;
    list.erase(std::remove(list.begin(), list.end(), resources), list.end());
  }
  file->second.chainedOwn.push_back(resources);
  own->second.chainedTo = resFile;
  return 0;
}

void HostReleaseOwnResources(HostOwnResources resources) {
  auto own = gOwn.find(resources);
  if (own == gOwn.end()) {
    RecordMisuse("release of stale or unknown own resources");
    return;
  }
  if (own->second.chainedTo && gFiles.count(own->second.chainedTo)) {
    auto& list = gFiles[own->second.chainedTo].chainedOwn;
    list.erase(std::remove(list.begin(), list.end(), resources), list.end());
  }
  ReleaseLoadedOf(0, resources);
  gOwn.erase(own);
}

HostHandle HostGetResource(FourCharCode type, int32_t id) {
  EnsureStandardFiles();
  Origin o;
  if (!FindInChain(type, id, &o)) {
    gResError = kResNotFoundErr;
    return 0;
  }
  gResError = 0;
  return LoadHandle(o);
}

OSErr HostGetResourceError() { return gResError; }

void HostAddResource(HostHandle handle, FourCharCode type, int32_t id, const char* name) {
  EnsureStandardFiles();
  if (gLoaded.count(handle)) {
    RecordMisuse("adding handle " + std::to_string(handle) + ", which already is a resource");
    gResError = kParamErr;
    return;
  }
  if (HostGetHandleSize(handle) < 0 || HostGetMemoryError()) {
    gResError = kParamErr;
    return;
  }
  ResFile& f = gFiles[gCurrent];
  size_t index;
  if (FindIn(f.resources, type, id, &index)) {
    gResError = -194;  // a resource with that type and id exists
    return;
  }
  vyres::Resource r;
  r.type = type;
  r.id = id;
  r.language = vyres::kLanguageEnglishUS;
  if (name) r.name = name;
  f.resources.push_back(r);
  f.changed.push_back(true);
  Origin o{gCurrent, 0, f.resources.size() - 1};
  StoreBytes(handle, o);
  gLoaded[handle] = o;
  gResError = 0;
}

void HostMarkResourceChanged(HostHandle handle) {
  Origin* o = LoadedOrigin(handle, "marking a change");
  if (!o) return;
  if (!o->file) {
    gResError = kWritePermissionErr;
    return;
  }
  gFiles[o->file].changed[o->index] = true;
  gResError = 0;
}

OSErr HostWriteResource(HostHandle handle) {
  Origin* o = LoadedOrigin(handle, "writing");
  if (!o) return kParamErr;
  if (!o->file) return gResError = kWritePermissionErr;
  ResFile& f = gFiles[o->file];
  if (!f.changed[o->index]) return gResError = 0;
  if (!f.writable) return gResError = kWritePermissionErr;
  // Keep the stored bytes as they were should the write fail.
  std::vector<uint8_t> before = f.resources[o->index].data;
  StoreBytes(handle, *o);
  gResError = Flush(f);
  if (gResError) f.resources[o->index].data = before;
  return gResError;
}

void HostReleaseResource(HostHandle handle) {
  if (!LoadedOrigin(handle, "release")) return;
  gLoaded.erase(handle);
  HostDisposeHandle(handle);
}

void HostDetachResource(HostHandle handle) {
  if (!LoadedOrigin(handle, "detaching")) return;
  gLoaded.erase(handle);
}

OSErr HostGetIndexedString(int16_t listId, int16_t entry, HostOwnResources resources,
                           HostString* outString) {
  EnsureStandardFiles();
  if (!outString) return kParamErr;
  *outString = 0;
  const vyres::Resource* list = nullptr;
  Origin o;
  if (resources) {
    auto own = gOwn.find(resources);
    if (own == gOwn.end()) {
      RecordMisuse("string list read through stale or unknown own resources");
      return kParamErr;
    }
    size_t index;
    if (FindIn(own->second.resources, vyres::kTypeStringList, listId, &index))
      list = &own->second.resources[index];
    else if (own->second.chainedTo && FindInFile(own->second.chainedTo, vyres::kTypeStringList, listId, &o))
      list = &(*ResourcesOf(o))[o.index];
  } else if (FindInChain(vyres::kTypeStringList, listId, &o)) {
    list = &(*ResourcesOf(o))[o.index];
  }
  if (!list) return kResNotFoundErr;
  // Walk the entries with every length checked against the list's bytes.
  const std::vector<uint8_t>& d = list->data;
  if (d.size() < 2) return kResNotFoundErr;
  int count = RecGetU16(d.data(), 0);
  if (entry < 1 || entry > count) return kResNotFoundErr;
  size_t pos = 2;
  for (int e = 1;; e++) {
    size_t end = pos;
    while (end < d.size() && d[end]) end++;
    if (end >= d.size()) return kResNotFoundErr;
    if (e == entry) {
      std::u16string text;
      text = WinLatinToUnicode(std::string((const char*)d.data() + pos, end - pos));
      if (AllocationShouldFail()) return kMemFullErr;
      *outString = MakeString(text);
      return 0;
    }
    pos = end + 1;
  }
}

// The memory module forgets the loaded handles on its own reset.
void ResetResources() {
  gLoaded.clear();
  gFiles.clear();
  gOpenOrder.clear();
  gOwn.clear();
  gCurrent = 0;
  gNextRef = 1;
  gHostFile = gPluginFile = 0;
  gResError = 0;
  gPrefsFolder.clear();
}

void LiveResourceObjects(std::vector<std::string>& out) {
  for (auto& entry : gOwn) out.push_back("own resources " + std::to_string(entry.first));
  for (auto& entry : gFiles)
    if (entry.first != gHostFile && entry.first != gPluginFile)
      out.push_back("resource file " + std::to_string(entry.first) + " (" + entry.second.path + ")");
}

}  // namespace vyhost
