// The placeholder picture: a small GIF of the plug-in's resources that a
// picture box receives, under the missing file's name and type, when its
// linked picture cannot be had; the host reads it through in-memory file
// callbacks. And the picture file types by file name extension.
//   In-memory file state (a 16-byte handle, its id in the callbacks'
//   blocks): 0 u32 resource data handle, 4 i32 size, 8 i32 read position,
//   12 u32 host file reference of the missing file.
//   Import record (18 bytes): 0 i32 18, 4 i16 2, 6 u32 box, 10 u32 state
//   handle, 14 u32 plug-in id "AIPL".
#pragma once
#include <cstdint>

#include "support/host_protocol.h"
#include "support/host_types.h"

constexpr FourCharCode kPlaceholderResType = 0x66464947;  // "GIFf" in memory order
constexpr int32_t kPlaceholderResId = 25549;

constexpr int32_t kMemFileStateSize = 16;
constexpr int kMemFileResourceOffset = 0;
constexpr int kMemFileSizeOffset = 4;
constexpr int kMemFilePositionOffset = 8;
constexpr int kMemFileRefOffset = 12;

constexpr int32_t kPlaceholderImportRecordSize = 18;
constexpr int kImportRecordLengthOffset = 0;
constexpr int kImportRecordKindOffset = 4;
constexpr int kImportRecordBoxOffset = 6;
constexpr int kImportRecordStateOffset = 10;
constexpr int kImportRecordPluginOffset = 14;

// Callback ids of the in-memory file and the result of a claim.
enum : int32_t {
  MEMFILE_GET_INFO = 417,
  MEMFILE_SET_POS = 419,
  MEMFILE_READ = 420,
  MEMFILE_NO_OP = 421,
  MEMFILE_GET_EOF = 422,
  MEMFILE_CLAIM = 424,
  MEMFILE_NO_OP_425 = 425,
  MEMFILE_NO_OP_426 = 426,
  MEMFILE_NO_OP_427 = 427,
  MEMFILE_NO_OP_428 = 428,
  MEMFILE_REWIND = 941,
  MEMFILE_GET_POS = 942,
};
constexpr int32_t kMemFileClaimResult = 0x5100040B;
// The largest parameter block a callback reads (GetInfo's state at 0x24).
constexpr int32_t kMemFileBlockSize = 0x28;

// 1 only while ImportPlaceholderPicture runs the host's import.
extern uint8_t gPlaceholderActive;

// Registers every callback above with the host (kind 5, priority 200).
void RegisterMemFileCallbacks(const HostStartupRecord* startup);

int32_t MemFileGetInfo(void* block);
int32_t MemFileRewind(void* block);
int32_t MemFileSetPos(void* block);
int32_t MemFileRead(void* block);
int32_t MemFileNoOp(void* block);
int32_t MemFileGetEof(void* block);
int32_t MemFileGetPos(void* block);
int32_t MemFileClaim(void* block);
int32_t NoOpHandler(void* block);

// Imports the placeholder into the box under name (Windows Latin) and
// type; volume and folder (both non-zero) place a relative name, else the
// host's default location does. 0, or the host's error of the import.
[[nodiscard]] OSErr ImportPlaceholderPicture(HostItem box, const char* name, FourCharCode type, int16_t volume,
                                             int32_t folder);

// The type of the name's extension (compared ignoring case), or 0.
FourCharCode PictureTypeFromExtension(const char* name);
