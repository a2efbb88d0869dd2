// Host-6 string and character helpers: the two string forms, in place as
// callers use them, and code points to the build's characters.
#include "host6/host6_strings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "host/document/model.h"
#include "host/testkit/plugin_test.h"
#include "support/host_interface.h"

#if VY_HOST == 6

namespace {

// The length byte decides how much is taken, so bytes left behind it by an earlier, longer string
// do not show in the comparison.
std::string Counted(const uint8_t* counted) { return std::string((const char*)counted + 1, counted[0]); }

// A text in a heap block of exactly its size, so that a read past its
// terminator is a fault the sanitizer reports.
std::unique_ptr<char[]> ExactText(const std::string& text) {
  // One byte more than the characters, so the terminator is the block's last byte.
  std::unique_ptr<char[]> block(new char[text.size() + 1]);
  std::memcpy(block.get(), text.c_str(), text.size() + 1);
  return block;
}

}  // namespace

using Host6StringsTest = PluginTest;

TEST_F(Host6StringsTest, CountedFromTextTakesWhatTheTextHolds) {
  std::string text300(300, 'x');
  // The cases cover the limits of offset, count, text and the 255-character maximum. For {"abc",
  // 2, 70000} wanted is capped at 255, strnlen looks at up to 257 bytes and finds 3, and 3 - 2
  // leaves one character, "c".
  struct Case {
    std::string text;
    int32_t offset, count;
    std::string expected;
  } cases[] = {
      {"abcdefghij", 0, 10, "abcdefghij"},
      {"abcdefghij", 0, 0, ""},
      {"abcdefghij", 0, 5, "abcde"},
      {"abcdefghij", 3, 10, "defghij"},
      {"abcdefghij", 0, 1000, "abcdefghij"},  // never past the terminator
      {"abcdefghij", 4, 1000, "efghij"},
      {"abc", 2, 70000, "c"},
      {"abcdefghij", -1, 10, ""},
      {"abcdefghij", 10, 10, ""},
      {"abcdefghij", 0, -3, ""},
      {text300, 0, 300, std::string(255, 'x')},
  };
  for (const Case& c : cases) {
    std::unique_ptr<char[]> text = ExactText(c.text);
    uint8_t out[kCountedSize];
    // A length byte that was not written would read as 0xEE, that is 238, and fail the comparison
    // even for the cases that expect an empty string.
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(0, SetCountedFromText(out, c.offset, c.count, text.get()));
    EXPECT_EQ(c.expected, Counted(out)) << c.text.size() << " " << c.offset << " " << c.count;
  }
}

TEST_F(Host6StringsTest, CountedFromBytesKeepsAtMost255) {
  std::string bytes(300, 'b');
  bytes[0] = 'a';
  uint8_t out[kCountedSize];
  EXPECT_EQ(0, SetCountedFromBytes(out, 0, 300, (const uint8_t*)bytes.data()));
  EXPECT_EQ(255, out[0]);
  EXPECT_EQ('a', out[1]);
  // The count is not reduced by the offset here: three bytes from offset 1 are y, z and the zero
  // written in the literal, so the length is 3. That is why just the first two characters are
  // compared.
  EXPECT_EQ(0, SetCountedFromBytes(out, 1, 3, (const uint8_t*)"xyz\0"));
  EXPECT_EQ("yz", Counted(out).substr(0, 2));
  EXPECT_EQ(0, SetCountedFromBytes(out, -1, 3, (const uint8_t*)"xyz"));
  EXPECT_EQ("", Counted(out));
  EXPECT_EQ(0, SetCountedFromBytes(out, 0, 0, (const uint8_t*)"xyz"));
  EXPECT_EQ("", Counted(out));
}

// Callers convert in a buffer of their own, in both directions.
TEST_F(Host6StringsTest, ConversionsInPlaceKeepTheText) {
  uint8_t buffer[kCountedSize];
  std::memcpy(buffer, "Catalogue 2026", 15);
  // Source and destination are the same buffer. The text is measured first, then moved up one
  // byte, and the length goes into byte 0 last, since until the move that byte is the text's own
  // first character.
  EXPECT_EQ(0, SetCountedFromText(buffer, 0, 14, (const char*)buffer));
  EXPECT_EQ("Catalogue 2026", Counted(buffer));
  EXPECT_STREQ("Catalogue 2026", CountedToText(buffer));

  std::memcpy(buffer, "Catalogue", 10);
  EXPECT_EQ(0, SetCountedFromBytes(buffer, 0, 9, buffer));
  EXPECT_EQ("Catalogue", Counted(buffer));

  // The longest counted string fills all 256 bytes. Once its characters have moved down, the
  // terminator lands on index 255, the last byte of the buffer.
  uint8_t full[kCountedSize];
  full[0] = 255;
  for (int i = 1; i <= 255; i++) full[i] = (uint8_t)('a' + i % 26);
  // Taken before the conversion, which overwrites the length byte that Counted relies on.
  std::string expected = Counted(full);
  EXPECT_EQ(expected, std::string(CountedToText(full)));
  EXPECT_EQ(0, full[255]);

  // With length 0 nothing moves and the terminator is written over the length byte, so the stray z
  // stays out of the text.
  uint8_t empty[kCountedSize] = {0, 'z'};
  EXPECT_STREQ("", CountedToText(empty));

  std::memcpy(buffer, "12.5 pt", 8);
  EXPECT_EQ(-43, MakeCountedInPlace(buffer, -43)) << "the result passes through";
  EXPECT_EQ("12.5 pt", Counted(buffer));
}

TEST_F(Host6StringsTest, CountedAsTextComesInTheHostsSharedBuffer) {
  uint8_t counted[kCountedSize] = {5, 'P', 'r', 'i', 'c', 'e'};
  char* text = GetCountedAsText(counted);
  EXPECT_EQ((char*)Host6SharedText(), text);
  EXPECT_STREQ("Price", text);
  // The shared buffer itself, as the host's answers arrive in it.
  uint8_t* shared = Host6SharedText();
  // Five bytes: the length 4 and the characters. The escape ends before N because N is not a
  // hexadecimal digit.
  std::memcpy(shared, "\x04Name", 5);
  EXPECT_STREQ("Name", GetCountedAsText(shared));
}

TEST_F(Host6StringsTest, AppendConvertedFillsTheRoomAfterTheText) {
  uint8_t entry[kCountedSize] = {3, 'c', 'd', 'e'};
  UChar target[8] = "";
  EXPECT_EQ(0, AppendCountedTextConverted(entry, target, 8));
  EXPECT_STREQ("cde", target);
  std::strcpy(target, "ab");
  // With "ab" in place and a capacity of 5, the room is 5 - 1 - 2 = 2. Two of the three characters
  // go in and the cut is reported as -1.
  EXPECT_EQ(-1, AppendCountedTextConverted(entry, target, 5));
  EXPECT_STREQ("abcd", target);
  EXPECT_EQ(-1, AppendCountedTextConverted(entry, target, 5)) << "no room beyond the terminator";
  EXPECT_STREQ("abcd", target);
  // 0x80 is the euro sign in Windows Latin. This build's text holds the same codes, so the byte
  // comes through unchanged.
  uint8_t euro[kCountedSize] = {1, 0x80};
  std::strcpy(target, "");
  EXPECT_EQ(0, AppendCountedTextConverted(euro, target, 8));
  EXPECT_EQ(0x80, (uint8_t)target[0]);
}

TEST_F(Host6StringsTest, CodePointsMapToWindowsLatinBytes) {
  // A code point from 0x80 up is searched for in the table, so 0x20AC gives byte 0x80, while
  // 0x4E00 and the negative value end as a question mark.
  struct Case {
    int32_t codePoint;
    uint8_t byte;
  } cases[] = {{0x20AC, 0x80}, {0x0081, '?'}, {'A', 'A'},     {0, 0},         {0x00E9, 0xE9},
               {0x0178, 0x9F}, {0x2026, 0x85}, {0x4E00, '?'}, {-1, '?'},      {0x10000, '?'}};
  for (const Case& c : cases) EXPECT_EQ(c.byte, MapCodePointToHostChar(c.codePoint)) << c.codePoint;
}

TEST_F(Host6StringsTest, SelectionParagraphStyleByNumber) {
  EXPECT_EQ(0, GetSelectionParaStyle(0, 0, 0));
  vyhost::doc::Document& doc = vyhost::doc::NewDocument("Styles");
  for (auto [id, name] : {std::pair<int32_t, const char*>{7, "Normal"}, {9, "Heading"}}) {
    vyhost::doc::StyleSheet sheet;
    sheet.id = id;
    sheet.name = name;
    doc.paraStyles.push_back(sheet);
  }
  vyhost::doc::Story& story = vyhost::doc::NewStory(doc);
  vyhost::doc::AppendText(doc, story, u"Title\rBody", 0);
  story.paras.resize(2);
  story.paras[0].style = 9;
  story.paras[1].style = 7;
  // The carriage return is character 5, so position 7 lies in the second paragraph, whose style id
  // is 7.
  story.selStart = story.selEnd = 7;
  // The answer is the sheet's place in the document's list counted from 1, not its id: id 7 was
  // added first and gives 1, id 9 gives 2.
  EXPECT_EQ(1, GetSelectionParaStyle(story.id, 0, 0));
  story.selStart = story.selEnd = 2;
  EXPECT_EQ(2, GetSelectionParaStyle(story.id, 0, 0));
  vyhost::doc::CloseDocument(doc.id);
}

TEST_F(Host6StringsTest, ItemRecordNeedsExactly24Bytes) {
  vyhost::doc::Document& doc = vyhost::doc::NewDocument("Boxes");
  vyhost::doc::Item& box = vyhost::doc::NewItem(doc, BOXKIND_PICTURE);
  struct Case {
    // Too short a record fails, while one of 30 bytes succeeds because no more than 24 are asked
    // for.
    int bytes;  // -1: no record
    uint8_t success;
  } cases[] = {{24, 1}, {20, 0}, {30, 1}, {-1, 0}};
  for (const Case& c : cases) {
    box.data.erase(kItemRecordXQBK);
    if (c.bytes >= 0) {
      std::vector<uint8_t> record(c.bytes);
      for (int i = 0; i < c.bytes; i++) record[i] = (uint8_t)(i + 1);
      box.data[kItemRecordXQBK] = record;
    }
    uint8_t out[kItemRecordXQBKSize] = {};
    // Neither possible answer, so a flag left unwritten fails the test.
    uint8_t success = 9;
    QueryItemRecordXQBK(box.id, out, &success);
    EXPECT_EQ(c.success, success) << c.bytes;
    if (c.success) {
      // Byte i of the record holds i + 1, so the last of the 24 bytes must read 24.
      EXPECT_EQ(24, out[23]) << c.bytes;
    }
  }
  vyhost::doc::CloseDocument(doc.id);
}

#endif
