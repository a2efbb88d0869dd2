// The data descriptor's block, its text pool and its maps: what the
// descriptor and the files read with it (price styles, the initialization
// file) fill in.
#pragma once
#include <cstdint>

#include "data/field_spec.h"
#include "support/file_spec.h"
#include "support/host_types.h"
#include "support/ustr.h"

constexpr int32_t kDescriptorNameUnits = 256;
constexpr int32_t kMapNameUnits = 64;
constexpr int32_t kOverrideUnits = 64;
constexpr int32_t kKeyPrefixUnits = 64;
constexpr int32_t kMaxDescriptorFields = 511;
constexpr int32_t kMaxDescriptorColumns = 512;  // the map name and the fields
constexpr int32_t kMaxDataColumn = 512;         // positions are 1 to this
constexpr int32_t kInitialDescriptorPoolUnits = 1024;

// Variable texts (field default values) without terminators, addressed by
// PoolSlot; the capacity doubles when a text does not fit.
struct DescriptorTextPool {
  int32_t used;      // units
  int32_t capacity;  // units
  HostHandle text;   // UTF-16 units
};

// One pointer block (HostNewZeroedPointer): this header, then fieldCount
// FieldSpec records, which `fields` points at.
struct DataDescriptor {
  int16_t valid;  // 1 once created
  // Global and sequence field counts, the key field (never -1 once read),
  // the data source, user name and password, the encodings and the key
  // prefix separator: what the field definitions set for the whole
  // descriptor.
  DescriptorModifiers modifiers;
  FileSpec setFolder;
  UChar name[kDescriptorNameUnits];        // the file's name, as given
  UChar currentMapName[kMapNameUnits];     // asked for, then last selected
  int16_t fieldCount;                      // 1 to 511
  int16_t keyUpdateFields[2];              // 0; no operation sets them
  DescriptorTextPool pool;
  HostHandle mapList;                      // see the map list below
  HostHandle priceStyles;                  // the set's price style list, or 0
  void* tagsInit;                          // the initialization file's bytes, or null
  UChar keyPrefix[kKeyPrefixUnits];        // set at run time, empty when read
  FieldSpec* fields;                       // right after this header
};

// One entry per field of a map.
struct DataDescriptorMapEntry {
  int16_t position;                     // 0-based data column, -1 not mapped
  UChar columnName[kOverrideUnits];     // 'F' override, empty for none
  UChar tableName[kOverrideUnits];      // 'D' override, empty for none
};

// A map is a zero-filled handle: this header, then one entry per field of
// the descriptor. Map 0 is line 1 of the file: field n at column n.
struct DataDescriptorMap {
  UChar name[kMapNameUnits];
};

// The map list handle: i16 count, i16 capacity, then capacity map handles
// (u32). It starts with one map and doubles its capacity when full.
constexpr int kMapListCountOffset = 0;
constexpr int kMapListCapacityOffset = 2;
constexpr int kMapListMapsOffset = 4;
