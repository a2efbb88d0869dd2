// Picture import into a box. The file type comes from the file's first bytes
// (BMP, PNG, GIF, JPEG, TIFF, EPS); BMP, PNG and GIF files give their pixel
// size as bounds (one pixel = one point), any other kUnmeasuredPictureSize
// points square.
#include "host/document/picture_import.h"

#include <cstring>
#include <fstream>
#include <map>
#include <vector>

#include "host/core/standin.h"
#include "host/core/state.h"
#include "host/core/host_ops_impl.h"
#include "host/files/files.h"
#include "host/ui/events.h"
#include "support/file_spec.h"
#include "support/record.h"

namespace vyhost {
namespace {

using namespace doc;

// Pictures arrive by two routes that both end in ImportPictureBytes, which measures the bytes and
// resets the box's picture state. A file on disk is opened by its host path and only its head is
// read. A served file is first opened from a record and kept under an id, then read whole through
// plug-in callbacks when imported, and its id lasts until it is closed.
constexpr FourCharCode Code(const char (&c)[5]) {
  return (FourCharCode)(uint8_t)c[0] << 24 | (FourCharCode)(uint8_t)c[1] << 16 |
         (FourCharCode)(uint8_t)c[2] << 8 | (FourCharCode)(uint8_t)c[3];
}

uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

// Picture placement in the host-8 record beside scales and offsets.
constexpr int kPictureFlagsWord = 0x26;
constexpr uint16_t kPictureFlipBits = 0x180;
constexpr int kPictureAngle = 0x19A;
constexpr int kPictureSkew = 0x19E;
constexpr int kPictureStyleValue = 0x190;
constexpr int kPictureStyleFactor = 0x192;
constexpr int kPictureStyleWord = 0x182;
constexpr uint16_t kPictureStyleBit = 0x200;

struct Measured {
  // These defaults stand for a format that is not recognised; a known type whose size is missing
  // or refused keeps the default size.
  FourCharCode type = Code("????");
  int32_t width = kUnmeasuredPictureSize, height = kUnmeasuredPictureSize;
};

// Only sizes that fit the 16.16 bounds are taken.
void TakeSize(Measured& m, int64_t width, int64_t height) {
  // 30000 * 65536 is 1966080000, which fits a signed 32-bit value, while 32768 * 65536 would not.
  // One bad side rejects both, so a measured side is never paired with a default one.
  if (width > 0 && height > 0 && width <= 30000 && height <= 30000) {
    m.width = (int32_t)width;
    m.height = (int32_t)height;
  }
}

// Each branch checks the count before it reads, so a cut-off file with a good signature still gets
// its type.
Measured Measure(const uint8_t* b, size_t n) {
  Measured m;
  if (n >= 2 && b[0] == 'B' && b[1] == 'M') {
    m.type = Code("BMPf");
    if (n >= 26) {
      // BMP stores a negative height for rows that run top to bottom. Widening before the negation
      // lets even the lowest 32-bit value be negated; TakeSize then refuses it.
      int32_t h = RecGetI32(b, 22);
      TakeSize(m, RecGetI32(b, 18), h < 0 ? -(int64_t)h : h);
    }
  } else if (n >= 8 && std::memcmp(b, "\x89PNG\r\n\x1A\n", 8) == 0) {
    m.type = Code("PNGf");
    // IHDR holds width at 16 and height at 20, both big-endian, so 24 bytes are needed.
    if (n >= 24 && std::memcmp(b + 12, "IHDR", 4) == 0)
      TakeSize(m, BigEndian32(b + 16), BigEndian32(b + 20));
  } else if (n >= 6 && (std::memcmp(b, "GIF87a", 6) == 0 || std::memcmp(b, "GIF89a", 6) == 0)) {
    m.type = Code("GIFf");
    if (n >= 10) TakeSize(m, RecGetU16(b, 6), RecGetU16(b, 8));
  } else if (n >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) {
    m.type = Code("JPEG");
  } else if (n >= 4 && (std::memcmp(b, "II*\0", 4) == 0 || std::memcmp(b, "MM\0*", 4) == 0)) {
    m.type = Code("TIFF");
  } else if (n >= 4 && std::memcmp(b, "%!PS", 4) == 0) {
    m.type = Code("EPSF");
  }
  return m;
}

// A picture file a plug-in serves: opened from its import record, read
// through the plug-in's file callbacks (ids and block offsets of the
// host's picture-file protocol; references in blocks are 32-bit ids).
struct ServedFile {
  // Held as an id, not a pointer, because plug-in code runs between opening the file and changing
  // the box.
  HostItem box;
  uint32_t state;
};
std::map<uint32_t, ServedFile> gServedFiles;

constexpr int32_t kImportRecordSize = 18;
constexpr int32_t kClaimAnswer = 0x5100040B;
constexpr int32_t kReadChunk = 1024;
constexpr int32_t kMaxServedBytes = 1 << 24;

// The answer of the callback registered last under id; false without one.
bool CallPlugin(int32_t id, uint8_t* block, int32_t* outResult) {
  const auto& all = Registrations();
  for (auto r = all.rbegin(); r != all.rend(); ++r)
    if (r->id == id) {
      *outResult = r->handler(block);
      return true;
    }
  return false;
}

OSErr ReadServedFile(const ServedFile& file, std::vector<uint8_t>* bytes, std::string* windowsPath) {
  int32_t answer = 0;
  uint8_t block[0x40] = {};
  // Whose file it is: the plug-in that claims it serves it.
  RecPutU32(block, 0x0C, 0);
  if (!CallPlugin(424, block, &answer) || answer != kClaimAnswer) return kParamErr;

  // Replies come back in the same block as the arguments, so it is cleared before each request; a
  // left-over value could pass for an answer.
  std::memset(block, 0, sizeof block);
  HostHandle info = HostNewZeroedHandle(8);
  if (!info) return kMemFullErr;
  RecPutU32(block, 0x14, info);
  RecPutU32(block, 0x24, file.state);
  bool answered = CallPlugin(417, block, &answer);
  // The handle is lent for this one call and released whether or not a callback was found.
  HostDisposeHandle(info);
  if (!answered) return kParamErr;
  HostFileRef ref = RecGetU32(block, 0x20);
  // A zero reference is accepted and leaves the path empty. A nonzero one is disposed here once
  // its path has been read.
  if (ref) {
    std::string hostPath;
    if (FileRefHostPath(ref, &hostPath) && !WindowsPathOf(hostPath, windowsPath)) windowsPath->clear();
    HostDisposeFileRef(ref);
  }

  std::memset(block, 0, sizeof block);
  RecPutU32(block, 0x08, file.state);
  if (!CallPlugin(941, block, &answer) || RecGetI16(block, 0x10) != 0) return kIoErr;
  std::memset(block, 0, sizeof block);
  RecPutU32(block, 0x10, file.state);
  if (!CallPlugin(422, block, &answer) || RecGetI16(block, 0x0A) != 0) return kIoErr;
  int32_t size = RecGetI32(block, 0x0C);
  // The announced size drives the read loop, so empty files and anything above 16777216 bytes are
  // turned away first.
  if (size <= 0 || size > kMaxServedBytes) return kIoErr;

  HostHandle buffer = HostNewHandle(kReadChunk);
  if (!buffer) return kMemFullErr;
  OSErr err = 0;
  // Each round asks for a full chunk and the reply overwrites the count: 2500 bytes can come as
  // 1024, 1024 and 452.
  while ((int32_t)bytes->size() < size) {
    std::memset(block, 0, sizeof block);
    RecPutI32(block, 0x08, kReadChunk);
    RecPutU32(block, 0x0C, buffer);
    RecPutU32(block, 0x14, file.state);
    if (!CallPlugin(420, block, &answer)) { err = kIoErr; break; }
    int32_t got = RecGetI32(block, 0x08);
    OSErr result = RecGetI16(block, 0x12);
    // End of file is accepted along with bytes, as a short last chunk, but with no bytes it means
    // the file ended before its announced size.
    if (got < 0 || got > kReadChunk || (result && result != kEofErr) || (got == 0 && result == kEofErr)) {
      err = got == 0 ? (OSErr)kEofErr : (OSErr)kIoErr;
      break;
    }
    // Fetched again after each callback, so no address is held while plug-in code runs.
    const uint8_t* p = (const uint8_t*)HostGetHandlePointer(buffer);
    bytes->insert(bytes->end(), p, p + got);
  }
  // Errors break out of the loop instead of returning, so the buffer is released on those paths
  // too.
  HostDisposeHandle(buffer);
  if (err) return err;
  std::memset(block, 0, sizeof block);
  RecPutU32(block, 0x10, file.state);
  // The size reported here must match the one announced before reading, or the import fails.
  if (!CallPlugin(942, block, &answer) || RecGetI32(block, 0x0C) != size) return kIoErr;
  return 0;
}

}  // namespace

OSErr HostOpenPictureFile(const uint8_t* record, uint32_t* outFile) {
  if (!outFile) return kParamErr;
  *outFile = 0;
  // The record starts with its own size, 18, then a word that must be 2; the box id follows at 6
  // and the plug-in's state at 10.
  if (!record || RecGetI32(record, 0) != kImportRecordSize || RecGetI16(record, 4) != 2) {
    RecordMisuse("picture file opened from a malformed import record");
    return kParamErr;
  }
  Item* box = ItemFor(RecGetU32(record, 6), "picture file open");
  if (!box || box->Kind() != BOXKIND_PICTURE) return kParamErr;
  *outFile = NewId();
  gServedFiles[*outFile] = {box->id, RecGetU32(record, 10)};
  return 0;
}

OSErr HostImportPictureFile(uint32_t file, int32_t options, int32_t flags) {
  auto it = gServedFiles.find(file);
  if (it == gServedFiles.end()) {
    RecordMisuse("import of a stale or unknown picture file " + std::to_string(file));
    return kParamErr;
  }
  std::vector<uint8_t> bytes;
  std::string windowsPath;
  // All bytes are gathered before the box is touched, so a failed read leaves the old picture in
  // place.
  OSErr err = ReadServedFile(it->second, &bytes, &windowsPath);
  if (err) return err;
  // Looked up only now, since the box may have gone away while the callbacks ran.
  Item* box = FindItem(it->second.box);
  if (!box) return kParamErr;
  ImportPictureBytes(*box, bytes.data(), bytes.size(), windowsPath);
  return 0;
}

void HostClosePictureFile(uint32_t file) {
  if (gServedFiles.erase(file) == 0) RecordMisuse("close of a stale or unknown picture file " + std::to_string(file));
}

void ImportPictureBytes(Item& box, const uint8_t* bytes, size_t count, const std::string& windowsPath) {
  Measured m = Measure(bytes, count);
  Picture& p = box.picture;
  p.present = true;
  p.empty = false;
  p.path = ToUtf8(WinLatinToUnicode(windowsPath));
  p.fileType = m.type;
  // Order is top, left, bottom, right: an image 100 wide and 50 high gives 0, 0, 50, 100 in fixed
  // point.
  p.bounds = {0, 0, m.height * kFixedOne, m.width * kFixedOne};
  // No rotation or skew, placed at the box's top left corner; a new picture
  // drops the flips, angle, skew and picture style of the one before.
  auto rect = ItemRect(box);
  // The last two entries are across, then down, so the left edge comes before the top one.
  p.matrix = {kFixedOne, 0, 0, kFixedOne, rect[1], rect[0]};
  SetRecFixed(box, BOXREC_SCALE_ACROSS, kFixedOne);
  SetRecFixed(box, BOXREC_SCALE_DOWN, kFixedOne);
  SetRecFixed(box, BOXREC_OFFSET_ACROSS, 0);
  SetRecFixed(box, BOXREC_OFFSET_DOWN, 0);
  uint8_t* rec = box.rec.data();
  // Only the flip bits are masked out; the other flags in this word belong to the box and must
  // survive.
  RecPutU16(rec, kPictureFlagsWord, (uint16_t)(RecGetU16(rec, kPictureFlagsWord) & ~kPictureFlipBits));
  RecPutI32(rec, kPictureAngle, 0);
  RecPutI32(rec, kPictureSkew, 0);
  RecPutI16(rec, kPictureStyleValue, 1);
  RecPutI32(rec, kPictureStyleFactor, kFixedOne);
  RecPutU16(rec, kPictureStyleWord, (uint16_t)(RecGetU16(rec, kPictureStyleWord) & ~kPictureStyleBit));
}

// Errors take two routes: a box of the wrong kind fails the call, while a file that cannot be
// opened returns 0 and puts its error in outResult. Callers have to look at both.
OSErr ImportPictureFile(Item& box, const std::string& hostPath, int32_t* outResult) {
  if (box.Kind() != BOXKIND_PICTURE) return kParamErr;
  std::string windowsPath;
  std::ifstream in(hostPath, std::ios::binary);
  if (!in || !WindowsPathOf(hostPath, &windowsPath)) {
    if (outResult) *outResult = kFileNotFoundErr;
    return 0;
  }
  // The header is enough to tell the format and its size.
  uint8_t head[64] = {};
  in.read((char*)head, sizeof head);
  // A file shorter than the buffer makes the read fail, yet gcount still tells how many bytes
  // arrived, and Measure relies on that count.
  ImportPictureBytes(box, head, (size_t)in.gcount(), windowsPath);
  if (outResult) *outResult = 0;
  return 0;
}

}  // namespace vyhost
