// Field access by key: the descriptor checks and their codes, keys cut to
// 255 units, records created by a set, unchanged values, and sub-fields;
// over ODBC, indirect keys and the transaction a set's read leaves open.
#include "data/data_source.h"

#include "data/odbc_test_fixture.h"
#include "data/snapshot_test_support.h"

namespace {

class DataSourceTest : public SnapshotTest {
 protected:
  void SetUp() override {
    SnapshotTest::SetUp();
    drives_.Write(path_,
                  "A1\tAnchor\t12.50\tred\x1D" "blue\tanchor.tif\tSteel\r\n"
                  "B2\tBucket\t3.00\t\tbucket.tif\t\r\n");
  }
};

// FieldValue over a string, in a handle the test owns.
struct HeldValue {
  explicit HeldValue(const std::u16string& s) {
    handle = HostNewHandle((int32_t)(s.size() * 2 + 2));
    std::memcpy(HostGetHandlePointer(handle), s.data(), s.size() * 2);
    value = {handle, 0, (int32_t)s.size()};
  }
  ~HeldValue() { HostDisposeHandle(handle); }
  std::u16string Text(const FieldValue& v) const {
    return std::u16string((const UChar*)HostGetHandlePointer(v.text) + v.start, (size_t)v.length);
  }
  HostHandle handle;
  FieldValue value;
};

TEST_F(DataSourceTest, SelectSubFieldNarrowsOrGivesTheEmptyEnd) {
  struct Case { const char16_t* value; int32_t n; const char16_t* expected; int32_t start; };
  for (const Case& c : std::initializer_list<Case>{{u"a|b|c", 2, u"b", 2},
                                                   {u"a|b|c", 3, u"c", 4},
                                                   {u"a|b|c", 4, u"", 5},
                                                   {u"a|", 2, u"", 2},  // no sub-field after a trailing separator
                                                   {u"|a", 1, u"", 0},
                                                   {u"a||b", 3, u"b", 3},
                                                   {u"", 1, u"", 0}}) {
    HeldValue held(c.value);
    FieldValue v = held.value;
    SelectSubField(&v, c.n, u'|');
    EXPECT_EQ(std::u16string(c.expected), held.Text(v)) << c.n;
    EXPECT_EQ(c.start, v.start);
  }
}

TEST_F(DataSourceTest, ReplaceSubFieldAddsReplacesAndPads) {
  struct Case { const char16_t* old; int32_t n; const char16_t* add; int16_t result; const char16_t* expected; };
  for (const Case& c : std::initializer_list<Case>{
           {u"a|b", 0, u"b", SUBFIELD_PRESENT, u""},
           {u"a|b", 0, u"c", SUBFIELD_REPLACED, u"a|b|c"},
           {u"", 3, u"x", SUBFIELD_REPLACED, u"||x"},
           {u"a|", 2, u"x", SUBFIELD_REPLACED, u"a|x"},  // the trailing separator is not doubled
           {u"a|", 0, u"c", SUBFIELD_REPLACED, u"a|c"},
           {u"a||", 4, u"x", SUBFIELD_REPLACED, u"a|||x"},
           {u"a||c", 2, u"x", SUBFIELD_REPLACED, u"a|x|c"},  // an empty sub-field between two exists
           {u"a|b|c", 2, u"XY", SUBFIELD_REPLACED, u"a|XY|c"},
           {u"a", 3, u"x", SUBFIELD_REPLACED, u"a||x"},
           {u"", 0, u"c", SUBFIELD_REPLACED, u"c"}}) {
    HeldValue old(c.old), add(c.add);
    FieldValue out{};
    ASSERT_EQ(c.result, ReplaceSubField(&old.value, c.n, u'|', &add.value, &out));
    if (c.result != SUBFIELD_REPLACED) continue;
    EXPECT_EQ(0, out.start);
    EXPECT_EQ(std::u16string(c.expected), old.Text(out));
    HostDisposeHandle(out.text);
  }
}

TEST_F(DataSourceTest, GetChecksTheFieldBeforeTheKey) {
  Describe({{"Code"}, {"Name"}, {"Price", 0, FIELDB_GLOBAL}, {"Colours", 0, FIELDB_REPEATING},
            {"Picture", 0, 0, 0, 0, -1}, {"Description", FIELDA_TAGGED}});
  ASSERT_TRUE(Open(false));
  EXPECT_EQ(u"!1", Get(u"A1", "Nothing"));
  EXPECT_EQ(u"!4", Get(u"A1", "Picture"));
  EXPECT_EQ(u"!5", Get(u"A1", "Price"));
  EXPECT_EQ(u"!2", Get(u"A1", "Name", 1));
  EXPECT_EQ(u"!3", Get(u"A1", "Colours", 0));
  EXPECT_EQ(u"!6", Get(u"Z9", "Name"));
  EXPECT_EQ(u"Anchor", Get(u"a1", "name"));  // keys and names without case
  EXPECT_EQ(u"blue", Get(u"A1", "Colours", 2));
  EXPECT_EQ(u"", Get(u"A1", "Colours", 7));
  EXPECT_EQ(u"red\x1D" u"blue", Get(u"A1", "Colours"));
  std::u16string longKey(300, u'k');
  EXPECT_EQ(u"!6", Get(longKey, "Name"));  // cut to 255 units: a key, just not one of these
}

TEST_F(DataSourceTest, SetCodesAndTheRecordItCreates) {
  Describe({{"Code"}, {"Name", FIELDA_READ_ONLY}, {"Price"}, {"Colours", 0, FIELDB_REPEATING | FIELDB_ADD_SUBFIELD},
            {"Picture", 0, 0, 0, 0, 7, "Name"}, {"Description", FIELDA_TAGGED}});
  ASSERT_TRUE(Open(false));
  EXPECT_EQ(SFWK_UNCHANGED, Set(u"A1", "Price", u"12.50"));  // unchanged needs no update
  EXPECT_EQ(SFWK_NOTUPDATEABLE, Set(u"A1", "Price", u"13.00"));
  ASSERT_TRUE(Open(true));
  EXPECT_EQ(SFWK_READONLY, Set(u"A1", "Code", u"X"));  // the key field, without 'O'
  EXPECT_EQ(SFWK_READONLY, Set(u"A1", "Name", u"X"));
  EXPECT_EQ(SFWK_NOSUCHFIELD, Set(u"A1", "Nothing", u"X"));
  EXPECT_EQ(SFWK_KEYNOTFOUND, Set(u"Z9", "Price", u"1"));
  EXPECT_EQ(SFWK_UNCHANGED, Set(u"A1", "Colours", u"blue"));
  EXPECT_EQ(0, IndexWord(INDEXHDR_UNSAVED)) << "nothing written, nothing recorded";
  EXPECT_EQ(SFWK_OK, Set(u"A1", "Colours", u"green"));
  EXPECT_EQ(u"red\x1D" u"blue\x1D" u"green", Get(u"A1", "Colours"));
  EXPECT_EQ(1, IndexWord(INDEXHDR_UNSAVED));
  EXPECT_EQ(SFWK_OK, Set(u"A1", "Picture", u"new.tif"));  // '@' means nothing on a snapshot
  EXPECT_EQ(u"new.tif", Get(u"A1", "Picture"));

  EXPECT_EQ(SFWK_OK, Set(u"C3", "Price", u"9.99", -1, true));
  EXPECT_EQ(u"C3", Get(u"C3", "Code"));
  EXPECT_EQ(u"9.99", Get(u"C3", "Price"));
  EXPECT_EQ(u"", Get(u"C3", "Name"));
  EXPECT_EQ(SFWK_KEYNOTFOUND, Set(u"", "Price", u"1", -1, true)) << "never written back";
  EXPECT_EQ(SFWK_KEYNOTFOUND, Set(u"   ", "Price", u"1", -1, true));
  Close();
  ASSERT_TRUE(Open(false));
  EXPECT_EQ(u"9.99", Get(u"C3", "Price"));
  EXPECT_EQ(u"new.tif", Get(u"A1", "Picture"));
}

// Field access over an ODBC connection: "id" is the key; "grp" is read in
// the row whose id is the "code" of the row with the given key ('@', 'Y').
class OdbcFieldAccessTest : public OdbcSourceTest {
 protected:
  void SetUp() override {
    OdbcSourceTest::SetUp();
    const char* names[] = {"id", "name", "note", "code", "grp"};
    int32_t bytes = (int32_t)(sizeof(DataDescriptor) + 5 * sizeof(FieldSpec));
    dd_ = (DataDescriptor*)HostNewZeroedPointer(bytes);
    dd_->valid = 1;
    dd_->fields = (FieldSpec*)(dd_ + 1);
    dd_->fieldCount = 5;
    dd_->modifiers = descriptor_;
    for (int16_t i = 0; i < 5; i++) {
      FieldSpec& f = dd_->fields[i];
      EXPECT_EQ(0, UStrFromCString(f.name, kFieldNameUnits, names[i]));
      EXPECT_EQ(0, UStrFromCString(f.tableName, kFieldNameUnits, "Products"));
      f.dataColumn = i;
    }
    EXPECT_EQ(0, UStrFromCString(dd_->fields[4].indirectKeyFieldName, kFieldNameUnits, "code"));
    EXPECT_EQ(0, UStrFromCString(dd_->fields[4].keyColumnName, kFieldNameUnits, "id"));
    OpenShop();
  }
  void TearDown() override {
    HostDisposePointer(dd_);
    OdbcSourceTest::TearDown();
  }
  int16_t SetOnline(const std::u16string& key, const char* field, const std::u16string& value,
                    DataSource* indirect) {
    HostHandle text = HostNewHandle((int32_t)(value.size() * 2 + 2));
    std::memcpy(HostGetHandlePointer(text), value.data(), value.size() * 2);
    FieldValue v{text, 0, (int32_t)value.size()};
    std::u16string name = U(field);
    int32_t number = 0;
    char text8[kErrorTextBytes];
    int16_t result = SetFieldWithKey(&number, text8, &v, key.c_str(), name.c_str(), -1, indirect,
                                     source_, dd_, false);
    HostDisposeHandle(text);
    return result;
  }
  // Whether another connection can write now, that is whether no
  // transaction of ours still holds the database.
  static bool OthersCanWrite() {
    sqlite3* db = nullptr;
    sqlite3_open(Files().database.c_str(), &db);
    int rc = sqlite3_exec(db, "UPDATE Products SET grp = grp", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return rc == SQLITE_OK;
  }
  DataDescriptor* dd_ = nullptr;
};

TEST_F(OdbcFieldAccessTest, IndirectKeysGoThroughTheNamedField) {
  Sql("UPDATE Products SET code = '1' WHERE id = 3; UPDATE Products SET grp = 'first' WHERE id = 1");
  FieldValue value{};
  int32_t number = 0;
  char text[kErrorTextBytes];
  ASSERT_EQ(GFWK_OK, GetFieldWithKey(&value, &number, text, u"3", u"grp", -1, source_, dd_));
  EXPECT_EQ(u"first", std::u16string((const UChar*)HostGetHandlePointer(value.text) + value.start,
                                 (size_t)value.length));
  EXPECT_EQ(GFWK_KEYNOTFOUND, GetFieldWithKey(&value, &number, text, u"9", u"grp", -1, source_, dd_));
  EXPECT_EQ(SFWK_NOINDIRSOURCE, SetOnline(u"3", "grp", u"k", nullptr));
  EXPECT_EQ(SFWK_KEYNOTFOUND, SetOnline(u"9", "grp", u"k", source_));
  EXPECT_EQ(SFWK_OK, SetOnline(u"3", "grp", u"k", source_));
  EXPECT_EQ("k", Stored("SELECT grp FROM Products WHERE id = 1"));
  EXPECT_EQ("h", Stored("SELECT grp FROM Products WHERE id = 3"));
}

TEST_F(OdbcFieldAccessTest, EveryOutcomeOfTheReadBeforeAWriteEndsItsTransaction) {
  Sql("UPDATE Products SET note = CAST(X'6FC328' AS TEXT) WHERE id = 1");  // not UTF-8
  struct Case { const char16_t* key; const char* field; const char16_t* value; int16_t result; };
  for (const Case& c : std::initializer_list<Case>{{u"1", "note", u"x", SFWK_ONLINEERR},
                                                   {u"2", "name", u"Pear", SFWK_UNCHANGED},
                                                   {u"7", "name", u"x", SFWK_KEYNOTFOUND}}) {
    EXPECT_EQ(c.result, SetOnline(c.key, c.field, c.value, nullptr)) << c.field;
    EXPECT_TRUE(OthersCanWrite()) << c.field;
  }
}

}  // namespace
