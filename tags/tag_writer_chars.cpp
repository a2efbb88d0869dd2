// Characters of the tagged-text writer: plain where the stream's encoding
// holds them, escaped by code point where it does not.
#include "tags/tag_writer_chars.h"

namespace {

bool StreamFailed(const TextStream* stream) {
  return stream->error != 0 && stream->error != kEofErr;
}

}  // namespace

int32_t WriteUnicodeChar(TextStream* stream, int32_t codePoint) {
  if ((codePoint >= 0 && codePoint < 0x80) || CanStreamEncodeChar(codePoint, stream)) {
    WriteStreamChar(stream, codePoint);
  } else {
    static const char kHex[] = "0123456789ABCDEF";
    char digits[8];
    int count = 0;
    uint32_t value = (uint32_t)codePoint;
    do {
      digits[count++] = kHex[value & 0xF];
      value >>= 4;
    } while (value != 0 && count < 8);
    while (count < 4) digits[count++] = '0';
    for (const char* p = "<\\#U"; *p; p++) WriteStreamChar(stream, *p);
    while (count > 0) WriteStreamChar(stream, digits[--count]);
    WriteStreamChar(stream, '>');
  }
  return StreamFailed(stream) ? -1 : codePoint;
}
