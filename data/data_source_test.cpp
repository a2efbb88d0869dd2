// Field access by key: the descriptor checks and their codes, keys cut to
// 255 units, records created by a set, unchanged values, and sub-fields;
// over ODBC, indirect keys and the transaction a set's read leaves open.
#include "data/data_source.h"

#include "data/odbc_test_fixture.h"
#include "data/snapshot_test_support.h"
#include "support/text_test_support.h"

using vytest::UString;
using vytest::UText;
using vytest::Utf8;

namespace {

// Fixture for the snapshot tests: every test starts from two records of six tab-separated fields,
// with CR LF after each. The Describe calls list their fields in the same order, so the first,
// Code, is the key that Get and Set look up. In A1 the fourth field holds two sub-fields, red and
// blue, while B2 has none there.
class DataSourceTest : public SnapshotTest {
 protected:
  void SetUp() override {
    SnapshotTest::SetUp();
    // The literal is split after \x1D because a hex escape takes every hex digit that follows:
    // joined to "blue", the b would be read as part of the number.
    drives_.Write(path_,
                  "A1\tAnchor\t12.50\tred\x1D" "blue\tanchor.tif\tSteel\r\n"
                  "B2\tBucket\t3.00\t\tbucket.tif\t\r\n");
  }
};

// FieldValue over a string, in a handle the test owns.
struct HeldValue {
  // The two spare bytes keep the handle from having size zero for an empty string. Start and
  // length count units, not bytes, so "a|b" gives length 3 whatever the size of UChar.
  explicit HeldValue(const UString& s) {
    handle = HostNewHandle((int32_t)(s.size() * sizeof(UChar) + 2));
    std::memcpy(HostGetHandlePointer(handle), s.data(), s.size() * sizeof(UChar));
    value = {handle, 0, (int32_t)s.size()};
  }
  ~HeldValue() { HostDisposeHandle(handle); }
  // Reads through the handle of v, not the one held here, so it serves narrowed ranges of this
  // value as well as a new value made by ReplaceSubField.
  UString Text(const FieldValue& v) const {
    return UString((const UChar*)HostGetHandlePointer(v.text) + v.start, (size_t)v.length);
  }
  HostHandle handle;
  FieldValue value;
};

TEST_F(DataSourceTest, SelectSubFieldNarrowsOrGivesTheEmptyEnd) {
  struct Case { const UChar* value; int32_t n; const UChar* expected; int32_t start; };
  for (const Case& c : std::initializer_list<Case>{{UTEXT("a|b|c"), 2, UTEXT("b"), 2},
                                                   {UTEXT("a|b|c"), 3, UTEXT("c"), 4},
                                                   {UTEXT("a|b|c"), 4, UTEXT(""), 5},
                                                   {UTEXT("a|"), 2, UTEXT(""), 2},  // no sub-field after a trailing separator
                                                   {UTEXT("|a"), 1, UTEXT(""), 0},
                                                   {UTEXT("a||b"), 3, UTEXT("b"), 3},
                                                   {UTEXT(""), 1, UTEXT(""), 0}}) {
    HeldValue held(c.value);
    // The range is copied because SelectSubField narrows it in place; the text itself stays shared
    // with held.
    FieldValue v = held.value;
    SelectSubField(&v, c.n, u'|');
    EXPECT_EQ(UString(c.expected), held.Text(v)) << c.n;
    // The start tells apart results that are equally empty: the first sub-field of "|a" exists and
    // starts at 0, while a fourth of "a|b|c" does not, and gives the end of the value, 5.
    EXPECT_EQ(c.start, v.start);
  }
}

// Padding follows the rule that a trailing separator opens no sub-field. "a||" therefore has two,
// and setting the fourth needs one more separator before x, giving "a|||x"; "a" has one, so
// setting the third needs two, giving "a||x".
TEST_F(DataSourceTest, ReplaceSubFieldAddsReplacesAndPads) {
  struct Case { const UChar* old; int32_t n; const UChar* add; int16_t result; const UChar* expected; };
  for (const Case& c : std::initializer_list<Case>{
           {UTEXT("a|b"), 0, UTEXT("b"), SUBFIELD_PRESENT, UTEXT("")},
           {UTEXT("a|b"), 0, UTEXT("c"), SUBFIELD_REPLACED, UTEXT("a|b|c")},
           {UTEXT(""), 3, UTEXT("x"), SUBFIELD_REPLACED, UTEXT("||x")},
           {UTEXT("a|"), 2, UTEXT("x"), SUBFIELD_REPLACED, UTEXT("a|x")},  // the trailing separator is not doubled
           {UTEXT("a|"), 0, UTEXT("c"), SUBFIELD_REPLACED, UTEXT("a|c")},
           {UTEXT("a||"), 4, UTEXT("x"), SUBFIELD_REPLACED, UTEXT("a|||x")},
           {UTEXT("a||c"), 2, UTEXT("x"), SUBFIELD_REPLACED, UTEXT("a|x|c")},  // an empty sub-field between two exists
           {UTEXT("a|b|c"), 2, UTEXT("XY"), SUBFIELD_REPLACED, UTEXT("a|XY|c")},
           {UTEXT("a"), 3, UTEXT("x"), SUBFIELD_REPLACED, UTEXT("a||x")},
           {UTEXT(""), 0, UTEXT("c"), SUBFIELD_REPLACED, UTEXT("c")}}) {
    HeldValue old(c.old), add(c.add);
    FieldValue out{};
    ASSERT_EQ(c.result, ReplaceSubField(&old.value, c.n, u'|', &add.value, &out));
    // Without a replacement there is no new handle, so there is nothing to compare or dispose.
    if (c.result != SUBFIELD_REPLACED) continue;
    EXPECT_EQ(0, out.start);
    EXPECT_EQ(UString(c.expected), old.Text(out));
    HostDisposeHandle(out.text);
  }
}

TEST_F(DataSourceTest, GetChecksTheFieldBeforeTheKey) {
  Describe({{"Code"}, {"Name"}, {"Price", 0, FIELDB_GLOBAL}, {"Colours", 0, FIELDB_REPEATING},
            {"Picture", 0, 0, 0, 0, -1}, {"Description", FIELDA_TAGGED}});
  // Rewritten before Open, so that the snapshot opened has a record whose key is exactly 255
  // units, the longest a key can be after the cut.
  drives_.Write(path_,
                "A1\tAnchor\t12.50\tred\x1D" "blue\tanchor.tif\tSteel\r\n" +
                    std::string(255, 'k') + "\tLong\t1.00\t\tlong.tif\t\r\n");
  ASSERT_TRUE(Open(false));
  EXPECT_EQ(UTEXT("!1"), Get(UTEXT("A1"), "Nothing"));
  EXPECT_EQ(UTEXT("!4"), Get(UTEXT("A1"), "Picture"));
  EXPECT_EQ(UTEXT("!5"), Get(UTEXT("A1"), "Price"));
  EXPECT_EQ(UTEXT("!2"), Get(UTEXT("A1"), "Name", 1));
  // Sub-fields count from 1, so index 0 is refused even on a repeating field, whereas 7, past the
  // two that exist, is answered with an empty value below.
  EXPECT_EQ(UTEXT("!3"), Get(UTEXT("A1"), "Colours", 0));
  EXPECT_EQ(UTEXT("!6"), Get(UTEXT("Z9"), "Name"));
  EXPECT_EQ(UTEXT("Anchor"), Get(UTEXT("a1"), "name"));  // keys and names without case
  EXPECT_EQ(UTEXT("blue"), Get(UTEXT("A1"), "Colours", 2));
  EXPECT_EQ(UTEXT(""), Get(UTEXT("A1"), "Colours", 7));
  EXPECT_EQ(UText(u"red\x1D" u"blue"), Get(UTEXT("A1"), "Colours"));
  // Keys are cut to 255 units.
  EXPECT_EQ(UTEXT("Long"), Get(UString(300, u'k'), "Name"));
  EXPECT_EQ(UTEXT("Long"), Get(UString(255, u'k'), "Name"));
  // One unit short finds nothing: a key has to match whole, not as a prefix.
  EXPECT_EQ(UTEXT("!6"), Get(UString(254, u'k'), "Name"));
}

TEST_F(DataSourceTest, SetCodesAndTheRecordItCreates) {
  Describe({{"Code"}, {"Name", FIELDA_READ_ONLY}, {"Price"}, {"Colours", 0, FIELDB_REPEATING | FIELDB_ADD_SUBFIELD},
            {"Picture", 0, 0, 0, 0, 7, "Name"}, {"Description", FIELDA_TAGGED}});
  ASSERT_TRUE(Open(false));
  // The comparison with the stored value comes before the check for an updateable source, so an
  // equal value gets its own code even on a snapshot opened with false.
  EXPECT_EQ(SFWK_UNCHANGED, Set(UTEXT("A1"), "Price", UTEXT("12.50")));  // unchanged needs no update
  EXPECT_EQ(SFWK_NOTUPDATEABLE, Set(UTEXT("A1"), "Price", UTEXT("13.00")));
  ASSERT_TRUE(Open(true));
  EXPECT_EQ(SFWK_READONLY, Set(UTEXT("A1"), "Code", UTEXT("X")));  // the key field, without 'O'
  EXPECT_EQ(SFWK_READONLY, Set(UTEXT("A1"), "Name", UTEXT("X")));
  EXPECT_EQ(SFWK_NOSUCHFIELD, Set(UTEXT("A1"), "Nothing", UTEXT("X")));
  EXPECT_EQ(SFWK_KEYNOTFOUND, Set(UTEXT("Z9"), "Price", UTEXT("1")));
  EXPECT_EQ(SFWK_UNCHANGED, Set(UTEXT("A1"), "Colours", UTEXT("blue")));
  EXPECT_EQ(0, IndexWord(INDEXHDR_UNSAVED)) << "nothing written, nothing recorded";
  // With FIELDB_ADD_SUBFIELD a whole-field set appends instead of replacing: green joins red and
  // blue, where blue just before was already present and changed nothing.
  EXPECT_EQ(SFWK_OK, Set(UTEXT("A1"), "Colours", UTEXT("green")));
  EXPECT_EQ(UString(UText(u"red\x1D" u"blue\x1D" u"green")), Get(UTEXT("A1"), "Colours"));
  EXPECT_EQ(1, IndexWord(INDEXHDR_UNSAVED));
  EXPECT_EQ(SFWK_OK, Set(UTEXT("A1"), "Picture", UTEXT("new.tif")));  // '@' means nothing on a snapshot
  EXPECT_EQ(UTEXT("new.tif"), Get(UTEXT("A1"), "Picture"));

  EXPECT_EQ(SFWK_OK, Set(UTEXT("C3"), "Price", UTEXT("9.99"), -1, true));
  // The set named only Price, yet the new record also carries its key in Code; the fields not set,
  // such as Name, are empty.
  EXPECT_EQ(UTEXT("C3"), Get(UTEXT("C3"), "Code"));
  EXPECT_EQ(UTEXT("9.99"), Get(UTEXT("C3"), "Price"));
  EXPECT_EQ(UTEXT(""), Get(UTEXT("C3"), "Name"));
  EXPECT_EQ(SFWK_KEYNOTFOUND, Set(UTEXT(""), "Price", UTEXT("1"), -1, true)) << "never written back";
  EXPECT_EQ(SFWK_KEYNOTFOUND, Set(UTEXT("   "), "Price", UTEXT("1"), -1, true));
  Close();
  // Reopening shows that the created record and the changed picture reached the file, and were not
  // just held by the source that was open.
  ASSERT_TRUE(Open(false));
  EXPECT_EQ(UTEXT("9.99"), Get(UTEXT("C3"), "Price"));
  EXPECT_EQ(UTEXT("new.tif"), Get(UTEXT("A1"), "Picture"));
}

// Field access over an ODBC connection: "id" is the key; "grp" is read in
// the row whose id is the "code" of the row with the given key ('@', 'Y').
class OdbcFieldAccessTest : public OdbcSourceTest {
 protected:
  void SetUp() override {
    OdbcSourceTest::SetUp();
    const char* names[] = {"id", "name", "note", "code", "grp"};
    // The descriptor and its five field specs share one block, with the specs right behind the
    // descriptor, so a single dispose in TearDown frees both.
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
    // Makes grp indirect: the value of code in the row with the given key is looked up in the id
    // column, and grp is read or written in the row found there.
    EXPECT_EQ(0, UStrFromCString(dd_->fields[4].indirectKeyFieldName, kFieldNameUnits, "code"));
    EXPECT_EQ(0, UStrFromCString(dd_->fields[4].keyColumnName, kFieldNameUnits, "id"));
    OpenShop();
  }
  void TearDown() override {
    HostDisposePointer(dd_);
    OdbcSourceTest::TearDown();
  }
  // Sets a whole field in the open source without creating rows, so a missing key comes back as a
  // code. The error number and text are dropped, as the tests judge by the code alone.
  int16_t SetOnline(const UString& key, const char* field, const UString& value,
                    DataSource* indirect) {
    HostHandle text = HostNewHandle((int32_t)(value.size() * sizeof(UChar) + 2));
    std::memcpy(HostGetHandlePointer(text), value.data(), value.size() * sizeof(UChar));
    FieldValue v{text, 0, (int32_t)value.size()};
    UString name = U(field);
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
    // The update changes no value but still needs SQLite's write lock, so it fails while another
    // connection's transaction blocks writing.
    int rc = sqlite3_exec(db, "UPDATE Products SET grp = grp", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return rc == SQLITE_OK;
  }
  DataDescriptor* dd_ = nullptr;
};

TEST_F(OdbcFieldAccessTest, IndirectKeysGoThroughTheNamedField) {
  // Row 3 now points to row 1: getting grp with key 3 reads code '1' and then takes 'first' from
  // the row with id 1.
  Sql("UPDATE Products SET code = '1' WHERE id = 3; UPDATE Products SET grp = 'first' WHERE id = 1");
  FieldValue value{};
  int32_t number = 0;
  char text[kErrorTextBytes];
  ASSERT_EQ(GFWK_OK, GetFieldWithKey(&value, &number, text, UTEXT("3"), UTEXT("grp"), -1, source_, dd_));
  EXPECT_EQ(UTEXT("first"), UString((const UChar*)HostGetHandlePointer(value.text) + value.start,
                                 (size_t)value.length));
  EXPECT_EQ(GFWK_KEYNOTFOUND, GetFieldWithKey(&value, &number, text, UTEXT("9"), UTEXT("grp"), -1, source_, dd_));
  // A write needs the indirect source to find the row meant, so a null one is refused before the
  // key matters.
  EXPECT_EQ(SFWK_NOINDIRSOURCE, SetOnline(UTEXT("3"), "grp", UTEXT("k"), nullptr));
  EXPECT_EQ(SFWK_KEYNOTFOUND, SetOnline(UTEXT("9"), "grp", UTEXT("k"), source_));
  EXPECT_EQ(SFWK_OK, SetOnline(UTEXT("3"), "grp", UTEXT("k"), source_));
  EXPECT_EQ("k", Stored("SELECT grp FROM Products WHERE id = 1"));
  // Row 3 supplied only the key, so its own grp must be unchanged after the write to row 1.
  EXPECT_EQ("h", Stored("SELECT grp FROM Products WHERE id = 3"));
}

TEST_F(OdbcFieldAccessTest, EveryOutcomeOfTheReadBeforeAWriteEndsItsTransaction) {
  // C3 opens a two-byte UTF-8 sequence, but 28 is no continuation byte, so reading the old note
  // fails before anything is written.
  Sql("UPDATE Products SET note = CAST(X'6FC328' AS TEXT) WHERE id = 1");  // not UTF-8
  struct Case { const UChar* key; const char* field; const UChar* value; int16_t result; };
  for (const Case& c : std::initializer_list<Case>{{UTEXT("1"), "note", UTEXT("x"), SFWK_ONLINEERR},
                                                   {UTEXT("2"), "name", UTEXT("Pear"), SFWK_UNCHANGED},
                                                   {UTEXT("7"), "name", UTEXT("x"), SFWK_KEYNOTFOUND}}) {
    EXPECT_EQ(c.result, SetOnline(c.key, c.field, c.value, nullptr)) << c.field;
    // Checked after each case, so that a transaction left open is reported against the outcome
    // that left it.
    EXPECT_TRUE(OthersCanWrite()) << c.field;
  }
}

}  // namespace
