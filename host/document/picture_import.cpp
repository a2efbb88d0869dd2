// Picture import into a box. The file type comes from the file's first bytes;
// BMP, PNG and GIF files give their pixel size as bounds (one pixel = one
// point), any other file kUnmeasuredPictureSize points square.
#include "host/document/picture_import.h"

#include <cstring>
#include <fstream>

#include "host/core/standin.h"
#include "host/core/state.h"
#include "host/files/files.h"
#include "support/record.h"

namespace vyhost {
namespace {

using namespace doc;

constexpr FourCharCode Code(const char (&c)[5]) {
  return (FourCharCode)(uint8_t)c[0] << 24 | (FourCharCode)(uint8_t)c[1] << 16 |
         (FourCharCode)(uint8_t)c[2] << 8 | (FourCharCode)(uint8_t)c[3];
}

uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t)p[0] << 24 | (uint32_t)p[1] << 16 | (uint32_t)p[2] << 8 | p[3];
}

struct Measured {
  FourCharCode type = Code("????");
  int32_t width = kUnmeasuredPictureSize, height = kUnmeasuredPictureSize;
};

// Only sizes that fit the 16.16 bounds are taken.
void TakeSize(Measured& m, int64_t width, int64_t height) {
  if (width > 0 && height > 0 && width <= 30000 && height <= 30000) {
    m.width = (int32_t)width;
    m.height = (int32_t)height;
  }
}

Measured Measure(const uint8_t* b, size_t n) {
  Measured m;
  if (n >= 2 && b[0] == 'B' && b[1] == 'M') {
    m.type = Code("BMPf");
    if (n >= 26) {
      int32_t h = RecGetI32(b, 22);
      TakeSize(m, RecGetI32(b, 18), h < 0 ? -(int64_t)h : h);
    }
  } else if (n >= 8 && std::memcmp(b, "\x89PNG\r\n\x1A\n", 8) == 0) {
    m.type = Code("PNGf");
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

}  // namespace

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
  Measured m = Measure(head, (size_t)in.gcount());
  Picture& p = box.picture;
  p.present = true;
  p.empty = false;
  p.path = ToUtf8(WinLatinToUnicode(windowsPath));
  p.fileType = m.type;
  p.bounds = {0, 0, m.height * kFixedOne, m.width * kFixedOne};
  // No rotation or skew, placed at the box's top left corner.
  auto rect = ItemRect(box);
  p.matrix = {kFixedOne, 0, 0, kFixedOne, rect[1], rect[0]};
  SetRecFixed(box, BOXREC_SCALE_ACROSS, kFixedOne);
  SetRecFixed(box, BOXREC_SCALE_DOWN, kFixedOne);
  SetRecFixed(box, BOXREC_OFFSET_ACROSS, 0);
  SetRecFixed(box, BOXREC_OFFSET_DOWN, 0);
  if (outResult) *outResult = 0;
  return 0;
}

}  // namespace vyhost
