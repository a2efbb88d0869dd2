// Snapshot sources on real files: open, read, set, write back and reopen in
// every format and encoding; opens that fail; the values a snapshot cannot
// hold; a failed write and a record that moves.
#include "data/snapshot_source.h"

#include <algorithm>

#include "data/snapshot_test_support.h"
#include "support/code_points.h"
#include "host/core/standin.h"
#include "support/text_test_support.h"

using vytest::UString;
using vytest::UText;
using vytest::Utf8;

namespace {

// The text in encoding, with a byte order mark for the Unicode ones.
std::string Encode(const UString& text, TextEncoding encoding) {
  std::string out;
  if (encoding == TEXTENC_UTF8) out = "\xEF\xBB\xBF";
  if (encoding == TEXTENC_UTF16LE) out = "\xFF\xFE";
  if (encoding == TEXTENC_UTF16BE) out = "\xFE\xFF";
  if (encoding == TEXTENC_UTF32LE) out = std::string("\xFF\xFE\0\0", 4);
  for (size_t i = 0; i < text.size(); i++) {
    // The character, in host 6 that of the Windows Latin byte.
    uint32_t c = kHostVersion == 6 ? (uint32_t)DecodeWinLatinByte((uint8_t)text[i]) : (uint32_t)UCharCode(text[i]);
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
      if (kHostVersion == 6 && e.encoding >= TEXTENC_UTF8) continue;  // no Unicode snapshots there
      SCOPED_TRACE(std::string(f.name) + " in encoding " + std::to_string(e.encoding));
      InitSnapshotFormat(&format_);
      format_.fieldSeparator = f.separator;
      format_.quote = f.quote;
      format_.flags = f.flags;
      UString sep(1, (UChar)f.separator);
      std::filesystem::remove(drives_.Real(path_ + ".x"));
      drives_.Write(path_, Encode(UTEXT("A1") + sep + UText(u"Caf\u00E9") + sep + UTEXT("1") + sep + UText(u"red\x1D" u"blue\r\n") +
                                      UTEXT("B2") + sep + UTEXT("Bucket") + sep + UTEXT("2") + sep + UTEXT("\r\n"), e.encoding));
      bool unicode = e.encoding >= TEXTENC_UTF8;
      UString quoted = UTEXT("say \"hi\" \"\"twice\"\" and CR\rhere");
      UString wide = unicode ? UText(u"\u0100 \U0001F600 \u4E2D") : UText(u"\u00FC");
      ASSERT_TRUE(Open(true, true, e.charSet));
      EXPECT_EQ(UText(u"Caf\u00E9"), Get(UTEXT("A1"), "Name"));
      ASSERT_EQ(SFWK_OK, Set(UTEXT("A1"), "Picture", quoted));
      ASSERT_EQ(SFWK_OK, Set(UTEXT("B2"), "Name", wide));
      ASSERT_EQ(SFWK_OK, Set(UTEXT("B2"), "Colours", UTEXT("x"), 3));
      Close();
      for (int cycle = 0; cycle < 2; cycle++) {
        ASSERT_TRUE(Open(true, true, e.charSet)) << cycle;
        EXPECT_EQ(UText(u"Caf\u00E9"), Get(UTEXT("A1"), "Name"));
        EXPECT_EQ(quoted, Get(UTEXT("A1"), "Picture"));
        EXPECT_EQ(UText(u"red\x1D" u"blue"), Get(UTEXT("A1"), "Colours"));
        EXPECT_EQ(wide, Get(UTEXT("B2"), "Name"));
        EXPECT_EQ(UText(u"\x1D\x1Dx"), Get(UTEXT("B2"), "Colours"));
        // Another write-back of other fields leaves these as they are.
        ASSERT_EQ(SFWK_OK, Set(UTEXT("B2"), "Price", cycle ? UTEXT("3") : UTEXT("4")));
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
  EXPECT_NE(UString::npos, HighestLine().find(UTEXT("Missing.txt"))) << "entry 152";
  EXPECT_NE(UString::npos, HighestLine().find(UTEXT("Catalogue.dd")));
  // No memory for the source or for its record text: the memory message.
  for (int nth = 1; nth <= 2; nth++) {
    SCOPED_TRACE(nth);
    ClearLog();
    vyhost::FailAllocation(nth);
    EXPECT_FALSE(Open(false));
    vyhost::FailAllocation(0);
    EXPECT_EQ(nullptr, source_);
    EXPECT_EQ(1, Logged(LOGLEVEL_FATAL_ERROR));
    EXPECT_NE(UString::npos, HighestLine().find(UTEXT("memory"))) << "entry 153";
  }
  ClearLog();
  EXPECT_TRUE(Open(false));
  EXPECT_EQ(0, Logged(LOGLEVEL_FATAL_ERROR));
}

// Host 6 has no Unicode snapshots: asked for (character set 2) or marked
// as such, the open fails with the open message; an 8-bit one opens.
TEST_F(SnapshotSourceTest, UnicodeSnapshotsOnlyWhereTheBuildHasThem) {
  const struct {
    const char* what;
    std::string bytes;
    int16_t charSet;
    bool opens, opens6;
    std::u16string name;
  } cases[] = {
      {"Windows Latin", "A1\tCaf\xE9\r\n", 0, true, true, u"Caf\u00e9"},
      {"Mac Roman", "A1\tCaf\x8E\r\n", 1, true, true, u"Caf\u00e9"},
      {"Unicode asked for", "A1\tCaf\xC3\xA9\r\n", 2, true, false, u"Caf\u00e9"},
      {"a UTF-8 mark", "\xEF\xBB\xBF" "A1\tCaf\xC3\xA9\r\n", 0, true, false, u"Caf\u00e9"},
      {"a UTF-16 mark", Encode(UTEXT("A1\tx\r\n"), TEXTENC_UTF16LE), 0, true, false, u"x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    drives_.Write(path_, c.bytes);
    ClearLog();
    bool opens = kHostVersion == 6 ? c.opens6 : c.opens;
    EXPECT_EQ(opens, Open(false, true, c.charSet));
    EXPECT_EQ(opens ? 0 : 1, Logged(LOGLEVEL_FATAL_ERROR));
    if (opens) {
      EXPECT_EQ(UText(c.name), Get(UTEXT("A1"), "Name"));
    } else {
      EXPECT_EQ(nullptr, source_);
      EXPECT_NE(UString::npos, HighestLine().find(UTEXT("Catalogue.dd"))) << "entry 152";
      EXPECT_NE(UString::npos, HighestLine().find(UTEXT("-50")));
    }
    Close();
    std::filesystem::remove(drives_.Real(path_ + ".x"));
  }
}

TEST_F(SnapshotSourceTest, ValuesTheSnapshotCannotHoldAreRefusedWithAReason) {
  struct Case {
    const char* format;
    TextEncoding encoding;
    const char16_t* value;
    const char* field;
    bool stored, stored6;  // stored6: in host 6, whose text is Windows Latin already
  };
  constexpr TextEncoding kLatin = TEXTENC_WINDOWS_LATIN;
  const Case cases[] = {
      {"unquoted", kLatin, u"a\tb", "Name", false, false},
      {"unquoted", kLatin, u"a\nb", "Name", false, false},
      {"unquoted", kLatin, u"a\rb", "Name", true, true},  // goes out as a vertical tab, comes back a CR
      {"unquoted", kLatin, u"a\"b", "Name", true, true},
      {"quoted", kLatin, u"a\tb\nc", "Name", false, false},
      {"quoted", kLatin, u"bell\x07", "Name", false, false},
      {"quoted", kLatin, u"\u0100", "Name", false, true},  // not in Windows Latin ("?" in host 6)
      {"quoted", kLatin, u"\u0100", "Description", true, true},  // tagged: escaped
      {"quoted", kLatin, u"\U0001F600", "Description", true, true},
      {"foxbase", kLatin, u"ab\"", "Name", false, false},  // an odd run of quotes before the end
      {"foxbase", kLatin, u"a\"\x1D" u"b", "Name", false, false},
      {"foxbase", kLatin, u"a\"b \"\"c\"\"", "Name", true, true},
      // A lone surrogate has no form in the 8-bit, UTF-8 and UTF-32
      // encodings (tagged or not); UTF-16 carries it as it is.
      {"quoted", kLatin, u"a\xD800" u"b", "Description", false, false},
      {"quoted", TEXTENC_UTF8, u"a\xD800" u"b", "Name", false, false},
      {"quoted", TEXTENC_UTF8, u"\xDC00", "Description", false, false},
      {"unquoted", TEXTENC_UTF8, u"a\xDBFF", "Name", false, false},
      {"quoted", TEXTENC_UTF32LE, u"a\xD800" u"b", "Name", false, false},
      {"unquoted", TEXTENC_UTF32LE, u"\xDFFF", "Description", false, false},
      {"quoted", TEXTENC_UTF16LE, u"a\xD800" u"b", "Name", true, true},
      {"unquoted", TEXTENC_UTF16BE, u"\xDC00", "Name", true, true},
      // The Unicode encodings hold every character, paired surrogates too.
      {"quoted", TEXTENC_UTF8, u"\u0100\U0001F600", "Name", true, true},
      {"unquoted", TEXTENC_UTF32LE, u"\U0001F600", "Name", true, true},
      {"quoted", TEXTENC_UTF16BE, u"\u0100\U0001F600", "Name", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.format) + " " + std::to_string(c.encoding) + " " + c.field);
    // Host 6 refuses snapshots in the Unicode encodings, and its text cannot
    // spell a surrogate.
    std::u16string_view value(c.value);
    if (kHostVersion == 6 && (c.encoding != kLatin ||
                              std::any_of(value.begin(), value.end(), [](char16_t u) { return IsSurrogate(u); })))
      continue;
    drives_.Write(path_, Encode(UTEXT("A1\tAnchor\r\n"), c.encoding));
    InitSnapshotFormat(&format_);
    if (std::string(c.format) == "unquoted") format_.quote = -1;
    if (std::string(c.format) == "foxbase") format_.flags = SNAPSHOT_FOXBASE;
    ASSERT_TRUE(Open(true, false));
    ASSERT_EQ(c.encoding, source_->reader.stream.encoding) << "the case is the encoding it names";
    UString before = Get(UTEXT("A1"), c.field);
    int16_t result = Set(UTEXT("A1"), c.field, UText(c.value));
    bool stored = kHostVersion == 6 ? c.stored6 : c.stored;
    EXPECT_EQ(stored ? SFWK_OK : SFWK_DATAFILEFAILURE, result);
    if (!stored) {
      EXPECT_EQ(kParamErr, errorNumber_);
      EXPECT_NE(nullptr, std::strstr(errorText_, "U+"));
      EXPECT_EQ(before, Get(UTEXT("A1"), c.field)) << "nothing stored";
    }
    Close();
    std::filesystem::remove(drives_.Real(path_ + ".x"));
  }
}

TEST_F(SnapshotSourceTest, AFailedWriteKeepsTheRecordAsItWas) {
  drives_.Write(path_, "A1\tAnchor\t1\r\nB2\tBucket\t2\r\n");
  ASSERT_TRUE(Open(true, false));
  ASSERT_EQ(SFWK_OK, Set(UTEXT("A1"), "Price", UTEXT("5")));
  for (size_t size : {1, 3000}) {  // in place, and moved to a larger place
    vyhost::FailWrite(1);
    EXPECT_EQ(SFWK_DIFILEFAILURE, Set(UTEXT("A1"), "Name", UString(size, u'n')));
    EXPECT_EQ(kDiskFullErr, errorNumber_);
    EXPECT_EQ(UTEXT("Anchor"), Get(UTEXT("A1"), "Name")) << "the cached record";
    EXPECT_EQ(UTEXT("5"), Get(UTEXT("A1"), "Price"));
  }
  vyhost::FailWrite(1);
  EXPECT_EQ(SFWK_DIFILEFAILURE, Set(UTEXT("C3"), "Name", UTEXT("Chain"), -1, true));
  EXPECT_EQ(UTEXT("!6"), Get(UTEXT("C3"), "Name"));
  Close();
  ASSERT_TRUE(Open(true, false));
  EXPECT_EQ(UTEXT("Anchor"), Get(UTEXT("A1"), "Name"));
  EXPECT_EQ(UTEXT("Bucket"), Get(UTEXT("B2"), "Name"));
}

// A lookup splits a record read from the snapshot only up to its field:
// a later field of the same cached record must still come out whole.
TEST_F(SnapshotSourceTest, ARecordSplitInPartServesEveryLaterField) {
  drives_.Write(path_, "A1\tAnchor\t1\tred\tpic\r\nB2\tBucket\t2\r\n");
  ASSERT_TRUE(Open(false, false));
  EXPECT_EQ(UTEXT("Anchor"), Get(UTEXT("A1"), "Name"));
  EXPECT_EQ(UTEXT("pic"), Get(UTEXT("A1"), "Picture"));
  EXPECT_EQ(UTEXT("1"), Get(UTEXT("A1"), "Price"));
  EXPECT_EQ(UTEXT("Bucket"), Get(UTEXT("B2"), "Name"));
  EXPECT_EQ(UTEXT(""), Get(UTEXT("B2"), "Picture"));
  EXPECT_EQ(UTEXT("Anchor"), Get(UTEXT("A1"), "Name"));
  EXPECT_EQ(UTEXT("red"), Get(UTEXT("A1"), "Colours"));
  EXPECT_EQ(UTEXT("2"), Get(UTEXT("B2"), "Price"));
}

TEST_F(SnapshotSourceTest, ARecordThatMovesIsNeverWithoutItsIndexEntry) {
  drives_.Write(path_, "A1\tAnchor\t1\r\nB2\tBucket\t2\r\n");
  UString big(5000, u'b');
  for (int k = 1;; k++) {
    SCOPED_TRACE(k);
    std::filesystem::remove(drives_.Real(path_ + ".x"));
    ASSERT_TRUE(Open(true, false));
    int before = vyhost::WritesDone();
    vyhost::StopAtWrite(k);
    Set(UTEXT("A1"), "Name", big);
    Close();
    bool reached = vyhost::StoppedAtWrite() || vyhost::WritesDone() - before >= k;
    vyhost::StopAtWrite(0);
    ASSERT_TRUE(Open(true, false));
    UString name = Get(UTEXT("A1"), "Name");
    EXPECT_TRUE(name == UTEXT("Anchor") || name == big) << "found: " << name.size() << " units";
    EXPECT_EQ(UTEXT("Bucket"), Get(UTEXT("B2"), "Name"));
    Close();
    if (!reached) break;
  }
}

}  // namespace
