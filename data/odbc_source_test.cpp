// Tests of the ODBC data source against the real driver manager with the
// SQLite and the PostgreSQL ODBC drivers: reading, writing, transactions,
// error texts, the statement text and the parameter and value conversions.
#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>

#include <future>
#include <thread>

#include "data/odbc_test_fixture.h"
#include "support/text_test_support.h"

using vytest::UString;
using vytest::UText;
using vytest::Utf8;

namespace {

// ---- reading ----------------------------------------------------------------------

TEST_P(OdbcDatabaseTest, SelectsPresentMissingAndNullValues) {
  OpenShop();
  EXPECT_EQ(GFWK_KEYNOTFOUND, Get(UTEXT("1x"))) << "an unquoted key that is no number";
  // This check holds only right after opening: the statement text stays in the buffer after a Get,
  // so an earlier one would leave a used count above zero.
  EXPECT_EQ(0, source_->odbc.sqlText.used) << "runs no statement";
  // The stored name of row 2 ends in three spaces and that of row 3 is nothing but three spaces,
  // so without FIELDC_KEEP_SPACES they read as "Pear" and as empty. An empty value can also be a
  // NULL, which still gives GFWK_OK; only the result tells it from a missing row.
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
    // Set for each case, so that a flag from one case does not carry over into the next.
    fields_[1].flagsC = c.fieldFlagsC;
    EXPECT_EQ(c.result, Get(c.key, c.column, c.keyColumn, c.field));
    EXPECT_EQ(c.value, value_);
    // Get presets the number to 99, so 0 here shows that the source wrote it, also when the key
    // was refused or not found.
    EXPECT_EQ(0, errorNumber_);
  }
}

TEST_P(OdbcDatabaseTest, LongValuesArriveWholeInPieces) {
  OpenShop();
  UString longValue;
  // Every third character is a u-umlaut (i = 0, 3, 6 and so on), the others are letters: 5000
  // bytes in Windows Latin, 6667 in UTF-8, 10000 in UTF-16. In UTF-8 the end of a piece can
  // therefore fall inside a character. No quote occurs, so the text can go into the SQL literal
  // below as it is.
  for (int i = 0; i < 5000; i++) longValue += (UChar)(i % 3 ? u'a' + i % 26 : u'\u00fc');
  Sql("UPDATE Products SET note = '" + Utf8(longValue) + "' WHERE id = 3");
  for (TextEncoding encoding : db_->encodings) {
    descriptor_.inputEncoding = encoding;
    EXPECT_EQ(GFWK_OK, Get(UTEXT("3"), UTEXT("note"), UTEXT("id"), 2));
    EXPECT_EQ(longValue, value_);
    EXPECT_GE(source_->odbc.value.capacity, 8192);
  }
}

TEST_P(OdbcDatabaseTest, StatementsQuoteNamesAndBindKeys) {
  OpenShop();
  // The flag makes the key text, so "A1" is accepted although it is no number. The statement still
  // shows a bare ? for it, since the key is bound and not written into the text.
  SetKeyFlags(FIELDC_QUOTE_KEY);
  UString conditionKey = UTEXT("grp = 'g'");
  UString conditionOwn = UTEXT("price > 0");
  // Both the key field and the field being read get a condition. They go into the WHERE clause as
  // plain text, the key field's first, joined by AND and followed by the key comparison.
  UStrCopy(fields_[0].extraCondition, kExtraConditionUnits, conditionKey.c_str());
  UStrCopy(fields_[1].extraCondition, kExtraConditionUnits, conditionOwn.c_str());
  EXPECT_EQ(GFWK_OK, Get(UTEXT("A1"), UTEXT("name"), UTEXT("code")));
  EXPECT_EQ(UTEXT("Apple"), value_);
  EXPECT_EQ(db_->Folded(
                "SELECT \"name\" FROM \"Products\" WHERE grp = 'g' AND price > 0 AND \"code\" = ?"),
            StatementText());
  // Row 2 does hold this code, but its price is -3.5, so the condition of field 1 shuts it out.
  EXPECT_EQ(GFWK_KEYNOTFOUND, Get(UTEXT("O'Neil\\;x"), UTEXT("name"), UTEXT("code"))) << "price > 0 fails";
  // Reading the key field itself gives its condition once.
  EXPECT_EQ(GFWK_OK, Get(UTEXT("A1"), UTEXT("code"), UTEXT("code"), 0));
  EXPECT_EQ(UTEXT("A1"), value_);
  EXPECT_EQ(db_->Folded("SELECT \"code\" FROM \"Products\" WHERE grp = 'g' AND \"code\" = ?"),
            StatementText());

  // The next table has neither a grp nor a price column, so both conditions must be emptied first.
  fields_[0].extraCondition[0] = fields_[1].extraCondition[0] = 0;
  // The fixture creates this table with a lower-case name. PostgreSQL finds it because the source
  // folds the name before quoting it, SQLite because it compares names without regard to case.
  EXPECT_EQ(GFWK_OK, Get(UTEXT("k"), UTEXT("a\"b"), UTEXT("key col"), 1, false, UTEXT("Odd \"Name\"")));
  EXPECT_EQ(UTEXT("quoted"), value_);
  EXPECT_EQ(db_->Folded("SELECT \"a\"\"b\" FROM \"Odd \"\"Name\"\"\" WHERE \"key col\" = ?"),
            StatementText());
  // The dot separates schema and table, and each gets its own pair of quotes. Quoted as a whole,
  // the name would mean a single table with a dot in it.
  EXPECT_EQ(GFWK_OK, Get(UTEXT("1"), UTEXT("name"), UTEXT("id"), 1, false, Units(db_->schema) + UTEXT(".Products")));
  EXPECT_EQ(db_->Folded("SELECT \"name\" FROM \"" + db_->schema + "\".\"Products\" WHERE \"id\" = ?"),
            StatementText());
}

TEST_P(OdbcDatabaseTest, KeyAsConditionIsOneStatement) {
  OpenShop();
  // With this flag the key is the WHERE clause itself: it is neither bound nor checked for being a
  // number, and the key column does not appear in the statement.
  SetKeyFlags(FIELDC_KEY_IS_CONDITION);
  EXPECT_EQ(GFWK_OK, Get(UTEXT("price < 0")));
  EXPECT_EQ(UTEXT("Pear"), value_);
  EXPECT_EQ(db_->Folded("SELECT \"name\" FROM \"Products\" WHERE price < 0"), StatementText());
  // The count below must still be 3, which shows that the part after the semicolon did not run
  // either.
  EXPECT_EQ(GFWK_ONLINEERR, Get(UTEXT("id = 1; DELETE FROM Products")));
  EXPECT_STRNE("", errorText_);
  EXPECT_EQ("3", Stored("SELECT count(*) FROM Products"));
}

TEST_P(OdbcDatabaseTest, FailuresGiveCleanedErrorTexts) {
  OpenShop();
  // An empty table name gives the source's own text and the number -50, the same for both
  // databases, unlike the driver's text for the missing table below.
  EXPECT_EQ(GFWK_ONLINEERR, Get(UTEXT("1"), UTEXT("name"), UTEXT("id"), 1, false, UTEXT("")));
  EXPECT_STREQ("Field has no associated table in DD", errorText_);
  EXPECT_EQ(-50, errorNumber_);
  EXPECT_EQ(GFWK_ONLINEERR, Get(UTEXT("1"), UTEXT("name"), UTEXT("id"), 1, false, UTEXT("Nope")));
  EXPECT_EQ(db_->noTableText, errorText_);

  char text[kOdbcErrorTextSize];
  // The diagnostic of the failed Get is no longer there to be had, so a second request gives this
  // fixed text.
  GetOdbcErrorText(source_, text);
  EXPECT_STREQ("{SQLERROR() found no error}", text);
  // The driver manager leads with two bracketed names of its own.
  SQLCHAR buffer[8];
  SQLLEN length;
  // Nothing has been executed that data could be fetched from, so this call is out of sequence. It
  // relies on the source keeping its statement handle after a failed Get.
  ASSERT_EQ(SQL_ERROR, SQLGetData((SQLHSTMT)source_->odbc.statement, 1, SQL_C_CHAR, buffer,
                                  sizeof buffer, &length));
  GetOdbcErrorText(source_, text);
  EXPECT_STREQ("Function sequence error", text);
}

// ---- writing ----------------------------------------------------------------------

TEST_P(OdbcDatabaseTest, UpdatesExactlyOneRow) {
  OpenShop();
  // The read that precedes a write keeps its transaction open for it.
  EXPECT_EQ(GFWK_OK, Get(UTEXT("1"), UTEXT("name"), UTEXT("id"), 1, true));
  EXPECT_EQ(SFWK_OK, Set(UTEXT("1"), UTEXT("Quince"))) << errorText_;
  EXPECT_EQ(db_->Folded("UPDATE \"Products\" SET \"name\" = ? WHERE \"id\" = ?"), StatementText());
  EXPECT_EQ("Quince", Stored("SELECT name FROM Products WHERE id = 1"));

  // A well-formed key without a row gives SFWK_ONLINEERR with a text of the source's own.
  // SFWK_KEYNOTFOUND is what an unquoted key that is no number gives, as the next test shows.
  EXPECT_EQ(SFWK_ONLINEERR, Set(UTEXT("99"), UTEXT("Nobody")));
  EXPECT_STREQ("No rows found to update", errorText_);

  SetKeyFlags(FIELDC_QUOTE_KEY);
  // Rows 1 and 2 are both in group "g", so the UPDATE changes two rows and must be rolled back.
  // The count that follows checks that neither kept the new name.
  EXPECT_EQ(SFWK_MULTIPLEVALUES, Set(UTEXT("g"), UTEXT("Everyone"), false, UTEXT("name"), UTEXT("grp")));
  EXPECT_EQ("0", Stored("SELECT count(*) FROM Products WHERE name = 'Everyone'"));
  SetKeyFlags(FIELDC_KEY_IS_CONDITION);
  EXPECT_EQ(SFWK_MULTIPLEVALUES, Set(UTEXT("1=1"), UTEXT("Everyone")));
  EXPECT_EQ(SFWK_ONLINEERR, Set(UTEXT("id = 1; DROP TABLE Products"), UTEXT("x")));
  // Only row 3 has the price 7, so this condition changes exactly one row and the write is
  // committed.
  EXPECT_EQ(SFWK_OK, Set(UTEXT("price = 7"), UTEXT("Seven")));
  EXPECT_EQ("Seven", Stored("SELECT name FROM Products WHERE id = 3"));
  EXPECT_EQ("0", Stored("SELECT count(*) FROM Products WHERE name = 'Everyone'"));

  // Nothing is left open: another connection can write.
  Sql("UPDATE Products SET note = 'free' WHERE id = 1");
}

TEST_P(OdbcDatabaseTest, UnquotedKeyThatIsNoNumberWritesNothing) {
  OpenShop();
  EXPECT_EQ(SFWK_KEYNOTFOUND, Set(UTEXT("1; DROP TABLE Products"), UTEXT("x")));
  // The key is checked in the same way when a row is to be created, so no INSERT is tried.
  EXPECT_EQ(SFWK_KEYNOTFOUND, Set(UTEXT("abc"), UTEXT("x"), true));
  EXPECT_EQ("3", Stored("SELECT count(*) FROM Products"));
}

TEST_P(OdbcDatabaseTest, InsertsWhenCreatingRecords) {
  OpenShop();
  SetKeyFlags(FIELDC_QUOTE_KEY);
  // The INSERT names only the key column and the written column. The id is left to the database,
  // which is why the fixture's id column numbers new rows by itself.
  EXPECT_EQ(SFWK_OK, Set(UTEXT("C'4\\;"), UTEXT("Plum"), true, UTEXT("name"), UTEXT("code"))) << errorText_;
  EXPECT_EQ(db_->Folded("INSERT INTO \"Products\" (\"code\", \"name\") VALUES (?, ?)"),
            StatementText());
  EXPECT_EQ("Plum", Stored("SELECT name FROM Products WHERE code = 'C''4\\;'"));
  EXPECT_EQ(GFWK_OK, Get(UTEXT("C'4\\;"), UTEXT("name"), UTEXT("code")));
  EXPECT_EQ(UTEXT("Plum"), value_);

  EXPECT_EQ(SFWK_ONLINEERR, Set(UTEXT("1"), UTEXT("Dup"), true)) << "the key exists";
  EXPECT_EQ(db_->duplicateKeyText, errorText_);

  SetKeyFlags(FIELDC_KEY_IS_CONDITION);
  // A condition holds no single value that could go into the key column, so creating a row is
  // refused. The count of 4 below is the three rows of the fixture and "Plum".
  EXPECT_EQ(SFWK_ONLINEERR, Set(UTEXT("id = 5"), UTEXT("Fig"), true));
  EXPECT_STREQ("Can't create records using a custom WHERE clause", errorText_);
  EXPECT_EQ("4", Stored("SELECT count(*) FROM Products"));
}

TEST_P(OdbcDatabaseTest, NonLatinKeysAndValuesRoundTrip) {
  OpenShop();
  SetKeyFlags(FIELDC_QUOTE_KEY);
  const UString& key = db_->sampleKey;
  const UString& value = db_->sampleValue;
  for (TextEncoding encoding : db_->encodings) {
    SCOPED_TRACE(encoding);
    descriptor_.inputEncoding = descriptor_.outputEncoding = encoding;
    // The row of the previous round must go. The code column is not unique, so a second row with
    // the same key would turn the update below into SFWK_MULTIPLEVALUES and make the lookup by id
    // > 3 ambiguous.
    Sql("DELETE FROM Products WHERE id > 3");
    EXPECT_EQ(SFWK_OK, Set(key, value, true, UTEXT("name"), UTEXT("code"))) << errorText_;
    EXPECT_EQ(Utf8(value), Stored("SELECT name FROM Products WHERE code = '" + Utf8(key) + "'"));
    EXPECT_EQ(GFWK_OK, Get(key, UTEXT("name"), UTEXT("code")));
    EXPECT_EQ(value, value_);
    // The added character is one Windows Latin lacks. If it were dropped from the parameter, the
    // key would equal that of the existing row and find it; it is sent as "?" instead, so nothing
    // matches.
    EXPECT_EQ(GFWK_KEYNOTFOUND, Get(key + UText(u"\u2713"), UTEXT("name"), UTEXT("code")))
        << "a key is never cut down";
    EXPECT_EQ(SFWK_OK, Set(key, value + UTEXT("!"), false, UTEXT("name"), UTEXT("code"))) << errorText_;
    EXPECT_EQ(Utf8(value + UTEXT("!")), Stored("SELECT name FROM Products WHERE id > 3"));
  }
  // Statement text (here a condition) is Windows Latin, which a server whose
  // client encoding says so reads as meant.
  SetKeyFlags(FIELDC_KEY_IS_CONDITION);
  // The row from the last round is still there. PostgreSQL is told to expect Windows Latin and its
  // sample key fits in it, so the row is found. SQLite takes the same bytes for UTF-8, and
  // characters of its sample key are left out, so the comparison fails.
  EXPECT_EQ(db_->narrow == TEXTENC_WINDOWS_LATIN ? GFWK_OK : GFWK_KEYNOTFOUND,
            Get(UTEXT("code = '") + key + UTEXT("'")));
}

TEST_P(OdbcDatabaseTest, ClosingRollsBackAnOpenTransaction) {
  OpenShop();
  SQLHSTMT statement = SQL_NULL_HSTMT;
  ASSERT_EQ(SQL_SUCCESS, SQLAllocHandle(SQL_HANDLE_STMT, (SQLHDBC)source_->odbc.connection,
                                        &statement));
  // The source takes over this handle, so closing frees it together with the rest.
  source_->odbc.statement = statement;
  // Run directly on the handle, because SetOdbcField would end the transaction itself. The update
  // stays pending only as long as the connection does not commit by itself.
  ASSERT_TRUE(SQL_SUCCEEDED(SQLExecDirect(
      statement, (SQLCHAR*)"UPDATE Products SET name = 'Uncommitted'", SQL_NTS)));
  CloseDataSource(&source_, nullptr, nullptr);
  EXPECT_EQ("0", Stored("SELECT count(*) FROM Products WHERE name = 'Uncommitted'"));
}

TEST_P(OdbcDatabaseTest, RepeatedStatementsFollowTheTable) {
  OpenShop();
  EXPECT_EQ(GFWK_OK, Get(UTEXT("1")));
  EXPECT_EQ(GFWK_OK, Get(UTEXT("2")));
  EXPECT_EQ(UTEXT("Pear"), value_);
  // The same statement text again, on a table made anew with another type.
  Sql("DROP TABLE Products; CREATE TABLE Products (id INTEGER PRIMARY KEY, name INTEGER);"
      "INSERT INTO Products VALUES (2, 42)");
  // The name column was TEXT and is now INTEGER. A column description kept from the earlier run of
  // the same text would no longer fit.
  EXPECT_EQ(GFWK_OK, Get(UTEXT("2"))) << errorText_;
  EXPECT_EQ(UTEXT("42"), value_);
  EXPECT_EQ(SFWK_OK, Set(UTEXT("2"), UTEXT("43"))) << errorText_;
  EXPECT_EQ("43", Stored("SELECT name FROM Products WHERE id = 2"));
}

// ---- two writers, and a server that goes away -------------------------------------

TEST_P(OdbcDatabaseTest, TwoWritersOfOneKeyNeverMix) {
  OpenShop();
  const std::string theirs(3000, 'b');
  // The two values have the same length but share no character, so a mixture of both writes would
  // equal neither of them.
  const UString ours(3000, u'a');
  // Their write is made and held uncommitted while ours is read and written.
  std::promise<void> written;
  // Written by the other thread and read only after join, which is what makes the unguarded access
  // sound.
  bool theirsCommitted = false;
  std::thread other([&] {
    theirsCommitted = db_->HoldWrite("UPDATE Products SET name = '" + theirs + "' WHERE id = 1",
                                     [&] { written.set_value(); }, 300);
  });
  // Without this wait our read and write could be over before theirs began, and the two would not
  // overlap. HoldWrite makes the call even when its update fails, so the wait ends either way.
  written.get_future().wait();
  int16_t read = Get(UTEXT("1"), UTEXT("name"), UTEXT("id"), 1, true);
  // A failed read counts as a failed write, and the error text is then the one from Get.
  int16_t result = read == GFWK_OK ? Set(UTEXT("1"), ours) : (int16_t)SFWK_ONLINEERR;
  // Copied now, because the Get at the end of the test overwrites errorText_.
  std::string ourError = errorText_;
  other.join();
  std::string stored = Stored("SELECT name FROM Products WHERE id = 1");
  // Which side wins depends on how the database locks, so both outcomes are accepted. What must
  // hold is that the stored value is one writer's whole value and that a success reported to us is
  // real.
  if (result == SFWK_OK) {
    EXPECT_EQ(Utf8(ours), stored) << "ours committed last, whole";
  } else {
    EXPECT_NE("", ourError) << "ours failed with its own error";
    EXPECT_TRUE(theirsCommitted);
    EXPECT_EQ(theirs, stored) << "theirs stands, whole";
  }
  // After either outcome the source must still be usable, with no failed transaction left in the
  // way.
  EXPECT_EQ(GFWK_OK, Get(UTEXT("1")));
  EXPECT_EQ(stored, Utf8(value_));
}

// The PostgreSQL server, stopped and started under an open source.
class OdbcServerTest : public OdbcSourceTest {
 protected:
  OdbcServerTest() : OdbcSourceTest(Postgres()) {}
  void TearDown() override {
    // The server is shared by the whole run. If an assertion ends the test between Stop and Start,
    // it has to be started again here or the later PostgreSQL tests would find none.
    if (!Files().postgres.Ready()) {
      EXPECT_TRUE(Files().postgres.Start());
    }
    OdbcSourceTest::TearDown();
  }
};

TEST_F(OdbcServerTest, ServerGoneFailsEachOperationAndWritesNothing) {
  OpenShop();
  EXPECT_EQ(GFWK_OK, Get(UTEXT("2"), UTEXT("name"), UTEXT("id"), 1, true)) << "a read kept open for its write";
  ASSERT_TRUE(Files().postgres.Stop());
  EXPECT_EQ(SFWK_ONLINEERR, Set(UTEXT("2"), UTEXT("Half")));
  const std::string writeError = errorText_;
  EXPECT_EQ(GFWK_ONLINEERR, Get(UTEXT("1")));
  const std::string readError = errorText_;
  for (const std::string& text : {writeError, readError}) {
    SCOPED_TRACE(text);
    EXPECT_NE("", text);
    // That text is what GetOdbcErrorText gives when it finds no diagnostic.
    EXPECT_EQ(std::string::npos, text.find("{SQLERROR()")) << "the driver's own diagnostic";
  }
  ASSERT_TRUE(Files().postgres.Start());
  // The old connection stays dead; the next open works.
  EXPECT_EQ(SFWK_ONLINEERR, Set(UTEXT("2"), UTEXT("Half")));
  // The check uses the fixture's own client connection, which reconnects once after a restart. The
  // source's connection does not.
  EXPECT_EQ("Pear   ", Stored("SELECT name FROM Products WHERE id = 2")) << "nothing written";
  // Closing has to cope with a connection whose server went away, and leave the slot fit for the
  // next open.
  CloseDataSource(&source_, nullptr, nullptr);
  OpenShop();
  EXPECT_EQ(GFWK_OK, Get(UTEXT("2"), UTEXT("name"), UTEXT("id"), 1, true));
  EXPECT_EQ(SFWK_OK, Set(UTEXT("2"), UTEXT("Whole"))) << errorText_;
  EXPECT_EQ("Whole", Stored("SELECT name FROM Products WHERE id = 2"));
}

// ---- statement text, parameters and conversion ---------------------------------------

TEST_F(OdbcSourceTest, StatementTextQuotesAndGrows) {
  OpenShop();
  EXPECT_EQ(1, AppendSqlText(source_, "a = ", false));
  EXPECT_EQ(1, AppendSqlText(source_, "it's", true));
  // Each quoted call adds its own pair of quotes: 'it''s' is followed directly by the opening
  // quote of the next piece, and the inner quote at the end of that piece is doubled before the
  // closing one. That explains the two and the three quotes in a row in the expected text.
  EXPECT_EQ(1, AppendSqlUnicode(source_, UText(u" \u00e9\u2713'"), true));
  // U+2713 has no Windows Latin byte: left out, but host 6 text holds "?"
  // there, which goes in as it stands.
  const std::string quoted = kHostVersion == 6 ? "a = 'it''s'' \xE9?'''" : "a = 'it''s'' \xE9'''";
  EXPECT_EQ(quoted, StatementText());
  std::string longText(3000, 'x');
  EXPECT_EQ(1, AppendSqlText(source_, longText.c_str(), false));
  // The 17 or 18 bytes so far and the 3000 added ones need just over 3000, and the buffer grows to
  // 4096.
  EXPECT_EQ(4096, source_->odbc.sqlText.capacity);
  EXPECT_EQ(quoted + longText, StatementText());
  // The text is kept zero-terminated, with the terminator not included in the used count.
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
    // Expected UTF-16 bytes contain zeros, so those strings are built with an explicit length;
    // from the bare literal they would end at the first zero.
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
    // One unit more than the text, which is copied in from the second unit on. With a start of 1
    // in the value, a conversion that ignored the start would give wrong bytes.
    HostHandle text = HostNewHandle((int32_t)((c.text.size() + 1) * sizeof(UChar)));
    std::memcpy((char*)HostGetHandlePointer(text) + sizeof(UChar), c.text.data(), c.text.size() * sizeof(UChar));
    FieldValue value{text, 1, (int32_t)c.text.size()};
    EXPECT_EQ(1, PrepareSqlParam(source_, &value, c.encoding, c.quote));
    // The parameter is not terminated, so its length has to come from the used count.
    EXPECT_EQ(kHostVersion == 6 ? c.bytes6 : c.bytes,
              std::string((const char*)HostGetHandlePointer(source_->odbc.value.bytes),
                                   source_->odbc.value.used));
    // Start and length now reach five units beyond the handle. The call must refuse this with 0
    // instead of reading past the end.
    value.length += 5;  // past the end of its text
    EXPECT_EQ(0, PrepareSqlParam(source_, &value, c.encoding, c.quote));
    HostDisposeHandle(text);
  }
}

#if VY_HOST != 6
// Half of a surrogate pair (UTF-16 text only) goes out as "?".
TEST_F(OdbcSourceTest, AHalfPairIsAQuestionMark) {
  OpenShop();
  // A high half must be followed by a low half. Here an "x" follows, and only the lone half is
  // replaced while the "x" is kept.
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
  // Puts the bytes where a fetched value would be, in the source's value buffer. The capacity is
  // raised along with the handle size, since the two must agree for later growth to be right.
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
  // The value refers to the source's own record text and not to a copy, so the next conversion
  // overwrites it and the caller must not dispose it.
  EXPECT_EQ(source_->recordText, value.text);
  EXPECT_GE(HostGetHandleSize(source_->recordText), 3000 * (int32_t)sizeof(UChar));
  // Each encoding's own bytes; the wide ones all arrive as UTF-16LE.
  struct Case {
    std::string bytes;
    TextEncoding encoding;
    UString text;
  } cases[] = {
      {"\xE9\x80", TEXTENC_WINDOWS_LATIN, UText(u"\u00e9\u20ac")},
      {"\x8E\xDB", TEXTENC_MAC_ROMAN, UText(u"\u00e9\u20ac")},
      {"\xC3\xA9\xF0\x9F\x98\x80", TEXTENC_UTF8, UText(u"\u00e9\U0001F600")},
      {std::string("a\0\x3D\xD8\x00\xDE", 6), TEXTENC_UTF16LE, UText(u"a\U0001F600")},
      {std::string("a\0\x3D\xD8\x00\xDE", 6), TEXTENC_UTF32LE, UText(u"a\U0001F600")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.encoding);
    ASSERT_EQ(1, convert(c.bytes, c.encoding, &value));
    // Fetched anew after each conversion, because growing the record text may move its memory.
    const UChar* units = (const UChar*)HostGetHandlePointer(value.text);
    EXPECT_EQ(c.text, UString(units, value.length));
  }
  // The byte C3 announces a two-byte character, but "(" is no continuation byte. The whole value
  // is refused, the good "ok" before it included.
  EXPECT_EQ(0, convert("ok\xC3(", TEXTENC_UTF8, &value)) << "bad UTF-8";
}

INSTANTIATE_TEST_SUITE_P(Drivers, OdbcDatabaseTest, ::testing::Values(Sqlite(), Postgres()),
                         DatabaseName());

}  // namespace

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang answers through __has_feature. The test is nested because a preprocessor without that
// feature could not parse it in the same condition.
#define VY_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) && !defined(VY_TEST_ASAN)
// GCC announces the sanitizer with this macro. The extra check avoids defining VY_TEST_ASAN twice
// where both are present.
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
// Runs during static initialization, before any test connects. The handle is never closed, and
// RTLD_NODELETE keeps the library mapped even when the driver manager unloads it.
void* const gKeptDriver = dlopen(kDriverPath, RTLD_NOW | RTLD_NODELETE);
void* const gKeptSettingsLibrary = dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_NODELETE);
}  // namespace
// The sanitizer runtime looks up this function by name, so the name and the C linkage must stay.
// The option selects the slower unwinder, which can walk through libraries built without frame
// pointers.
extern "C" const char* __asan_default_options() { return "fast_unwind_on_malloc=0"; }
// Also found by name. Each line of the result is one pattern, and a leak is ignored when a frame
// of its allocation stack matches.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libsqlite3odbc\nleak:libodbcinst.so\n"
         // The PostgreSQL ODBC driver keeps 8 bytes of each connection it makes.
         "leak:psqlodbcw.so\n";
}
#endif
