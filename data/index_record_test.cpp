// Record keys and stored records: normalising and hashing keys, telling
// apart long keys that share an index key, the stored form of a record,
// damaged records, and moving a record without ever losing it.
#include "data/index_record.h"

#include "data/keyed_test_support.h"
#include "support/text_test_support.h"

using vytest::UString;
using vytest::UText;
using vytest::Utf8;

namespace {

UString IndexKey(const UString& text, bool keepSpaces, bool* ok = nullptr) {
  UChar key[kIndexKeyUnits];
  bool made = MakeIndexKey(text.data(), (int32_t)text.size(), keepSpaces, key);
  if (ok) *ok = made;
  return made ? UString(key) : UTEXT("");
}

TEST(IndexKeyTest, CollapsesBlanksAndHashesLongKeys) {
  EXPECT_EQ(UTEXT("ab cd"), IndexKey(UTEXT("  ab   cd "), false));
  EXPECT_EQ(UTEXT("  ab   cd "), IndexKey(UTEXT("  ab   cd "), true));
  // A key without blanks is taken as it stands; one with a terminator in it
  // ends there, and every unit after the key is zero, as with collapsing.
  EXPECT_EQ(UTEXT("PC00000001"), IndexKey(UTEXT("PC00000001"), false));
  UString nul = UTEXT("ab");
  nul += (UChar)0;
  nul += UTEXT("cd");
  EXPECT_EQ(UTEXT("ab"), IndexKey(nul, false));
  for (const UString& text : {UString(UTEXT("xyz")), UString(UTEXT(" x y ")), nul}) {
    UChar key[kIndexKeyUnits];
    std::fill(key, key + kIndexKeyUnits, (UChar)'#');
    ASSERT_TRUE(MakeIndexKey(text.data(), (int32_t)text.size(), false, key));
    int32_t n = (int32_t)std::char_traits<UChar>::length(key);
    EXPECT_TRUE(std::all_of(key + n, key + kIndexKeyUnits, [](UChar c) { return c == 0; }));
  }
  UString k63(63, u'x'), k64(64, u'x');
  EXPECT_EQ(k63, IndexKey(k63, false));
  UString hashed = IndexKey(k64, false);
  ASSERT_EQ(63u, hashed.size());
  EXPECT_EQ(UString(55, u'x'), hashed.substr(0, 55));
  // FNV-1a over the bytes of the nine 'x' units: UTF-16LE, or in host 6
  // one byte each.
  uint32_t h = 0x811C9DC5u;
  for (int i = 0; i < 9; i++) {
    h = (h ^ 'x') * 0x01000193u;
    if (sizeof(UChar) == 2) h = (h ^ 0) * 0x01000193u;
  }
  char hex[9];
  snprintf(hex, sizeof hex, "%08X", h);
  EXPECT_EQ(UString(hex, hex + 8), hashed.substr(55));
  bool ok = true;
  IndexKey(UString(256, u'y'), false, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(63u, IndexKey(UString(300, u'y'), true, &ok).size());
  EXPECT_TRUE(ok);
}

TEST(IndexKeyTest, ComparisonsStopAtTheKeyBytes) {
  // Key bytes count the build's units: two bytes each, one in host 6.
  constexpr int16_t kUnit = sizeof(UChar);
  UChar a[4] = {u'a', u'b', u'c', u'd'}, b[4] = {u'a', u'b', u'c', u'e'};  // no terminators
  EXPECT_EQ(0, CompareKeysExact(a, b, 3 * kUnit));
  EXPECT_EQ(-1, CompareKeysExact(a, b, 4 * kUnit));
  EXPECT_EQ(0, CompareKeysNoCase(UTEXT("ABC"), UTEXT("abc"), 4 * kUnit));
  EXPECT_EQ(1, CompareKeysExact(UTEXT("abc"), UTEXT("ABC"), 4 * kUnit));
}

// Keys of plain ASCII take a short way; with other characters anywhere the
// answer must stay that of the text comparisons.
TEST_F(KeyedFileTest, KeyComparisonsAgreeWithTheTextComparisons) {
  const UChar* keys[] = {UTEXT(""),      UTEXT("abc"),    UTEXT("ABD"),   UText(u"abc\u00e9"), UText(u"ABC\u00c9"), UText(u"ab\u00e9"),
                            UTEXT("ab["),   UTEXT("abZ"),    UTEXT("ab_"),   UText(u"\u00e9"),    UText(u"\u00c9x"),    UText(u"a\U0001F600"),
                            UText(u"a\uFFFD"), UTEXT("abc "), UTEXT("PX0000001"), UTEXT("px0000002"), UTEXT("abcd"),
                            UTEXT("abcdE"),   UTEXT("abcde"),  UTEXT("ABCDEFG@"), UTEXT("abcdefg`"), UText(u"abcdefg\u00e9"),
                            // past eight units, where the comparison takes eight at a time
                            UTEXT("abcdefghIJK"), UTEXT("ABCDEFGHijk"), UTEXT("abcdefghijkL"), UText(u"abcdefgh\u00e9"),
                            UTEXT("abcdefgh@"), UTEXT("abcdefgh`"), UTEXT("PX00000000123"), UTEXT("px00000000124"),
                            UTEXT("abcdefghijklmnopq"), UTEXT("abcdefghijklmnopQ"),
                            // around the 18 units the prefixes hold
                            UTEXT("abcdefghijklmnopqr"), UTEXT("abcdefghijklmnopqrS"), UTEXT("ABCDEFGHIJKLMNOPQRs"),
                            UTEXT("abcdefghijklmnopQ~"), UText(u"abcdefghijklmnopqrst\u00e9"),
                            UText(u"abcdefghijklmnopq\u00e9")};
  auto prefixOf = [](const UChar* key, int32_t units, bool noCase) {
    std::pair<bool, std::pair<uint64_t, uint64_t>> p;
    uint64_t words[2] = {};
    p.first = AsciiKeyPrefix(key, units, noCase, words);
    p.second = {words[0], words[1]};
    return p;
  };
  for (const UChar* a : keys) {
    for (const UChar* b : keys) {
      UChar ka[kIndexKeyUnits] = {}, kb[kIndexKeyUnits] = {};
      std::memcpy(ka, a, std::char_traits<UChar>::length(a) * sizeof(UChar));
      std::memcpy(kb, b, std::char_traits<UChar>::length(b) * sizeof(UChar));
      EXPECT_EQ(UStrCompareNoCase(ka, kb), CompareKeysNoCase(ka, kb, INDEX_KEY_BYTES))
          << (const char*)ka << " / " << (const char*)kb;
      EXPECT_EQ(UStrCompare(ka, kb), CompareKeysExact(ka, kb, INDEX_KEY_BYTES));
      // Where both keys have prefixes, prefixes that differ are in the keys'
      // order and keys that compare equal have the same prefix.
      for (bool noCase : {true, false}) {
        auto pa = prefixOf(ka, kIndexKeyUnits, noCase), pb = prefixOf(kb, kIndexKeyUnits, noCase);
        // Read unit by unit (fewer units than the vectors take), the same.
        EXPECT_EQ(pa, prefixOf(ka, 23, noCase));
        if (!pa.first || !pb.first) continue;
        int c = noCase ? CompareKeysNoCase(ka, kb, INDEX_KEY_BYTES) : CompareKeysExact(ka, kb, INDEX_KEY_BYTES);
        if (c == 0) {
          EXPECT_EQ(pa.second, pb.second);
        } else if (pa.second != pb.second) {
          EXPECT_EQ(c < 0, pa.second < pb.second);
        }
      }
    }
  }
  // Units after a key's terminator are no part of its prefix.
  for (bool noCase : {true, false}) {
    UChar clean[kIndexKeyUnits] = {}, dirty[kIndexKeyUnits];
    std::fill(dirty, dirty + kIndexKeyUnits, (UChar)'Z');
    std::memcpy(clean, UTEXT("Ab1"), 3 * sizeof(UChar));
    std::memcpy(dirty, UTEXT("Ab1"), 4 * sizeof(UChar));
    EXPECT_EQ(prefixOf(clean, kIndexKeyUnits, noCase), prefixOf(dirty, kIndexKeyUnits, noCase));
    EXPECT_EQ(prefixOf(clean, kIndexKeyUnits, noCase), prefixOf(dirty, 23, noCase));
  }
  UChar late[kIndexKeyUnits] = {}, early[kIndexKeyUnits] = {};
  std::memcpy(late, UText(u"abcdefghijklmnopqrst\u00e9"), 21 * sizeof(UChar));
  std::memcpy(early, UText(u"abcdefghijklmnopq\u00e9"), 18 * sizeof(UChar));
  EXPECT_TRUE(prefixOf(late, kIndexKeyUnits, true).first) << "past the prefix's units";
  EXPECT_FALSE(prefixOf(early, kIndexKeyUnits, true).first);
}

class IndexRecordTest : public KeyedFileTest {
 protected:
  void SetUp() override {
    KeyedFileTest::SetUp();
    record.keyedFile = Create(512, 32, 12, INDEX_KEY_BYTES);
    record.text = HostNewHandle(2048);
    record.position = -1;
  }
  void TearDown() override {
    HostDisposeHandle(record.text);
    EXPECT_EQ(0, CloseKeyedFile(record.keyedFile));
    KeyedFileTest::TearDown();
  }
  void SetFields(const std::vector<UString>& fields) {
    UString all;
    for (int i = 0; i < kRecordFieldCapacity; i++) {
      record.fields[i].start = (int32_t)all.size();
      record.fields[i].length = i < (int)fields.size() ? (int32_t)fields[i].size() : 0;
      if (i < (int)fields.size()) all += fields[i];
    }
    HostSetHandleSize(record.text, std::max<int32_t>(2048, (int32_t)all.size() * sizeof(UChar)));
    std::memcpy(HostGetHandlePointer(record.text), all.data(), all.size() * sizeof(UChar));
  }
  UString Field(int i) {
    const UChar* t = (const UChar*)HostGetHandlePointer(record.text);
    return UString(t + record.fields[i].start, record.fields[i].length);
  }
  int32_t Find(const UString& key) {
    UChar k[kIndexKeyUnits] = {};
    std::memcpy(k, key.data(), key.size() * sizeof(UChar));
    std::string bytes((const char*)k, INDEX_KEY_BYTES);
    int32_t v = 0;
    return Op(record.keyedFile, KEYOP_FIND, bytes, &v) == KEYRES_FOUND ? v : -1;
  }
  SourceRecord record = {};
};

TEST_F(IndexRecordTest, StoresLengthsInOneToFiveBytesAndReadsThemBack) {
  SetFields({UTEXT("K1"), UString(63, u'a'), UString(64, u'b'), UTEXT(""), UTEXT("z")});
  UChar key[kIndexKeyUnits] = {u'K', u'1', 0};
  ASSERT_EQ(0, WriteIndexRecord(&record, key, CompareKeysExact));
  EXPECT_EQ(record.position, Find(UTEXT("K1")));
  std::string bytes = Bytes();
  const uint8_t* r = (const uint8_t*)bytes.data() + record.position;
  // 16 + 6 + 2 * 130 = 282 bytes, or in host 6 16 + 6 + 130 = 152.
  EXPECT_EQ(kHostVersion == 6 ? 256 : 512, RecGetI32(r, IREC_ALLOCATED));
  EXPECT_EQ((int32_t)sizeof(UChar) * 130, RecGetI32(r, IREC_TEXT_BYTES));
  EXPECT_EQ(0xDEAD, RecGetU16(r, IREC_MAGIC));
  EXPECT_EQ(5, RecGetU16(r, IREC_FIELDS));
  ASSERT_EQ(6, RecGetU16(r, IREC_LIST_BYTES));
  EXPECT_EQ(std::string("\x02\x3F\x80\x01\x00\x01", 6), std::string((const char*)r + 16, 6));
  SetFields({});
  ASSERT_EQ(0, ReadIndexRecord(&record));
  EXPECT_EQ(UTEXT("K1"), Field(0));
  EXPECT_EQ(UString(64, u'b'), Field(2));
  EXPECT_EQ(UTEXT("z"), Field(4));
  EXPECT_EQ(0, record.fields[100].length);
  EXPECT_EQ(130, record.fields[100].start);
}

TEST_F(IndexRecordTest, DamagedRecordsGiveFour) {
  SetFields({UTEXT("K1"), UTEXT("value")});
  UChar key[kIndexKeyUnits] = {u'K', u'1', 0};
  ASSERT_EQ(0, WriteIndexRecord(&record, key, CompareKeysExact));
  ASSERT_EQ(0, FlushKeyedFileHeader(record.keyedFile));
  const std::string good = Bytes();
  struct Case {
    int offset;
    uint8_t value;
  } cases[] = {{IREC_MAGIC, 0x00}, {IREC_LIST_BYTES, 40}, {IREC_FIELDS + 1, 3}, {16, 0x3F}};
  for (const Case& c : cases) {
    std::string bytes = good;
    bytes[record.position + c.offset] = (char)c.value;
    SetBytes(bytes);
    EXPECT_EQ(KEYED_DAMAGED_RECORD, ReadIndexRecord(&record)) << c.offset;
  }
  int32_t at = record.position;
  record.position = 70;  // the bitmap block
  EXPECT_EQ(KEYED_DAMAGED_RECORD, ReadIndexRecord(&record));
  record.position = at;
}

TEST_F(IndexRecordTest, AGrownRecordMovesOnlyOnceTheIndexFollows) {
  SetFields({UTEXT("K1"), UTEXT("short")});
  UChar key[kIndexKeyUnits] = {u'K', u'1', 0};
  ASSERT_EQ(0, WriteIndexRecord(&record, key, CompareKeysExact));
  int32_t old = record.position;
  SetFields({UTEXT("K1"), UString(400, u'v')});
  // The new copy's write fails: the old record stays stored and indexed.
  vyhost::FailWrite(1);
  EXPECT_EQ(kDiskFullErr, WriteIndexRecord(&record, key, CompareKeysExact));
  vyhost::FailWrite(0);
  EXPECT_EQ(old, record.position);
  EXPECT_EQ(old, Find(UTEXT("K1")));
  ASSERT_EQ(0, ReadIndexRecord(&record));
  EXPECT_EQ(UTEXT("short"), Field(1));
  // Written for real, it moves and the index names the new place.
  SetFields({UTEXT("K1"), UString(400, u'v')});
  ASSERT_EQ(0, WriteIndexRecord(&record, key, CompareKeysExact));
  EXPECT_NE(old, record.position);
  EXPECT_EQ(record.position, Find(UTEXT("K1")));
  ASSERT_EQ(0, FlushKeyedFileHeader(record.keyedFile));
  EXPECT_TRUE(Check(Bytes()).problems.empty());
}

TEST_F(IndexRecordTest, LongKeysWithOneHashAreToldApartByTheRecord) {
  // Two tails with the same FNV-1a hash: the index keys agree.
  UString head(55, u'a');
  // (FNV-1a over UTF-16LE bytes, in host 6 over one byte a character.)
  UString stored = head + (kHostVersion == 6 ? UTEXT("h8pEXXXXX") : UTEXT("dvZyXXXXX"));
  UString other = head + (kHostVersion == 6 ? UTEXT("TOtBXXXXX") : UTEXT("zg5aXXXXX"));
  ASSERT_EQ(IndexKey(stored, false), IndexKey(other, false));
  SetFields({stored, UTEXT("v")});
  EXPECT_TRUE(RecordKeyMatches(&record, 0, stored.data(), (int32_t)stored.size(), false, true));
  EXPECT_FALSE(RecordKeyMatches(&record, 0, other.data(), (int32_t)other.size(), false, true));
  UString spaced = UTEXT("  ") + stored + UTEXT(" ");
  EXPECT_TRUE(RecordKeyMatches(&record, 0, spaced.data(), (int32_t)spaced.size(), false, true));
  EXPECT_FALSE(RecordKeyMatches(&record, 0, spaced.data(), (int32_t)spaced.size(), true, true));
}

}  // namespace
