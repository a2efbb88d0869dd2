// Modules, their resources and the version block of a module's file: the
// version resource (resource_container.h) copied behind a u32 byte count,
// which VerQueryValueA checks every lookup against.
#include "host/win/modules.h"

#include <cstring>
#include <map>
#include <strings.h>

#include "host/core/standin.h"
#include "host/core/state.h"
#include "host/win/win_standin.h"
#include "support/record.h"

namespace vyhost {
namespace {

// A module is entered by LoadModule and filled later by VyBindModuleResources. Until that
// succeeds, bound is false and ModuleResources answers null, which tells an unbound module from
// one whose container simply holds no resources.
struct Module {
  std::string path;
  bool bound = false;
  std::vector<vyres::Resource> resources;
};

std::map<uintptr_t, Module> gModules;
// ResetModules leaves this counter alone, so an instance kept from before a reset finds no module
// instead of matching a newer one.
uintptr_t gNextModule = 0x10000000;
uintptr_t gLoadingModule = 0;

// Walks the modules in instance order, so of two loaded from the same path the lower instance is
// asked first. The result points into the module's own resource list and lasts only until that
// list is refilled or the modules are reset.
const vyres::Resource* VersionResourceOfFile(const char* fileName) {
  if (!fileName) return nullptr;
  for (auto& entry : gModules) {
    if (strcasecmp(entry.second.path.c_str(), fileName) != 0) continue;
    for (const auto& r : entry.second.resources)
      if (r.type == vyres::kTypeVersion && r.id == 1) return &r;
  }
  return nullptr;
}

}  // namespace

HINSTANCE LoadModule(const std::string& windowsPath) {
  uintptr_t id = gNextModule;
  gNextModule += 0x10000;
  gModules[id] = {windowsPath, false, {}};
  // Stays set after this call returns, until the next LoadModule or a reset, so code that runs
  // during loading can ask VyLoadingModuleInstance which instance it belongs to.
  gLoadingModule = id;
  // GetModuleFileNameA answers this path for the plug-in's module.
  SetPluginModulePath(windowsPath);
  return (HINSTANCE)id;
}

const std::vector<vyres::Resource>* ModuleResources(void* instance) {
  auto it = gModules.find((uintptr_t)instance);
  if (it == gModules.end() || !it->second.bound) return nullptr;
  return &it->second.resources;
}

void ResetModules() {
  gModules.clear();
  gLoadingModule = 0;
}

}  // namespace vyhost

using vyhost::RecordMisuse;

extern "C" BOOL VyBindModuleResources(HINSTANCE instance, const void* container, DWORD size) {
  auto it = vyhost::gModules.find((uintptr_t)instance);
  if (it == vyhost::gModules.end()) {
    RecordMisuse("resources bound to an instance the loader did not hand out");
    return 0;
  }
  std::string error;
  if (!vyres::ReadContainer((const uint8_t*)container, size, &it->second.resources, &error)) {
    RecordMisuse("module resources are not a container: " + error);
    return 0;
  }
  // Set only after the container was read, since ModuleResources hands out the list on the
  // strength of this flag.
  it->second.bound = true;
  return 1;
}

extern "C" HINSTANCE VyLoadingModuleInstance(void) { return (HINSTANCE)vyhost::gLoadingModule; }

extern "C" DWORD GetFileVersionInfoSizeA(LPCSTR fileName, DWORD* outHandle) {
  if (outHandle) *outHandle = 0;
  const vyres::Resource* r = vyhost::VersionResourceOfFile(fileName);
  // The 4 extra bytes hold the count that GetFileVersionInfoA puts in front: a resource of 100
  // bytes needs a buffer of 104.
  return r ? (DWORD)(r->data.size() + 4) : 0;
}

extern "C" BOOL GetFileVersionInfoA(LPCSTR fileName, DWORD handle, DWORD size, LPVOID data) {
  const vyres::Resource* r = vyhost::VersionResourceOfFile(fileName);
  // A buffer too small for the whole block is refused rather than filled in part.
  if (!r || !data || size < r->data.size() + 4) return 0;
  uint8_t* out = (uint8_t*)data;
  uint32_t total = (uint32_t)r->data.size() + 4;
  // The count includes its own 4 bytes and goes out lowest byte first: a total of 0x0104 is
  // written as 04 01 00 00.
  for (int i = 0; i < 4; i++) out[i] = (uint8_t)(total >> (8 * i));
  std::memcpy(out + 4, r->data.data(), r->data.size());
  return 1;
}

// The block is the u32 total, a u32 entry count, then entries of u16 key length, u16 value length,
// key and value. The entries are searched in order and the first key equal without regard to case
// wins. The answer points into the block, so it lives only as long as the caller's buffer.
extern "C" BOOL VerQueryValueA(const void* block, LPCSTR subBlock, LPVOID* outBuffer,
                               UINT* outLength) {
  if (!block || !subBlock || !outBuffer || !outLength) return 0;
  const uint8_t* b = (const uint8_t*)block;
  uint32_t total = RecGetU32(b, 0);
  // Both header words must fit. This also starts the loop with pos no greater than total, without
  // which the unsigned total - pos would wrap to a huge number.
  if (total < 8) return 0;
  uint32_t count = RecGetU32(b, 4);
  size_t pos = 8;
  size_t keyLength = std::strlen(subBlock);
  for (uint32_t i = 0; i < count; i++) {
    if (total - pos < 4) return 0;
    size_t k = RecGetU16(b, (int)pos);
    size_t v = RecGetU16(b, (int)pos + 2);
    pos += 4;
    // Keeps pos within total for the next round. With total 30 and pos 12 there are 18 bytes left:
    // a key of 10 and a value of 8 just fit, a value of 9 ends the search.
    if (k + v > total - pos) return 0;
    if (k == keyLength && strncasecmp((const char*)b + pos, subBlock, k) == 0) {
      *outBuffer = (LPVOID)(b + pos + k);
      *outLength = (UINT)v;
      return 1;
    }
    pos += k + v;
  }
  return 0;
}
