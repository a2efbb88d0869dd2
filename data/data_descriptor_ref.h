// DataDescriptorRef: the stored reference to the current data descriptor,
// kept in the settings record. Layout, little-endian, 4740 bytes (host 6:
// 4420, its texts being 8-bit):
//   0 i16 valid (0 = no descriptor)   2 two reserved bytes, 0
//   4 4096 bytes: the FileAlias of the set folder, its own size field
//     included; unused bytes 0
//   4100 256 UTF-16 units: descriptor name   4612 64 units: map name
//   (host 6: 4100 256 Windows Latin bytes: name   4356 64 bytes: map name)
#pragma once
#include <cstdint>

#include "support/host_types.h"

struct DataDescriptor;
struct SessionLog;

// Bytes of one unit of the stored texts: the build's own unit.
constexpr int kRefUnitBytes = VY_HOST == 6 ? 1 : 2;
constexpr int kDataDescriptorRefSize = VY_HOST == 6 ? 4420 : 4740;
constexpr int kRefValidOffset = 0;
constexpr int kRefAliasOffset = 4;
constexpr int kRefAliasBytes = 4096;
constexpr int kRefNameOffset = 4100;
constexpr int kRefMapNameOffset = VY_HOST == 6 ? 4356 : 4612;

struct DataDescriptorRef {
  uint8_t bytes[kDataDescriptorRefSize];
};
static_assert(sizeof(DataDescriptorRef) == kDataDescriptorRefSize);
static_assert(kRefNameOffset == kRefAliasOffset + kRefAliasBytes);
static_assert(kRefMapNameOffset == kRefNameOffset + 256 * kRefUnitBytes);
static_assert(kDataDescriptorRefSize == kRefMapNameOffset + 64 * kRefUnitBytes);

// Copies valid, the name and the current map name of descriptor (null: an
// invalid reference) and, when valid, an alias of its set folder. An alias
// that cannot be made or is too long is logged; the reference then keeps
// the alias bytes it had.
void SaveDataDescriptorRef(const DataDescriptor* descriptor, DataDescriptorRef* ref,
                           SessionLog* log);
// Reads the referenced descriptor without logging: 0 for an invalid
// reference, the alias resolution's error, or ReadDataDescriptor's result.
[[nodiscard]] int16_t LoadDataDescriptorRef(const DataDescriptorRef* ref, DataDescriptor** outDescriptor);
