// The placeholder picture: its import from the plug-in's resources through
// the in-memory file callbacks, its scaling into the box, and the file
// types by extension. Every block field, position and length the host
// hands the callbacks is checked before it is used.
#include "links/placeholder_picture.h"

#include <cassert>
#include <cstring>

#include "support/file_spec.h"
#include "support/files.h"
#include "support/host_interface.h"
#include "support/record.h"

uint8_t gPlaceholderActive = 0;

namespace {

constexpr int32_t kCallbackKind = 5;
constexpr int32_t kCallbackPriority = 200;
constexpr OSErr kResNotFoundErr = -192;
constexpr int32_t kImportOptions = 0x70;
constexpr Fixed kMinPlaceholderScale = 1966;  // about 3 %
constexpr FourCharCode kPictType = 0x54434950;  // "PICT" in memory order

// The in-memory file state a block names; null (nothing to serve) when the
// field holds no live state handle of the right size.
uint8_t* StateAt(const uint8_t* block, int offset) {
  HostHandle state = RecGetU32(block, offset);
  if (!state || HostGetHandleSize(state) != kMemFileStateSize) return nullptr;
  return (uint8_t*)HostGetHandlePointer(state);
}

// The state's size and position, checked against each other and against
// the resource data they describe.
bool StateBounds(const uint8_t* state, int32_t* size, int32_t* position) {
  HostHandle data = RecGetU32(state, kMemFileResourceOffset);
  *size = RecGetI32(state, kMemFileSizeOffset);
  *position = RecGetI32(state, kMemFilePositionOffset);
  return data && *size >= 0 && *size <= HostGetHandleSize(data) && *position >= 0 && *position <= *size;
}

// Result fields are 16-bit: the blocks pack other fields right after them.
int32_t Put(uint8_t* block, int offset, OSErr result) {
  RecPutI16(block, offset, result);
  return 0;
}

// A host file reference that names the same file as from.
OSErr CopyRef(HostFileRef from, HostFileRef to) {
#if VY_HOST == 6
  FileSpec spec;
  OSErr err = HostGetFileRefLocation(from, &spec);
  return err ? err : HostSetFileRefSpec(to, &spec);
#else
  return HostCopyFileRef(from, to);
#endif
}

// The missing file's reference: its path when it is absolute, else its
// name in the given folder or the host's default place.
OSErr DescribeMissingFile(const char* name, int16_t volume, int32_t folder, HostFileRef* outRef) {
  OSErr err = HostNewFileRef(outRef);
  if (err) return err;
  FileSpec spec;
  if (IsAbsolutePath(name)) {
    OSErr made = MakeFileSpec(&spec, 0, 0, name, SPEC_LITERAL);
    if ((made == 0 || made == kFileNotFoundErr) && HostSetFileRefSpec(*outRef, &spec) == 0) return 0;
  }
  char leaf[kPathSize];
  (void)GetPathLeafName(name, leaf);
  if (volume && folder) {
    MakeFileSpecRecord(&spec, volume, folder, leaf);
  } else {
    // The host's default place for a file: its own folder.
    char place[kPathSize] = "";
    GetHostFolderPath(place);
    size_t room = std::strlen(place) + std::strlen(leaf);
    OSErr made = kFileNotFoundErr - 1;
    if (place[0] && room < (size_t)kPathSize) made = MakeFileSpec(&spec, 0, 0, std::strcat(place, leaf), SPEC_LITERAL);
    if (made != 0 && made != kFileNotFoundErr) MakeFileSpecRecord(&spec, 0, 0, leaf);
  }
  err = HostSetFileRefSpec(*outRef, &spec);
  if (err) {
    HostDisposeFileRef(*outRef);
    *outRef = 0;
  }
  return err;
}

// The largest scale not above 100 % at which the picture fits the box,
// never below about 3 %.
Fixed PlaceholderScale(const Fixed* boxRect, const Fixed* bounds) {
  Fixed boxWidth = boxRect[3] - boxRect[1], boxHeight = boxRect[2] - boxRect[0];
  Fixed width = bounds[3] - bounds[1], height = bounds[2] - bounds[0];
  if (width <= 0 || height <= 0) return kFixedOne;
  Fixed across = HostFixedDivide(boxWidth, width), down = HostFixedDivide(boxHeight, height);
  Fixed s = across < down ? across : down;
  if (s < kMinPlaceholderScale) s = kMinPlaceholderScale;
  if (s > kFixedOne) s = kFixedOne;
  return s;
}

void ScalePlaceholder(HostItem box, FourCharCode type) {
  HostPicture picture = 0;
  if (HostGetBoxPicture(box, &picture) != 0 || !picture) return;
  Fixed rect[4], bounds[4];
  if (HostGetItemRect(box, rect) != 0 || HostGetPictureBounds(picture, bounds) != 0) return;
  Fixed s = PlaceholderScale(rect, bounds);
  if (HostBeginPictureChange(picture) != 0) return;
  // Each value the host refuses keeps its own; the picture still shows.
  Fixed factor = 0, scale = 0;
  if (HostGetPictureFactorAcross(picture, &factor) == 0) (void)HostSetPictureFactorAcross(picture, HostFixedDivide(factor, s));
  if (HostGetPictureScaleAcross(picture, &scale) == 0) (void)HostSetPictureScaleAcross(picture, HostFixedMultiply(scale, s));
  if (HostGetPictureFactorDown(picture, &factor) == 0) (void)HostSetPictureFactorDown(picture, HostFixedDivide(factor, s));
  if (HostGetPictureScaleDown(picture, &scale) == 0) (void)HostSetPictureScaleDown(picture, HostFixedMultiply(scale, s));
  bounds[2] = HostFixedMultiply(bounds[2], s);
  bounds[3] = HostFixedMultiply(bounds[3], s);
  (void)HostSetPictureBounds(picture, bounds);
  (void)HostSetPictureFileType(picture, type ? type : kPictType);
  (void)HostEndPictureChange(picture);
}

}  // namespace

int32_t MemFileGetInfo(void* block) {
  uint8_t* b = (uint8_t*)block;
  RecPutI32(b, 0x1C, 0);
  uint8_t* state = StateAt(b, 0x24);
  if (!state) return 0;
  HostHandle info = RecGetU32(b, 0x14);
  if (info && HostGetHandleSize(info) >= 8) {
    uint8_t* record = (uint8_t*)HostGetHandlePointer(info);
    RecPutU32(record, 0, kPlaceholderResType);
    RecPutU32(record, 4, kPluginId);
  }
  HostFileRef ref = 0;
  if (HostNewFileRef(&ref) == 0) {
    HostFileRef missing = RecGetU32(state, kMemFileRefOffset);
    // Without a copy the host still reads the data, under no name.
    if (missing) (void)CopyRef(missing, ref);
  }
  RecPutU32(b, 0x20, ref);
  RecPutI32(b, 0x0C, 0);
  RecPutI32(b, 0x10, 0);
  return 0;
}

int32_t MemFileRewind(void* block) {
  uint8_t* b = (uint8_t*)block;
  uint8_t* state = StateAt(b, 0x08);
  if (!state) return Put(b, 0x10, kIoErr);
  RecPutI32(state, kMemFilePositionOffset, 0);
  return Put(b, 0x10, 0);
}

int32_t MemFileSetPos(void* block) {
  uint8_t* b = (uint8_t*)block;
  uint8_t* state = StateAt(b, 0x12);
  int32_t size = 0, position = 0;
  if (!state || !StateBounds(state, &size, &position)) return Put(b, 0x0E, kIoErr);
  int32_t wanted = RecGetI32(b, 0x08);
  if (wanted < 0) return Put(b, 0x0E, kPositionErr);
  if (wanted > size) return Put(b, 0x0E, kEofErr);
  RecPutI32(state, kMemFilePositionOffset, wanted);
  return Put(b, 0x0E, 0);
}

int32_t MemFileRead(void* block) {
  uint8_t* b = (uint8_t*)block;
  uint8_t* state = StateAt(b, 0x14);
  int32_t size = 0, position = 0;
  int32_t requested = RecGetI32(b, 0x08);
  RecPutI32(b, 0x08, 0);
  if (!state || !StateBounds(state, &size, &position)) return Put(b, 0x12, kIoErr);
  HostHandle buffer = RecGetU32(b, 0x0C);
  if (requested < 0 || !buffer) return Put(b, 0x12, kParamErr);
  int32_t count = size - position < requested ? size - position : requested;
  // Never more than the buffer the host gave holds.
  if (count > HostGetHandleSize(buffer)) count = HostGetHandleSize(buffer);
  if (count > 0) {
    const uint8_t* data = (const uint8_t*)HostGetHandlePointer(RecGetU32(state, kMemFileResourceOffset));
    std::memcpy(HostGetHandlePointer(buffer), data + position, (size_t)count);
    RecPutI32(state, kMemFilePositionOffset, position + count);
  }
  RecPutI32(b, 0x08, count);
  return Put(b, 0x12, count < requested ? kEofErr : 0);
}

int32_t MemFileNoOp(void* block) { return Put((uint8_t*)block, 0x0A, 0); }

namespace {
// GetEof and GetPos: a value of the state at 0x0C (0 without one), the
// result at 0x0A.
int32_t AnswerStateValue(void* block, bool position) {
  uint8_t* b = (uint8_t*)block;
  uint8_t* state = StateAt(b, 0x10);
  int32_t size = 0, at = 0;
  bool ok = state && StateBounds(state, &size, &at);
  RecPutI32(b, 0x0C, !ok ? 0 : position ? at : size);
  return Put(b, 0x0A, ok ? 0 : kIoErr);
}
}  // namespace

int32_t MemFileGetEof(void* block) { return AnswerStateValue(block, false); }

int32_t MemFileGetPos(void* block) { return AnswerStateValue(block, true); }

int32_t MemFileClaim(void* block) {
  if (!gPlaceholderActive) return 0;
  uint8_t* b = (uint8_t*)block;
  RecPutU32(b, 0x0C, kPluginId);
  b[0x14] = 1;
  return kMemFileClaimResult;
}

int32_t NoOpHandler(void* block) { return 0; }

namespace {
int32_t NoOp0E(void* block) { return Put((uint8_t*)block, 0x0E, 0); }
int32_t NoOp12(void* block) { return Put((uint8_t*)block, 0x12, 0); }
int32_t NoOp10(void* block) { return Put((uint8_t*)block, 0x10, 0); }
}  // namespace

void RegisterMemFileCallbacks(const HostStartupRecord* startup) {
  if (!startup || !startup->HostRegisterHandler) return;
  const struct {
    int32_t id;
    HostCallback handler;
  } callbacks[] = {
      {MEMFILE_GET_INFO, MemFileGetInfo}, {MEMFILE_REWIND, MemFileRewind},     {MEMFILE_SET_POS, MemFileSetPos},
      {MEMFILE_READ, MemFileRead},        {MEMFILE_NO_OP, MemFileNoOp},        {MEMFILE_GET_EOF, MemFileGetEof},
      {MEMFILE_GET_POS, MemFileGetPos},   {MEMFILE_CLAIM, MemFileClaim},       {MEMFILE_NO_OP_425, NoOp0E},
      {MEMFILE_NO_OP_426, NoOp12},        {MEMFILE_NO_OP_427, NoOp10},         {MEMFILE_NO_OP_428, NoOpHandler},
  };
  for (const auto& c : callbacks)
    (void)startup->HostRegisterHandler(c.id, c.handler, kCallbackKind, kCallbackPriority, 0);  // results of registrations are not checked
}

OSErr ImportPlaceholderPicture(HostItem box, const char* name, FourCharCode type, int16_t volume, int32_t folder) {
  HostHandle data = HostGetResource(kPlaceholderResType, kPlaceholderResId);
  if (!data) {
    OSErr err = HostGetResourceError();
    return err ? err : kResNotFoundErr;
  }
  HostHandle state = HostNewZeroedHandle(kMemFileStateSize);
  if (!state) {
    HostReleaseResource(data);
    return kMemFullErr;
  }
  HostFileRef missing = 0;
  // Without a name the placeholder still marks the gap.
  if (DescribeMissingFile(name, volume, folder, &missing) != 0) missing = 0;
  uint8_t* s = (uint8_t*)HostGetHandlePointer(state);
  RecPutU32(s, kMemFileResourceOffset, data);
  RecPutI32(s, kMemFileSizeOffset, HostGetHandleSize(data));
  RecPutI32(s, kMemFilePositionOffset, 0);
  RecPutU32(s, kMemFileRefOffset, missing);

  uint8_t record[kPlaceholderImportRecordSize];
  RecPutI32(record, kImportRecordLengthOffset, kPlaceholderImportRecordSize);
  RecPutI16(record, kImportRecordKindOffset, 2);
  RecPutU32(record, kImportRecordBoxOffset, box);
  RecPutU32(record, kImportRecordStateOffset, state);
  RecPutU32(record, kImportRecordPluginOffset, kPluginId);

  gPlaceholderActive = 1;
  uint32_t file = 0;
  OSErr err = HostOpenPictureFile(record, &file);
  if (err == 0) {
    err = HostImportPictureFile(file, 0, kImportOptions);
    HostClosePictureFile(file);
  }
  gPlaceholderActive = 0;
  HostDisposeHandle(state);
  HostReleaseResource(data);
  if (missing) HostDisposeFileRef(missing);
  if (err) return err;
  ScalePlaceholder(box, type);
  return 0;
}

FourCharCode PictureTypeFromExtension(const char* name) {
  static const struct {
    const char* extension;
    FourCharCode type;
  } kTypes[] = {
      {"tif", 0x46464954},  {"tiff", 0x46464954}, {"pic", 0x54434950}, {"pict", 0x54434950},
      {"jpg", 0x4745504A},  {"jpeg", 0x4745504A}, {"bmp", 0x00504D42}, {"pdf", 0x20464450},
      {"eps", 0x46535045},  {"png", 0x66474E50},  {"gif", 0x66464947},
  };
  const char* dot = std::strrchr(name, '.');
  if (!dot) return 0;
  const char* extension = dot + 1;
  size_t length = std::strlen(extension);
  for (int k = (int)(sizeof kTypes / sizeof kTypes[0]) - 1; k >= 0; k--) {
    if (std::strlen(kTypes[k].extension) != length) continue;
    bool same = true;
    for (size_t i = 0; i < length && same; i++) {
      char c = extension[i];
      if (c >= 'A' && c <= 'Z') c = (char)(c + 32);
      same = c == kTypes[k].extension[i];
    }
    if (same) return kTypes[k].type;
  }
  return 0;
}
