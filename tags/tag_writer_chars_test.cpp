// The writer's characters: plain where the encoding holds them, the
// code-point escape where it does not, and -1 once the stream has failed.
#include "tags/tag_writer_chars.h"

#include <gtest/gtest.h>

#include <string>

#include "host/testkit/plugin_test.h"
#include "support/host_interface.h"

namespace {

class TagWriterCharsTest : public PluginTest {
 protected:
  // The bytes written for the code points into a block in encoding.
  std::string Written(TextEncoding encoding, std::initializer_list<int32_t> codePoints) {
    uint8_t block[64] = {};
    TextStream stream;
    InitStream(&stream);
    OpenStreamOnBlock(&stream, block, sizeof block);
    SetStreamEncoding(&stream, encoding, false);
    for (int32_t c : codePoints) EXPECT_EQ(c, WriteUnicodeChar(&stream, c));
    FlushStream(&stream);
    std::string bytes((const char*)block, (size_t)TellStream(&stream));
    EXPECT_EQ(0, CloseStream(&stream));
    return bytes;
  }
};

TEST_F(TagWriterCharsTest, EscapesWhatTheEncodingCannotHold) {
  EXPECT_EQ("A\xE9<\\#U0100><\\#U1F600>", Written(TEXTENC_WINDOWS_LATIN, {'A', 0xE9, 0x100, 0x1F600}));
  EXPECT_EQ("\x8E<\\#U20AC0>", Written(TEXTENC_MAC_ROMAN, {0xE9, 0x20AC0}));
  EXPECT_EQ("<\\#U10FFFF>", Written(TEXTENC_ASCII, {0x10FFFF}));
  EXPECT_EQ(std::string("\x01\x00", 2), Written(TEXTENC_UTF16BE, {0x100}));
  EXPECT_EQ("\xC4\x80", Written(TEXTENC_UTF8, {0x100}));
  // The Unicode encodings take everything up to U+FFFF as it is; above it
  // every encoding gets the escape, in its own units.
  EXPECT_EQ(std::string("\x00\x01\xE9\x00", 4), Written(TEXTENC_UTF16LE, {0x100, 0xE9}));
  EXPECT_EQ(std::string("\x00\x01\x00\x00", 4), Written(TEXTENC_UTF32LE, {0x100}));
  EXPECT_EQ("<\\#U1F600>", Written(TEXTENC_UTF8, {0x1F600}));
  EXPECT_EQ(std::string("<\0\\\0#\0U\0" "1\0F\0" "6\0" "0\0" "0\0>\0", 20),
            Written(TEXTENC_UTF16LE, {0x1F600}));
}

TEST_F(TagWriterCharsTest, AnswersMinusOneOnceTheStreamFailed) {
  uint8_t block[4] = {};
  TextStream stream;
  InitStream(&stream);
  OpenStreamOnBlock(&stream, block, sizeof block);
  SetStreamEncoding(&stream, TEXTENC_WINDOWS_LATIN, false);
  int32_t last = 0;
  for (int i = 0; i < 600 && last >= 0; i++) {
    last = WriteUnicodeChar(&stream, 0x100);  // nine bytes each: the block fills
    FlushStream(&stream);
  }
  EXPECT_EQ(-1, last);
  EXPECT_NE(0, stream.error);
  EXPECT_EQ(0, CloseStream(&stream));
}

}  // namespace
