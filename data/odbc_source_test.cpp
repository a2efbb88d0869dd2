// Tests of the ODBC data source against the real driver manager and the
// SQLite ODBC driver: reading, writing, transactions, error texts, the
// statement text and the parameter and value conversions.
#include <sql.h>
#include <sqlext.h>

#include "data/odbc_test_fixture.h"
#include "support/text_test_support.h"

using vytest::UString;
using vytest::UText;
using vytest::Utf8;

namespace {

// ---- reading ----------------------------------------------------------------------

TEST_F(OdbcSourceTest, SelectsPresentMissingAndNullValues) {
  OpenShop();
  EXPECT_EQ(GFWK_KEYNOTFOUND, Get(UTEXT("1x"))) << "an unquoted key that is no number";
  EXPECT_EQ(0, source_->odbc.sqlText.used) << "runs no statement";
  struct Case {
    UString key, column, keyColumn;
    int16_t field;
    uint8_t fieldFlagsC;
    int16_t result;
    UString value;
  } cases[] = {
      {UTEXT("1"), UTEXT("name"), UTEXT("id"), 1, 0, GFWK_OK, UTEXT("Apple")},
      {UTEXT("99"), UTEXT("name"), UTEXT("id"), 1, 0, GFWK_KEYNOTFOUND, UTEXT("")},
      {UTEXT("1"), UTEXT("note"), UTEXT("id"), 2, 0, GFWK_OK, UTEXT("")},  // NULL
      {UTEXT("2"), UTEXT("name"), UTEXT("id"), 1, 0, GFWK_OK, UTEXT("Pear")},
      {UTEXT("2"), UTEXT("name"), UTEXT("id"), 1, FIELDC_KEEP_SPACES, GFWK_OK, UTEXT("Pear   ")},
      {UTEXT("3"), UTEXT("name"), UTEXT("id"), 1, 0, GFWK_OK, UTEXT("")},
      {UTEXT("-3.5"), UTEXT("name"), UTEXT("price"), 1, 0, GFWK_OK, UTEXT("Pear")},
      {UTEXT("1.5"), UTEXT("id"), UTEXT("price"), 1, 0, GFWK_OK, UTEXT("1")},
      {UTEXT("-"), UTEXT("name"), UTEXT("id"), 1, 0, GFWK_KEYNOTFOUND, UTEXT("")},
      {UTEXT("1.2.3"), UTEXT("name"), UTEXT("id"), 1, 0, GFWK_KEYNOTFOUND, UTEXT("")},
      {UTEXT("1 OR 1=1"), UTEXT("name"), UTEXT("id"), 1, 0, GFWK_KEYNOTFOUND, UTEXT("")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.key + UTEXT(" ") + c.column));
    fields_[1].flagsC = c.fieldFlagsC;
    EXPECT_EQ(c.result, Get(c.key, c.column, c.keyColumn, c.field));
    EXPECT_EQ(c.value, value_);
    EXPECT_EQ(0, errorNumber_);
  }
}

TEST_F(OdbcSourceTest, LongValuesArriveWholeInPieces) {
  OpenShop();
  UString longValue;
  for (int i = 0; i < 5000; i++) longValue += (UChar)(i % 3 ? u'a' + i % 26 : u'\u00fc');
  Sql("UPDATE Products SET note = '" + Utf8(longValue) + "' WHERE id = 3");
  for (TextEncoding encoding : {TEXTENC_UTF8, TEXTENC_UTF16LE}) {
    descriptor_.inputEncoding = encoding;
    EXPECT_EQ(GFWK_OK, Get(UTEXT("3"), UTEXT("note"), UTEXT("id"), 2));
    EXPECT_EQ(longValue, value_);
    EXPECT_GE(source_->odbc.value.capacity, 8192);
  }
}

TEST_F(OdbcSourceTest, StatementsQuoteNamesAndBindKeys) {
  OpenShop();
  SetKeyFlags(FIELDC_QUOTE_KEY);
  UString conditionKey = UTEXT("grp = 'g'");
  UString conditionOwn = UTEXT("price > 0");
  UStrCopy(fields_[0].extraCondition, kExtraConditionUnits, conditionKey.c_str());
  UStrCopy(fields_[1].extraCondition, kExtraConditionUnits, conditionOwn.c_str());
  EXPECT_EQ(GFWK_OK, Get(UTEXT("A1"), UTEXT("name"), UTEXT("code")));
  EXPECT_EQ(UTEXT("Apple"), value_);
  EXPECT_EQ("SELECT \"name\" FROM \"Products\" WHERE grp = 'g' AND price > 0 AND \"code\" = ?",
            StatementText());
  EXPECT_EQ(GFWK_KEYNOTFOUND, Get(UTEXT("O'Neil\\;x"), UTEXT("name"), UTEXT("code"))) << "price > 0 fails";
  // Reading the key field itself gives its condition once.
  EXPECT_EQ(GFWK_OK, Get(UTEXT("A1"), UTEXT("code"), UTEXT("code"), 0));
  EXPECT_EQ(UTEXT("A1"), value_);
  EXPECT_EQ("SELECT \"code\" FROM \"Products\" WHERE grp = 'g' AND \"code\" = ?",
            StatementText());

  fields_[0].extraCondition[0] = fields_[1].extraCondition[0] = 0;
  EXPECT_EQ(GFWK_OK, Get(UTEXT("k"), UTEXT("a\"b"), UTEXT("key col"), 1, false, UTEXT("Odd \"Name\"")));
  EXPECT_EQ(UTEXT("quoted"), value_);
  EXPECT_EQ("SELECT \"a\"\"b\" FROM \"Odd \"\"Name\"\"\" WHERE \"key col\" = ?", StatementText());
  EXPECT_EQ(GFWK_OK, Get(UTEXT("1"), UTEXT("name"), UTEXT("id"), 1, false, UTEXT("main.Products")));
  EXPECT_EQ("SELECT \"name\" FROM \"main\".\"Products\" WHERE \"id\" = ?", StatementText());
}

TEST_F(OdbcSourceTest, KeyAsConditionIsOneStatement) {
  OpenShop();
  SetKeyFlags(FIELDC_KEY_IS_CONDITION);
  EXPECT_EQ(GFWK_OK, Get(UTEXT("price < 0")));
  EXPECT_EQ(UTEXT("Pear"), value_);
  EXPECT_EQ("SELECT \"name\" FROM \"Products\" WHERE price < 0", StatementText());
  EXPECT_EQ(GFWK_ONLINEERR, Get(UTEXT("id = 1; DELETE FROM Products")));
  EXPECT_STRNE("", errorText_);
  EXPECT_EQ("3", Stored("SELECT count(*) FROM Products"));
}

TEST_F(OdbcSourceTest, FailuresGiveCleanedErrorTexts) {
  OpenShop();
  EXPECT_EQ(GFWK_ONLINEERR, Get(UTEXT("1"), UTEXT("name"), UTEXT("id"), 1, false, UTEXT("")));
  EXPECT_STREQ("Field has no associated table in DD", errorText_);
  EXPECT_EQ(-50, errorNumber_);
  EXPECT_EQ(GFWK_ONLINEERR, Get(UTEXT("1"), UTEXT("name"), UTEXT("id"), 1, false, UTEXT("Nope")));
  EXPECT_STREQ("no such table: Nope (1)", errorText_);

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

TEST_F(OdbcSourceTest, UpdatesExactlyOneRow) {
  OpenShop();
  // The read that precedes a write keeps its transaction open for it.
  EXPECT_EQ(GFWK_OK, Get(UTEXT("1"), UTEXT("name"), UTEXT("id"), 1, true));
  EXPECT_EQ(SFWK_OK, Set(UTEXT("1"), UTEXT("Quince"))) << errorText_;
  EXPECT_EQ("UPDATE \"Products\" SET \"name\" = ? WHERE \"id\" = ?", StatementText());
  EXPECT_EQ("Quince", Stored("SELECT name FROM Products WHERE id = 1"));

  EXPECT_EQ(SFWK_ONLINEERR, Set(UTEXT("99"), UTEXT("Nobody")));
  EXPECT_STREQ("No rows found to update", errorText_);

  SetKeyFlags(FIELDC_QUOTE_KEY);
  EXPECT_EQ(SFWK_MULTIPLEVALUES, Set(UTEXT("g"), UTEXT("Everyone"), false, UTEXT("name"), UTEXT("grp")));
  EXPECT_EQ("0", Stored("SELECT count(*) FROM Products WHERE name = 'Everyone'"));
  SetKeyFlags(FIELDC_KEY_IS_CONDITION);
  EXPECT_EQ(SFWK_MULTIPLEVALUES, Set(UTEXT("1=1"), UTEXT("Everyone")));
  EXPECT_EQ(SFWK_ONLINEERR, Set(UTEXT("id = 1; DROP TABLE Products"), UTEXT("x")));
  EXPECT_EQ(SFWK_OK, Set(UTEXT("price = 7"), UTEXT("Seven")));
  EXPECT_EQ("Seven", Stored("SELECT name FROM Products WHERE id = 3"));
  EXPECT_EQ("0", Stored("SELECT count(*) FROM Products WHERE name = 'Everyone'"));

  // Nothing is left open: another connection can write.
  Sql("UPDATE Products SET note = 'free' WHERE id = 1");
}

TEST_F(OdbcSourceTest, UnquotedKeyThatIsNoNumberWritesNothing) {
  OpenShop();
  EXPECT_EQ(SFWK_KEYNOTFOUND, Set(UTEXT("1; DROP TABLE Products"), UTEXT("x")));
  EXPECT_EQ(SFWK_KEYNOTFOUND, Set(UTEXT("abc"), UTEXT("x"), true));
  EXPECT_EQ("3", Stored("SELECT count(*) FROM Products"));
}

TEST_F(OdbcSourceTest, InsertsWhenCreatingRecords) {
  OpenShop();
  SetKeyFlags(FIELDC_QUOTE_KEY);
  EXPECT_EQ(SFWK_OK, Set(UTEXT("C'4\\;"), UTEXT("Plum"), true, UTEXT("name"), UTEXT("code"))) << errorText_;
  EXPECT_EQ("INSERT INTO \"Products\" (\"code\", \"name\") VALUES (?, ?)", StatementText());
  EXPECT_EQ("Plum", Stored("SELECT name FROM Products WHERE code = 'C''4\\;'"));
  EXPECT_EQ(GFWK_OK, Get(UTEXT("C'4\\;"), UTEXT("name"), UTEXT("code")));
  EXPECT_EQ(UTEXT("Plum"), value_);

  EXPECT_EQ(SFWK_ONLINEERR, Set(UTEXT("1"), UTEXT("Dup"), true)) << "the key exists";
  EXPECT_STREQ("UNIQUE constraint failed: Products.id (19)", errorText_);

  SetKeyFlags(FIELDC_KEY_IS_CONDITION);
  EXPECT_EQ(SFWK_ONLINEERR, Set(UTEXT("id = 5"), UTEXT("Fig"), true));
  EXPECT_STREQ("Can't create records using a custom WHERE clause", errorText_);
  EXPECT_EQ("4", Stored("SELECT count(*) FROM Products"));
}

TEST_F(OdbcSourceTest, NonLatinKeysAndValuesRoundTrip) {
  OpenShop();
  SetKeyFlags(FIELDC_QUOTE_KEY);
  const UString key = UText(u"Z\u00fcrich \u2713 \u65e5\u672c");
  const UString value = UText(u"\u00e9t\u00e9 \u20ac \u0416 \U0001F600 '\"");
  for (TextEncoding encoding : {TEXTENC_UTF8, TEXTENC_UTF16LE}) {
    SCOPED_TRACE(encoding);
    descriptor_.inputEncoding = descriptor_.outputEncoding = encoding;
    Sql("DELETE FROM Products WHERE id > 3");
    EXPECT_EQ(SFWK_OK, Set(key, value, true, UTEXT("name"), UTEXT("code"))) << errorText_;
    EXPECT_EQ(Utf8(value), Stored("SELECT name FROM Products WHERE code = '" + Utf8(key) + "'"));
    EXPECT_EQ(GFWK_OK, Get(key, UTEXT("name"), UTEXT("code")));
    EXPECT_EQ(value, value_);
    EXPECT_EQ(GFWK_KEYNOTFOUND, Get(UText(u"Z\u00fcrich  \u65e5\u672c"), UTEXT("name"), UTEXT("code")))
        << "a key is never cut down";
  }
}

TEST_F(OdbcSourceTest, ClosingRollsBackAnOpenTransaction) {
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

// ---- statement text, parameters and conversion ---------------------------------------

TEST_F(OdbcSourceTest, StatementTextQuotesAndGrows) {
  OpenShop();
  EXPECT_EQ(1, AppendSqlText(source_, "a = ", false));
  EXPECT_EQ(1, AppendSqlText(source_, "it's", true));
  EXPECT_EQ(1, AppendSqlUnicode(source_, UText(u" \u00e9\u2713'"), true));
  // U+2713 has no Windows Latin byte: left out, but host 6 text holds "?"
  // there, which goes in as it stands.
  const std::string quoted = kHostVersion == 6 ? "a = 'it''s'' \xE9?'''" : "a = 'it''s'' \xE9'''";
  EXPECT_EQ(quoted, StatementText());
  std::string longText(3000, 'x');
  EXPECT_EQ(1, AppendSqlText(source_, longText.c_str(), false));
  EXPECT_EQ(4096, source_->odbc.sqlText.capacity);
  EXPECT_EQ(quoted + longText, StatementText());
  EXPECT_EQ(0, ((const char*)HostGetHandlePointer(source_->odbc.sqlText.bytes))
                   [source_->odbc.sqlText.used]);
}

TEST_F(OdbcSourceTest, ParametersInEachEncoding) {
  OpenShop();
  // Host 6 holds "?" for the characters Windows Latin lacks, so those
  // cases have bytes of their own there.
  struct Case {
    UString text;
    TextEncoding encoding;
    bool quote;
    std::string bytes, bytes6;
  } cases[] = {
      {UTEXT("it's"), TEXTENC_WINDOWS_LATIN, true, "'it''s'", "'it''s'"},
      {UTEXT("it's"), TEXTENC_WINDOWS_LATIN, false, "it's", "it's"},
      {UText(u"\u00e9\u20ac\u2713"), TEXTENC_WINDOWS_LATIN, false, "\xE9\x80?", "\xE9\x80?"},
      {UText(u"\u00e9"), TEXTENC_MAC_ROMAN, false, "\x8E", "\x8E"},
      {UText(u"\u00e9\u2713"), TEXTENC_UTF8, false, "\xC3\xA9\xE2\x9C\x93", "\xC3\xA9?"},
      {UText(u"\U0001F600"), TEXTENC_UTF8, false, "\xF0\x9F\x98\x80", "?"},
      {UText(u"\U0001F600"), TEXTENC_WINDOWS_LATIN, false, "?", "?"},
      {UText(u"a\u00e9"), TEXTENC_UTF16LE, true, std::string("'\0a\0\xE9\0'\0", 8),
       std::string("'\0a\0\xE9\0'\0", 8)},
      {UText(u"\U0001F600"), TEXTENC_UTF16LE, false, std::string("\x3D\xD8\x00\xDE", 4),
       std::string("?\0", 2)},
      {UTEXT(""), TEXTENC_UTF8, false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.text));
    HostHandle text = HostNewHandle((int32_t)(c.text.size() * sizeof(UChar) + sizeof(UChar)));
    std::memcpy((char*)HostGetHandlePointer(text) + sizeof(UChar), c.text.data(), c.text.size() * sizeof(UChar));
    FieldValue value{text, 1, (int32_t)c.text.size()};
    EXPECT_EQ(1, PrepareSqlParam(source_, &value, c.encoding, c.quote));
    EXPECT_EQ(kHostVersion == 6 ? c.bytes6 : c.bytes,
              std::string((const char*)HostGetHandlePointer(source_->odbc.value.bytes),
                                   source_->odbc.value.used));
    value.length += 5;  // past the end of its text
    EXPECT_EQ(0, PrepareSqlParam(source_, &value, c.encoding, c.quote));
    HostDisposeHandle(text);
  }
}

#if VY_HOST != 6
// Half of a surrogate pair (UTF-16 text only) goes out as "?".
TEST_F(OdbcSourceTest, AHalfPairIsAQuestionMark) {
  OpenShop();
  const UChar text[] = {0xD800, 'x'};
  HostHandle handle = HostNewHandle((int32_t)sizeof text);
  std::memcpy(HostGetHandlePointer(handle), text, sizeof text);
  FieldValue value{handle, 0, 2};
  EXPECT_EQ(1, PrepareSqlParam(source_, &value, TEXTENC_UTF8, false));
  EXPECT_EQ("?x", std::string((const char*)HostGetHandlePointer(source_->odbc.value.bytes),
                              source_->odbc.value.used));
  HostDisposeHandle(handle);
}
#endif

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
  EXPECT_GE(HostGetHandleSize(source_->recordText), 3000 * (int32_t)sizeof(UChar));
  EXPECT_EQ(1, convert("\xE9\x80", TEXTENC_WINDOWS_LATIN, &value));
  const UChar* units = (const UChar*)HostGetHandlePointer(value.text);
  EXPECT_EQ(UText(u"\u00e9\u20ac"), UString(units, value.length));
  EXPECT_EQ(0, convert("ok\xC3(", TEXTENC_UTF8, &value)) << "bad UTF-8";
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// The SQLite ODBC driver leaves about 1.5 KB per connection allocated in the
// library it loads for reading its settings; a full unwind lets the leak
// check see the driver on those stacks and pass over them, and only them.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
extern "C" const char* __lsan_default_suppressions() { return "leak:libsqlite3odbc.so\n"; }
#endif
