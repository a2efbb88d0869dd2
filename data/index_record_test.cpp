// Record keys and stored records: normalising and hashing keys, telling
// apart long keys that share an index key, the stored form of a record,
// damaged records, and moving a record without ever losing it.
#include "data/index_record.h"

#include "data/keyed_test_support.h"

namespace {

std::u16string IndexKey(const std::u16string& text, bool keepSpaces, bool* ok = nullptr) {
  UChar key[kIndexKeyUnits];
  bool made = MakeIndexKey(text.data(), (int32_t)text.size(), keepSpaces, key);
  if (ok) *ok = made;
  return made ? std::u16string(key) : u"";
}

TEST(IndexKeyTest, CollapsesBlanksAndHashesLongKeys) {
  EXPECT_EQ(u"ab cd", IndexKey(u"  ab   cd ", false));
  EXPECT_EQ(u"  ab   cd ", IndexKey(u"  ab   cd ", true));
  std::u16string k63(63, u'x'), k64(64, u'x');
  EXPECT_EQ(k63, IndexKey(k63, false));
  std::u16string hashed = IndexKey(k64, false);
  ASSERT_EQ(63u, hashed.size());
  EXPECT_EQ(std::u16string(55, u'x'), hashed.substr(0, 55));
  // FNV-1a of nine 'x' units in UTF-16LE bytes.
  uint32_t h = 0x811C9DC5u;
  for (int i = 0; i < 9; i++)
    for (uint8_t b : {(uint8_t)'x', (uint8_t)0}) h = (h ^ b) * 0x01000193u;
  char hex[9];
  snprintf(hex, sizeof hex, "%08X", h);
  EXPECT_EQ(std::u16string(hex, hex + 8), hashed.substr(55));
  bool ok = true;
  IndexKey(std::u16string(256, u'y'), false, &ok);
  EXPECT_FALSE(ok);
  EXPECT_EQ(63u, IndexKey(std::u16string(300, u'y'), true, &ok).size());
  EXPECT_TRUE(ok);
}

TEST(IndexKeyTest, ComparisonsStopAtTheKeyBytes) {
  UChar a[4] = {u'a', u'b', u'c', u'd'}, b[4] = {u'a', u'b', u'c', u'e'};  // no terminators
  EXPECT_EQ(0, CompareKeysExact(a, b, 6));
  EXPECT_EQ(-1, CompareKeysExact(a, b, 8));
  EXPECT_EQ(0, CompareKeysNoCase(u"ABC", u"abc", 8));
  EXPECT_EQ(1, CompareKeysExact(u"abc", u"ABC", 8));
}

// Keys of plain ASCII take a short way; with other characters anywhere the
// answer must stay that of the text comparisons.
TEST_F(KeyedFileTest, KeyComparisonsAgreeWithTheTextComparisons) {
  const char16_t* keys[] = {u"",      u"abc",    u"ABD",   u"abc\u00e9", u"ABC\u00c9", u"ab\u00e9",
                            u"ab[",   u"abZ",    u"ab_",   u"\u00e9",    u"\u00c9x",    u"a\U0001F600",
                            u"a\uFFFD", u"abc ", u"PX0000001", u"px0000002", u"abcd",
                            u"abcdE",   u"abcde",  u"ABCDEFG@", u"abcdefg`", u"abcdefg\u00e9"};
  for (const char16_t* a : keys) {
    for (const char16_t* b : keys) {
      UChar ka[kIndexKeyUnits] = {}, kb[kIndexKeyUnits] = {};
      std::memcpy(ka, a, std::char_traits<char16_t>::length(a) * 2);
      std::memcpy(kb, b, std::char_traits<char16_t>::length(b) * 2);
      EXPECT_EQ(UStrCompareNoCase(ka, kb), CompareKeysNoCase(ka, kb, INDEX_KEY_BYTES))
          << (const char*)ka << " / " << (const char*)kb;
      EXPECT_EQ(UStrCompare(ka, kb), CompareKeysExact(ka, kb, INDEX_KEY_BYTES));
    }
  }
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
  void SetFields(const std::vector<std::u16string>& fields) {
    std::u16string all;
    for (int i = 0; i < kRecordFieldCapacity; i++) {
      record.fields[i].start = (int32_t)all.size();
      record.fields[i].length = i < (int)fields.size() ? (int32_t)fields[i].size() : 0;
      if (i < (int)fields.size()) all += fields[i];
    }
    HostSetHandleSize(record.text, std::max<int32_t>(2048, (int32_t)all.size() * 2));
    std::memcpy(HostGetHandlePointer(record.text), all.data(), all.size() * 2);
  }
  std::u16string Field(int i) {
    const UChar* t = (const UChar*)HostGetHandlePointer(record.text);
    return std::u16string(t + record.fields[i].start, record.fields[i].length);
  }
  int32_t Find(const std::u16string& key) {
    UChar k[kIndexKeyUnits] = {};
    std::memcpy(k, key.data(), key.size() * 2);
    std::string bytes((const char*)k, INDEX_KEY_BYTES);
    int32_t v = 0;
    return Op(record.keyedFile, KEYOP_FIND, bytes, &v) == KEYRES_FOUND ? v : -1;
  }
  SourceRecord record = {};
};

TEST_F(IndexRecordTest, StoresLengthsInOneToFiveBytesAndReadsThemBack) {
  SetFields({u"K1", std::u16string(63, u'a'), std::u16string(64, u'b'), u"", u"z"});
  UChar key[kIndexKeyUnits] = {u'K', u'1', 0};
  ASSERT_EQ(0, WriteIndexRecord(&record, key, CompareKeysExact));
  EXPECT_EQ(record.position, Find(u"K1"));
  std::string bytes = Bytes();
  const uint8_t* r = (const uint8_t*)bytes.data() + record.position;
  EXPECT_EQ(512, RecGetI32(r, IREC_ALLOCATED));  // 16 + 6 + 2 * 130 = 282
  EXPECT_EQ(2 * 130, RecGetI32(r, IREC_TEXT_BYTES));
  EXPECT_EQ(0xDEAD, RecGetU16(r, IREC_MAGIC));
  EXPECT_EQ(5, RecGetU16(r, IREC_FIELDS));
  ASSERT_EQ(6, RecGetU16(r, IREC_LIST_BYTES));
  EXPECT_EQ(std::string("\x02\x3F\x80\x01\x00\x01", 6), std::string((const char*)r + 16, 6));
  SetFields({});
  ASSERT_EQ(0, ReadIndexRecord(&record));
  EXPECT_EQ(u"K1", Field(0));
  EXPECT_EQ(std::u16string(64, u'b'), Field(2));
  EXPECT_EQ(u"z", Field(4));
  EXPECT_EQ(0, record.fields[100].length);
  EXPECT_EQ(130, record.fields[100].start);
}

TEST_F(IndexRecordTest, DamagedRecordsGiveFour) {
  SetFields({u"K1", u"value"});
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
  SetFields({u"K1", u"short"});
  UChar key[kIndexKeyUnits] = {u'K', u'1', 0};
  ASSERT_EQ(0, WriteIndexRecord(&record, key, CompareKeysExact));
  int32_t old = record.position;
  SetFields({u"K1", std::u16string(400, u'v')});
  // The new copy's write fails: the old record stays stored and indexed.
  vyhost::FailWrite(1);
  EXPECT_EQ(kDiskFullErr, WriteIndexRecord(&record, key, CompareKeysExact));
  vyhost::FailWrite(0);
  EXPECT_EQ(old, record.position);
  EXPECT_EQ(old, Find(u"K1"));
  ASSERT_EQ(0, ReadIndexRecord(&record));
  EXPECT_EQ(u"short", Field(1));
  // Written for real, it moves and the index names the new place.
  SetFields({u"K1", std::u16string(400, u'v')});
  ASSERT_EQ(0, WriteIndexRecord(&record, key, CompareKeysExact));
  EXPECT_NE(old, record.position);
  EXPECT_EQ(record.position, Find(u"K1"));
  ASSERT_EQ(0, FlushKeyedFileHeader(record.keyedFile));
  EXPECT_TRUE(Check(Bytes()).problems.empty());
}

TEST_F(IndexRecordTest, LongKeysWithOneHashAreToldApartByTheRecord) {
  // Two tails with the same FNV-1a hash: the index keys agree.
  std::u16string head(55, u'a');
  std::u16string stored = head + u"dvZyXXXXX", other = head + u"zg5aXXXXX";
  ASSERT_EQ(IndexKey(stored, false), IndexKey(other, false));
  SetFields({stored, u"v"});
  EXPECT_TRUE(RecordKeyMatches(&record, 0, stored.data(), (int32_t)stored.size(), false, true));
  EXPECT_FALSE(RecordKeyMatches(&record, 0, other.data(), (int32_t)other.size(), false, true));
  std::u16string spaced = u"  " + stored + u" ";
  EXPECT_TRUE(RecordKeyMatches(&record, 0, spaced.data(), (int32_t)spaced.size(), false, true));
  EXPECT_FALSE(RecordKeyMatches(&record, 0, spaced.data(), (int32_t)spaced.size(), true, true));
}

}  // namespace
