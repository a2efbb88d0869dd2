// Tests of the ODBC data source against the real driver manager and the
// SQLite ODBC driver: the test writes its own odbcinst.ini and odbc.ini into
// a temporary folder and makes the database with SQLite itself.
#include "data/odbc_source.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "host/testkit/plugin_test.h"
#include "support/host_interface.h"
#include "support/session_log.h"

namespace {

const char kDriverPath[] = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

// One configuration folder and database for the whole run: the driver
// manager reads its files from the environment it finds at the first call.
struct OdbcFiles {
  std::string folder;
  std::string database;
  OdbcFiles() {
    char name[] = "/tmp/vy_odbc_XXXXXX";
    folder = mkdtemp(name);
    database = folder + "/shop.db";
    std::ofstream(folder + "/odbcinst.ini")
        << "[SQLite3]\nDescription=SQLite3 ODBC Driver\nDriver=" << kDriverPath << "\n\n"
        << "[" << kAccessDriverDescription << "]\nDriver=" << kDriverPath << "\n";
    std::ofstream(folder + "/odbc.ini")
        << "[Shop]\nDriver=SQLite3\nDatabase=" << database << "\n\n"
        << "[AccessShop]\nDriver=" << kAccessDriverDescription << "\nDatabase=" << database
        << "\n";
    setenv("ODBCSYSINI", folder.c_str(), 1);
    setenv("ODBCINI", (folder + "/odbc.ini").c_str(), 1);
  }
  ~OdbcFiles() { std::filesystem::remove_all(folder); }
};

const OdbcFiles& Files() {
  static OdbcFiles files;
  return files;
}

std::string Utf8(const std::u16string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); i++) {
    uint32_t c = s[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < s.size()) c = 0x10000 + ((c - 0xD800) << 10) + (s[++i] - 0xDC00);
    if (c < 0x80) {
      out += (char)c;
    } else if (c < 0x800) {
      out += (char)(0xC0 | c >> 6), out += (char)(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += (char)(0xE0 | c >> 12), out += (char)(0x80 | ((c >> 6) & 0x3F)),
          out += (char)(0x80 | (c & 0x3F));
    } else {
      out += (char)(0xF0 | c >> 18), out += (char)(0x80 | ((c >> 12) & 0x3F)),
          out += (char)(0x80 | ((c >> 6) & 0x3F)), out += (char)(0x80 | (c & 0x3F));
    }
  }
  return out;
}

class OdbcSourceTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    Sql("DROP TABLE IF EXISTS Products; DROP TABLE IF EXISTS \"Odd \"\"Name\"\"\";"
        "CREATE TABLE Products (id INTEGER PRIMARY KEY, code TEXT, name TEXT, note TEXT,"
        " price REAL, grp TEXT);"
        "INSERT INTO Products VALUES (1, 'A1', 'Apple', NULL, 1.5, 'g');"
        "INSERT INTO Products VALUES (2, 'O''Neil\\;x', 'Pear   ', 'n', -3.5, 'g');"
        "INSERT INTO Products VALUES (3, 'B3', '   ', '', 7, 'h');"
        "CREATE TABLE \"Odd \"\"Name\"\"\" (\"key col\" TEXT, \"a\"\"b\" TEXT);"
        "INSERT INTO \"Odd \"\"Name\"\"\" VALUES ('k', 'quoted');");
    std::memset(fields_, 0, sizeof fields_);
    std::memset(&descriptor_, 0, sizeof descriptor_);
    descriptor_.keyField = 0;
    descriptor_.inputEncoding = descriptor_.outputEncoding = TEXTENC_UTF8;
    std::memset(&log_, 0, sizeof log_);
  }
  void TearDown() override {
    CloseDataSource(&source_, nullptr, nullptr);
    PluginTest::TearDown();
  }

  static void Sql(const std::string& statements) {
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(Files().database.c_str(), &db));
    char* error = nullptr;
    EXPECT_EQ(SQLITE_OK, sqlite3_exec(db, statements.c_str(), nullptr, nullptr, &error))
        << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
  }
  // One value as SQLite itself sees it, "<null>" for NULL.
  static std::string Stored(const std::string& query) {
    sqlite3* db = nullptr;
    sqlite3_open(Files().database.c_str(), &db);
    sqlite3_stmt* statement = nullptr;
    std::string out = "<no row>";
    if (sqlite3_prepare_v2(db, query.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(statement, 0);
      out = text ? (const char*)text : "<null>";
    }
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return out;
  }

  int16_t Open(const std::u16string& name, const std::u16string& user = u"",
               const std::u16string& password = u"") {
    return OpenOdbcSource(&source_, &log_, name.c_str(), user.c_str(), password.c_str());
  }
  void OpenShop() { ASSERT_EQ(1, Open(u"Shop")); }

  // Field 0 is the key field "id", 1 is "name", 2 is "note".
  void SetKeyFlags(uint8_t flagsC) { fields_[0].flagsC = flagsC; }

  int16_t Get(const std::u16string& key, const std::u16string& column = u"name",
              const std::u16string& keyColumn = u"id", int16_t field = 1, bool keep = false,
              const std::u16string& table = u"Products") {
    FieldValue value{};
    int32_t errorNumber = 99;
    std::memset(errorText_, 'x', sizeof errorText_);
    int16_t result = GetOdbcField(source_, &value, &errorNumber, errorText_, table.c_str(),
                                  key.c_str(), keyColumn.c_str(), column.c_str(), field, fields_,
                                  &descriptor_, keep);
    errorNumber_ = errorNumber;
    value_.clear();
    if (result == GFWK_OK) {
      EXPECT_EQ(source_->recordText, value.text);
      const UChar* units = (const UChar*)HostGetHandlePointer(value.text);
      value_.assign(units + value.start, value.length);
    }
    return result;
  }

  int16_t Set(const std::u16string& key, const std::u16string& newValue, bool insert = false,
              const std::u16string& column = u"name", const std::u16string& keyColumn = u"id",
              const std::u16string& table = u"Products") {
    HostHandle text = HostNewHandle((int32_t)(newValue.size() * 2));
    std::memcpy(HostGetHandlePointer(text), newValue.data(), newValue.size() * 2);
    FieldValue value{text, 0, (int32_t)newValue.size()};
    int16_t result = SetOdbcField(source_, table.c_str(), errorText_, &value, keyColumn.c_str(),
                                  key.c_str(), column.c_str(), 1, fields_, &descriptor_, insert);
    HostDisposeHandle(text);
    return result;
  }

  std::string StatementText() const {
    return std::string((const char*)HostGetHandlePointer(source_->odbc.sqlText.bytes),
                       source_->odbc.sqlText.used);
  }

  DataSource* source_ = nullptr;
  SessionLog log_;
  FieldSpec fields_[3];
  DescriptorModifiers descriptor_;
  char errorText_[kOdbcErrorTextSize];
  int32_t errorNumber_ = 0;
  std::u16string value_;
};

// ---- opening ----------------------------------------------------------------------

TEST_F(OdbcSourceTest, OpensListedNameOrConnectionString) {
  std::u16string path(Files().database.begin(), Files().database.end());
  std::u16string string = u"DRIVER={SQLite3};Database=" + path;
  struct Case {
    std::u16string name, user, password;
    int16_t opened;
    std::u16string kept;  // the name kept for display
  } cases[] = {
      {u"Shop", u"", u"", 1, u"Shop"},
      {u"Shop", u"me", u"secret", 1, u"Shop"},
      {u"shop", u"", u"", 0, u""},  // the driver manager would match this; we do not
      {u"Nowhere", u"", u"", 0, u""},
      {string, u"", u"", 1, string},
      {string, u"a}b;PWD=x", u"p}w;d", 1, string},
      {string + u";PWD={se;cret}", u"", u"", 1, string},
      {u"Pwd=x;" + string, u"", u"", 1, string},
      {u"DRIVER={NoSuchDriver}", u"", u"", 0, u""},
      {string, std::u16string(150, 'u'), std::u16string(244 - 150 - string.size(), 'p'), 1, string},
      {string, std::u16string(150, 'u'), std::u16string(245 - 150 - string.size(), 'p'), 0, u""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8(c.name + u" / " + c.user));
    std::memset(&log_, 0, sizeof log_);
    EXPECT_EQ(c.opened, Open(c.name, c.user, c.password));
    if (!c.opened) {
      EXPECT_EQ(nullptr, source_);
      EXPECT_EQ(1, log_.counts[LOGLEVEL_FATAL_ERROR]);
      continue;
    }
    ASSERT_NE(nullptr, source_);
    EXPECT_EQ(DATA_KIND_ODBC, source_->kind);
    EXPECT_EQ(',', source_->reader.format.subFieldSeparator);
    EXPECT_EQ('"', source_->odbc.identifierQuote);
    EXPECT_EQ(0, source_->odbc.accessDriver);
    EXPECT_EQ(c.user.substr(0, kOdbcNameUnits - 1), std::u16string(source_->odbc.userName));
    std::u16string kept = source_->odbc.dataSourceName;
    EXPECT_EQ(c.kept, kept) << "a password is never kept";
    EXPECT_EQ(0, log_.counts[LOGLEVEL_FATAL_ERROR]);
    EXPECT_EQ(GFWK_OK, Get(u"1"));
    EXPECT_EQ(u"Apple", value_);
    CloseDataSource(&source_, nullptr, nullptr);
    EXPECT_EQ(nullptr, source_);
  }
}

TEST_F(OdbcSourceTest, AccessDriverBindsLongValuesAsLongData) {
  ASSERT_EQ(1, Open(u"AccessShop"));
  EXPECT_EQ(1, source_->odbc.accessDriver);
  for (TextEncoding encoding : {TEXTENC_UTF8, TEXTENC_UTF16LE}) {
    descriptor_.inputEncoding = descriptor_.outputEncoding = encoding;
    std::u16string longValue(700, u'\u00e9');
    EXPECT_EQ(SFWK_OK, Set(u"1", longValue)) << errorText_;
    EXPECT_EQ(GFWK_OK, Get(u"1"));
    EXPECT_EQ(longValue, value_);
  }
}

// ---- reading ----------------------------------------------------------------------

TEST_F(OdbcSourceTest, SelectsPresentMissingAndNullValues) {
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
    SCOPED_TRACE(Utf8(c.key + u" " + c.column));
    fields_[1].flagsC = c.fieldFlagsC;
    EXPECT_EQ(c.result, Get(c.key, c.column, c.keyColumn, c.field));
    EXPECT_EQ(c.value, value_);
    EXPECT_EQ(0, errorNumber_);
  }
}

TEST_F(OdbcSourceTest, LongValuesArriveWholeInPieces) {
  OpenShop();
  std::u16string longValue;
  for (int i = 0; i < 5000; i++) longValue += (char16_t)(i % 3 ? u'a' + i % 26 : u'\u00fc');
  Sql("UPDATE Products SET note = '" + Utf8(longValue) + "' WHERE id = 3");
  for (TextEncoding encoding : {TEXTENC_UTF8, TEXTENC_UTF16LE}) {
    descriptor_.inputEncoding = encoding;
    EXPECT_EQ(GFWK_OK, Get(u"3", u"note", u"id", 2));
    EXPECT_EQ(longValue, value_);
    EXPECT_GE(source_->odbc.value.capacity, 8192);
  }
}

TEST_F(OdbcSourceTest, StatementsQuoteNamesAndBindKeys) {
  OpenShop();
  SetKeyFlags(FIELDC_QUOTE_KEY);
  std::u16string conditionKey = u"grp = 'g'";
  std::u16string conditionOwn = u"price > 0";
  UStrCopy(fields_[0].extraCondition, kExtraConditionUnits, conditionKey.c_str());
  UStrCopy(fields_[1].extraCondition, kExtraConditionUnits, conditionOwn.c_str());
  EXPECT_EQ(GFWK_OK, Get(u"A1", u"name", u"code"));
  EXPECT_EQ(u"Apple", value_);
  EXPECT_EQ("SELECT \"name\" FROM \"Products\" WHERE grp = 'g' AND price > 0 AND \"code\" = ?",
            StatementText());
  EXPECT_EQ(GFWK_KEYNOTFOUND, Get(u"O'Neil\\;x", u"name", u"code")) << "price > 0 fails";
  // Reading the key field itself gives its condition once.
  EXPECT_EQ(GFWK_OK, Get(u"A1", u"code", u"code", 0));
  EXPECT_EQ(u"A1", value_);
  EXPECT_EQ("SELECT \"code\" FROM \"Products\" WHERE grp = 'g' AND \"code\" = ?",
            StatementText());

  fields_[0].extraCondition[0] = fields_[1].extraCondition[0] = 0;
  EXPECT_EQ(GFWK_OK, Get(u"k", u"a\"b", u"key col", 1, false, u"Odd \"Name\""));
  EXPECT_EQ(u"quoted", value_);
  EXPECT_EQ("SELECT \"a\"\"b\" FROM \"Odd \"\"Name\"\"\" WHERE \"key col\" = ?", StatementText());
  EXPECT_EQ(GFWK_OK, Get(u"1", u"name", u"id", 1, false, u"main.Products"));
  EXPECT_EQ("SELECT \"name\" FROM \"main\".\"Products\" WHERE \"id\" = ?", StatementText());
}

TEST_F(OdbcSourceTest, KeyAsConditionIsOneStatement) {
  OpenShop();
  SetKeyFlags(FIELDC_KEY_IS_CONDITION);
  EXPECT_EQ(GFWK_OK, Get(u"price < 0"));
  EXPECT_EQ(u"Pear", value_);
  EXPECT_EQ("SELECT \"name\" FROM \"Products\" WHERE price < 0", StatementText());
  EXPECT_EQ(GFWK_ONLINEERR, Get(u"id = 1; DELETE FROM Products"));
  EXPECT_STRNE("", errorText_);
  EXPECT_EQ("3", Stored("SELECT count(*) FROM Products"));
}

TEST_F(OdbcSourceTest, FailuresGiveCleanedErrorTexts) {
  OpenShop();
  EXPECT_EQ(GFWK_ONLINEERR, Get(u"1", u"name", u"id", 1, false, u""));
  EXPECT_STREQ("Field has no associated table in DD", errorText_);
  EXPECT_EQ(-50, errorNumber_);
  EXPECT_EQ(GFWK_ONLINEERR, Get(u"1", u"name", u"id", 1, false, u"Nope"));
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
  EXPECT_EQ(GFWK_OK, Get(u"1", u"name", u"id", 1, true));
  EXPECT_EQ(SFWK_OK, Set(u"1", u"Quince")) << errorText_;
  EXPECT_EQ("UPDATE \"Products\" SET \"name\" = ? WHERE \"id\" = ?", StatementText());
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

TEST_F(OdbcSourceTest, UnquotedKeyThatIsNoNumberWritesNothing) {
  OpenShop();
  EXPECT_EQ(SFWK_KEYNOTFOUND, Set(u"1; DROP TABLE Products", u"x"));
  EXPECT_EQ(SFWK_KEYNOTFOUND, Set(u"abc", u"x", true));
  EXPECT_EQ("3", Stored("SELECT count(*) FROM Products"));
}

TEST_F(OdbcSourceTest, InsertsWhenCreatingRecords) {
  OpenShop();
  SetKeyFlags(FIELDC_QUOTE_KEY);
  EXPECT_EQ(SFWK_OK, Set(u"C'4\\;", u"Plum", true, u"name", u"code")) << errorText_;
  EXPECT_EQ("INSERT INTO \"Products\" (\"code\", \"name\") VALUES (?, ?)", StatementText());
  EXPECT_EQ("Plum", Stored("SELECT name FROM Products WHERE code = 'C''4\\;'"));
  EXPECT_EQ(GFWK_OK, Get(u"C'4\\;", u"name", u"code"));
  EXPECT_EQ(u"Plum", value_);

  EXPECT_EQ(SFWK_ONLINEERR, Set(u"1", u"Dup", true)) << "the key exists";
  EXPECT_STREQ("UNIQUE constraint failed: Products.id (19)", errorText_);

  SetKeyFlags(FIELDC_KEY_IS_CONDITION);
  EXPECT_EQ(SFWK_ONLINEERR, Set(u"id = 5", u"Fig", true));
  EXPECT_STREQ("Can't create records using a custom WHERE clause", errorText_);
  EXPECT_EQ("4", Stored("SELECT count(*) FROM Products"));
}

TEST_F(OdbcSourceTest, NonLatinKeysAndValuesRoundTrip) {
  OpenShop();
  SetKeyFlags(FIELDC_QUOTE_KEY);
  const std::u16string key = u"Z\u00fcrich \u2713 \u65e5\u672c";
  const std::u16string value = u"\u00e9t\u00e9 \u20ac \u0416 \U0001F600 '\"";
  for (TextEncoding encoding : {TEXTENC_UTF8, TEXTENC_UTF16LE}) {
    SCOPED_TRACE(encoding);
    descriptor_.inputEncoding = descriptor_.outputEncoding = encoding;
    Sql("DELETE FROM Products WHERE id > 3");
    EXPECT_EQ(SFWK_OK, Set(key, value, true, u"name", u"code")) << errorText_;
    EXPECT_EQ(Utf8(value), Stored("SELECT name FROM Products WHERE code = '" + Utf8(key) + "'"));
    EXPECT_EQ(GFWK_OK, Get(key, u"name", u"code"));
    EXPECT_EQ(value, value_);
    EXPECT_EQ(GFWK_KEYNOTFOUND, Get(u"Z\u00fcrich  \u65e5\u672c", u"name", u"code"))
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
    SCOPED_TRACE(Utf8(c.text));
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
  EXPECT_EQ(1, convert("\xE9\x80", TEXTENC_WINDOWS_LATIN, &value));
  const UChar* units = (const UChar*)HostGetHandlePointer(value.text);
  EXPECT_EQ(u"\u00e9\u20ac", std::u16string(units, value.length));
  EXPECT_EQ(0, convert("ok\xC3(", TEXTENC_UTF8, &value)) << "bad UTF-8";
}

}  // namespace
