// Saving the current data descriptor as a DataDescriptorRef (an alias of
// its set folder, its name and its map name) and reading it back.
#include "data/data_descriptor_ref.h"

#include <cstring>

#include "data/data_descriptor.h"
#include "support/files.h"
#include "support/host_interface.h"
#include "support/record.h"
#include "support/session_log.h"

namespace {

constexpr int16_t MSG_ALIAS_TOO_LONG = 119;
constexpr int16_t MSG_NO_ALIAS = 120;

// One unit of the build's text in a stored field, little-endian.
void PutRefUnit(uint8_t* rec, int off, UChar unit) {
  if constexpr (kRefUnitBytes == 1)
    rec[off] = (uint8_t)UCharCode(unit);
  else
    RecPutU16(rec, off, (uint16_t)UCharCode(unit));
}
UChar GetRefUnit(const uint8_t* rec, int off) {
  if constexpr (kRefUnitBytes == 1) return (UChar)rec[off];
  return (UChar)RecGetU16(rec, off);
}

// A text into a field of units at off, terminated, the rest zero.
void PutRefText(uint8_t* rec, int off, int32_t units, const UChar* text) {
  std::memset(rec + off, 0, (size_t)units * kRefUnitBytes);
  for (int32_t i = 0; text && text[i] && i < units - 1; i++)
    PutRefUnit(rec, off + kRefUnitBytes * i, text[i]);
}
void GetRefText(const uint8_t* rec, int off, int32_t units, UChar* out) {
  int32_t i = 0;
  for (; i < units - 1 && GetRefUnit(rec, off + kRefUnitBytes * i) != 0; i++)
    out[i] = GetRefUnit(rec, off + kRefUnitBytes * i);
  out[i] = 0;
}

// The bytes of an alias, as its size field counts them.
int32_t AliasByteCount(const uint8_t* alias) {
  return RecGetI16(alias, kAliasSizeOffset) + kAliasPathOffset;
}

}  // namespace

void SaveDataDescriptorRef(const DataDescriptor* dd, DataDescriptorRef* ref, SessionLog* log) {
  uint8_t* rec = ref->bytes;
  int16_t valid = dd ? dd->valid : 0;
  RecPutI16(rec, kRefValidOffset, valid);
  RecPutU16(rec, kRefValidOffset + 2, 0);
  PutRefText(rec, kRefNameOffset, kDescriptorNameUnits, dd ? dd->name : nullptr);
  PutRefText(rec, kRefMapNameOffset, kMapNameUnits, dd ? dd->currentMapName : nullptr);
  if (!valid) return;

  HostHandle alias = 0;
  OSErr err = NewFileAlias(&dd->setFolder, &alias);
  if (err != 0) {
    LogMessage(log, 0, LOGLEVEL_ERROR, -1, MSG_NO_ALIAS, "xd", {dd->name, (int32_t)err});
    if (alias) HostDisposeHandle(alias);
    return;
  }
  const uint8_t* bytes = (const uint8_t*)HostLockHandle(alias);
  int32_t count = AliasByteCount(bytes);
  if (count > kRefAliasBytes || count > HostGetHandleSize(alias)) {
    LogMessage(log, 0, LOGLEVEL_ERROR, -1, MSG_ALIAS_TOO_LONG, "x", {dd->name});
  } else {
    std::memset(rec + kRefAliasOffset, 0, kRefAliasBytes);
    std::memcpy(rec + kRefAliasOffset, bytes, (size_t)count);
  }
  HostUnlockHandle(alias);
  HostDisposeHandle(alias);
}

int16_t LoadDataDescriptorRef(const DataDescriptorRef* ref, DataDescriptor** outDescriptor) {
  *outDescriptor = nullptr;
  const uint8_t* rec = ref->bytes;
  if (RecGetI16(rec, kRefValidOffset) == 0) return 0;

  // The stored size field is outside input: never copy past the field.
  int32_t count = AliasByteCount(rec + kRefAliasOffset);
  if (count < 0) count = 0;
  if (count > kRefAliasBytes) count = kRefAliasBytes;
  HostHandle alias = HostNewHandle(count);
  if (!alias) return kMemFullErr;
  std::memcpy(HostGetHandlePointer(alias), rec + kRefAliasOffset, (size_t)count);
  FileSpec folder;
  bool changed = false;
  OSErr err = ResolveFileAlias(alias, &folder, &changed);
  HostDisposeHandle(alias);
  if (err != 0) return err;

  UChar name[kDescriptorNameUnits];
  UChar mapName[kMapNameUnits];
  GetRefText(rec, kRefNameOffset, kDescriptorNameUnits, name);
  GetRefText(rec, kRefMapNameOffset, kMapNameUnits, mapName);
  return ReadDataDescriptor(outDescriptor, &folder, name, mapName, nullptr);
}
