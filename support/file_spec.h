// FileSpec, the host's name for a file: volume, parent folder id and name,
// and the host's file result codes. Stored layout (262 bytes, no padding):
//   0 i16 volume   2 i32 parent folder id   6 name, 256 bytes, zero-terminated
//   Windows Latin (an empty name designates the folder itself).
#pragma once
#include <cstdint>
#include <cstring>

#include "support/host_types.h"
#include "support/record.h"

constexpr int kFileSpecSize = 262;
constexpr int kFileSpecVolumeOffset = 0;
constexpr int kFileSpecFolderOffset = 2;
constexpr int kFileSpecNameOffset = 6;
constexpr int kFileSpecNameSize = 256;

struct FileSpec {
  uint8_t bytes[kFileSpecSize];
};
static_assert(sizeof(FileSpec) == kFileSpecSize, "FileSpec is a 262-byte record");
static_assert(kFileSpecNameOffset + kFileSpecNameSize == kFileSpecSize);

inline int16_t FileSpecVolume(const FileSpec* spec) {
  return RecGetI16(spec->bytes, kFileSpecVolumeOffset);
}
inline int32_t FileSpecFolder(const FileSpec* spec) {
  return RecGetI32(spec->bytes, kFileSpecFolderOffset);
}
inline const char* FileSpecName(const FileSpec* spec) {
  return (const char*)spec->bytes + kFileSpecNameOffset;
}

inline void SetFileSpecVolume(FileSpec* spec, int16_t volume) {
  RecPutI16(spec->bytes, kFileSpecVolumeOffset, volume);
}
inline void SetFileSpecFolder(FileSpec* spec, int32_t folderId) {
  RecPutI32(spec->bytes, kFileSpecFolderOffset, folderId);
}
// Copies at most 255 bytes of the name and zero-fills the rest of the field.
// False when the name had to be cut.
inline bool SetFileSpecName(FileSpec* spec, const char* name) {
  size_t length = name ? std::strlen(name) : 0;
  bool fits = length < (size_t)kFileSpecNameSize;
  if (!fits) length = kFileSpecNameSize - 1;
  std::memset(spec->bytes + kFileSpecNameOffset, 0, kFileSpecNameSize);
  if (length) std::memcpy(spec->bytes + kFileSpecNameOffset, name, length);
  return fits;
}
inline void MakeFileSpecRecord(FileSpec* spec, int16_t volume, int32_t folderId, const char* name) {
  std::memset(spec->bytes, 0, kFileSpecSize);
  SetFileSpecVolume(spec, volume);
  SetFileSpecFolder(spec, folderId);
  SetFileSpecName(spec, name);
}

// The host's file result codes (beside kEofErr, kFileNotFoundErr,
// kDuplicateNameErr, kFileBusyErr, kPermissionErr of host_types.h).
constexpr OSErr kDiskFullErr = -34;          // no room for the write
constexpr OSErr kNoSuchVolumeErr = -35;      // no drive with that volume number
constexpr OSErr kIoErr = -36;                // the disk refused the operation
constexpr OSErr kBadNameErr = -37;           // a name Windows does not allow, or too long
constexpr OSErr kPositionErr = -40;          // a position before the start of the file
constexpr OSErr kFileOpenErr = -47;          // deleting a file that is open
constexpr OSErr kBadRefNumErr = -51;         // no open file with that reference number
constexpr OSErr kWritePermissionErr = -61;   // writing through a reference opened for reading
constexpr OSErr kFolderNotFoundErr = -120;   // a folder of the path does not exist

// Permissions of the open operations.
enum : int16_t { kPermRead = 1, kPermWrite = 2, kPermReadWrite = 3 };
// Position modes of HostSetFilePosition.
enum : int16_t { kFromStart = 1, kFromEnd = 2, kFromCurrent = 3 };
