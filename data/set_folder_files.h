// The other files of a data descriptor set folder, read with its data
// descriptor: the price styles file (tab-delimited, one style a line) and
// the tagged-text initialization file, kept as its stored bytes.
#pragma once
#include <cstdint>

#include "support/host_types.h"
#include "support/ustr.h"

struct DataDescriptor;
struct SessionLog;

// Entries of string list 29560 that name the set's files.
constexpr int16_t kSetFileNamesList = 29560;
constexpr int16_t kPriceStylesFileEntry = 3;     // "(Price Styles)"
constexpr int16_t kTagsInitFileEntry = 4;        // "(Vextil Initialization)"

// The set's price styles into the descriptor: 1 when it has a list (the
// built-in style at least), 0 when the list was discarded. A missing file
// is no problem; every other one is logged.
[[nodiscard]] int16_t ReadPriceStyles(DataDescriptor* descriptor, SessionLog* log);

// The initialization file's bytes into the descriptor (none when the file
// is absent or cannot be read, which is logged). Never fails the descriptor.
void ReadTagsInitFile(DataDescriptor* descriptor, SessionLog* log);
void FreeTagsInit(DataDescriptor* descriptor);
// The bytes and their count (the block's size); null when there are none.
const uint8_t* GetTagsInitData(const DataDescriptor* descriptor, int32_t* outLength);

