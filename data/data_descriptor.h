// The data descriptor: the fields of the linked data (FieldSpec records),
// its maps of fields to data columns, and its reader. A ".dd" file is
// tab-delimited text: line 1 is a map name and one field definition per
// column; each further line is a map name and one position per field (a
// data column 1-512, optionally with [D"table" F"column"] overrides).
#pragma once
#include <cstdint>

#include "data/data_descriptor_record.h"
#include "support/ustr.h"

struct SessionLog;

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
