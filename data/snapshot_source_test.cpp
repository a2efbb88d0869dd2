// Snapshot sources on real files: open, read, set, write back and reopen in
// every format and encoding; opens that fail; the values a snapshot cannot
// hold; a failed write and a record that moves.
#include "data/snapshot_source.h"

#include "data/snapshot_test_support.h"
#include "host/core/standin.h"

namespace {

// The text in encoding, with a byte order mark for the Unicode ones.
std::string Encode(const std::u16string& text, TextEncoding encoding) {
  std::string out;
  if (encoding == TEXTENC_UTF8) out = "\xEF\xBB\xBF";
  if (encoding == TEXTENC_UTF16LE) out = "\xFF\xFE";
  if (encoding == TEXTENC_UTF16BE) out = "\xFE\xFF";
  if (encoding == TEXTENC_UTF32LE) out = std::string("\xFF\xFE\0\0", 4);
  for (size_t i = 0; i < text.size(); i++) {
    uint32_t c = text[i];
    if (encoding == TEXTENC_UTF16LE || encoding == TEXTENC_UTF16BE) {
      out += encoding == TEXTENC_UTF16LE ? (char)c : (char)(c >> 8);
      out += encoding == TEXTENC_UTF16LE ? (char)(c >> 8) : (char)c;
      continue;
    }
    if (c >= 0xD800 && c <= 0xDBFF) c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    if (encoding == TEXTENC_UTF32LE) {
      for (int b = 0; b < 4; b++) out += (char)(c >> (8 * b));
    } else if (encoding == TEXTENC_UTF8) {
      uint8_t bytes[4];
      int32_t n = EncodeUtf8Char((int32_t)c, bytes, 4);
      out.append((const char*)bytes, (size_t)n);
    } else {
      out += (char)(c < 0x80 ? c : encoding == TEXTENC_MAC_ROMAN ? EncodeMacRomanChar(c) : EncodeWinLatinChar(c));
    }
  }
  return out;
}

class SnapshotSourceTest : public SnapshotTest {};

TEST_F(SnapshotSourceTest, EveryFormatAndEncodingReadsBackWhatItWrote) {
  struct Format { const char* name; int16_t separator; int16_t quote; int16_t flags; };
  struct Encoding { TextEncoding encoding; int16_t charSet; };
  const Format formats[] = {{"tab", 9, 34, 0}, {"comma", 44, 34, 0}, {"FoxBase/Pro", 9, 34, SNAPSHOT_FOXBASE},
                            {"unquoted", 9, -1, 0}};
  const Encoding encodings[] = {{TEXTENC_WINDOWS_LATIN, 0}, {TEXTENC_MAC_ROMAN, 1}, {TEXTENC_UTF8, 0},
                                {TEXTENC_UTF16LE, 0}, {TEXTENC_UTF16BE, 0}, {TEXTENC_UTF32LE, 0}};
  for (const Format& f : formats) {
    for (const Encoding& e : encodings) {
      SCOPED_TRACE(std::string(f.name) + " in encoding " + std::to_string(e.encoding));
      InitSnapshotFormat(&format_);
      format_.fieldSeparator = f.separator;
      format_.quote = f.quote;
      format_.flags = f.flags;
      std::u16string sep(1, (char16_t)f.separator);
      std::filesystem::remove(drives_.Real(path_ + ".x"));
      drives_.Write(path_, Encode(u"A1" + sep + u"Caf\u00E9" + sep + u"1" + sep + u"red\x1D" u"blue\r\n" +
                                      u"B2" + sep + u"Bucket" + sep + u"2" + sep + u"\r\n", e.encoding));
      bool unicode = e.encoding >= TEXTENC_UTF8;
      std::u16string quoted = u"say \"hi\" \"\"twice\"\" and CR\rhere";
      std::u16string wide = unicode ? u"\u0100 \U0001F600 \u4E2D" : u"\u00FC";
      ASSERT_TRUE(Open(true, true, e.charSet));
      EXPECT_EQ(u"Caf\u00E9", Get(u"A1", "Name"));
      ASSERT_EQ(SFWK_OK, Set(u"A1", "Picture", quoted));
      ASSERT_EQ(SFWK_OK, Set(u"B2", "Name", wide));
      ASSERT_EQ(SFWK_OK, Set(u"B2", "Colours", u"x", 3));
      Close();
      for (int cycle = 0; cycle < 2; cycle++) {
        ASSERT_TRUE(Open(true, true, e.charSet)) << cycle;
        EXPECT_EQ(u"Caf\u00E9", Get(u"A1", "Name"));
        EXPECT_EQ(quoted, Get(u"A1", "Picture"));
        EXPECT_EQ(u"red\x1D" u"blue", Get(u"A1", "Colours"));
        EXPECT_EQ(wide, Get(u"B2", "Name"));
        EXPECT_EQ(u"\x1D\x1Dx", Get(u"B2", "Colours"));
        // Another write-back of other fields leaves these as they are.
        ASSERT_EQ(SFWK_OK, Set(u"B2", "Price", cycle ? u"3" : u"4"));
        Close();
        std::filesystem::remove(drives_.Real(path_ + ".x"));  // read the snapshot itself
      }
    }
  }
}

TEST_F(SnapshotSourceTest, AnOpenThatFailsLogsItsEntryAndLeavesTheSlotEmpty) {
  drives_.Write(path_, "A1\tAnchor\r\n");
  std::string present = path_;
  // No snapshot file: the open message, with the file's name.
  path_ = "D:\\Data\\Missing.txt";
  EXPECT_FALSE(Open(false));
  path_ = present;
  EXPECT_EQ(nullptr, source_);
  EXPECT_EQ(1, Logged(LOGLEVEL_FATAL_ERROR));
  EXPECT_NE(std::u16string::npos, HighestLine().find(u"Missing.txt")) << "entry 152";
  EXPECT_NE(std::u16string::npos, HighestLine().find(u"Catalogue.dd"));
  // No memory for the source or for its record text: the memory message.
  for (int nth = 1; nth <= 2; nth++) {
    SCOPED_TRACE(nth);
    ClearLog();
    vyhost::FailAllocation(nth);
    EXPECT_FALSE(Open(false));
    vyhost::FailAllocation(0);
    EXPECT_EQ(nullptr, source_);
    EXPECT_EQ(1, Logged(LOGLEVEL_FATAL_ERROR));
    EXPECT_NE(std::u16string::npos, HighestLine().find(u"memory")) << "entry 153";
  }
  ClearLog();
  EXPECT_TRUE(Open(false));
  EXPECT_EQ(0, Logged(LOGLEVEL_FATAL_ERROR));
}

TEST_F(SnapshotSourceTest, ValuesTheSnapshotCannotHoldAreRefusedWithAReason) {
  struct Case {
    const char* format;
    TextEncoding encoding;
    const char16_t* value;
    const char* field;
    bool stored;
  };
  constexpr TextEncoding kLatin = TEXTENC_WINDOWS_LATIN;
  const Case cases[] = {
      {"unquoted", kLatin, u"a\tb", "Name", false},
      {"unquoted", kLatin, u"a\nb", "Name", false},
      {"unquoted", kLatin, u"a\rb", "Name", true},  // goes out as a vertical tab, comes back a CR
      {"unquoted", kLatin, u"a\"b", "Name", true},
      {"quoted", kLatin, u"a\tb\nc", "Name", false},
      {"quoted", kLatin, u"bell\x07", "Name", false},
      {"quoted", kLatin, u"\u0100", "Name", false},        // not in Windows Latin
      {"quoted", kLatin, u"\u0100", "Description", true},  // tagged: escaped
      {"quoted", kLatin, u"\U0001F600", "Description", true},
      {"foxbase", kLatin, u"ab\"", "Name", false},  // an odd run of quotes before the end
      {"foxbase", kLatin, u"a\"\x1D" u"b", "Name", false},
      {"foxbase", kLatin, u"a\"b \"\"c\"\"", "Name", true},
      // A lone surrogate has no form in the 8-bit, UTF-8 and UTF-32
      // encodings (tagged or not); UTF-16 carries it as it is.
      {"quoted", kLatin, u"a\xD800" u"b", "Description", false},
      {"quoted", TEXTENC_UTF8, u"a\xD800" u"b", "Name", false},
      {"quoted", TEXTENC_UTF8, u"\xDC00", "Description", false},
      {"unquoted", TEXTENC_UTF8, u"a\xDBFF", "Name", false},
      {"quoted", TEXTENC_UTF32LE, u"a\xD800" u"b", "Name", false},
      {"unquoted", TEXTENC_UTF32LE, u"\xDFFF", "Description", false},
      {"quoted", TEXTENC_UTF16LE, u"a\xD800" u"b", "Name", true},
      {"unquoted", TEXTENC_UTF16BE, u"\xDC00", "Name", true},
      // The Unicode encodings hold every character, paired surrogates too.
      {"quoted", TEXTENC_UTF8, u"\u0100\U0001F600", "Name", true},
      {"unquoted", TEXTENC_UTF32LE, u"\U0001F600", "Name", true},
      {"quoted", TEXTENC_UTF16BE, u"\u0100\U0001F600", "Name", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.encoding) + " " + c.field);
    drives_.Write(path_, Encode(u"A1\tAnchor\r\n", c.encoding));
    InitSnapshotFormat(&format_);
    if (std::string(c.format) == "unquoted") format_.quote = -1;
    if (std::string(c.format) == "foxbase") format_.flags = SNAPSHOT_FOXBASE;
    ASSERT_TRUE(Open(true, false));
    ASSERT_EQ(c.encoding, source_->reader.stream.encoding) << "the case is the encoding it names";
    std::u16string before = Get(u"A1", c.field);
    int16_t result = Set(u"A1", c.field, c.value);
    EXPECT_EQ(c.stored ? SFWK_OK : SFWK_DATAFILEFAILURE, result);
    if (!c.stored) {
      EXPECT_EQ(kParamErr, errorNumber_);
      EXPECT_NE(nullptr, std::strstr(errorText_, "U+"));
      EXPECT_EQ(before, Get(u"A1", c.field)) << "nothing stored";
    }
    Close();
    std::filesystem::remove(drives_.Real(path_ + ".x"));
  }
}

TEST_F(SnapshotSourceTest, AFailedWriteKeepsTheRecordAsItWas) {
  drives_.Write(path_, "A1\tAnchor\t1\r\nB2\tBucket\t2\r\n");
  ASSERT_TRUE(Open(true, false));
  ASSERT_EQ(SFWK_OK, Set(u"A1", "Price", u"5"));
  for (size_t size : {1, 3000}) {  // in place, and moved to a larger place
    vyhost::FailWrite(1);
    EXPECT_EQ(SFWK_DIFILEFAILURE, Set(u"A1", "Name", std::u16string(size, u'n')));
    EXPECT_EQ(kDiskFullErr, errorNumber_);
    EXPECT_EQ(u"Anchor", Get(u"A1", "Name")) << "the cached record";
    EXPECT_EQ(u"5", Get(u"A1", "Price"));
  }
  vyhost::FailWrite(1);
  EXPECT_EQ(SFWK_DIFILEFAILURE, Set(u"C3", "Name", u"Chain", -1, true));
  EXPECT_EQ(u"!6", Get(u"C3", "Name"));
  Close();
  ASSERT_TRUE(Open(true, false));
  EXPECT_EQ(u"Anchor", Get(u"A1", "Name"));
  EXPECT_EQ(u"Bucket", Get(u"B2", "Name"));
}

TEST_F(SnapshotSourceTest, ARecordThatMovesIsNeverWithoutItsIndexEntry) {
  drives_.Write(path_, "A1\tAnchor\t1\r\nB2\tBucket\t2\r\n");
  std::u16string big(5000, u'b');
  for (int k = 1;; k++) {
    SCOPED_TRACE(k);
    std::filesystem::remove(drives_.Real(path_ + ".x"));
    ASSERT_TRUE(Open(true, false));
    int before = vyhost::WritesDone();
    vyhost::StopAtWrite(k);
    Set(u"A1", "Name", big);
    Close();
    bool reached = vyhost::StoppedAtWrite() || vyhost::WritesDone() - before >= k;
    vyhost::StopAtWrite(0);
    ASSERT_TRUE(Open(true, false));
    std::u16string name = Get(u"A1", "Name");
    EXPECT_TRUE(name == u"Anchor" || name == big) << "found: " << name.size() << " units";
    EXPECT_EQ(u"Bucket", Get(u"B2", "Name"));
    Close();
    if (!reached) break;
  }
}

}  // namespace
