// Tests of the ODBC data source against the real driver manager with the
// SQLite and the PostgreSQL ODBC drivers: reading, writing, transactions,
// error texts, the statement text and the parameter and value conversions.
#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>

#include <future>
#include <thread>

#include "data/odbc_test_fixture.h"

namespace {

// ---- reading ----------------------------------------------------------------------

TEST_P(OdbcDatabaseTest, SelectsPresentMissingAndNullValues) {
  OpenShop();
  EXPECT_EQ(GFWK_KEYNOTFOUND, Get(u"1x")) << "an unquoted key that is no number";
  EXPECT_EQ(0, source_->odbc.sqlText.used) << "runs no statement";
  struct Case {
    std::u16string key, column, keyColumn;
    int16_t field;
    uint8_t fieldFlagsC;
    int16_t result;
    std::u16string value;
  } cases[] = {
      {u"1", u"name", u"id", 1, 0, GFWK_OK, u"Apple"},
      {u"99", u"name", u"id", 1, 0, GFWK_KEYNOTFOUND, u""},
      {u"1", u"note", u"id", 2, 0, GFWK_OK, u""},  // NULL
      {u"2", u"name", u"id", 1, 0, GFWK_OK, u"Pear"},
      {u"2", u"name", u"id", 1, FIELDC_KEEP_SPACES, GFWK_OK, u"Pear   "},
      {u"3", u"name", u"id", 1, 0, GFWK_OK, u""},
      {u"-3.5", u"name", u"price", 1, 0, GFWK_OK, u"Pear"},
      {u"1.5", u"id", u"price", 1, 0, GFWK_OK, u"1"},
      {u"-", u"name", u"id", 1, 0, GFWK_KEYNOTFOUND, u""},
      {u"1.2.3", u"name", u"id", 1, 0, GFWK_KEYNOTFOUND, u""},
      {u"1 OR 1=1", u"name", u"id", 1, 0, GFWK_KEYNOTFOUND, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.key + u" " + c.column));
    fields_[1].flagsC = c.fieldFlagsC;
    EXPECT_EQ(c.result, Get(c.key, c.column, c.keyColumn, c.field));
    EXPECT_EQ(c.value, value_);
    EXPECT_EQ(0, errorNumber_);
  }
}

TEST_P(OdbcDatabaseTest, LongValuesArriveWholeInPieces) {
  OpenShop();
  std::u16string longValue;
  for (int i = 0; i < 5000; i++) longValue += (char16_t)(i % 3 ? u'a' + i % 26 : u'\u00fc');
  Sql("UPDATE Products SET note = '" + ToUtf8(longValue) + "' WHERE id = 3");
  for (TextEncoding encoding : db_->encodings) {
    descriptor_.inputEncoding = encoding;
    EXPECT_EQ(GFWK_OK, Get(u"3", u"note", u"id", 2));
    EXPECT_EQ(longValue, value_);
    EXPECT_GE(source_->odbc.value.capacity, 8192);
  }
}

TEST_P(OdbcDatabaseTest, StatementsQuoteNamesAndBindKeys) {
  OpenShop();
  SetKeyFlags(FIELDC_QUOTE_KEY);
  std::u16string conditionKey = u"grp = 'g'";
  std::u16string conditionOwn = u"price > 0";
  UStrCopy(fields_[0].extraCondition, kExtraConditionUnits, conditionKey.c_str());
  UStrCopy(fields_[1].extraCondition, kExtraConditionUnits, conditionOwn.c_str());
  EXPECT_EQ(GFWK_OK, Get(u"A1", u"name", u"code"));
  EXPECT_EQ(u"Apple", value_);
  EXPECT_EQ(db_->Folded(
                "SELECT \"name\" FROM \"Products\" WHERE grp = 'g' AND price > 0 AND \"code\" = ?"),
            StatementText());
  EXPECT_EQ(GFWK_KEYNOTFOUND, Get(u"O'Neil\\;x", u"name", u"code")) << "price > 0 fails";
  // Reading the key field itself gives its condition once.
  EXPECT_EQ(GFWK_OK, Get(u"A1", u"code", u"code", 0));
  EXPECT_EQ(u"A1", value_);
  EXPECT_EQ(db_->Folded("SELECT \"code\" FROM \"Products\" WHERE grp = 'g' AND \"code\" = ?"),
            StatementText());

  fields_[0].extraCondition[0] = fields_[1].extraCondition[0] = 0;
  EXPECT_EQ(GFWK_OK, Get(u"k", u"a\"b", u"key col", 1, false, u"Odd \"Name\""));
  EXPECT_EQ(u"quoted", value_);
  EXPECT_EQ(db_->Folded("SELECT \"a\"\"b\" FROM \"Odd \"\"Name\"\"\" WHERE \"key col\" = ?"),
            StatementText());
  EXPECT_EQ(GFWK_OK, Get(u"1", u"name", u"id", 1, false, Units(db_->schema) + u".Products"));
  EXPECT_EQ(db_->Folded("SELECT \"name\" FROM \"" + db_->schema + "\".\"Products\" WHERE \"id\" = ?"),
            StatementText());
}

TEST_P(OdbcDatabaseTest, KeyAsConditionIsOneStatement) {
  OpenShop();
  SetKeyFlags(FIELDC_KEY_IS_CONDITION);
  EXPECT_EQ(GFWK_OK, Get(u"price < 0"));
  EXPECT_EQ(u"Pear", value_);
  EXPECT_EQ(db_->Folded("SELECT \"name\" FROM \"Products\" WHERE price < 0"), StatementText());
  EXPECT_EQ(GFWK_ONLINEERR, Get(u"id = 1; DELETE FROM Products"));
  EXPECT_STRNE("", errorText_);
  EXPECT_EQ("3", Stored("SELECT count(*) FROM Products"));
}

TEST_P(OdbcDatabaseTest, FailuresGiveCleanedErrorTexts) {
  OpenShop();
  EXPECT_EQ(GFWK_ONLINEERR, Get(u"1", u"name", u"id", 1, false, u""));
  EXPECT_STREQ("Field has no associated table in DD", errorText_);
  EXPECT_EQ(-50, errorNumber_);
  EXPECT_EQ(GFWK_ONLINEERR, Get(u"1", u"name", u"id", 1, false, u"Nope"));
  EXPECT_EQ(db_->noTableText, errorText_);

  char text[kOdbcErrorTextSize];
  GetOdbcErrorText(source_, text);
  EXPECT_STREQ("{SQLERROR() found no error}", text);
  // The driver manager leads with two bracketed names of its own.
  SQLCHAR buffer[8];
  SQLLEN length;
  ASSERT_EQ(SQL_ERROR, SQLGetData((SQLHSTMT)source_->odbc.statement, 1, SQL_C_CHAR, buffer,
                                  sizeof buffer, &length));
  GetOdbcErrorText(source_, text);
  EXPECT_STREQ("Function sequence error", text);
}

// ---- writing ----------------------------------------------------------------------

TEST_P(OdbcDatabaseTest, UpdatesExactlyOneRow) {
  OpenShop();
  // The read that precedes a write keeps its transaction open for it.
  EXPECT_EQ(GFWK_OK, Get(u"1", u"name", u"id", 1, true));
  EXPECT_EQ(SFWK_OK, Set(u"1", u"Quince")) << errorText_;
  EXPECT_EQ(db_->Folded("UPDATE \"Products\" SET \"name\" = ? WHERE \"id\" = ?"), StatementText());
  EXPECT_EQ("Quince", Stored("SELECT name FROM Products WHERE id = 1"));

  EXPECT_EQ(SFWK_ONLINEERR, Set(u"99", u"Nobody"));
  EXPECT_STREQ("No rows found to update", errorText_);

  SetKeyFlags(FIELDC_QUOTE_KEY);
  EXPECT_EQ(SFWK_MULTIPLEVALUES, Set(u"g", u"Everyone", false, u"name", u"grp"));
  EXPECT_EQ("0", Stored("SELECT count(*) FROM Products WHERE name = 'Everyone'"));
  SetKeyFlags(FIELDC_KEY_IS_CONDITION);
  EXPECT_EQ(SFWK_MULTIPLEVALUES, Set(u"1=1", u"Everyone"));
  EXPECT_EQ(SFWK_ONLINEERR, Set(u"id = 1; DROP TABLE Products", u"x"));
  EXPECT_EQ(SFWK_OK, Set(u"price = 7", u"Seven"));
  EXPECT_EQ("Seven", Stored("SELECT name FROM Products WHERE id = 3"));
  EXPECT_EQ("0", Stored("SELECT count(*) FROM Products WHERE name = 'Everyone'"));

  // Nothing is left open: another connection can write.
  Sql("UPDATE Products SET note = 'free' WHERE id = 1");
}

TEST_P(OdbcDatabaseTest, UnquotedKeyThatIsNoNumberWritesNothing) {
  OpenShop();
  EXPECT_EQ(SFWK_KEYNOTFOUND, Set(u"1; DROP TABLE Products", u"x"));
  EXPECT_EQ(SFWK_KEYNOTFOUND, Set(u"abc", u"x", true));
  EXPECT_EQ("3", Stored("SELECT count(*) FROM Products"));
}

TEST_P(OdbcDatabaseTest, InsertsWhenCreatingRecords) {
  OpenShop();
  SetKeyFlags(FIELDC_QUOTE_KEY);
  EXPECT_EQ(SFWK_OK, Set(u"C'4\\;", u"Plum", true, u"name", u"code")) << errorText_;
  EXPECT_EQ(db_->Folded("INSERT INTO \"Products\" (\"code\", \"name\") VALUES (?, ?)"),
            StatementText());
  EXPECT_EQ("Plum", Stored("SELECT name FROM Products WHERE code = 'C''4\\;'"));
  EXPECT_EQ(GFWK_OK, Get(u"C'4\\;", u"name", u"code"));
  EXPECT_EQ(u"Plum", value_);

  EXPECT_EQ(SFWK_ONLINEERR, Set(u"1", u"Dup", true)) << "the key exists";
  EXPECT_EQ(db_->duplicateKeyText, errorText_);

  SetKeyFlags(FIELDC_KEY_IS_CONDITION);
  EXPECT_EQ(SFWK_ONLINEERR, Set(u"id = 5", u"Fig", true));
  EXPECT_STREQ("Can't create records using a custom WHERE clause", errorText_);
  EXPECT_EQ("4", Stored("SELECT count(*) FROM Products"));
}

TEST_P(OdbcDatabaseTest, NonLatinKeysAndValuesRoundTrip) {
  OpenShop();
  SetKeyFlags(FIELDC_QUOTE_KEY);
  const std::u16string& key = db_->sampleKey;
  const std::u16string& value = db_->sampleValue;
  for (TextEncoding encoding : db_->encodings) {
    SCOPED_TRACE(encoding);
    descriptor_.inputEncoding = descriptor_.outputEncoding = encoding;
    Sql("DELETE FROM Products WHERE id > 3");
    EXPECT_EQ(SFWK_OK, Set(key, value, true, u"name", u"code")) << errorText_;
    EXPECT_EQ(ToUtf8(value), Stored("SELECT name FROM Products WHERE code = '" + ToUtf8(key) + "'"));
    EXPECT_EQ(GFWK_OK, Get(key, u"name", u"code"));
    EXPECT_EQ(value, value_);
    EXPECT_EQ(GFWK_KEYNOTFOUND, Get(key + u"\u2713", u"name", u"code"))
        << "a key is never cut down";
    EXPECT_EQ(SFWK_OK, Set(key, value + u"!", false, u"name", u"code")) << errorText_;
    EXPECT_EQ(ToUtf8(value + u"!"), Stored("SELECT name FROM Products WHERE id > 3"));
  }
  // Statement text (here a condition) is Windows Latin, which a server whose
  // client encoding says so reads as meant.
  SetKeyFlags(FIELDC_KEY_IS_CONDITION);
  EXPECT_EQ(db_->narrow == TEXTENC_WINDOWS_LATIN ? GFWK_OK : GFWK_KEYNOTFOUND,
            Get(u"code = '" + key + u"'"));
}

TEST_P(OdbcDatabaseTest, ClosingRollsBackAnOpenTransaction) {
  OpenShop();
  SQLHSTMT statement = SQL_NULL_HSTMT;
  ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_STMT, (SQLHDBC)source_->odbc.connection,
                                        &statement));
  source_->odbc.statement = statement;
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(
      statement, (SQLCHAR*)"UPDATE Products SET name = 'Uncommitted'", SQL_NTS)));
  CloseDataSource(&source_, nullptr, nullptr);
  EXPECT_EQ("0", Stored("SELECT count(*) FROM Products WHERE name = 'Uncommitted'"));
}

TEST_P(OdbcDatabaseTest, RepeatedStatementsFollowTheTable) {
  OpenShop();
  EXPECT_EQ(GFWK_OK, Get(u"1"));
  EXPECT_EQ(GFWK_OK, Get(u"2"));
  EXPECT_EQ(u"Pear", value_);
  // The same statement text again, on a table made anew with another type.
  Sql("DROP TABLE Products; CREATE TABLE Products (id INTEGER PRIMARY KEY, name INTEGER);"
      "INSERT INTO Products VALUES (2, 42)");
  EXPECT_EQ(GFWK_OK, Get(u"2")) << errorText_;
  EXPECT_EQ(u"42", value_);
  EXPECT_EQ(SFWK_OK, Set(u"2", u"43")) << errorText_;
  EXPECT_EQ("43", Stored("SELECT name FROM Products WHERE id = 2"));
}

// ---- two writers, and a server that goes away -------------------------------------

TEST_P(OdbcDatabaseTest, TwoWritersOfOneKeyNeverMix) {
  OpenShop();
  const std::string theirs(3000, 'b');
  const std::u16string ours(3000, u'a');
  // Their write is made and held uncommitted while ours is read and written.
  std::promise<void> written;
  bool theirsCommitted = false;
  std::thread other([&] {
    theirsCommitted = db_->HoldWrite("UPDATE Products SET name = '" + theirs + "' WHERE id = 1",
                                     [&] { written.set_value(); }, 300);
  });
  written.get_future().wait();
  int16_t read = Get(u"1", u"name", u"id", 1, true);
  int16_t result = read == GFWK_OK ? Set(u"1", ours) : (int16_t)SFWK_ONLINEERR;
  std::string ourError = errorText_;
  other.join();
  std::string stored = Stored("SELECT name FROM Products WHERE id = 1");
  if (result == SFWK_OK) {
    EXPECT_EQ(ToUtf8(ours), stored) << "ours committed last, whole";
  } else {
    EXPECT_NE("", ourError) << "ours failed with its own error";
    EXPECT_TRUE(theirsCommitted);
    EXPECT_EQ(theirs, stored) << "theirs stands, whole";
  }
  EXPECT_EQ(GFWK_OK, Get(u"1"));
  EXPECT_EQ(stored, ToUtf8(value_));
}

// The PostgreSQL server, stopped and started under an open source.
class OdbcServerTest : public OdbcSourceTest {
 protected:
  OdbcServerTest() : OdbcSourceTest(Postgres()) {}
  void TearDown() override {
    if (!Files().postgres.Ready()) {
      EXPECT_TRUE(Files().postgres.Start());
    }
    OdbcSourceTest::TearDown();
  }
};

TEST_F(OdbcServerTest, ServerGoneFailsEachOperationAndWritesNothing) {
  OpenShop();
  EXPECT_EQ(GFWK_OK, Get(u"2", u"name", u"id", 1, true)) << "a read kept open for its write";
  ASSERT_TRUE(Files().postgres.Stop());
  EXPECT_EQ(SFWK_ONLINEERR, Set(u"2", u"Half"));
  const std::string writeError = errorText_;
  EXPECT_EQ(GFWK_ONLINEERR, Get(u"1"));
  const std::string readError = errorText_;
  for (const std::string& text : {writeError, readError}) {
    SCOPED_TRACE(text);
    EXPECT_NE("", text);
    EXPECT_EQ(std::string::npos, text.find("{SQLERROR()")) << "the driver's own diagnostic";
  }
  ASSERT_TRUE(Files().postgres.Start());
  // The old connection stays dead; the next open works.
  EXPECT_EQ(SFWK_ONLINEERR, Set(u"2", u"Half"));
  EXPECT_EQ("Pear   ", Stored("SELECT name FROM Products WHERE id = 2")) << "nothing written";
  CloseDataSource(&source_, nullptr, nullptr);
  OpenShop();
  EXPECT_EQ(GFWK_OK, Get(u"2", u"name", u"id", 1, true));
  EXPECT_EQ(SFWK_OK, Set(u"2", u"Whole")) << errorText_;
  EXPECT_EQ("Whole", Stored("SELECT name FROM Products WHERE id = 2"));
}

// ---- statement text, parameters and conversion ---------------------------------------

TEST_F(OdbcSourceTest, StatementTextQuotesAndGrows) {
  OpenShop();
  EXPECT_EQ(1, AppendSqlText(source_, "a = ", false));
  EXPECT_EQ(1, AppendSqlText(source_, "it's", true));
  EXPECT_EQ(1, AppendSqlUnicode(source_, u" \u00e9\u2713'", true));
  EXPECT_EQ("a = 'it''s'' \xE9'''", StatementText()) << "U+2713 has no Windows Latin byte";
  std::string longText(3000, 'x');
  EXPECT_EQ(1, AppendSqlText(source_, longText.c_str(), false));
  EXPECT_EQ(4096, source_->odbc.sqlText.capacity);
  EXPECT_EQ("a = 'it''s'' \xE9'''" + longText, StatementText());
  EXPECT_EQ(0, ((const char*)HostGetHandlePointer(source_->odbc.sqlText.bytes))
                   [source_->odbc.sqlText.used]);
}

TEST_F(OdbcSourceTest, ParametersInEachEncoding) {
  OpenShop();
  struct Case {
    std::u16string text;
    TextEncoding encoding;
    bool quote;
    std::string bytes;
  } cases[] = {
      {u"it's", TEXTENC_WINDOWS_LATIN, true, "'it''s'"},
      {u"it's", TEXTENC_WINDOWS_LATIN, false, "it's"},
      {u"\u00e9\u20ac\u2713", TEXTENC_WINDOWS_LATIN, false, "\xE9\x80?"},
      {u"\u00e9", TEXTENC_MAC_ROMAN, false, "\x8E"},
      {u"\u00e9\u2713", TEXTENC_UTF8, false, "\xC3\xA9\xE2\x9C\x93"},
      {u"\U0001F600", TEXTENC_UTF8, false, "\xF0\x9F\x98\x80"},
      {u"\U0001F600", TEXTENC_WINDOWS_LATIN, false, "?"},
      {std::u16string(1, u'\xD800') + u"x", TEXTENC_UTF8, false, "?x"},
      {u"a\u00e9", TEXTENC_UTF16LE, true, std::string("'\0a\0\xE9\0'\0", 8)},
      {u"\U0001F600", TEXTENC_UTF16LE, false, std::string("\x3D\xD8\x00\xDE", 4)},
      {u"", TEXTENC_UTF8, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(ToUtf8(c.text));
    HostHandle text = HostNewHandle((int32_t)c.text.size() * 2 + 2);
    std::memcpy((char*)HostGetHandlePointer(text) + 2, c.text.data(), c.text.size() * 2);
    FieldValue value{text, 1, (int32_t)c.text.size()};
    EXPECT_EQ(1, PrepareSqlParam(source_, &value, c.encoding, c.quote));
    EXPECT_EQ(c.bytes, std::string((const char*)HostGetHandlePointer(source_->odbc.value.bytes),
                                   source_->odbc.value.used));
    value.length += 5;  // past the end of its text
    EXPECT_EQ(0, PrepareSqlParam(source_, &value, c.encoding, c.quote));
    HostDisposeHandle(text);
  }
}

TEST_F(OdbcSourceTest, ConversionGrowsTheRecordTextAndRefusesBadBytes) {
  OpenShop();
  SqlBuffer* buffer = &source_->odbc.value;
  auto convert = [&](const std::string& bytes, TextEncoding encoding, FieldValue* value) {
    if ((int32_t)bytes.size() > buffer->capacity) {
      HostSetHandleSize(buffer->bytes, (int32_t)bytes.size());
      buffer->capacity = (int32_t)bytes.size();
    }
    std::memcpy(HostGetHandlePointer(buffer->bytes), bytes.data(), bytes.size());
    buffer->used = (int32_t)bytes.size();
    return ConvertSqlValue(source_, value, encoding);
  };
  FieldValue value{};
  std::string many(3000, 'q');
  EXPECT_EQ(1, convert(many, TEXTENC_WINDOWS_LATIN, &value));
  EXPECT_EQ(3000, value.length);
  EXPECT_EQ(source_->recordText, value.text);
  EXPECT_GE(HostGetHandleSize(source_->recordText), 6000);
  // Each encoding's own bytes; the wide ones all arrive as UTF-16LE.
  struct Case {
    std::string bytes;
    TextEncoding encoding;
    std::u16string text;
  } cases[] = {
      {"\xE9\x80", TEXTENC_WINDOWS_LATIN, u"\u00e9\u20ac"},
      {"\x8E\xDB", TEXTENC_MAC_ROMAN, u"\u00e9\u20ac"},
      {"\xC3\xA9\xF0\x9F\x98\x80", TEXTENC_UTF8, u"\u00e9\U0001F600"},
      {std::string("a\0\x3D\xD8\x00\xDE", 6), TEXTENC_UTF16LE, u"a\U0001F600"},
      {std::string("a\0\x3D\xD8\x00\xDE", 6), TEXTENC_UTF32LE, u"a\U0001F600"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding);
    ASSERT_EQ(1, convert(c.bytes, c.encoding, &value));
    const UChar* units = (const UChar*)HostGetHandlePointer(value.text);
    EXPECT_EQ(c.text, std::u16string(units, value.length));
  }
  EXPECT_EQ(0, convert("ok\xC3(", TEXTENC_UTF8, &value)) << "bad UTF-8";
}

INSTANTIATE_TEST_SUITE_P(Drivers, OdbcDatabaseTest, ::testing::Values(Sqlite(), Postgres()),
                         DatabaseName());

}  // namespace

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VY_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(VY_TEST_ASAN)
#define VY_TEST_ASAN 1
#endif

#ifdef VY_TEST_ASAN
// The SQLite ODBC driver leaves about 1.5 KB per connection allocated in
// the settings library it loads for itself. The driver manager unloads the
// driver with the last connection, the driver unloads that library, and
// the leak report would then see frames of an unknown module, which no
// suppression can name. Kept loaded, the first frame past the allocator is
// named, whatever the unwinder makes of the frames beyond it.
namespace {
void* const gKeptDriver = dlopen(kDriverPath, RTLD_NOW | RTLD_NODELETE);
void* const gKeptSettingsLibrary = dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_NODELETE);
}  // namespace
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libsqlite3odbc\nleak:libodbcinst.so\n"
         // The PostgreSQL ODBC driver keeps 8 bytes of each connection it makes.
         "leak:psqlodbcw.so\n";
}
#endif
