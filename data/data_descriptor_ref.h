// DataDescriptorRef: the stored reference to the current data descriptor,
// kept in the settings record. Layout, little-endian, 4740 bytes:
//   0 i16 valid (0 = no descriptor)   2 two reserved bytes, 0
//   4 4096 bytes: the FileAlias of the set folder, its own size field
//     included; unused bytes 0
//   4100 256 UTF-16 units: descriptor name   4612 64 units: map name
#pragma once
#include <cstdint>

#include "support/host_types.h"

struct DataDescriptor;
struct SessionLog;

constexpr int kDataDescriptorRefSize = 4740;
constexpr int kRefValidOffset = 0;
constexpr int kRefAliasOffset = 4;
constexpr int kRefAliasBytes = 4096;
constexpr int kRefNameOffset = 4100;
constexpr int kRefMapNameOffset = 4612;

struct DataDescriptorRef {
  uint8_t bytes[kDataDescriptorRefSize];
};
static_assert(sizeof(DataDescriptorRef) == kDataDescriptorRefSize);
static_assert(kRefNameOffset == kRefAliasOffset + kRefAliasBytes);
static_assert(kRefMapNameOffset == kRefNameOffset + 256 * 2);
static_assert(kDataDescriptorRefSize == kRefMapNameOffset + 64 * 2);

// Copies valid, the name and the current map name of descriptor (null: an
// invalid reference) and, when valid, an alias of its set folder. An alias
// that cannot be made or is too long is logged; the reference then keeps
// the alias bytes it had.
void SaveDataDescriptorRef(const DataDescriptor* descriptor, DataDescriptorRef* ref,
                           SessionLog* log);
// Reads the referenced descriptor without logging: 0 for an invalid
// reference, the alias resolution's error, or ReadDataDescriptor's result.
[[nodiscard]] int16_t LoadDataDescriptorRef(const DataDescriptorRef* ref, DataDescriptor** outDescriptor);
