// Tests of the text stream: encoding detection, line ends both ways in every
// encoding, unreading, memory streams on handles and blocks, errors.
#include "support/text_stream.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/core/clock.h"
#include "host/files/files.h"
#include "host/testkit/plugin_test.h"
#include "host/testkit/temp_drives.h"
#include "support/file_spec.h"
#include "support/files.h"
#include "support/host_interface.h"
#include "support/text_test_support.h"

using vytest::UString;
using vytest::UText;
using vytest::Utf8;

namespace {

using Bytes = std::vector<uint8_t>;
using Chars = std::vector<int32_t>;

constexpr int32_t CR = 0x0D;
constexpr int32_t LF = 0x0A;

std::string Hex(const uint8_t* bytes, size_t count) {
  std::string out;
  char digits[4];
  for (size_t i = 0; i < count; i++) {
    snprintf(digits, sizeof digits, i ? " %02X" : "%02X", bytes[i]);
    out += digits;
  }
  return out;
}
std::string Hex(const Bytes& bytes) { return Hex(bytes.data(), bytes.size()); }

Chars ReadAll(TextStream* s) {
  Chars out;
  for (int32_t c; (c = ReadStreamChar(s)) >= 0 && out.size() < 100000;) out.push_back(c);
  return out;
}

// The bytes of one unit (or 8-bit character) in an encoding.
Bytes Unit(TextEncoding encoding, uint32_t c) {
  switch (encoding) {
    case TEXTENC_UTF16LE: return {(uint8_t)c, (uint8_t)(c >> 8)};
    case TEXTENC_UTF16BE: return {(uint8_t)(c >> 8), (uint8_t)c};
    case TEXTENC_UTF32LE: return {(uint8_t)c, (uint8_t)(c >> 8), (uint8_t)(c >> 16), 0};
    case TEXTENC_UTF32BE: return {0, (uint8_t)(c >> 16), (uint8_t)(c >> 8), (uint8_t)c};
    default: return {(uint8_t)c};
  }
}
Bytes Units(TextEncoding encoding, const Chars& chars) {
  Bytes out;
  for (int32_t c : chars) {
    Bytes u = Unit(encoding, c);
    out.insert(out.end(), u.begin(), u.end());
  }
  return out;
}

const TextEncoding kAllEncodings[] = {TEXTENC_ASCII,   TEXTENC_WINDOWS_LATIN, TEXTENC_MAC_ROMAN,
                                      TEXTENC_UTF8,    TEXTENC_UTF16LE,       TEXTENC_UTF16BE,
                                      TEXTENC_UTF32LE, TEXTENC_UTF32BE};

class TextStreamTest : public PluginTest {
 protected:
  void TearDown() override {
    for (HostHandle h : handles_) HostDisposeHandle(h);
    PluginTest::TearDown();
  }

  // A block stream over a copy of bytes, in the given encoding.
  TextStream* OpenBlock(const Bytes& bytes, TextEncoding encoding = TEXTENC_WINDOWS_LATIN,
                        bool detect = false, bool translate = false) {
    block_ = bytes;
    InitStream(&stream_);
    OpenStreamOnBlock(&stream_, block_.data(), (int32_t)block_.size());
    SetStreamEncoding(&stream_, encoding, detect);
    stream_.translateLineEnds = translate;
    return &stream_;
  }

  HostHandle NewHandleWith(const Bytes& bytes) {
    HostHandle h = HostNewHandle((int32_t)bytes.size());
    EXPECT_NE(0u, h);
    if (!bytes.empty()) std::memcpy(HostGetHandlePointer(h), bytes.data(), bytes.size());
    handles_.push_back(h);
    return h;
  }

  // A UTF-16LE stream on a new handle holding bytes.
  TextStream* OpenHandle(const Bytes& bytes, bool translate = false) {
    InitStream(&stream_);
    handle_ = NewHandleWith(bytes);
    EXPECT_EQ(0, OpenStreamOnHandle(&stream_, handle_));
    stream_.translateLineEnds = translate;
    return &stream_;
  }

  // The bytes a stream in a block holds up to its position.
  Bytes Written(TextStream* s) {
    int32_t end = TellStream(s);
    const uint8_t* p = s->kind == STREAMKIND_HANDLE ? (const uint8_t*)HostGetHandlePointer(s->handle)
                                                    : s->block;
    return Bytes(p, p + end);
  }

  Bytes WriteInto(TextEncoding encoding, const Chars& chars, bool translate = true) {
    OpenBlock(Bytes(64, 0xEE), encoding, false, translate);
    for (int32_t c : chars) WriteStreamChar(&stream_, c);
    EXPECT_EQ(0, stream_.error);
    return Written(&stream_);
  }

  TextStream stream_;
  Bytes block_;
  HostHandle handle_ = 0;
  std::vector<HostHandle> handles_;
};

// ---- detection ---------------------------------------------------------------

// What a stream over bytes reads, and the encoding it ends with.
struct DetectionCase {
  Bytes bytes;
  Chars chars;
  TextEncoding encoding;
  bool detected;
};

void ExpectDetection(TextStream* s, const DetectionCase& c) {
  EXPECT_EQ(c.chars, ReadAll(s));
  EXPECT_EQ(c.encoding, s->encoding);
  EXPECT_EQ(c.detected, s->detected != 0);
  EXPECT_EQ(-39, s->error);
}

TEST_F(TextStreamTest, DetectionTableOnByteSources) {
  const DetectionCase cases[] = {
      {{0xEF, 0xBB, 0xBF, 0x41}, {'A'}, TEXTENC_UTF8, true},
      {{0x41, 0x00, 0x42, 0x00}, {'A', 'B'}, TEXTENC_UTF16LE, true},
      {{0x00, 0x41}, {'A'}, TEXTENC_UTF16BE, true},
      {{0xFE, 0xFF, 0x4E, 0x00}, {0x4E00}, TEXTENC_UTF16BE, true},
      {{0xFF, 0xFE, 0x00, 0x4E}, {0x4E00}, TEXTENC_UTF16LE, true},
      {{0xFF, 0xFE, 0x00, 0x00, 0x41, 0x00, 0x00, 0x00}, {'A'}, TEXTENC_UTF32LE, true},
      {{0x00, 0x00, 0xFE, 0xFF, 0x00, 0x01, 0xF6, 0x00}, {0x1F600}, TEXTENC_UTF32BE, true},
      {{0x00, 0x00, 0x00, 0x41, 0x00, 0x00, 0x00, 0x42}, {'A', 'B'}, TEXTENC_UTF32BE, true},
      // EF BB without BF: the preset encoding from the first byte on.
      {{0xEF, 0xBB, 0x41}, {0xEF, 0xBB, 'A'}, TEXTENC_WINDOWS_LATIN, false},
      // 00 00 with fewer than two bytes after it is no UTF-32.
      {{0x00, 0x00, 0x41}, {0, 0, 'A'}, TEXTENC_WINDOWS_LATIN, false},
      {{0x41}, {'A'}, TEXTENC_WINDOWS_LATIN, false},
      // (Host 6 reads the Windows Latin byte itself.)
      {{0x80, 0x41}, {kHostVersion == 6 ? 0x80 : 0x20AC, 'A'}, TEXTENC_WINDOWS_LATIN, false},
      {{}, {}, TEXTENC_WINDOWS_LATIN, false},
  };
  for (const DetectionCase& c : cases) {
    SCOPED_TRACE(Hex(c.bytes));
    ExpectDetection(OpenBlock(c.bytes, TEXTENC_WINDOWS_LATIN, true), c);
  }
}

TEST_F(TextStreamTest, DetectionOnlyOnceAndOnlyWhenAsked) {
  // Without detection 41 00 is two Windows Latin characters.
  EXPECT_EQ((Chars{'A', 0}), ReadAll(OpenBlock({0x41, 0x00})));
  // Detection looks at the first character only: a later FF FE is text.
  TextStream* s = OpenBlock({0x41, 0x42, 0xFF, 0xFE}, TEXTENC_WINDOWS_LATIN, true);
  EXPECT_EQ((Chars{'A', 'B', 0xFF, 0xFE}), ReadAll(s));
  EXPECT_FALSE(s->detected);
}

TEST_F(TextStreamTest, UnicodeMemoryStreamsHonourOnlyTheirOwnByteOrderMark) {
  const DetectionCase cases[] = {
      {{0x00, 0x4E, 0x41, 0x00}, {0x4E00, 'A'}, TEXTENC_UTF16LE, false},
      {{0x00, 0x01}, {0x0100}, TEXTENC_UTF16LE, false},
      {{0x00, 0x00, 0x41, 0x00}, {0, 'A'}, TEXTENC_UTF16LE, false},
      {{0xEF, 0xBB, 0xBF, 0x00}, {0xBBEF, 0x00BF}, TEXTENC_UTF16LE, false},
      {{0xFE, 0xFF, 0x4E, 0x00}, {0x4E00}, TEXTENC_UTF16BE, true},
      // FF FE 00 00 is a mark and U+0000, not UTF-32.
      {{0xFF, 0xFE, 0x00, 0x00}, {0}, TEXTENC_UTF16LE, true},
  };
  for (const DetectionCase& c : cases) {
    SCOPED_TRACE(Hex(c.bytes));
    ExpectDetection(OpenHandle(c.bytes), c);
  }

#if VY_HOST != 6
  UChar text[] = {0x4E00, 'A'};
  InitStream(&stream_);
  OpenStreamOnUnicodeBlock(&stream_, text, 2);
  EXPECT_EQ((Chars{0x4E00, 'A'}), ReadAll(&stream_));
  EXPECT_EQ(TEXTENC_UTF16LE, stream_.encoding);
#endif

  // A block made UTF-32 keeps its order unless a UTF-32 mark says otherwise.
  TextStream* s = OpenBlock({0x00, 0x00, 0x01, 0x00}, TEXTENC_UTF32LE, true);
  EXPECT_EQ((Chars{0x10000}), ReadAll(s));
  s = OpenBlock({0x00, 0x00, 0xFE, 0xFF, 0x00, 0x00, 0x00, 0x41}, TEXTENC_UTF32LE, true);
  EXPECT_EQ((Chars{'A'}), ReadAll(s));
  EXPECT_EQ(TEXTENC_UTF32BE, s->encoding);
}

TEST_F(TextStreamTest, MemoryStreamsInUnicodeRefuseAnotherEncoding) {
  TextStream* s = OpenHandle({'A', 0});
  SetStreamEncoding(s, TEXTENC_WINDOWS_LATIN, false);
  EXPECT_EQ(TEXTENC_UTF16LE, s->encoding);
  EXPECT_EQ(1, s->detectPending);
  // A block in Windows Latin may change, and detection can be turned off.
  s = OpenBlock({0x41, 0x00}, TEXTENC_UTF8, false);
  EXPECT_EQ(TEXTENC_UTF8, s->encoding);
  EXPECT_EQ((Chars{'A', 0}), ReadAll(s));
}

// ---- line ends ---------------------------------------------------------------

TEST_F(TextStreamTest, ReadingTranslatesLineEndsInEveryEncoding) {
  const Chars text = {'a', CR, LF, 'b', CR, 'c', LF, 'd', LF, CR, 'e', CR};
  const Chars translated = {'a', CR, 'b', CR, 'c', CR, 'd', CR, CR, 'e', CR};
  for (TextEncoding encoding : kAllEncodings) {
    SCOPED_TRACE(encoding);
    EXPECT_EQ(translated, ReadAll(OpenBlock(Units(encoding, text), encoding, false, true)));
    EXPECT_EQ(text, ReadAll(OpenBlock(Units(encoding, text), encoding, false, false)));
  }
}

TEST_F(TextStreamTest, CrLfSplitByTheBufferEdgeIsOneLineEnd) {
  for (TextEncoding encoding : {TEXTENC_WINDOWS_LATIN, TEXTENC_UTF16LE, TEXTENC_UTF32BE}) {
    SCOPED_TRACE(encoding);
    int32_t width = (int32_t)Unit(encoding, 0).size();
    // The CR ends the first buffer, the LF starts the second.
    Chars text(kStreamBufferSize / width - 1, 'x');
    text.insert(text.end(), {CR, LF, 'y'});
    Chars chars = ReadAll(OpenBlock(Units(encoding, text), encoding, false, true));
    ASSERT_EQ(text.size() - 1, chars.size());
    EXPECT_EQ(CR, chars[chars.size() - 2]);
    EXPECT_EQ('y', chars.back());
  }
}

TEST_F(TextStreamTest, WritingCrWritesTheLineEndOfTheEncoding) {
  struct Case {
    TextEncoding encoding;
    const char* bytes;
  } cases[] = {
      {TEXTENC_WINDOWS_LATIN, "61 0D 0A 0A"},
      {TEXTENC_UTF8, "61 0D 0A 0A"},
      {TEXTENC_MAC_ROMAN, "61 0D 0A"},
      {TEXTENC_ASCII, "61 0D 0A"},
      {TEXTENC_UTF16LE, "61 00 0D 00 0A 00 0A 00"},
      {TEXTENC_UTF16BE, "00 61 00 0D 00 0A 00 0A"},
      {TEXTENC_UTF32LE, "61 00 00 00 0D 00 00 00 0A 00 00 00 0A 00 00 00"},
      {TEXTENC_UTF32BE, "00 00 00 61 00 00 00 0D 00 00 00 0A 00 00 00 0A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding);
    EXPECT_EQ(c.bytes, Hex(WriteInto(c.encoding, {'a', CR, LF})));
    // Without translation CR is one character like any other.
    Bytes plain = WriteInto(c.encoding, {CR}, false);
    EXPECT_EQ(Hex(Unit(c.encoding, CR)), Hex(plain));
  }
}

// ---- characters in each encoding ----------------------------------------------

TEST_F(TextStreamTest, WritingEncodesEachCharacter) {
  // Hosts 8 and 7 write code points; host 6 writes Windows Latin bytes
  // (its own column of characters and bytes).
  struct Case {
    TextEncoding encoding;
    Chars chars;
    const char* bytes;
    Chars chars6;
    const char* bytes6;
  } cases[] = {
      {TEXTENC_WINDOWS_LATIN, {0x20AC, 0xE9, 0x4E00, 0x1F600}, "80 E9 3F 3F", {0x80, 0xE9, 0x81}, "80 E9 81"},
      {TEXTENC_MAC_ROMAN, {0x20AC, 0xE9, 0xA4}, "DB 8E 3F", {0x80, 0xE9, 0xA4}, "DB 8E DB"},
      {TEXTENC_ASCII, {'A', 0xE9}, "41 3F", {'A', 0xE9}, "41 3F"},
      {TEXTENC_UTF8, {0xE9, 0x20AC, 0x1F600}, "C3 A9 E2 82 AC F0 9F 98 80", {0xE9, 0x80, 0x81},
       "C3 A9 E2 82 AC 3F"},
      {TEXTENC_UTF16LE, {0x4E00, 0xD83D, 0xDE00}, "00 4E 3D D8 00 DE", {0x80, 'A'}, "AC 20 41 00"},
      {TEXTENC_UTF16BE, {0x4E00}, "4E 00", {0x80}, "20 AC"},
      {TEXTENC_UTF32LE, {0x1F600}, "00 F6 01 00", {0x9C}, "53 01 00 00"},
      {TEXTENC_UTF32BE, {0x1F600}, "00 01 F6 00", {0xE9}, "00 00 00 E9"},
      // -1 and values above U+10FFFF write nothing.
      {TEXTENC_UTF8, {-1, 0x110000, 'z'}, "7A", {-1, 0x110000, 'z'}, "7A"},
  };
  for (const Case& c : cases) {
    bool latin = kHostVersion == 6;
    SCOPED_TRACE(latin ? c.bytes6 : c.bytes);
    EXPECT_EQ(latin ? c.bytes6 : c.bytes, Hex(WriteInto(c.encoding, latin ? c.chars6 : c.chars)));
  }
}

TEST_F(TextStreamTest, ByteOrderMarkOnlyForUnicodeEncodings) {
  struct Case {
    TextEncoding encoding;
    const char* bytes;
  } cases[] = {
      {TEXTENC_UTF8, "EF BB BF"},        {TEXTENC_UTF16LE, "FF FE"},
      {TEXTENC_UTF16BE, "FE FF"},        {TEXTENC_UTF32LE, "FF FE 00 00"},
      {TEXTENC_UTF32BE, "00 00 FE FF"}, {TEXTENC_WINDOWS_LATIN, ""},
      {TEXTENC_MAC_ROMAN, ""},
  };
  for (const Case& c : cases) {
    OpenBlock(Bytes(8), c.encoding);
    WriteStreamBom(&stream_);
    EXPECT_EQ(c.bytes, Hex(Written(&stream_))) << c.encoding;
  }
}

TEST_F(TextStreamTest, ReadingDecodesEachEncoding) {
  // Host 6 reads an 8-bit encoding as Windows Latin bytes and a UTF-16
  // pair as one code point.
  struct Case {
    TextEncoding encoding;
    Bytes bytes;
    Chars chars, chars6;
  } cases[] = {
      {TEXTENC_WINDOWS_LATIN, {0x80, 0x81, 0xE9}, {0x20AC, '?', 0xE9}, {0x80, 0x81, 0xE9}},
      {TEXTENC_MAC_ROMAN, {0xDB, 0x8E, 0x41, 0xAD}, {0x20AC, 0xE9, 'A', 0x2260}, {0x80, 0xE9, 'A', '?'}},
      {TEXTENC_ASCII, {0x41, 0xE9}, {'A', 0xE9}, {'A', 0xE9}},
      {TEXTENC_UTF8, {0x41, 0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80}, {'A', 0xE9, 0x1F600}, {'A', 0xE9, 0x1F600}},
      {TEXTENC_UTF16BE, {0xD8, 0x3D, 0xDE, 0x00}, {0xD83D, 0xDE00}, {0x1F600}},
      {TEXTENC_UTF16LE, {0x3D, 0xD8, 'a', 0}, {0xD83D, 'a'}, {0xD83D, 'a'}},  // a lone half
      {TEXTENC_UTF32LE, {0x00, 0xF6, 0x01, 0x00}, {0x1F600}, {0x1F600}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.bytes));
    EXPECT_EQ(kHostVersion == 6 ? c.chars6 : c.chars, ReadAll(OpenBlock(c.bytes, c.encoding)));
  }
}

TEST_F(TextStreamTest, CanEncodeFollowsTheEncoding) {
  // Host 6 asks of Windows Latin bytes, which every encoding but ASCII
  // writes, and of code points above 0xFF, which only Unicode ones write.
  struct Case {
    TextEncoding encoding;
    int32_t codePoint;
    bool can, can6;
  } cases[] = {
      {TEXTENC_WINDOWS_LATIN, 'A', true, true},     {TEXTENC_WINDOWS_LATIN, 0x20AC, true, false},
      {TEXTENC_WINDOWS_LATIN, 0x81, false, true},   {TEXTENC_WINDOWS_LATIN, 0x4E00, false, false},
      {TEXTENC_MAC_ROMAN, 0xF8FF, true, false},     {TEXTENC_MAC_ROMAN, 0xA4, false, true},
      {TEXTENC_ASCII, 0xE9, false, false},          {TEXTENC_UTF8, 0xE9, true, true},
      {TEXTENC_UTF8, 0x4E00, true, true},           {TEXTENC_UTF16LE, 0xFFFF, true, true},
      {TEXTENC_UTF8, 0x1F600, false, false},        {TEXTENC_UTF8, 0, false, false},
      {0, 'A', false, false},
  };
  for (const Case& c : cases) {
    OpenBlock({}, c.encoding);
    EXPECT_EQ(kHostVersion == 6 ? c.can6 : c.can, CanStreamEncodeChar(c.codePoint, &stream_))
        << c.encoding << " " << c.codePoint;
  }
}

// ---- malformed characters ------------------------------------------------------

TEST_F(TextStreamTest, MalformedCharactersStopTheStream) {
  struct Case {
    TextEncoding encoding;
    Bytes bytes;
    Chars before;
  } cases[] = {
      {TEXTENC_UTF8, {0x41, 0xC3}, {'A'}},              // cut by the end
      {TEXTENC_UTF8, {0xC3, 0x41, 0x42}, {}},           // wrong continuation
      {TEXTENC_UTF8, {0x80, 0x41}, {}},                 // continuation as a lead
      {TEXTENC_UTF8, {0xED, 0xA0, 0x80}, {}},           // an encoded surrogate
      {TEXTENC_UTF8, {0xEF, 0xBF, 0xBE}, {}},           // U+FFFE
      {TEXTENC_UTF16LE, {0x41, 0x00, 0x42}, {'A'}},     // odd length
      {TEXTENC_UTF32BE, {0x00, 0x00, 0x00}, {}},        // cut
      {TEXTENC_UTF32LE, {0x00, 0x00, 0x11, 0x00}, {}},  // above U+10FFFF
      {TEXTENC_UTF32LE, {0xFF, 0xFF, 0xFF, 0xFF}, {}},  // would read as -1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Hex(c.bytes));
    TextStream* s = OpenBlock(c.bytes, c.encoding);
    EXPECT_EQ(c.before, ReadAll(s));
    EXPECT_EQ(STREAM_ERR_MALFORMED, s->error);
    EXPECT_EQ(-1, ReadStreamChar(s));
    // The first error stays: a later end of data or write does not replace it.
    WriteStreamChar(s, 'x');
    EXPECT_EQ(STREAM_ERR_MALFORMED, s->error);
  }
}

// ---- unreading -------------------------------------------------------------------

TEST_F(TextStreamTest, UnreadStepsBackOverWholeCharacters) {
  struct Case {
    TextEncoding encoding;
    Chars text;
  } cases[] = {
      {TEXTENC_UTF8, {'A', 0xE9, 0x20AC, 0x1F600, 'B'}},
      {TEXTENC_UTF16LE, {'A', 0x4E00, 'B'}},
      {TEXTENC_UTF16BE, {'A', 0x4E00, 'B'}},
      {TEXTENC_UTF32LE, {'A', 0x1F600, 'B'}},
      {TEXTENC_WINDOWS_LATIN, {'A', 0xE9, 'B'}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding);
    Bytes bytes;
    if (c.encoding == TEXTENC_UTF8) {
      for (int32_t ch : c.text) {
        uint8_t out[4];
        int32_t n = EncodeUtf8Char(ch, out, 4);
        bytes.insert(bytes.end(), out, out + n);
      }
    } else if (c.encoding == TEXTENC_WINDOWS_LATIN) {
      for (int32_t ch : c.text) bytes.push_back((uint8_t)ch);
    } else {
      bytes = Units(c.encoding, c.text);
    }
    TextStream* s = OpenBlock(bytes, c.encoding);
    // Every character read, unread and read again.
    for (int32_t expected : c.text) {
      ASSERT_EQ(expected, ReadStreamChar(s));
      int32_t after = TellStream(s);
      UnreadStreamChar(s);
      EXPECT_GT(after, TellStream(s));
      ASSERT_EQ(expected, ReadStreamChar(s));
      EXPECT_EQ(after, TellStream(s));
    }
    EXPECT_EQ(-1, ReadStreamChar(s));
    // At position 0 there is nothing to step back over.
    SeekStream(s, 0, 0);
    UnreadStreamChar(s);
    EXPECT_EQ(0, TellStream(s));
  }
}

TEST_F(TextStreamTest, UnreadOfATranslatedLineEnd) {
  TextStream* s = OpenBlock({0x0D, 0x0A, 0x0D, 0x41, 0x0A}, TEXTENC_WINDOWS_LATIN, false, true);
  EXPECT_EQ(CR, ReadStreamChar(s));
  UnreadStreamChar(s);
  EXPECT_EQ(0, TellStream(s));  // over both bytes of CR LF
  EXPECT_EQ((Chars{CR, CR, 'A', CR}), ReadAll(s));

  // A lone LF is unread alone, and so is a lone CR.
  s = OpenBlock(Units(TEXTENC_UTF16LE, {'A', LF, 'B', CR, 'C'}), TEXTENC_UTF16LE, false, true);
  EXPECT_EQ('A', ReadStreamChar(s));
  EXPECT_EQ(CR, ReadStreamChar(s));
  UnreadStreamChar(s);
  EXPECT_EQ(2, TellStream(s));
  EXPECT_EQ((Chars{CR, 'B', CR}), Chars({ReadStreamChar(s), ReadStreamChar(s), ReadStreamChar(s)}));
  UnreadStreamChar(s);
  EXPECT_EQ(6, TellStream(s));
}

TEST_F(TextStreamTest, UnreadAcrossTheBufferEdge) {
  // A three-byte UTF-8 character that the buffer edge splits.
  Bytes bytes(kStreamBufferSize - 2, 'x');
  bytes.insert(bytes.end(), {0xE2, 0x82, 0xAC, 'z'});
  TextStream* s = OpenBlock(bytes, TEXTENC_UTF8);
  for (int i = 0; i < kStreamBufferSize - 2; i++) ReadStreamChar(s);
  EXPECT_EQ(0x20AC, ReadStreamChar(s));
  UnreadStreamChar(s);
  EXPECT_EQ(kStreamBufferSize - 2, TellStream(s));
  EXPECT_EQ((Chars{0x20AC, 'z'}), ReadAll(s));

  // A CR LF whose LF starts the next buffer is unread as one.
  bytes.assign(kStreamBufferSize - 1, 'x');
  bytes.insert(bytes.end(), {0x0D, 0x0A, 'z'});
  s = OpenBlock(bytes, TEXTENC_WINDOWS_LATIN, false, true);
  for (int i = 0; i < kStreamBufferSize - 1; i++) ReadStreamChar(s);
  EXPECT_EQ(CR, ReadStreamChar(s));
  UnreadStreamChar(s);
  EXPECT_EQ(kStreamBufferSize - 1, TellStream(s));
  UnreadStreamChar(s);
  EXPECT_EQ(kStreamBufferSize - 2, TellStream(s));
  EXPECT_EQ((Chars{'x', CR, 'z'}), ReadAll(s));
}

// ---- reading lines ------------------------------------------------------------

TEST_F(TextStreamTest, ReadUntilStopsAtDelimiterEndOrCapacity) {
  UChar out[8];
  TextStream* s = OpenBlock({'a', 'b', 'c', 'd', 'e', 'f'});
  EXPECT_EQ(STREAM_UNTIL_CUT, ReadStreamUntil(s, out, 4, CR));
  EXPECT_EQ(UTEXT("abc"), UString(out));
  EXPECT_EQ('e', ReadStreamChar(s));  // 'd' was consumed and dropped

  // A line that fits exactly is complete, and so is the last line.
  s = OpenBlock({'a', 'b', 'c', 0x0D, 'x', 'y'}, TEXTENC_WINDOWS_LATIN, false, true);
  EXPECT_EQ(STREAM_UNTIL_COMPLETE, ReadStreamUntil(s, out, 4, CR));
  EXPECT_EQ(UTEXT("abc"), UString(out));
  EXPECT_EQ(STREAM_UNTIL_COMPLETE, ReadStreamUntil(s, out, 8, CR));
  EXPECT_EQ(UTEXT("xy"), UString(out));
  // After the end (-39) nothing happens, not even termination.
  out[0] = 'q';
  EXPECT_EQ(STREAM_UNTIL_COMPLETE, ReadStreamUntil(s, out, 8, CR));
  EXPECT_EQ('q', out[0]);

  // A character above U+FFFF needs two units (host 6: one "?").
  s = OpenBlock({'a', 'b', 0xF0, 0x9F, 0x98, 0x80}, TEXTENC_UTF8);
  EXPECT_EQ(kHostVersion == 6 ? STREAM_UNTIL_COMPLETE : STREAM_UNTIL_CUT, ReadStreamUntil(s, out, 4, CR));
  EXPECT_EQ(kHostVersion == 6 ? UTEXT("ab?") : UTEXT("ab"), UString(out));
  s = OpenBlock({'a', 0xF0, 0x9F, 0x98, 0x80}, TEXTENC_UTF8);
  EXPECT_EQ(STREAM_UNTIL_COMPLETE, ReadStreamUntil(s, out, 4, CR));
  EXPECT_EQ(UText(u"a\U0001F600"), UString(out));

  // Capacity 0 reads nothing.
  s = OpenBlock({'a'});
  EXPECT_EQ(STREAM_UNTIL_COMPLETE, ReadStreamUntil(s, out, 0, CR));
  EXPECT_EQ('a', ReadStreamChar(s));
}

// ---- memory streams: positions, lengths, growth -------------------------------

TEST_F(TextStreamTest, WritingInsideAHandleKeepsItsLength) {
  TextStream* s = OpenHandle(Units(TEXTENC_UTF16LE, {'0', '1', '2', '3', '4'}));
  EXPECT_EQ(10, s->length);
  WriteStreamChar(s, 'A');
  WriteStreamChar(s, 'B');
  EXPECT_EQ(4, TellStream(s));
  EXPECT_EQ(10, s->length);  // max(length, end of the write)
  SeekStream(s, 0, 2);
  EXPECT_EQ(10, TellStream(s));
  SeekStream(s, 0, 0);
  EXPECT_EQ((Chars{'A', 'B', '2', '3', '4'}), ReadAll(s));
  // Writing past the end grows it.
  SeekStream(s, -2, 2);
  WriteStreamChar(s, 'C');
  WriteStreamChar(s, 'D');
  EXPECT_EQ(12, TellStream(s));
  EXPECT_EQ(12, s->length);
  SeekStream(s, 0, 0);
  EXPECT_EQ((Chars{'A', 'B', '2', '3', 'C', 'D'}), ReadAll(s));
  EXPECT_EQ(0, CloseStream(s));
}

TEST_F(TextStreamTest, EverySeekWritesPendingOutputFirst) {
  for (int32_t origin : {0, 1, 2}) {
    SCOPED_TRACE(origin);
    TextStream* s = OpenHandle(Units(TEXTENC_UTF16LE, {'0', '1', '2', '3'}));
    WriteStreamChar(s, 'A');
    int32_t target = origin == 2 ? -8 : origin == 1 ? -2 : 0;
    SeekStream(s, target, origin);
    EXPECT_EQ(0, TellStream(s));
    EXPECT_EQ((Chars{'A', '1', '2', '3'}), ReadAll(s));
  }
}

TEST_F(TextStreamTest, SeekOutsideTheSourceChangesNothing) {
  TextStream* s = OpenBlock({'a', 'b', 'c'});
  EXPECT_EQ('a', ReadStreamChar(s));
  for (auto [offset, origin] : {std::pair{4, 0}, {-1, 0}, {1, 2}, {3, 1}, {-2, 1}, {0, 7}}) {
    SeekStream(s, offset, origin);
    EXPECT_EQ(1, TellStream(s));
  }
  SeekStream(s, 3, 0);  // the end itself is a position
  EXPECT_EQ(3, TellStream(s));
  EXPECT_EQ(-1, ReadStreamChar(s));
  EXPECT_EQ(-39, s->error);
  SeekStream(s, -1, 1);
  EXPECT_EQ('c', ReadStreamChar(s));
}

TEST_F(TextStreamTest, HandleGrowsGeometricallyAndHoldsTheText) {
  TextStream* s = OpenHandle({});
  std::vector<int32_t> sizes;
  const int32_t units = 1 << 19;  // 1 MB of UTF-16LE
  for (int32_t i = 0; i < units; i++) {
    WriteStreamChar(s, 'a' + i % 26);
    int32_t size = HostGetHandleSize(handle_);
    if (sizes.empty() || sizes.back() != size) sizes.push_back(size);
  }
  EXPECT_EQ(2 * units, TellStream(s));
  EXPECT_GE(HostGetHandleSize(handle_), 2 * units);
  EXPECT_LE(sizes.size(), 14u) << "the handle grew in small steps";
  const uint8_t* p = (const uint8_t*)HostGetHandlePointer(handle_);
  bool same = true;
  for (int32_t i = 0; i < units && same; i++) {
    same = p[2 * i] == 'a' + i % 26 && p[2 * i + 1] == 0;
  }
  EXPECT_TRUE(same);
  EXPECT_EQ(0, CloseStream(s));
}

// Units written a run at a time come out as they do one by one, across
// buffer edges and in every kind of encoding (host 6 writes ASCII here).
TEST_F(TextStreamTest, UnitsInOneCallAsOneByOne) {
  std::vector<char16_t> units;
  for (int32_t i = 0; i < 20000; i++) {
    static const char16_t kWide[] = {u'a', u'Z', u' ', 0xE9, 0x4E00, 0xD83D, 0xDE00, 0x20AC};
    units.push_back(kHostVersion == 6 ? (char16_t)('a' + i % 26) : kWide[(i * 7 + i / 3) % 8]);
  }
  for (TextEncoding encoding : {TEXTENC_UTF16LE, TEXTENC_UTF16BE, TEXTENC_WINDOWS_LATIN, TEXTENC_UTF8}) {
    SCOPED_TRACE(encoding);
    Bytes one, many;
    for (bool batch : {false, true}) {
      TextStream* s = OpenBlock(Bytes(100000, 0xEE), encoding);
      if (batch) {
        // Runs of every length, some longer than the buffer.
        for (size_t at = 0, n = 1; at < units.size(); at += n, n = n * 3 % 5000 + 1)
          WriteStreamUnits(s, units.data() + at, (int32_t)std::min(n, units.size() - at));
      } else {
        for (char16_t u : units) WriteStreamChar(s, u);
      }
      FlushStream(s);
      EXPECT_EQ(0, s->error);
      (batch ? many : one) = Written(s);
      EXPECT_EQ(0, CloseStream(s));
    }
    EXPECT_EQ(one, many);
  }
}

TEST_F(TextStreamTest, AHandleThatCannotGrowStoresTheMemoryError) {
  TextStream* s = OpenHandle({});
  vyhost::FailAllocation(1, true);
  for (int i = 0; i < 300; i++) WriteStreamChar(s, 'a');
  vyhost::FailAllocation(0);
  EXPECT_EQ(-108, s->error);
  // Later writes are ignored; the error stays.
  for (int i = 0; i < 300; i++) WriteStreamChar(s, 'b');
  EXPECT_EQ(0, CloseStream(s));
  EXPECT_EQ(-108, s->error);
  EXPECT_EQ(0, HostGetHandleSize(handle_));
}

TEST_F(TextStreamTest, ABlockTakesNoMoreThanItHolds) {
  uint8_t four[4] = {0, 0, 0, 0};
  InitStream(&stream_);
  OpenStreamOnBlock(&stream_, four, 4);
  for (char c : std::string("abcd")) WriteStreamChar(&stream_, c);
  EXPECT_EQ(4, TellStream(&stream_));
  EXPECT_EQ(0, stream_.error);
  EXPECT_EQ("61 62 63 64", Hex(four, 4));

  SeekStream(&stream_, 2, 0);
  for (char c : std::string("xyz")) WriteStreamChar(&stream_, c);
  EXPECT_EQ(0, CloseStream(&stream_));
  EXPECT_EQ(-108, stream_.error);
  EXPECT_EQ("61 62 63 64", Hex(four, 4));
}

TEST_F(TextStreamTest, ReadingAfterWritingReadsWhatFollows) {
  TextStream* s = OpenHandle(Units(TEXTENC_UTF16LE, {'0', '1', '2', '3'}));
  EXPECT_EQ('0', ReadStreamChar(s));
  WriteStreamChar(s, 'A');  // goes where reading stopped
  EXPECT_EQ('2', ReadStreamChar(s));
  SeekStream(s, 0, 0);
  EXPECT_EQ((Chars{'0', 'A', '2', '3'}), ReadAll(s));
}

TEST_F(TextStreamTest, ClosedStreamsNeitherReadNorWrite) {
  InitStream(&stream_);
  EXPECT_EQ(-1, ReadStreamChar(&stream_));
  WriteStreamChar(&stream_, 'a');
  FlushStream(&stream_);
  EXPECT_EQ(0, TellStream(&stream_));
  EXPECT_EQ(0, CloseStream(&stream_));
  FileSpec spec;
  EXPECT_FALSE(GetStreamFileSpec(&stream_, &spec));
}

// ---- file streams --------------------------------------------------------------

class FileStreamTest : public TextStreamTest {
 protected:
  void SetUp() override {
    TextStreamTest::SetUp();
    ASSERT_TRUE(drives_.Map("D"));
  }

  FileSpec Spec(const char* path) {
    FileSpec spec;
    EXPECT_EQ(0, MakeFileSpec(&spec, 0, 0, path, SPEC_LITERAL)) << path;
    return spec;
  }

  // Opens D:\t.txt holding bytes with mode; the open's result.
  OSErr OpenFile(const std::string& bytes, int32_t mode, TextEncoding encoding = TEXTENC_WINDOWS_LATIN) {
    drives_.Write("D:\\t.txt", bytes);
    FileSpec spec = Spec("D:\\t.txt");
    InitStream(&stream_);
    SetStreamEncoding(&stream_, encoding, false);
    return OpenStreamOnFile(&stream_, &spec, mode, 0);
  }

  void WriteText(const char* text) {
    for (const char* p = text; *p; p++) WriteStreamChar(&stream_, (uint8_t)*p);
  }

  TempDrives drives_;
};

TEST_F(FileStreamTest, OpenModesPlaceTheStream) {
  struct Case {
    int32_t mode;
    const char* after;      // the file after writing "ab\r"
    int32_t firstChar;      // what a read right after opening gives
  } cases[] = {
      {STREAM_WRITE, "ab\r\n", -1},                        // truncated
      {STREAM_WRITE | STREAM_BINARY, "ab\r", -1},          // no translation
      {STREAM_APPEND | STREAM_WRITE, "hello\r\nab\r\n", -1},  // at the end
      {STREAM_APPEND, "hello\r\nab\r\n", -1},
      {STREAM_READ | STREAM_WRITE, "ab\r\no\r\n", 'h'},  // kept, from the start
      {STREAM_READ | STREAM_AT_END | STREAM_WRITE, "hello\r\nab\r\n", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    ASSERT_EQ(0, OpenFile("hello\r\n", c.mode));
    EXPECT_EQ(STREAMKIND_OWNED_FILE, stream_.kind);
    if (c.firstChar >= 0) {
      EXPECT_EQ(c.firstChar, ReadStreamChar(&stream_));
      SeekStream(&stream_, 0, 0);
    }
    WriteText("ab\r");
    EXPECT_EQ(0, CloseStream(&stream_));
    EXPECT_EQ(0, stream_.error);
    EXPECT_EQ(c.after, drives_.Read("D:\\t.txt"));
  }
}

TEST_F(FileStreamTest, ReadingAFileWithLineEnds) {
  std::string text;
  for (int i = 0; i < 300; i++) text += "line\r\n";
  ASSERT_EQ(0, OpenFile(text, STREAM_READ));
  Chars chars = ReadAll(&stream_);
  ASSERT_EQ(1500u, chars.size());
  EXPECT_EQ(CR, chars[4]);
  EXPECT_EQ(-39, stream_.error);
  EXPECT_EQ((int32_t)text.size(), stream_.length);
  // A seek clears the end of data.
  SeekStream(&stream_, 6, 0);
  EXPECT_EQ(0, stream_.error);
  EXPECT_EQ('l', ReadStreamChar(&stream_));
  FileSpec spec;
  ASSERT_TRUE(GetStreamFileSpec(&stream_, &spec));
  EXPECT_STREQ("t.txt", FileSpecName(&spec));
  EXPECT_EQ(0, CloseStream(&stream_));

  // A file preset to UTF-16LE still takes the zero-byte guesses.
  ASSERT_EQ(0, OpenFile(std::string("\0N", 2), STREAM_READ, TEXTENC_UTF16LE));
  SetStreamEncoding(&stream_, TEXTENC_UTF16LE, true);
  EXPECT_EQ((Chars{'N'}), ReadAll(&stream_));
  EXPECT_EQ(TEXTENC_UTF16BE, stream_.encoding);
  EXPECT_EQ(0, CloseStream(&stream_));

  // Binary: no translation; detection as for any source.
  ASSERT_EQ(0, OpenFile(std::string("\xEF\xBB\xBF" "a\r\n", 6), STREAM_READ | STREAM_BINARY));
  SetStreamEncoding(&stream_, TEXTENC_WINDOWS_LATIN, true);
  EXPECT_EQ((Chars{'a', CR, LF}), ReadAll(&stream_));
  EXPECT_EQ(TEXTENC_UTF8, stream_.encoding);
  EXPECT_EQ(0, CloseStream(&stream_));
}

// Short reads after seeks make the first fill after a seek short; a read
// that goes past it still gets every byte in order, and the fills after
// the next seek take the whole buffer again.
TEST_F(FileStreamTest, FillsAfterSeeksTakeWhatTheReadsTook) {
  std::string text;
  for (int i = 0; i < 4000; i++) text += (char)('a' + i % 26);
  ASSERT_EQ(0, OpenFile(text, STREAM_READ | STREAM_BINARY));
  auto readAt = [&](int32_t at, int32_t n) {
    SeekStream(&stream_, at, 0);
    std::string got;
    for (int32_t i = 0; i < n; i++) got += (char)ReadStreamChar(&stream_);
    return got;
  };
  for (int i = 0; i < 40; i++) ASSERT_EQ(text.substr(97 * i, 20), readAt(97 * i, 20));
  SeekStream(&stream_, 1000, 0);
  EXPECT_EQ(64, FillStreamBuffer(&stream_)) << "twenty bytes a seek, and room to spare";
  EXPECT_EQ(text.substr(1000, 600), readAt(1000, 600));
  SeekStream(&stream_, 2000, 0);
  EXPECT_EQ(kStreamBufferSize, FillStreamBuffer(&stream_));
  // Without seeks, every fill takes the whole buffer.
  EXPECT_EQ(0, CloseStream(&stream_));
  ASSERT_EQ(0, OpenFile(text, STREAM_READ | STREAM_BINARY));
  EXPECT_EQ(kStreamBufferSize, FillStreamBuffer(&stream_));
  EXPECT_EQ(0, CloseStream(&stream_));
}

TEST_F(FileStreamTest, WritingAfterReadingGoesWhereReadingStopped) {
  ASSERT_EQ(0, OpenFile("0123456789", STREAM_READ | STREAM_WRITE | STREAM_BINARY));
  EXPECT_EQ('0', ReadStreamChar(&stream_));
  EXPECT_EQ('1', ReadStreamChar(&stream_));
  WriteText("AB");
  EXPECT_EQ(4, TellStream(&stream_));
  EXPECT_EQ('4', ReadStreamChar(&stream_));
  EXPECT_EQ(0, CloseStream(&stream_));
  EXPECT_EQ("01AB456789", drives_.Read("D:\\t.txt"));
}

TEST_F(FileStreamTest, BusyFilesAreRetriedEverySecond) {
  struct Case {
    OSErr answer;
    int count;
    int32_t retries;
    OSErr result;
    uint64_t ticks;
  } cases[] = {
      {kFileBusyErr, 3, 30, 0, 180},
      {kPermissionErr, 3, 30, 0, 180},
      {kFileBusyErr, 3, 2, kFileBusyErr, 120},
      {kFileBusyErr, 1, 0, kFileBusyErr, 0},
  };
  drives_.Write("D:\\t.txt", "x");
  FileSpec spec = Spec("D:\\t.txt");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.retries);
    uint64_t before = vyhost::DelayedTicks();
    vyhost::AnswerNextOpens(c.answer, c.count);
    InitStream(&stream_);
    EXPECT_EQ(c.result, OpenStreamOnFile(&stream_, &spec, STREAM_READ, c.retries));
    EXPECT_EQ(c.ticks, vyhost::DelayedTicks() - before);
    EXPECT_EQ(c.result == 0 ? STREAMKIND_OWNED_FILE : STREAMKIND_CLOSED, stream_.kind);
    EXPECT_EQ(0, CloseStream(&stream_));
    vyhost::AnswerNextOpens(0, 0);
  }
  // A missing file answers at once.
  std::filesystem::remove(drives_.Real("D:\\t.txt"));
  uint64_t before = vyhost::DelayedTicks();
  InitStream(&stream_);
  EXPECT_EQ(-43, OpenStreamOnFile(&stream_, &spec, STREAM_READ, 30));
  EXPECT_EQ(before, vyhost::DelayedTicks());
}

TEST_F(FileStreamTest, AFailedWriteIsTheStreamsFirstError) {
  ASSERT_EQ(0, OpenFile("", STREAM_WRITE | STREAM_BINARY));
  vyhost::FailWrite(2, 100);
  for (int i = 0; i < 3 * kStreamBufferSize; i++) WriteStreamChar(&stream_, 'a' + i % 26);
  EXPECT_EQ(kDiskFullErr, stream_.error);
  // The failed flush keeps the stream where it was: a seek does not clear it.
  SeekStream(&stream_, 0, 0);
  EXPECT_EQ(kDiskFullErr, stream_.error);
  EXPECT_EQ(kStreamBufferSize + 100, stream_.length);
  EXPECT_EQ(0, CloseStream(&stream_));
  EXPECT_EQ(kDiskFullErr, stream_.error);
  EXPECT_EQ((size_t)kStreamBufferSize + 100, drives_.Read("D:\\t.txt").size());
}

TEST_F(FileStreamTest, AttachedFilesStayWithTheirCaller) {
  drives_.Write("D:\\t.txt", "abcdef");
  FileSpec spec = Spec("D:\\t.txt");
  int16_t ref = 0;
  ASSERT_EQ(0, OpenFileBySpec(&spec, kPermRead, &ref));
  ASSERT_EQ(0, HostSetFilePosition(ref, kFromStart, 2));
  InitStream(&stream_);
  SetStreamEncoding(&stream_, TEXTENC_UTF8, false);
  EXPECT_EQ(0, AttachStreamToFile(&stream_, ref, true));
  EXPECT_EQ(STREAMKIND_CALLER_FILE, stream_.kind);
  EXPECT_EQ(TEXTENC_WINDOWS_LATIN, stream_.encoding);
  EXPECT_EQ(6, stream_.length);
  EXPECT_EQ(2, TellStream(&stream_));
  EXPECT_EQ((Chars{'c', 'd', 'e', 'f'}), ReadAll(&stream_));
  EXPECT_EQ(0, CloseStream(&stream_));
  EXPECT_EQ(0, HostCloseFile(ref));  // still open until its caller closes it
}

}  // namespace
