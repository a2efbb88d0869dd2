// TextStream: a 512-byte buffer between the plug-in's characters and a file
// or memory source. Reading detects the encoding from the first bytes when
// asked and translates CR LF, CR and LF into CR; writing turns CR into the
// encoding's line end. The first real error stays and stops further reads
// and writes; -39 (end of data) stops nothing.
#include "support/text_stream.h"

#include <algorithm>

#include <cassert>
#include <cstring>

#include "support/code_points.h"
#include "support/file_spec.h"
#include "support/files.h"
#include "support/host_interface.h"
#include "support/record.h"

namespace {

constexpr int32_t kCR = 0x0D;
constexpr int32_t kLF = 0x0A;
// Ticks between tries of a busy or locked file.
constexpr int32_t kBusyRetryTicks = 60;

bool IsFileKind(int32_t kind) {
  return kind == STREAMKIND_OWNED_FILE || kind == STREAMKIND_CALLER_FILE;
}
bool IsMemoryKind(int32_t kind) { return kind == STREAMKIND_HANDLE || kind == STREAMKIND_BLOCK; }

bool IsWideEncoding(TextEncoding encoding) {
  return encoding >= TEXTENC_UTF16LE && encoding <= TEXTENC_UTF32BE;
}
int32_t UnitWidth(TextEncoding encoding) {
  if (encoding == TEXTENC_UTF16LE || encoding == TEXTENC_UTF16BE) return 2;
  if (encoding == TEXTENC_UTF32LE || encoding == TEXTENC_UTF32BE) return 4;
  return 1;
}

// An open stream's pointers stay inside its buffer: reading never passes
// what was read in, writing never passes the buffer's last byte.
void AssertBufferBounds(const TextStream* s) {
  if (s->kind == STREAMKIND_CLOSED) return;
  assert(s->buffer <= s->readPos && s->readPos <= s->readLimit &&
         s->readLimit <= s->buffer + kStreamBufferSize && "read position outside the buffer");
  assert(s->buffer <= s->writePos && s->writePos <= s->writeLimit + 1 &&
         s->writeLimit == s->buffer + kStreamBufferSize - 1 && "write position outside the buffer");
  (void)s;
}

// An error that stops reading and writing (end of data does not).
bool HasHardError(const TextStream* s) { return s->error != 0 && s->error != kEofErr; }

// Keeps the first real error; a real error may replace end of data.
void SetStreamError(TextStream* s, OSErr code) {
  if (!HasHardError(s)) s->error = code;
}

void EmptyBuffer(TextStream* s, int32_t start) {
  s->bufferStart = start;
  s->readPos = s->readLimit = s->writePos = s->buffer;
}

// Reads after a seek are most often short (a record looked up by where it
// is): the first fill after one reads what the reads after the last few
// seeks took, with room to spare, and the whole buffer again once one of
// them took more. The characters read are the same either way.
constexpr int32_t kSeekWindow = 16;
constexpr int32_t kLeastSeekFill = 64;

void ForgetSeeks(TextStream* s) {
  s->seekFill = kStreamBufferSize;
  s->seekStart = -1;
  s->seekRefilled = 0;
  s->seekCount = 0;
  s->seekNeed = 0;
}

void LearnFromSeek(TextStream* s, int32_t target) {
  if (s->seekStart >= 0) {
    int32_t taken = s->bufferStart + (int32_t)(s->readPos - s->buffer) - s->seekStart;
    if (s->seekRefilled || taken < 0) {
      ForgetSeeks(s);
    } else {
      if (taken > s->seekNeed) s->seekNeed = taken;
      if (++s->seekCount == kSeekWindow) {
        int32_t fill = (s->seekNeed + s->seekNeed / 2 + 32 + 63) & ~63;
        s->seekFill = std::clamp(fill, kLeastSeekFill, kStreamBufferSize);
        s->seekCount = 0;
        s->seekNeed = 0;
      }
    }
  }
  s->seekStart = target;
  s->seekRefilled = 0;
}

void ResetForOpen(TextStream* s, int32_t kind) {
  ForgetSeeks(s);
  s->kind = kind;
  s->error = 0;
  s->writeFailed = 0;
  s->writeLimit = s->buffer + kStreamBufferSize - 1;
  EmptyBuffer(s, 0);
}

void SetDetectedEncoding(TextStream* s, TextEncoding encoding) {
  s->encoding = encoding;
  s->detected = 1;
}

int32_t BytePosition(const TextStream* s) {
  return s->bufferStart + (int32_t)(s->readPos - s->buffer) + (int32_t)(s->writePos - s->buffer);
}

// Output goes where reading stopped: unread input is dropped and, for a file,
// the host's position (past the input read in) is brought back.
bool BeginWriting(TextStream* s) {
  if (s->readLimit == s->buffer) return true;
  int32_t pos = s->bufferStart + (int32_t)(s->readPos - s->buffer);
  if (IsFileKind(s->kind) && s->readPos != s->readLimit) {
    OSErr err = HostSetFilePosition(s->fileRef, kFromStart, pos);
    if (err != 0) {
      SetStreamError(s, err);
      return false;
    }
  }
  EmptyBuffer(s, pos);
  return true;
}

int32_t WriteMemory(TextStream* s, int32_t count) {
  int64_t end = (int64_t)s->bufferStart + count;
  if (s->kind == STREAMKIND_BLOCK) {
    if (end > s->length) {
      SetStreamError(s, kMemFullErr);
      return -1;
    }
    std::memcpy(s->block + s->bufferStart, s->buffer, count);
    return 0;
  }
  if (end > INT32_MAX) {
    SetStreamError(s, kMemFullErr);
    return -1;
  }
  int32_t size = HostGetHandleSize(s->handle);
  OSErr err = HostGetMemoryError();
  if (err == 0 && end > size) {
    // Doubling keeps the total cost of writing a long text linear; the slack
    // stays in the handle, whose text ends at the stream's length.
    int64_t grown = (int64_t)size * 2;
    if (grown < 1024) grown = 1024;
    if (grown < end) grown = end;
    if (grown > INT32_MAX) grown = INT32_MAX;
    HostSetHandleSize(s->handle, (int32_t)grown);
    err = HostGetMemoryError();
    if (err != 0 && grown > end) {
      HostSetHandleSize(s->handle, (int32_t)end);
      err = HostGetMemoryError();
    }
  }
  uint8_t* bytes = err == 0 ? (uint8_t*)HostGetHandlePointer(s->handle) : nullptr;
  if (!bytes) {
    SetStreamError(s, err != 0 ? err : (OSErr)kParamErr);
    return -1;
  }
  std::memcpy(bytes + s->bufferStart, s->buffer, count);
  return 0;
}

void PutBytes(TextStream* s, const uint8_t* bytes, int32_t count) {
  if (s->writeLimit - s->writePos >= count) {
    std::memcpy(s->writePos, bytes, count);
    s->writePos += count;
    return;
  }
  for (int32_t i = 0; i < count; i++) {
    if (s->writePos < s->writeLimit) {
      *s->writePos++ = bytes[i];
    } else if (FlushStreamBuffer(s, bytes[i]) < 0) {
      return;
    }
  }
}

// The bytes of one character of the stream's encoding (up to 8 for a
// translated line end).
int32_t EncodeStreamChar(const TextStream* s, int32_t c, uint8_t* out) {
  TextEncoding enc = s->encoding;
  if (c == kCR && s->translateLineEnds) {
    switch (enc) {
      case TEXTENC_WINDOWS_LATIN:
      case TEXTENC_UTF8:
        out[0] = 0x0D, out[1] = 0x0A;
        return 2;
      case TEXTENC_UTF16LE:
        out[0] = 0x0D, out[1] = 0, out[2] = 0x0A, out[3] = 0;
        return 4;
      case TEXTENC_UTF16BE:
        out[0] = 0, out[1] = 0x0D, out[2] = 0, out[3] = 0x0A;
        return 4;
      case TEXTENC_UTF32LE:
        std::memcpy(out, "\x0D\0\0\0\x0A\0\0\0", 8);
        return 8;
      case TEXTENC_UTF32BE:
        std::memcpy(out, "\0\0\0\x0D\0\0\0\x0A", 8);
        return 8;
      default:  // Mac Roman, ASCII and code 0
        out[0] = 0x0D;
        return 1;
    }
  }
  if constexpr (kHostVersion == 6) {
    // The build's characters are Windows Latin bytes.
    if (c >= 0x80 && c <= 0xFF) {
      if (enc == TEXTENC_WINDOWS_LATIN || enc == TEXTENC_MAC_ROMAN) {
        out[0] = enc == TEXTENC_MAC_ROMAN ? gWinLatinToMacRoman[c] : (uint8_t)c;
        return 1;
      }
      c = DecodeWinLatinByte((uint8_t)c);
    }
  }
  int32_t b;
  switch (enc) {
    case TEXTENC_WINDOWS_LATIN:
      b = c < 0x80 ? c : EncodeWinLatinChar(c);
      out[0] = (uint8_t)(b < 0 ? '?' : b);
      return 1;
    case TEXTENC_MAC_ROMAN:
      b = c < 0x80 ? c : EncodeMacRomanChar(c);
      out[0] = (uint8_t)(b < 0 ? '?' : b);
      return 1;
    case TEXTENC_UTF8:
      return EncodeUtf8Char(c, out, 4);
    case TEXTENC_UTF16LE:
      out[0] = (uint8_t)c, out[1] = (uint8_t)(c >> 8);
      return 2;
    case TEXTENC_UTF16BE:
      out[0] = (uint8_t)(c >> 8), out[1] = (uint8_t)c;
      return 2;
    case TEXTENC_UTF32LE:
      out[0] = (uint8_t)c, out[1] = (uint8_t)(c >> 8), out[2] = (uint8_t)(c >> 16), out[3] = 0;
      return 4;
    case TEXTENC_UTF32BE:
      out[0] = 0, out[1] = (uint8_t)(c >> 16), out[2] = (uint8_t)(c >> 8), out[3] = (uint8_t)c;
      return 4;
    default:  // ASCII and code 0
      out[0] = (uint8_t)(c < 0x80 ? c : '?');
      return 1;
  }
}

// Consumes the bytes of seq when they come next; otherwise consumes nothing.
bool MatchBytes(TextStream* s, const uint8_t* seq, int32_t count) {
  if (s->readLimit - s->readPos >= count) {
    if (std::memcmp(s->readPos, seq, count) != 0) return false;
    s->readPos += count;
    return true;
  }
  for (int32_t i = 0; i < count; i++) {
    int32_t b = ReadStreamByte(s);
    if (b != seq[i]) {
      for (int32_t back = b < 0 ? i : i + 1; back > 0; back--) UnreadStreamByte(s);
      return false;
    }
  }
  return true;
}

int32_t Malformed(TextStream* s) {
  SetStreamError(s, STREAM_ERR_MALFORMED);
  return -1;
}

int32_t Decode8Bit(const uint16_t* table, int32_t b) {
  if (b < 0x80) return b;
  int32_t c = table[b - 0x80];
  return c ? c : '?';
}

int32_t DecodeUtf8(TextStream* s, int32_t b1) {
  if (b1 < 0x80) return b1;
  int32_t k;
  if ((b1 & 0xE0) == 0xC0) k = 1;
  else if ((b1 & 0xF0) == 0xE0) k = 2;
  else if ((b1 & 0xF8) == 0xF0) k = 3;
  else return Malformed(s);
  int32_t used = 0;
  int32_t c;
  uint8_t* lead = s->readPos - 1;  // b1 came from the buffer
  if (s->readLimit - lead > k) {
    c = DecodeUtf8Char(lead, k + 1, &used);
    if (c >= 0) s->readPos += k;
  } else {
    uint8_t bytes[4] = {(uint8_t)b1};
    for (int32_t i = 1; i <= k; i++) {
      int32_t b = ReadStreamByte(s);
      if (b < 0) return Malformed(s);
      bytes[i] = (uint8_t)b;
    }
    c = DecodeUtf8Char(bytes, k + 1, &used);
  }
  return c < 0 ? Malformed(s) : c;
}

// Reads the count - 1 bytes after b1 into bytes (b1 first); false at the end.
bool ReadRest(TextStream* s, int32_t b1, int32_t count, int32_t* bytes) {
  bytes[0] = b1;
  for (int32_t i = 1; i < count; i++) {
    bytes[i] = ReadStreamByte(s);
    if (bytes[i] < 0) return false;
  }
  return true;
}

// Host 6 hands out code points of UTF-16 streams, so a surrogate pair is
// read as one character; the other builds take the units as they come.
int32_t JoinPair(TextStream* s, int32_t unit) {
  if (kHostVersion != 6 || !IsHighSurrogate(unit)) return unit;
  int32_t c1 = ReadStreamByte(s);
  if (c1 < 0) return unit;
  int32_t c2 = ReadStreamByte(s);
  if (c2 >= 0) {
    int32_t low = s->encoding == TEXTENC_UTF16LE ? c1 | (c2 << 8) : (c1 << 8) | c2;
    if (IsLowSurrogate(low)) return CodePointOfPair(unit, low);
    UnreadStreamByte(s);
  }
  UnreadStreamByte(s);
  return unit;
}

int32_t DecodeWide(TextStream* s, int32_t b1) {
  int32_t b[4];
  int32_t width = UnitWidth(s->encoding);
  if (!ReadRest(s, b1, width, b)) return Malformed(s);
  const uint8_t bytes[4] = {(uint8_t)b[0], (uint8_t)b[1], (uint8_t)b[2], (uint8_t)b[3]};
  switch (s->encoding) {
    case TEXTENC_UTF16LE: return JoinPair(s, RecGetU16(bytes, 0));
    case TEXTENC_UTF16BE: return JoinPair(s, (b[0] << 8) | b[1]);
  }
  uint32_t v = s->encoding == TEXTENC_UTF32LE
                   ? RecGetU32(bytes, 0)
                   : ((uint32_t)b[0] << 24) | ((uint32_t)b[1] << 16) | ((uint32_t)b[2] << 8) |
                         (uint32_t)b[3];
  // Larger values are no characters, and those of 2^31 and up would come
  // back negative, like the end.
  if (v > 0x10FFFF) return Malformed(s);
  return (int32_t)v;
}

int32_t DecodeChar(TextStream* s, int32_t b1) {
  switch (s->encoding) {
    case TEXTENC_WINDOWS_LATIN: return kHostVersion == 6 ? b1 : Decode8Bit(gWinLatinTable, b1);
    case TEXTENC_MAC_ROMAN:
      return kHostVersion == 6 ? gMacRomanToWinLatin[b1] : Decode8Bit(gMacRomanTable, b1);
    case TEXTENC_UTF8: return DecodeUtf8(s, b1);
    case TEXTENC_UTF16LE:
    case TEXTENC_UTF16BE:
    case TEXTENC_UTF32LE:
    case TEXTENC_UTF32BE: return DecodeWide(s, b1);
    default: return b1;  // ASCII and code 0: the byte itself
  }
}

enum Detection { kDetectRestart, kDetectHaveChar, kDetectDecode };

// A memory stream that was opened as UTF-16 or UTF-32 holds text of the
// plug-in's own, whose first character may well have a zero byte (U+4E00,
// U+0100, U+0000): only a byte-order mark of the stream's own width may
// change its byte order.
Detection DetectMemoryByteOrder(TextStream* s, int32_t b1, int32_t b2) {
  if (UnitWidth(s->encoding) == 2) {
    if (b1 == 0xFE && b2 == 0xFF) return SetDetectedEncoding(s, TEXTENC_UTF16BE), kDetectRestart;
    if (b1 == 0xFF && b2 == 0xFE) return SetDetectedEncoding(s, TEXTENC_UTF16LE), kDetectRestart;
  } else if ((b1 == 0xFF && b2 == 0xFE) || (b1 == 0 && b2 == 0)) {
    int32_t b3 = ReadStreamByte(s);
    int32_t b4 = b3 < 0 ? -1 : ReadStreamByte(s);
    if (b1 == 0xFF && b3 == 0 && b4 == 0) {
      return SetDetectedEncoding(s, TEXTENC_UTF32LE), kDetectRestart;
    }
    if (b1 == 0 && b3 == 0xFE && b4 == 0xFF) {
      return SetDetectedEncoding(s, TEXTENC_UTF32BE), kDetectRestart;
    }
    if (b4 >= 0) UnreadStreamByte(s);
    if (b3 >= 0) UnreadStreamByte(s);
  }
  if (b2 >= 0) UnreadStreamByte(s);
  return kDetectDecode;
}

// The first bytes decide the encoding: byte-order marks, then the zero-byte
// patterns of UTF-32 and UTF-16 text that starts with a Latin character.
Detection DetectEncoding(TextStream* s, int32_t b1, int32_t* outChar) {
  int32_t b2 = ReadStreamByte(s);
  if (IsMemoryKind(s->kind) && IsWideEncoding(s->encoding)) {
    return DetectMemoryByteOrder(s, b1, b2);
  }
  if (b1 == 0xFE && b2 == 0xFF) return SetDetectedEncoding(s, TEXTENC_UTF16BE), kDetectRestart;
  if (b1 == 0xFF && b2 == 0xFE) {
    if (MatchBytes(s, (const uint8_t*)"\0\0", 2)) {
      return SetDetectedEncoding(s, TEXTENC_UTF32LE), kDetectRestart;
    }
    return SetDetectedEncoding(s, TEXTENC_UTF16LE), kDetectRestart;
  }
  if (b1 == 0xEF && b2 == 0xBB) {
    if (MatchBytes(s, (const uint8_t*)"\xBF", 1)) {
      return SetDetectedEncoding(s, TEXTENC_UTF8), kDetectRestart;
    }
  } else if (b1 == 0 && b2 == 0) {
    if (MatchBytes(s, (const uint8_t*)"\xFE\xFF", 2)) {
      return SetDetectedEncoding(s, TEXTENC_UTF32BE), kDetectRestart;
    }
    int32_t b3 = ReadStreamByte(s);
    int32_t b4 = b3 < 0 ? -1 : ReadStreamByte(s);
    if (b4 >= 0) {
      SetDetectedEncoding(s, TEXTENC_UTF32BE);
      *outChar = (b3 << 8) | b4;
      return kDetectHaveChar;
    }
    if (b3 >= 0) UnreadStreamByte(s);
  } else if (b1 == 0 && b2 > 0) {
    SetDetectedEncoding(s, TEXTENC_UTF16BE);
    *outChar = b2;
    return kDetectHaveChar;
  } else if (b1 > 0 && b2 == 0) {
    SetDetectedEncoding(s, TEXTENC_UTF16LE);
    *outChar = b1;
    return kDetectHaveChar;
  }
  if (b2 >= 0) UnreadStreamByte(s);
  return kDetectDecode;
}

// The bytes of LF in the stream's encoding.
int32_t LineFeedBytes(TextEncoding encoding, uint8_t* out) {
  int32_t width = UnitWidth(encoding);
  std::memset(out, 0, 4);
  bool bigEndian = encoding == TEXTENC_UTF16BE || encoding == TEXTENC_UTF32BE;
  out[bigEndian ? width - 1 : 0] = 0x0A;
  return width;
}

// Steps back over the bytes of the character before the read position; its
// bytes in *outCount (0 when there was none), its value (or, for a UTF-8
// sequence, a value that is no line end) in *outChar.
void StepBackChar(TextStream* s, int32_t* outCount, int32_t* outChar) {
  *outCount = 0;
  int32_t width = UnitWidth(s->encoding);
  if (s->encoding == TEXTENC_UTF8) {
    int32_t b = UnreadStreamByte(s);
    if (b < 0) return;
    int32_t count = 1;
    while (b >= 0x80 && b <= 0xBF && count < 4) {
      int32_t lead = UnreadStreamByte(s);
      if (lead < 0) break;
      b = lead;
      count++;
    }
    *outCount = count;
    *outChar = count == 1 ? b : 0x80;
    return;
  }
  int32_t bytes[4];
  for (int32_t i = width - 1; i >= 0; i--) {
    bytes[i] = UnreadStreamByte(s);
    if (bytes[i] < 0) {
      // Fewer bytes than a character before the position: stay put.
      for (int32_t j = i + 1; j < width; j++) ReadStreamByte(s);
      return;
    }
  }
  int32_t v = 0;
  bool bigEndian = s->encoding == TEXTENC_UTF16BE || s->encoding == TEXTENC_UTF32BE;
  for (int32_t i = 0; i < width; i++) {
    int32_t b = bytes[bigEndian ? i : width - 1 - i];
    v = (v << 8) | b;
  }
  *outCount = width;
  *outChar = v;
}

}  // namespace

void InitStream(TextStream* stream) {
  stream->kind = STREAMKIND_CLOSED;
  stream->fileRef = 0;
  stream->handle = 0;
  stream->block = nullptr;
  stream->length = 0;
  stream->error = 0;
  stream->detectPending = 1;
  stream->detected = 0;
  stream->encoding = TEXTENC_WINDOWS_LATIN;
  stream->translateLineEnds = 0;
  stream->writeFailed = 0;
  stream->writeLimit = stream->buffer + kStreamBufferSize - 1;
  ForgetSeeks(stream);
  EmptyBuffer(stream, 0);
}

void SetStreamEncoding(TextStream* stream, TextEncoding encoding, bool detect) {
  if (IsMemoryKind(stream->kind) && IsWideEncoding(stream->encoding)) return;
  stream->encoding = encoding;
  stream->detectPending = detect ? 1 : 0;
  if (detect) stream->detected = 0;
}

OSErr OpenStreamOnFile(TextStream* stream, const FileSpec* spec, int32_t mode, int32_t retries) {
  bool read = (mode & STREAM_READ) != 0;
  bool write = (mode & (STREAM_WRITE | STREAM_APPEND)) != 0;
  int16_t permission = read && write ? kPermReadWrite : write ? kPermWrite : kPermRead;
  int16_t ref = 0;
  OSErr err;
  for (int32_t attempt = 0;; attempt++) {
    err = OpenFileBySpec(spec, permission, &ref);
    if ((err != kFileBusyErr && err != kPermissionErr) || attempt >= retries) break;
    HostDelay(kBusyRetryTicks);
  }
  if (err != 0) return err;

  ResetForOpen(stream, STREAMKIND_OWNED_FILE);
  stream->fileRef = ref;
  int32_t position = 0;
  if ((mode & (STREAM_READ | STREAM_WRITE | STREAM_AT_END | STREAM_APPEND)) == STREAM_WRITE) {
    err = HostSetFileLength(ref, 0);
    stream->length = 0;
  } else if (!(mode & (STREAM_AT_END | STREAM_APPEND))) {
    int32_t length = 0;
    err = HostGetFileLength(ref, &length);
    stream->length = length;
  } else {
    err = HostSetFilePosition(ref, kFromEnd, 0);
    if (err == 0) err = HostGetFilePosition(ref, &position);
    stream->length = position;
  }
  if (err != 0) {
    // A stream that failed to open holds no file; the open's error is reported.
    (void)HostCloseFile(ref);
    stream->kind = STREAMKIND_CLOSED;
    stream->fileRef = 0;
    return err;
  }
  EmptyBuffer(stream, position);
  stream->translateLineEnds = (mode & STREAM_BINARY) ? 0 : 1;
  return 0;
}

OSErr AttachStreamToFile(TextStream* stream, int16_t fileRef, bool translate) {
  ResetForOpen(stream, STREAMKIND_CALLER_FILE);
  stream->fileRef = fileRef;
  int32_t length = 0, position = 0;
  OSErr lengthErr = HostGetFileLength(fileRef, &length);
  OSErr positionErr = HostGetFilePosition(fileRef, &position);
  stream->length = length;
  EmptyBuffer(stream, position);
  stream->encoding = TEXTENC_WINDOWS_LATIN;
  stream->detectPending = 1;
  stream->detected = 0;
  stream->translateLineEnds = translate ? 1 : 0;
  bool failed = (lengthErr != 0 && lengthErr != kEofErr) ||
                (positionErr != 0 && positionErr != kEofErr);
  return failed ? -1 : 0;
}

static void OpenMemory(TextStream* stream, int32_t kind, int32_t length, TextEncoding encoding) {
  ResetForOpen(stream, kind);
  stream->length = length < 0 ? 0 : length;
  stream->encoding = encoding;
  stream->detectPending = 1;
  stream->detected = 0;
}

OSErr OpenStreamOnHandle(TextStream* stream, HostHandle handle) {
  int32_t size = HostGetHandleSize(handle);
  OSErr err = HostGetMemoryError();
  OpenMemory(stream, STREAMKIND_HANDLE, err == 0 ? size : 0, TEXTENC_UTF16LE);
  stream->handle = handle;
  return err;
}

void OpenStreamOnBlock(TextStream* stream, void* block, int32_t byteCount) {
  OpenMemory(stream, STREAMKIND_BLOCK, block ? byteCount : 0, TEXTENC_WINDOWS_LATIN);
  stream->block = (uint8_t*)block;
}

#if VY_HOST != 6
void OpenStreamOnUnicodeBlock(TextStream* stream, UChar* units, int32_t unitCount) {
  int64_t bytes = units && unitCount > 0 ? (int64_t)unitCount * 2 : 0;
  OpenMemory(stream, STREAMKIND_BLOCK, bytes > INT32_MAX ? 0 : (int32_t)bytes, TEXTENC_UTF16LE);
  stream->block = (uint8_t*)units;
}
#endif

OSErr CloseStream(TextStream* stream) {
  if (stream->kind == STREAMKIND_CLOSED) return 0;
  FlushStream(stream);
  OSErr err = 0;
  if (stream->kind == STREAMKIND_OWNED_FILE) {
    err = HostCloseFile(stream->fileRef);
    if (err != 0) SetStreamError(stream, err);
  }
  stream->kind = STREAMKIND_CLOSED;
  EmptyBuffer(stream, stream->bufferStart);
  return err;
}

bool GetStreamFileSpec(const TextStream* stream, FileSpec* outSpec) {
  if (!IsFileKind(stream->kind) || stream->fileRef == 0) return false;
  return GetOpenFileSpecOf(stream->fileRef, outSpec) == 0;
}

bool CanStreamEncodeChar(int32_t codePoint, const TextStream* stream) {
  if (codePoint <= 0 || codePoint > 0xFFFF || stream->encoding == 0) return false;
  if (codePoint < 0x80) return true;
  // Host 6 asks of Windows Latin bytes, which every encoding but ASCII
  // writes, and of code points above them, which only the Unicode ones do.
  if constexpr (kHostVersion == 6) {
    if (codePoint <= 0xFF) return stream->encoding != TEXTENC_ASCII;
    return stream->encoding >= TEXTENC_UTF8 && stream->encoding <= TEXTENC_UTF32BE;
  }
  switch (stream->encoding) {
    case TEXTENC_WINDOWS_LATIN: return EncodeWinLatinChar(codePoint) >= 0;
    case TEXTENC_MAC_ROMAN: return EncodeMacRomanChar(codePoint) >= 0;
    case TEXTENC_UTF8:
    case TEXTENC_UTF16LE:
    case TEXTENC_UTF16BE:
    case TEXTENC_UTF32LE:
    case TEXTENC_UTF32BE: return true;
    default: return false;
  }
}

TextStream* SeekStream(TextStream* stream, int32_t offset, int32_t origin) {
  if (stream->kind == STREAMKIND_CLOSED) return stream;
  // Pending output belongs before the old position, whatever the origin.
  if (stream->writePos != stream->buffer && FlushStreamBuffer(stream, -1) < 0) return stream;
  int64_t target;
  switch (origin) {
    case 0: target = offset; break;
    case 1: target = (int64_t)offset + BytePosition(stream); break;
    case 2: target = (int64_t)offset + stream->length; break;
    default: return stream;
  }
  if (target < 0 || target > stream->length) return stream;
  if (IsFileKind(stream->kind)) {
    OSErr err = HostSetFilePosition(stream->fileRef, kFromStart, (int32_t)target);
    if (err != 0) {
      SetStreamError(stream, err);
      return stream;
    }
    // A new position forgets read errors, but lost output stays reported.
    if (!stream->writeFailed) stream->error = 0;
    LearnFromSeek(stream, (int32_t)target);
  } else if (stream->error == kEofErr) {
    stream->error = 0;  // the end is no longer reached
  }
  EmptyBuffer(stream, (int32_t)target);
  return stream;
}

int32_t TellStreamSlow(TextStream* stream) {
  FlushStream(stream);
  return stream->bufferStart + (int32_t)(stream->readPos - stream->buffer);
}

int32_t FillStreamBuffer(TextStream* s) {
  if (s->kind == STREAMKIND_CLOSED) return -1;
  if (s->writePos != s->buffer && FlushStreamBuffer(s, -1) < 0) return -1;
  s->bufferStart += (int32_t)(s->readPos - s->buffer);
  s->readPos = s->readLimit = s->buffer;
  int32_t count = 0;
  if (IsFileKind(s->kind)) {
    count = kStreamBufferSize;
    if (s->seekStart >= 0) {
      if (s->bufferStart == s->seekStart) count = s->seekFill;
      else s->seekRefilled = 1;
    }
    OSErr err = HostReadFile(s->fileRef, &count, s->buffer);
    if (count < 0 || count > kStreamBufferSize) count = 0;
    if (err != 0 && !(err == kEofErr && count > 0)) {
      SetStreamError(s, err);
      return -1;
    }
  } else {
    int32_t available = s->length - s->bufferStart;
    const uint8_t* source = s->block;
    if (s->kind == STREAMKIND_HANDLE && available > 0) {
      // The handle may have been cut since the stream was opened.
      int32_t size = HostGetHandleSize(s->handle);
      if (size - s->bufferStart < available) available = size - s->bufferStart;
      source = (const uint8_t*)HostGetHandlePointer(s->handle);
      if (!source) {
        SetStreamError(s, kParamErr);
        return -1;
      }
    }
    count = available < kStreamBufferSize ? available : kStreamBufferSize;
    if (count > 0) std::memcpy(s->buffer, source + s->bufferStart, count);
  }
  if (count <= 0) {
    SetStreamError(s, kEofErr);
    return -1;
  }
  s->readLimit = s->buffer + count;
  AssertBufferBounds(s);
  return count;
}

int32_t ReadStreamByte(TextStream* stream) {
  if (stream->readPos >= stream->readLimit && FillStreamBuffer(stream) < 0) return -1;
  return *stream->readPos++;
}

int32_t UnreadStreamByte(TextStream* stream) {
  if (stream->readPos > stream->buffer) return *--stream->readPos;
  int32_t position = BytePosition(stream);
  if (position <= 0) return -1;
  // Read in the stretch that ends at the current position again.
  int32_t start = position > kStreamBufferSize ? position - kStreamBufferSize : 0;
  SeekStream(stream, start, 0);
  if (stream->bufferStart != start || stream->readLimit != stream->buffer) return -1;
  if (FillStreamBuffer(stream) < position - start) return -1;
  stream->readPos = stream->buffer + (position - start - 1);
  return *stream->readPos;
}

int32_t FlushStreamBuffer(TextStream* s, int32_t byte) {
  AssertBufferBounds(s);
  if (byte >= 0 && s->writePos <= s->writeLimit) *s->writePos++ = (uint8_t)byte;
  int32_t count = (int32_t)(s->writePos - s->buffer);
  s->writePos = s->buffer;
  if (count == 0) return 0;
  if (HasHardError(s)) return -1;
  int32_t written = count;
  int32_t result = 0;
  if (IsFileKind(s->kind)) {
    OSErr err = HostWriteFile(s->fileRef, &written, s->buffer);
    if (written < 0 || written > count) written = 0;
    if (err != 0 || written != count) {
      SetStreamError(s, err != 0 ? err : (OSErr)kDiskFullErr);
      s->writeFailed = 1;
      result = -1;
    }
  } else if (IsMemoryKind(s->kind)) {
    if (WriteMemory(s, count) < 0) {
      s->writeFailed = 1;
      return -1;
    }
  } else {
    return -1;
  }
  int32_t end = s->bufferStart + written;
  if (end > s->length) s->length = end;
  EmptyBuffer(s, end);
  return result;
}

void FlushStream(TextStream* stream) {
  if (stream->kind != STREAMKIND_CLOSED && stream->writePos != stream->buffer) {
    (void)FlushStreamBuffer(stream, -1);  // a failure is kept in the stream's error
  }
}

int32_t ReadStreamCharSlow(TextStream* s) {
  AssertBufferBounds(s);
  for (;;) {
    if (HasHardError(s)) return -1;
    int32_t b1 = ReadStreamByte(s);
    if (b1 < 0) return -1;
    int32_t c = -1;
    Detection detection = kDetectDecode;
    if (s->detectPending) {
      s->detectPending = 0;
      detection = DetectEncoding(s, b1, &c);
      if (detection == kDetectRestart) continue;
    }
    if (detection == kDetectDecode) c = DecodeChar(s, b1);
    if (c < 0) return -1;
    if (s->translateLineEnds) {
      if (c == kLF) return kCR;
      if (c == kCR) {
        uint8_t lf[4];
        MatchBytes(s, lf, LineFeedBytes(s->encoding, lf));
      }
    }
    return c;
  }
}

void UnreadStreamChar(TextStream* stream) {
  if (HasHardError(stream)) return;
  FlushStream(stream);
  int32_t count, c;
  StepBackChar(stream, &count, &c);
  if (count == 0 || c != kLF || !stream->translateLineEnds) return;
  int32_t before, previous;
  StepBackChar(stream, &before, &previous);
  if (before > 0 && previous != kCR) {
    for (; before > 0; before--) ReadStreamByte(stream);
  }
}

int16_t ReadStreamUntil(TextStream* stream, UChar* out, int32_t capacity, int32_t delimiter) {
  if (stream->error != 0 || capacity <= 0) return STREAM_UNTIL_COMPLETE;
  int32_t length = 0;
  int16_t result = STREAM_UNTIL_COMPLETE;
  for (;;) {
    int32_t c = ReadStreamChar(stream);
    if (c < 0 || c == delimiter) break;
    c = StreamCharCodePoint(stream, c);
    int32_t needed = UStrCharUnits(c);
    if (length + needed > capacity - 1) {
      result = STREAM_UNTIL_CUT;
      break;
    }
    length += UStrPutChar(out + length, c);
  }
  out[length] = 0;
  return result;
}

void WriteStreamUnits(TextStream* stream, const char16_t* units, int32_t count) {
  while (count > 0) {
    // The conditions of WriteStreamChar's quick way, asked once for a run.
    bool quick = stream->readLimit == stream->buffer && stream->kind != STREAMKIND_CLOSED &&
                 (stream->error == 0 || stream->error == -39);
    TextEncoding encoding = stream->encoding;
    int32_t room = (int32_t)(stream->writeLimit - stream->writePos);
    int32_t n = 0;
    uint8_t* p = stream->writePos;
    if (quick && kHostVersion != 6 && encoding == TEXTENC_UTF16LE) {
      for (; n < count && 2 * n + 2 <= room; n++) {
        assert(units[n] != 0x0D);
        p[2 * n] = (uint8_t)units[n];
        p[2 * n + 1] = (uint8_t)(units[n] >> 8);
      }
      stream->writePos = p + 2 * n;
    } else if (quick && encoding <= TEXTENC_UTF8) {
      for (; n < count && n + 2 <= room && units[n] < 0x80; n++) {
        assert(units[n] != 0x0D);
        p[n] = (uint8_t)units[n];
      }
      stream->writePos = p + n;
    }
    if (n == 0) {
      WriteStreamChar(stream, units[0]);
      n = 1;
    }
    units += n;
    count -= n;
  }
}

TextStream* WriteStreamCharSlow(TextStream* stream, int32_t character) {
  AssertBufferBounds(stream);
  if (HasHardError(stream) || character < 0 || character > 0x10FFFF) return stream;
  if (stream->kind == STREAMKIND_CLOSED || !BeginWriting(stream)) return stream;
  uint8_t bytes[8];
  int32_t count = EncodeStreamChar(stream, character, bytes);
  PutBytes(stream, bytes, count);
  return stream;
}

void WriteStreamBom(TextStream* stream) {
  if (stream->encoding >= TEXTENC_UTF8 && stream->encoding <= TEXTENC_UTF32BE) {
    WriteStreamChar(stream, 0xFEFF);
  }
}
