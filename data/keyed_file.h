// The keyed file: fixed-size blocks behind a 70-byte header, allocated through
// bitmap blocks kept inside the file, and a table of keys, each the root of a
// B-tree (keyed_index.h). Layout of the file (all integers little-endian):
//   0        header (KFH_ offsets below)
//   70       bitmap block of group 0, then its G blocks; group g's bitmap
//            block at 70 + g * (G + 1) * B, with G = B * 8 - 64
//   bitmap:  int32 free count, int16 low hint, int16 high hint, G/8 bytes of
//            bits (1 = free; bit k mod 8 of byte k div 8)
//   keys:    int16 count, then per key {int16 0, int16 capacity, int16 key
//            length, int32 root offset}, in space taken from the allocator
#pragma once
#include <cstdint>

#include "support/file_spec.h"
#include "support/host_types.h"

// A keyed file in memory: a host handle holding the header image, the
// working state of the allocator and a copy of the key table.
typedef HostHandle KeyedFile;

constexpr int kKeyedHeaderBytes = 70;
constexpr int16_t kKeyedFileVersion = 2;
constexpr int16_t kMinBlockBytes = 9;
constexpr int16_t kMaxBlockBytes = 16388;
constexpr int16_t kMaxKeyCount = 1000;
constexpr int kKeyDescriptorBytes = 10;
constexpr int kBitmapHeadBytes = 8;
constexpr int32_t kKeyedFileLimit = 0x7FFFFFFF;

// The keyed file's own result codes beside the host's.
constexpr OSErr KEYED_FILE_FULL = -34;      // the file would pass 2^31 - 1 bytes
constexpr OSErr KEYED_BAD_HEADER = 5;       // header or key table does not add up
constexpr OSErr KEYED_DAMAGED_RECORD = 4;   // a node or stored record does not add up
constexpr OSErr KEYED_NO_RUN = 8;           // internal: no run of free blocks in a group

// Header fields (byte offsets into the 70-byte header).
enum : int {
  KFH_VERSION = 0,         // int16, 2
  KFH_CHANGED = 2,         // uint8, the header must be written
  KFH_WRITE_THROUGH = 3,   // uint8, flush at every allocation and free
  KFH_HEADER_SIZE = 4,     // int16, 70
  KFH_BLOCK_SIZE = 6,      // int16
  KFH_FREE_BLOCKS = 8,     // int32, in the whole file
  KFH_GROWTH_STEP = 12,    // int32, blocks of a new group and kept in reserve
  KFH_USED_END = 16,       // int32, just past the last block of the last group
  KFH_FIRST_BITMAP = 20,   // int32, -1 before the first group
  KFH_HINT_BITMAP = 24,    // int32, first group that may have free blocks
  KFH_LAST_BITMAP = 28,    // int32
  KFH_KEY_COUNT = 32,      // int16, 0..1000
  KFH_KEY_TABLE = 34,      // int32, -1 without keys
  KFH_RESERVED = 38,       // 16 bytes, cleared at every open
  KFH_OWNER_WORD1 = 54,    // int32, building flag of a data/index file
  KFH_OWNER_WORD2 = 58,    // int32, unsaved-updates flag
  KFH_OWNER_WORD3 = 62,    // int32, records-in-file flag
  KFH_OWNER_BYTES = 66,    // 4 bytes: format mark, 0, encoding, format stamp
};

// Key descriptor fields (byte offsets into one 10-byte descriptor).
enum : int {
  KEYD_RESERVED = 0,   // int16, 0
  KEYD_CAPACITY = 2,   // int16, entries per node, even
  KEYD_KEY_BYTES = 4,  // int16, even
  KEYD_ROOT = 6,       // int32, -1 for an empty tree
};

// A key table as callers hand it to CreateKeyedFile: a handle of
// 2 + 10 * count bytes in the stored form above.
int32_t KeyTableBytes(int16_t count);

[[nodiscard]] OSErr CreateKeyedFile(KeyedFile* outFile, const FileSpec* spec, int16_t blockBytes,
                      int32_t growthStep, HostHandle keyTable);
// permission: 1 read, 2 write.
[[nodiscard]] OSErr OpenKeyedFile(KeyedFile* outFile, const FileSpec* spec, int16_t permission);
[[nodiscard]] OSErr CloseKeyedFile(KeyedFile file);
[[nodiscard]] OSErr FlushKeyedFileHeader(KeyedFile file);
[[nodiscard]] OSErr AllocateFileSpace(KeyedFile file, int32_t byteCount, int32_t* outOffset);
[[nodiscard]] OSErr FreeFileSpace(KeyedFile file, int32_t byteCount, int32_t offset);
[[nodiscard]] OSErr RewriteKeyTable(KeyedFile file);
[[nodiscard]] OSErr TrimFreeTail(KeyedFile file);

[[nodiscard]] OSErr ReadFileAt(int16_t fileRef, int32_t* byteCount, int32_t offset, void* buffer);
[[nodiscard]] OSErr WriteFileAt(int16_t fileRef, int32_t* byteCount, int32_t offset, const void* buffer);

// The header image in memory (70 bytes), for the owner words and flags;
// valid while the file is open. Whoever changes it calls
// MarkKeyedHeaderChanged.
uint8_t* KeyedFileHeader(KeyedFile file);
void MarkKeyedHeaderChanged(KeyedFile file);
void SetKeyedWriteThrough(KeyedFile file, bool on);
// A file that no one opens before it is finished (a build under a name of
// its own, renamed when complete): its nodes change in place rather than
// through fresh space, since a crash leaves nothing anyone would read.
// Flushes still write the nodes in file order and the key table last.
void SetKeyedFileUnfinished(KeyedFile file, bool on);
int16_t KeyedFileRef(KeyedFile file);
// The descriptor of key keyNumber (10 bytes in stored form), or nullptr.
uint8_t* KeyedFileKeyDescriptor(KeyedFile file, int16_t keyNumber);

// Whether a node of nodeBytes at offset lies wholly inside one group's
// blocks of the used file (never over a bitmap block or past the end).
bool IsKeyedSpaceInFile(KeyedFile file, int32_t offset, int32_t byteCount);

// Bytes of node images the keyed files keep in memory in all (0 keeps
// none). The images are copies of what is on disk; the file stays the truth.
void SetKeyedNodeCacheLimit(int64_t bytes);
