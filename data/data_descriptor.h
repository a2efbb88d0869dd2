// The data descriptor: the fields of the linked data (FieldSpec records),
// its maps of fields to data columns, and its reader. A ".dd" file is
// tab-delimited text: line 1 is a map name and one field definition per
// column; each further line is a map name and one position per field (a
// data column 1-512, optionally with [D"table" F"column"] overrides).
#pragma once
#include <cstdint>

#include "data/field_spec.h"
#include "support/file_spec.h"
#include "support/host_types.h"
#include "support/ustr.h"

struct SessionLog;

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

// Reads the descriptor named name in the set folder and selects the map
// mapName; problems go to log (none: nothing is logged). 1 read, 0 failed
// (*outDescriptor null). A previous descriptor there must be freed first.
[[nodiscard]] int16_t ReadDataDescriptor(DataDescriptor** outDescriptor, const FileSpec* setFolder,
                           const UChar* name, const UChar* mapName, SessionLog* log);
// Frees the pool, every map and the list, the price styles, the
// initialization data and the block; sets the pointer to null.
void FreeDataDescriptor(DataDescriptor** ioDescriptor);

// The first field named so (case-insensitive); -1 when none or no descriptor.
int16_t FindFieldIndex(const DataDescriptor* descriptor, const UChar* fieldName);
// Takes the first map named so (case-insensitive): its positions become
// the fields' data columns and its non-empty overrides their column and
// table names. 1 selected, 0 no such map (nothing changed).
[[nodiscard]] int16_t SelectMap(DataDescriptor* descriptor, const UChar* mapName);
// The name of map index (64 units); 0 past the end of the list.
int16_t GetMapNameAt(const DataDescriptor* descriptor, int32_t index, UChar* outName);
int32_t GetMapCount(const DataDescriptor* descriptor);
void GetCurrentMapName(const DataDescriptor* descriptor, UChar* outName);       // 64 units
void GetDataDescriptorName(const DataDescriptor* descriptor, UChar* outName);   // 256 units
// The set folder's own name (256 units); empty when it has no path.
void GetDataDescriptorSetName(const DataDescriptor* descriptor, UChar* outName);

// Whether a link made with the descriptor named linkName belongs to this
// descriptor: the same name, or the same name but for a ".txt" or ".dd"
// extension on one of them (case-insensitive).
bool LinkUsesDataDescriptor(const UChar* linkName, const DataDescriptor* descriptor);

// The map of index (a handle of the list), 0 past the end.
HostHandle GetMapHandle(const DataDescriptor* descriptor, int32_t index);
// Entries of a map handle; valid until the handle is resized.
DataDescriptorMapEntry* MapEntries(HostHandle map);

// Appends n units to the descriptor's text pool; false when memory fails.
[[nodiscard]] bool AppendDescriptorText(DataDescriptor* descriptor, const UChar* text, int32_t n,
                          PoolSlot* outSlot);
// The units of a slot; valid until the pool grows.
const UChar* DescriptorTextAt(const DataDescriptor* descriptor, PoolSlot slot);
