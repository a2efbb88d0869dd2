// The fixture of the ODBC source tests: driver manager files written into a
// temporary folder once per run, the databases they name (a SQLite file and
// a throw-away PostgreSQL server), tables remade for every test, and a
// descriptor of three fields (key "id", "name", "note").
#pragma once
#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "data/data_source.h"
#include "data/odbc_source.h"
#include "host/core/utf8.h"
#include "host/testkit/postgres_server.h"
#include "host/testkit/plugin_test.h"
#include "host/testkit/temp_drives.h"
#include "support/host_interface.h"
#include "support/session_log.h"
#include "support/text_test_support.h"

using vytest::UString;
using vytest::UText;
using vytest::Utf8;


inline const char kDriverPath[] = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";
inline const char kPostgresDriverName[] = "PostgreSQL Velarion";

// One configuration folder, SQLite database and PostgreSQL server for the
// whole run: the driver manager reads its files from the environment it
// finds at the first call.
struct OdbcFiles {
  TempFolder temp{"vy_odbc"};
  std::string folder = temp.Path();
  std::string database;
  vyhost::PostgresServer postgres{VY_SOURCE_DIR "/testdata/postgres/test_server.sh"};
  OdbcFiles() {
    database = folder + "/shop.db";
    std::ofstream(folder + "/odbcinst.ini")
        << "[SQLite3]\nDescription=SQLite3 ODBC Driver\nDriver=" << kDriverPath << "\n\n"
        << "[" << kAccessDriverDescription << "]\nDriver=" << kDriverPath << "\n\n"
        << "[" << kPostgresDriverName << "]\nDriver=" << vyhost::kPostgresDriverPath << "\n";
    // Statement text is Windows Latin: the server is told so.
    std::ofstream(folder + "/odbc.ini")
        << "[Shop]\nDriver=SQLite3\nDatabase=" << database << "\nTimeout=2000\n\n"
        << "[AccessShop]\nDriver=" << kAccessDriverDescription << "\nDatabase=" << database
        << "\n\n"
        << "[PgShop]\nDriver=" << kPostgresDriverName << "\n" << PostgresAttributes('\n');
    setenv("ODBCSYSINI", folder.c_str(), 1);
    setenv("ODBCINI", (folder + "/odbc.ini").c_str(), 1);
  }

  // The attributes of the PostgreSQL source but its login, one per line of
  // odbc.ini or ';'-separated in a connection string.
  std::string PostgresAttributes(char separator) const {
    std::string out;
    for (std::string attribute :
         {"Servername=" + postgres.Folder(), std::string("Port=5432"),
          std::string("Database=postgres"),
          separator == ';' ? std::string("ConnSettings={SET client_encoding TO 'WIN1252'}")
                           : std::string("ConnSettings=SET client_encoding TO 'WIN1252'")})
      out += attribute + separator;
    return out;
  }
};

inline OdbcFiles& Files() {
  static OdbcFiles files;
  return files;
}


inline UString Units(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

// A database the ODBC source is tested against, with what differs between
// the drivers, and its own client for setting up and checking rows.
class TestDatabase {
 public:
  virtual ~TestDatabase() = default;
  virtual const char* Name() const = 0;
  // Why the database cannot be used here; empty when it can.
  virtual std::string Unavailable() const { return ""; }
  // Statements run through the database's own client, outside any ODBC
  // transaction.
  virtual void Sql(const std::string& statements) = 0;
  // One value as the database itself sees it (UTF-8), "<null>" for NULL.
  virtual std::string Stored(const std::string& query) = 0;
  // On a connection of its own: begins a transaction, runs update, calls
  // written, waits holdMs and commits. True when the commit succeeded.
  virtual bool HoldWrite(const std::string& update, const std::function<void()>& written,
                         int holdMs) = 0;
  // The data source name and the login that OpenOdbcSource is given.
  virtual UString Dsn() const = 0;
  virtual UString User() const { return UTEXT(""); }
  virtual UString Password() const { return UTEXT(""); }
  // The same source as a connection string (without the login).
  virtual UString ConnectionString() const = 0;

  // The encoding of 8-bit values on this connection.
  TextEncoding narrow;
  // The value encodings in which any character of Sample() travels.
  std::vector<TextEncoding> encodings;
  // Whether unquoted names are folded to lower case (and quoted ones kept).
  bool foldsNames;
  // The schema that holds the tables.
  std::string schema;
  // A key and a value with characters outside ASCII that the connection's
  // encodings carry, and a character that its 8-bit encoding lacks.
  UString sampleKey, sampleValue, missingChar;
  // The cleaned diagnostics of a missing table "Nope" and of a second row
  // with key 1 of Products.
  std::string noTableText, duplicateKeyText;
  // The type of a key column that numbers new rows (from 4 on).
  std::string autoKey;

  // The statement text the source builds for this database from the one
  // written for a database that keeps names as they are.
  std::string Folded(const std::string& statement) const {
    if (!foldsNames) return statement;
    std::string out = statement;
    bool inName = false;
    for (char& c : out) {
      if (c == '"') inName = !inName;
      else if (inName && c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    }
    return out;
  }
};

class SqliteDatabase : public TestDatabase {
 public:
  SqliteDatabase() {
    narrow = TEXTENC_UTF8;
    encodings = {TEXTENC_UTF8, TEXTENC_UTF16LE};
    foldsNames = false;
    schema = "main";
    sampleKey = UText(u"Z\u00fcrich \u2713 \u65e5\u672c");
    sampleValue = UText(u"\u00e9t\u00e9 \u20ac \u0416 \U0001F600 '\"");
    missingChar = UTEXT("");  // its 8-bit values are UTF-8
    noTableText = "no such table: Nope (1)";
    duplicateKeyText = "UNIQUE constraint failed: Products.id (19)";
    autoKey = "INTEGER PRIMARY KEY";
  }
  const char* Name() const override { return "SQLite"; }
  void Sql(const std::string& statements) override {
    sqlite3* db = nullptr;
    ASSERT_EQ(SQLITE_OK, sqlite3_open(Files().database.c_str(), &db));
    sqlite3_busy_timeout(db, 5000);
    char* error = nullptr;
    EXPECT_EQ(SQLITE_OK, sqlite3_exec(db, statements.c_str(), nullptr, nullptr, &error))
        << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
  }
  std::string Stored(const std::string& query) override {
    sqlite3* db = nullptr;
    sqlite3_open(Files().database.c_str(), &db);
    sqlite3_busy_timeout(db, 5000);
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
  bool HoldWrite(const std::string& update, const std::function<void()>& written,
                 int holdMs) override {
    sqlite3* db = nullptr;
    sqlite3_open(Files().database.c_str(), &db);
    sqlite3_busy_timeout(db, 5000);
    bool updated = sqlite3_exec(db, ("BEGIN; " + update).c_str(), nullptr, nullptr, nullptr) ==
                   SQLITE_OK;
    written();
    std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
    bool committed = updated && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return committed;
  }
  UString Dsn() const override { return UTEXT("Shop"); }
  UString ConnectionString() const override {
    return Units("DRIVER={SQLite3};Database=" + Files().database);
  }
};

class PostgresDatabase : public TestDatabase {
 public:
  PostgresDatabase() {
    narrow = TEXTENC_WINDOWS_LATIN;
    encodings = {TEXTENC_WINDOWS_LATIN};
    foldsNames = true;
    schema = "public";
    sampleKey = UText(u"Z\u00fcrich \u20ac \u00e6");
    sampleValue = UText(u"\u00e9t\u00e9 \u20ac \u00d1 \u0152 '\"");
    missingChar = UText(u"\u2713");
    noTableText = "ERROR: relation \"nope\" does not exist;";
    duplicateKeyText = "ERROR: duplicate key value violates unique constraint \"products_pkey\"";
    autoKey = "INTEGER GENERATED BY DEFAULT AS IDENTITY (START WITH 4) PRIMARY KEY";
  }
  ~PostgresDatabase() override {
    if (connection_) PQfinish(connection_);
  }
  const char* Name() const override { return "PostgreSQL"; }
  std::string Unavailable() const override {
    const vyhost::PostgresServer& server = Files().postgres;
    return server.Ready() ? "" : server.Unavailable();
  }
  void Sql(const std::string& statements) override {
    PGresult* result = Exec(statements);
    ExecStatusType status = PQresultStatus(result);
    EXPECT_TRUE(status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK)
        << PQerrorMessage(connection_);
    PQclear(result);
  }
  std::string Stored(const std::string& query) override {
    PGresult* result = Exec(query);
    std::string out = "<no row>";
    if (PQresultStatus(result) == PGRES_TUPLES_OK && PQntuples(result) > 0)
      out = PQgetisnull(result, 0, 0) ? "<null>" : PQgetvalue(result, 0, 0);
    PQclear(result);
    return out;
  }
  bool HoldWrite(const std::string& update, const std::function<void()>& written,
                 int holdMs) override {
    PGconn* own = PQconnectdb(Files().postgres.ConnInfo().c_str());
    auto run = [own](const std::string& statements) {
      PGresult* result = PQexec(own, statements.c_str());
      bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
      PQclear(result);
      return ok;
    };
    bool updated = run("BEGIN; " + update);
    written();
    std::this_thread::sleep_for(std::chrono::milliseconds(holdMs));
    bool committed = updated && run("COMMIT");
    PQfinish(own);
    return committed;
  }
  UString Dsn() const override { return UTEXT("PgShop"); }
  UString User() const override { return Units(Files().postgres.User()); }
  UString Password() const override { return Units(Files().postgres.Password()); }
  UString ConnectionString() const override {
    std::string text = std::string("DRIVER={") + kPostgresDriverName + "};" +
                       Files().PostgresAttributes(';');
    text.pop_back();
    return Units(text);
  }

 private:
  // On a connection of the test's own, made again once when the server has
  // restarted since its last use.
  PGresult* Exec(const std::string& statements) {
    for (int attempt = 0;; attempt++) {
      if (!connection_) {
        connection_ = PQconnectdb(Files().postgres.ConnInfo().c_str());
        PQclear(PQexec(connection_, "SET client_min_messages TO warning"));
      }
      PGresult* result = PQexec(connection_, statements.c_str());
      if (attempt > 0 || PQstatus(connection_) == CONNECTION_OK) return result;
      PQclear(result);
      PQfinish(connection_);
      connection_ = nullptr;
    }
  }

  PGconn* connection_ = nullptr;
};

inline TestDatabase* Sqlite() {
  static SqliteDatabase database;
  return &database;
}
inline TestDatabase* Postgres() {
  static PostgresDatabase database;
  return &database;
}

// Names the cases of a parameterized test by their database.
struct DatabaseName {
  std::string operator()(const ::testing::TestParamInfo<TestDatabase*>& info) const {
    return info.param->Name();
  }
};

// The tests of one database; OdbcSourceTest alone uses SQLite.
class OdbcSourceTest : public PluginTest {
 protected:
  explicit OdbcSourceTest(TestDatabase* database = Sqlite()) : db_(database) {}

  void SetUp() override {
    PluginTest::SetUp();
    std::string unavailable = db_->Unavailable();
    if (!unavailable.empty()) {
      // Where the server must be there (test.sh, CI), its absence fails.
      const char* required = std::getenv("VY_REQUIRE_POSTGRES");
      if (required && std::string(required) == "1") FAIL() << unavailable;
      GTEST_SKIP() << unavailable;
    }
    Sql("DROP TABLE IF EXISTS Products; DROP TABLE IF EXISTS \"odd \"\"name\"\"\";"
        "CREATE TABLE Products (id " + db_->autoKey + ", code TEXT, name TEXT, note TEXT,"
        " price REAL, grp TEXT);"
        "INSERT INTO Products VALUES (1, 'A1', 'Apple', NULL, 1.5, 'g');"
        "INSERT INTO Products VALUES (2, 'O''Neil\\;x', 'Pear   ', 'n', -3.5, 'g');"
        "INSERT INTO Products VALUES (3, 'B3', '   ', '', 7, 'h');"
        "CREATE TABLE \"odd \"\"name\"\"\" (\"key col\" TEXT, \"a\"\"b\" TEXT);"
        "INSERT INTO \"odd \"\"name\"\"\" VALUES ('k', 'quoted');");
    std::memset(fields_, 0, sizeof fields_);
    std::memset(&descriptor_, 0, sizeof descriptor_);
    descriptor_.keyField = 0;
    descriptor_.inputEncoding = descriptor_.outputEncoding = db_->narrow;
    std::memset(&log_, 0, sizeof log_);
  }
  void TearDown() override {
    CloseDataSource(&source_, nullptr, nullptr);
    PluginTest::TearDown();
  }

  void Sql(const std::string& statements) { db_->Sql(statements); }
  std::string Stored(const std::string& query) { return db_->Stored(query); }

  int16_t Open(const UString& name, const UString& user = UTEXT(""),
               const UString& password = UTEXT("")) {
    return OpenOdbcSource(&source_, &log_, name.c_str(), user.c_str(), password.c_str());
  }
  void OpenShop() { ASSERT_EQ(1, Open(db_->Dsn(), db_->User(), db_->Password())) << Log(); }
  std::string Log() const { return Utf8(log_.highestLine); }

  // Field 0 is the key field "id", 1 is "name", 2 is "note".
  void SetKeyFlags(uint8_t flagsC) { fields_[0].flagsC = flagsC; }

  int16_t Get(const UString& key, const UString& column = UTEXT("name"),
              const UString& keyColumn = UTEXT("id"), int16_t field = 1, bool keep = false,
              const UString& table = UTEXT("Products")) {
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

  int16_t Set(const UString& key, const UString& newValue, bool insert = false,
              const UString& column = UTEXT("name"), const UString& keyColumn = UTEXT("id"),
              const UString& table = UTEXT("Products")) {
    HostHandle text = HostNewHandle((int32_t)(newValue.size() * sizeof(UChar)));
    std::memcpy(HostGetHandlePointer(text), newValue.data(), newValue.size() * sizeof(UChar));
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

  TestDatabase* db_;
  DataSource* source_ = nullptr;
  SessionLog log_;
  FieldSpec fields_[3];
  DescriptorModifiers descriptor_;
  char errorText_[kOdbcErrorTextSize];
  int32_t errorNumber_ = 0;
  UString value_;
};

// The tests that run against every database.
class OdbcDatabaseTest : public OdbcSourceTest, public ::testing::WithParamInterface<TestDatabase*> {
 protected:
  OdbcDatabaseTest() : OdbcSourceTest(GetParam()) {}
};
