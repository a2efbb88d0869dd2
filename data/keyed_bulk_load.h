// Filling an empty key of a keyed file from keys given in ascending order:
// the tree is made bottom up, every node full but those of the right edge,
// which the end brings back to at least half full, so that the tree is
// as sound as one made by inserts (nodes as in keyed_index.h). For a file
// no one reads before it is finished (a build).
#pragma once
#include <cstdint>

#include "data/keyed_file.h"

struct KeyedBulkLoad;

// The key must have no entries yet.
[[nodiscard]] OSErr BeginKeyedBulkLoad(KeyedFile file, int16_t keyNumber, KeyedBulkLoad** out);
// key: the key's K bytes; each key after the one before it.
[[nodiscard]] OSErr AppendKeyedEntry(KeyedBulkLoad* load, const uint8_t* key, int32_t value);
// Settles the right edge, writes the nodes left and points the key at its
// root (written with the key table at the file's next flush).
[[nodiscard]] OSErr FinishKeyedBulkLoad(KeyedBulkLoad* load);
void DisposeKeyedBulkLoad(KeyedBulkLoad** load);
