// The fixture of the ODBC source tests: driver manager files written into a
// temporary folder once per run, a SQLite database remade for every test,
// and a descriptor of three fields (key "id", "name", "note").
#pragma once
#include <sqlite3.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "data/odbc_source.h"
#include "host/testkit/plugin_test.h"
#include "host/testkit/temp_drives.h"
#include "support/host_interface.h"
#include "support/session_log.h"
#include "support/text_test_support.h"

using vytest::UString;
using vytest::UText;
using vytest::Utf8;


inline const char kDriverPath[] = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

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

inline const OdbcFiles& Files() {
  static OdbcFiles files;
  return files;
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

  int16_t Open(const UString& name, const UString& user = UTEXT(""),
               const UString& password = UTEXT("")) {
    return OpenOdbcSource(&source_, &log_, name.c_str(), user.c_str(), password.c_str());
  }
  void OpenShop() { ASSERT_EQ(1, Open(UTEXT("Shop"))); }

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

  DataSource* source_ = nullptr;
  SessionLog log_;
  FieldSpec fields_[3];
  DescriptorModifiers descriptor_;
  char errorText_[kOdbcErrorTextSize];
  int32_t errorNumber_ = 0;
  UString value_;
};

