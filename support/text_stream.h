// TextStream: buffered character input and output over a file (opened by the
// stream or by its caller), a growable memory handle or a fixed memory block,
// in any TextEncoding, with encoding detection and line-end translation.
#pragma once
#include <cstdint>

#include "support/encodings.h"
#include "support/host_protocol.h"
#include "support/host_types.h"
#include "support/ustr.h"

struct FileSpec;

enum : int32_t {
  STREAMKIND_CLOSED = 0,
  STREAMKIND_OWNED_FILE = 1,   // opened and closed by the stream
  STREAMKIND_CALLER_FILE = 2,  // opened and closed by the caller
  STREAMKIND_HANDLE = 3,       // growable memory handle
  STREAMKIND_BLOCK = 4,        // fixed memory block
};

// Open-mode bits of OpenStreamOnFile.
enum : int32_t {
  STREAM_READ = 0x01,
  STREAM_WRITE = 0x02,  // alone among 0x33: the file is truncated
  STREAM_AT_END = 0x10,
  STREAM_APPEND = 0x20,
  STREAM_BINARY = 0x80,  // no line-end translation
};

// A malformed or cut character; stays set, so nothing more can be read.
constexpr OSErr STREAM_ERR_MALFORMED = (OSErr)0xDDDD;

// Results of ReadStreamUntil.
enum : int16_t {
  STREAM_UNTIL_COMPLETE = 0,  // stopped at the delimiter or at the end
  STREAM_UNTIL_CUT = 1,       // stopped at the capacity: the line goes on
};

constexpr int32_t kStreamBufferSize = 512;

// Owned by its caller. The buffer pointers point into the record itself, so an
// open stream must not be copied or moved.
struct TextStream {
  int32_t kind;
  int16_t fileRef;       // kinds 1 and 2
  HostHandle handle;     // kind 3
  uint8_t* block;        // kind 4
  int32_t length;        // bytes in the source; grows as writes extend it
  OSErr error;           // 0, -39 end of data, STREAM_ERR_MALFORMED, or a host code
  uint8_t detectPending; // the first read examines the first bytes
  uint8_t detected;      // the encoding was taken from the data
  TextEncoding encoding;
  int32_t translateLineEnds;
  uint8_t buffer[kStreamBufferSize];
  uint8_t* readPos;      // next byte to read
  uint8_t* readLimit;    // end of the bytes read in
  uint8_t* writePos;     // next byte to write
  uint8_t* writeLimit;   // the buffer's last byte
  int32_t bufferStart;   // source position of buffer[0]
  uint8_t writeFailed;   // output was lost: no seek may clear the error
  // What reads after a seek on a file take (see SeekStream): the bytes the
  // first fill after one reads, the position of the last seek (-1: none
  // yet), whether its reads went past that fill, and the most taken by
  // the reads of the last few seeks.
  int32_t seekFill;
  int32_t seekStart;
  uint8_t seekRefilled;
  uint8_t seekCount;
  int32_t seekNeed;
};

void InitStream(TextStream* stream);
void SetStreamEncoding(TextStream* stream, TextEncoding encoding, bool detect);

// Retries a busy or locked file (-49, -54) after 60 ticks, retries times.
[[nodiscard]] OSErr OpenStreamOnFile(TextStream* stream, const FileSpec* spec, int32_t mode, int32_t retries);
[[nodiscard]] OSErr AttachStreamToFile(TextStream* stream, int16_t fileRef, bool translate);
[[nodiscard]] OSErr OpenStreamOnHandle(TextStream* stream, HostHandle handle);
void OpenStreamOnBlock(TextStream* stream, void* block, int32_t byteCount);
#if VY_HOST != 6
void OpenStreamOnUnicodeBlock(TextStream* stream, UChar* units, int32_t unitCount);
#endif
// Flushes and, for a stream that opened its file, closes it. The result is the
// close's; output errors are in the stream's error.
[[nodiscard]] OSErr CloseStream(TextStream* stream);
[[nodiscard]] bool GetStreamFileSpec(const TextStream* stream, FileSpec* outSpec);

bool CanStreamEncodeChar(int32_t codePoint, const TextStream* stream);

// origin 0 start, 1 current, 2 end; targets outside 0..length are ignored.
TextStream* SeekStream(TextStream* stream, int32_t offset, int32_t origin);
int32_t TellStreamSlow(TextStream* stream);
// The position of the next byte to read or write; pending output is
// flushed first (the long way), a reader's position is reckoned here.
inline int32_t TellStream(TextStream* stream) {
  if (stream->writePos != stream->buffer) return TellStreamSlow(stream);
  return stream->bufferStart + (int32_t)(stream->readPos - stream->buffer);
}

int32_t ReadStreamCharSlow(TextStream* stream);
// The next character (a UTF-16 unit for the UTF-16 encodings), or -1. In
// host 6 an 8-bit encoding gives Windows Latin bytes (Mac Roman mapped to
// them), the others code points (a UTF-16 pair is one).
inline int32_t ReadStreamChar(TextStream* stream) {
  // Single-unit characters other than CR and LF straight from the buffer;
  // everything else (refills, detection, line ends, errors, UTF-8 sequences)
  // goes the long way.
  uint8_t* p = stream->readPos;
  if (p < stream->readLimit && !stream->detectPending &&
      (stream->error == 0 || stream->error == -39)) {
    TextEncoding encoding = stream->encoding;
    int32_t b = p[0];
    if (encoding <= TEXTENC_UTF8) {
      if (b < 0x80) {
        if (b != 0x0D && b != 0x0A) {
          stream->readPos = p + 1;
          return b;
        }
      } else if (encoding != TEXTENC_UTF8) {
        // Host 6 hands out Windows Latin bytes, not code points.
        int32_t c = kHostVersion == 6
                        ? (encoding == TEXTENC_MAC_ROMAN ? gMacRomanToWinLatin[b] : b)
                    : encoding == TEXTENC_WINDOWS_LATIN ? gWinLatinTable[b - 0x80]
                    : encoding == TEXTENC_MAC_ROMAN     ? gMacRomanTable[b - 0x80]
                                                        : b;
        stream->readPos = p + 1;
        return c ? c : '?';
      }
    } else if (encoding <= TEXTENC_UTF16BE && stream->readLimit - p >= 2) {
      int32_t u = encoding == TEXTENC_UTF16LE ? b | (p[1] << 8) : (b << 8) | p[1];
      // (Host 6 joins surrogate pairs on the long way.)
      if (u != 0x0D && u != 0x0A && (kHostVersion != 6 || (u & 0xF800) != 0xD800)) {
        stream->readPos = p + 2;
        return u;
      }
    }
  }
  return ReadStreamCharSlow(stream);
}
// The code point of a character ReadStreamChar gave: in host 6 a byte of
// an 8-bit encoding is a Windows Latin byte and becomes its character, which
// UStrPutChar turns back into that byte.
inline int32_t StreamCharCodePoint(const TextStream* stream, int32_t c) {
  if (kHostVersion == 6 && c >= 0x80 && c <= 0xFF && stream->encoding < TEXTENC_UTF8)
    return DecodeWinLatinByte((uint8_t)c);
  return c;
}
void UnreadStreamChar(TextStream* stream);
// Reads into out (capacity in units, terminator included) until the delimiter
// (consumed, not stored) or the end: STREAM_UNTIL_COMPLETE. When the capacity
// stops it, the character that did not fit is consumed and dropped and the
// result is STREAM_UNTIL_CUT. With an error set or capacity 0 nothing happens.
[[nodiscard]] int16_t ReadStreamUntil(TextStream* stream, UChar* out, int32_t capacity, int32_t delimiter);

// Host 6 takes a Windows Latin byte and writes it in the stream's encoding.
TextStream* WriteStreamCharSlow(TextStream* stream, int32_t character);
inline TextStream* WriteStreamChar(TextStream* stream, int32_t character) {
  // Single-unit characters other than CR into a buffer with room and no
  // input in it; the rest (line ends, tables, flushing, errors) the long way.
  uint8_t* p = stream->writePos;
  if (stream->writeLimit - p >= 2 && stream->readLimit == stream->buffer &&
      stream->kind != STREAMKIND_CLOSED && (stream->error == 0 || stream->error == -39) &&
      character >= 0 && character != 0x0D) {
    TextEncoding encoding = stream->encoding;
    if (character < 0x80 && encoding <= TEXTENC_UTF8) {
      p[0] = (uint8_t)character;
      stream->writePos = p + 1;
      return stream;
    }
    if (character <= (kHostVersion == 6 ? 0x7F : 0xFFFF) &&
        (encoding == TEXTENC_UTF16LE || encoding == TEXTENC_UTF16BE)) {
      bool little = encoding == TEXTENC_UTF16LE;
      p[little ? 0 : 1] = (uint8_t)character;
      p[little ? 1 : 0] = (uint8_t)(character >> 8);
      stream->writePos = p + 2;
      return stream;
    }
  }
  return WriteStreamCharSlow(stream, character);
}
// Writes count characters of one UTF-16 unit each, none of them a CR, as
// WriteStreamChar would one by one; into a UTF-16 or 8-bit buffer with
// room, a run at a time.
void WriteStreamUnits(TextStream* stream, const char16_t* units, int32_t count);
void WriteStreamBom(TextStream* stream);
void FlushStream(TextStream* stream);

// Byte level.
[[nodiscard]] int32_t FillStreamBuffer(TextStream* stream);  // bytes read in, or -1
int32_t ReadStreamByte(TextStream* stream);    // the byte, or -1
int32_t UnreadStreamByte(TextStream* stream);  // the byte stepped back over, or -1
// Stores byte (unless -1) and writes the buffer out; 0, or -1 on a failure.
[[nodiscard]] int32_t FlushStreamBuffer(TextStream* stream, int32_t byte);
