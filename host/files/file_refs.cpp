// File reference objects: ids that hold a FileSpec once one is set, give its
// Windows path and location, and read or set its dates. Their results are
// 32-bit; HostResultToError turns them into 16-bit codes.
#include <map>
#include <optional>

#include "host/core/host_ops_impl.h"
#include "host/core/standin.h"
#include "host/core/state.h"
#include "host/files/files.h"
#include "host/files/namespace.h"

namespace vyhost {
namespace {

// 32-bit results of the file reference operations.
constexpr int32_t kRefNoSpec = (int32_t)0x80040001;  // no FileSpec set yet

// An id missing from the map was never issued or has been disposed of; an id with an empty
// optional exists but has no FileSpec yet. The functions below keep these two cases apart.
std::map<uint32_t, std::optional<FileSpec>> gRefs;

// Null means an unknown reference, which is also recorded as misuse; a reference without a
// FileSpec gives a pointer to an empty optional. The pointer stays valid until that entry is
// erased, as map nodes do not move.
std::optional<FileSpec>* FindRef(HostFileRef ref, const char* operation) {
  auto it = gRefs.find(ref);
  if (it == gRefs.end()) {
    RecordMisuse(std::string(operation) + " of a stale or unknown file reference " +
                 std::to_string(ref));
    return nullptr;
  }
  return &it->second;
}

// The item a reference names: 0, -43 when only the item is missing, or the
// resolution error; kRefNoSpec before a FileSpec was set.
int32_t ResolveRef(HostFileRef ref, const char* operation, ResolvedName* item) {
  std::optional<FileSpec>* spec = FindRef(ref, operation);
  if (!spec) return kParamErr;
  if (!spec->has_value()) return kRefNoSpec;
  return ResolveSpec(&spec->value(), item);
}

}  // namespace

OSErr HostNewFileRef(HostFileRef* outRef) {
  if (!outRef) return kParamErr;
  *outRef = 0;
  // The output is already zero here, so a failed allocation leaves no id behind.
  if (AllocationShouldFail()) return kMemFullErr;
  *outRef = NewId();
  gRefs[*outRef] = std::nullopt;
  return 0;
}

OSErr HostSetFileRefSpec(HostFileRef ref, const FileSpec* spec) {
  std::optional<FileSpec>* slot = FindRef(ref, "FileSpec change");
  if (!slot) return kParamErr;
  if (!spec) {
    RecordMisuse("file reference set to no FileSpec");
    return kParamErr;
  }
  ResolvedName item;
  OSErr err = ResolveSpec(spec, &item);
  // A missing file is accepted, so a reference can name one that is yet to be created. Any other
  // error returns before the slot is touched and keeps the former FileSpec.
  if (err && err != kFileNotFoundErr) return err;
  FileSpec copy;
  FillSpec(item, &copy);
  *slot = copy;
  return 0;
}

OSErr HostGetFileRefPath(HostFileRef ref, HostStringHolder outPath) {
  ResolvedName item;
  int32_t result = ResolveRef(ref, "path query", &item);
  // This must be tested before the cast below: cut to 16 bits, 0x80040001 would become 1 and no
  // longer be a known error.
  if (result == kRefNoSpec) return kFileNotFoundErr;
  if (result && result != kFileNotFoundErr) return (OSErr)result;
  SetHolderText(outPath, WinLatinToUnicode(WindowsPathOf(item)));
  return 0;
}

OSErr HostGetFileRefLocation(HostFileRef ref, FileSpec* outSpec) {
  std::optional<FileSpec>* spec = FindRef(ref, "location query");
  if (!spec || !outSpec) return kParamErr;
  // The stored FileSpec is returned without resolving it again, so a location is given even when
  // the file does not exist.
  if (!spec->has_value()) return kFileNotFoundErr;
  *outSpec = spec->value();
  return 0;
}

void HostDisposeFileRef(HostFileRef ref) {
  // Zero is ignored silently, while disposing of the same reference twice is recorded as misuse.
  if (ref == 0) return;
  if (!gRefs.erase(ref))
    RecordMisuse("disposal of a stale or unknown file reference " + std::to_string(ref));
}

OSErr HostCopyFileRef(HostFileRef from, HostFileRef to) {
  // Both references are looked up before either is tested, so two stale ones give two records.
  // Copying from a reference without a FileSpec empties the target.
  std::optional<FileSpec>* source = FindRef(from, "copy");
  std::optional<FileSpec>* target = FindRef(to, "copy");
  if (!source || !target) return kParamErr;
  *target = *source;
  return 0;
}

int32_t HostGetFileRefDates(HostFileRef ref, uint32_t* outCreated, uint32_t* outModified) {
  ResolvedName item;
  int32_t result = ResolveRef(ref, "date query", &item);
  // Unlike the path query, a missing item is an error here, as dates need a real file. The 32-bit
  // result goes out unchanged, kRefNoSpec included.
  if (result) return result;
  if (!outCreated || !outModified) return kParamErr;
  return FileDates(item.hostPath, outCreated, outModified) ? 0 : kFileNotFoundErr;
}

int32_t HostSetFileRefDates(HostFileRef ref, uint32_t created, uint32_t modified) {
  ResolvedName item;
  int32_t result = ResolveRef(ref, "date change", &item);
  if (result) return result;
  return SetFileDates(item.hostPath, created, modified) ? 0 : kFileNotFoundErr;
}

OSErr HostResultToError(int32_t result) {
  if (result == 0) return 0;
  if (result == kRefNoSpec) return kFileNotFoundErr;
  // Negative values that fit 16 bits pass through, so -43 stays -43; 5 or -40000 becomes kIoErr.
  if (result >= INT16_MIN && result < 0) return (OSErr)result;
  return kIoErr;
}

bool IsFileRef(HostFileRef ref) { return gRefs.count(ref) != 0; }

// Looks in the map directly, so an unknown reference gives false without a misuse record. On false
// the stored FileSpec is unchanged.
bool SetFileRefPath(HostFileRef ref, const std::string& windowsPath) {
  auto it = gRefs.find(ref);
  if (it == gRefs.end()) return false;
  ResolvedName item;
  OSErr err = ResolveName(0, 0, windowsPath, &item);
  if (err && err != kFileNotFoundErr) return false;
  FileSpec spec;
  FillSpec(item, &spec);
  it->second = spec;
  return true;
}

bool FileRefHostPath(HostFileRef ref, std::string* hostPath) {
  auto it = gRefs.find(ref);
  if (it == gRefs.end() || !it->second.has_value()) return false;
  ResolvedName item;
  OSErr err = ResolveSpec(&it->second.value(), &item);
  // A missing item still yields its path; on the other failures hostPath is left as it was.
  if (err && err != kFileNotFoundErr) return false;
  *hostPath = item.hostPath;
  return true;
}

void ResetFileRefs() { gRefs.clear(); }

// Appends one entry for each reference not yet disposed of, in ascending id order, and keeps what
// out already holds.
void LiveFileRefs(std::vector<std::string>& out) {
  for (auto& [ref, spec] : gRefs) out.push_back("file reference " + std::to_string(ref));
}

}  // namespace vyhost
