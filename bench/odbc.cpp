// Field access through the ODBC source: 10,000 reads (GetOdbcField) and
// 1,000 writes (SetOdbcField, one committed transaction each) against a
// 100,000-row table, once in SQLite (through the driver manager and the
// SQLite ODBC driver) and once on a throw-away PostgreSQL server (through
// its ODBC driver, over the server's Unix socket), each beside the same
// statements through the database's own client library in the same run:
// SQLite prepared statements, and libpq prepared statements both in
// autocommit (one statement, one transaction) and inside BEGIN ... COMMIT as
// the source runs them. The time per call of each and the ratios are
// reported.
#include <cstdlib>
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "data/data_source.h"
#include "data/odbc_source.h"
#include "host/core/standin.h"
#include "host/testkit/postgres_server.h"
#include "host/testkit/temp_folder.h"
#include "support/host_interface.h"

namespace {

// FillPostgres spells the same count out in its SQL text, so the two must be changed together.
constexpr int kRows = 100000;
// 7919 and 100,000 share no factor, so KeyAt gives a different key for each i below kRows, and
// these reads touch 10,000 different rows. For i = 13, 102,947 leaves 2,947, which is key 2948.
constexpr int kReads = 10000;
constexpr int kWrites = 1000;
const char kDriverPath[] = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

// The keys visited, spread over the table the same way on every side.
int KeyAt(int i) { return 1 + (int)(((int64_t)i * 7919) % kRows); }

// Widens byte by byte, which is right for ASCII alone.
std::u16string Units(const std::string& ascii) { return {ascii.begin(), ascii.end()}; }

// Holds both databases, each with its ODBC source and its native connection. The order of the
// members matters: they are destroyed in reverse, so the server goes before the temporary folder,
// and the destructor body has closed the connections before either.
struct BenchDatabase {
  TempFolder temp{"vybench"};
  std::string folder, database;
  vyhost::PostgresServer postgres{VY_SOURCE_DIR "/testdata/postgres/test_server.sh"};
  sqlite3* db = nullptr;
  PGconn* pg = nullptr;
  DataSource* sqliteSource = nullptr;
  DataSource* pgSource = nullptr;
  FieldSpec fields[2];
  DescriptorModifiers descriptor;
  HostHandle value = 0;

  BenchDatabase() {
    vyhost::ResetStandIn();
    if (ObtainHostTables(vyhost::StartupRecord()) != 0) std::abort();  // a fresh stand-in serves them all
    if (temp.Path().empty()) return;
    folder = temp.Path();
    database = folder + "/bench.db";
    // The unnamed stream is closed at the end of the statement, so the file is complete before a
    // source is opened.
    std::ofstream(folder + "/odbcinst.ini")
        << "[SQLite3]\nDriver=" << kDriverPath << "\n\n"
        << "[PostgreSQL]\nDriver=" << vyhost::kPostgresDriverPath << "\n";
    // Neither SQLite side waits for the disk, so the figures compare the
    // work per call rather than the disk's sync time; the server runs
    // without fsync for all its clients alike.
    std::ofstream(folder + "/odbc.ini")
        << "[Bench]\nDriver=SQLite3\nDatabase=" << database << "\nSyncPragma=OFF\n\n"
        << "[PgBench]\nDriver=PostgreSQL\nServername=" << postgres.Folder()
        << "\nPort=5432\nDatabase=postgres\nConnSettings=SET client_encoding TO 'WIN1252'\n";
    // Points the driver manager at the two files just written, replacing any values already set.
    // This has to happen before the first source is opened, as that is when the names Bench and
    // PgBench are looked up.
    setenv("ODBCSYSINI", folder.c_str(), 1);
    setenv("ODBCINI", (folder + "/odbc.ini").c_str(), 1);

    std::memset(fields, 0, sizeof fields);
    std::memset(&descriptor, 0, sizeof descriptor);
    // Text goes both ways in Windows Latin, which agrees with the WIN1252 client encoding set for
    // PgBench.
    descriptor.inputEncoding = descriptor.outputEncoding = TEXTENC_WINDOWS_LATIN;
    value = HostNewHandle(64);
    // A source that does not open stays null; its benchmarks say so.
    if (FillSqlite()) (void)OpenOdbcSource(&sqliteSource, nullptr, u"Bench", u"", u"");
    if (postgres.Ready() && FillPostgres())
      (void)OpenOdbcSource(&pgSource, nullptr, u"PgBench", Units(postgres.User()).c_str(),
                     Units(postgres.Password()).c_str());
  }
  ~BenchDatabase() {
    if (value) HostDisposeHandle(value);
    CloseDataSource(&sqliteSource, nullptr, nullptr);
    CloseDataSource(&pgSource, nullptr, nullptr);
    if (db) sqlite3_close(db);
    if (pg) PQfinish(pg);
  }

  // Fills the table in one transaction. The COMMIT has to succeed before the ODBC source is
  // opened, since that uses a connection of its own and would not see uncommitted rows. db stays
  // open for SqliteGet and SqliteSet.
  bool FillSqlite() {
    if (sqlite3_open(database.c_str(), &db) != SQLITE_OK) return false;
    sqlite3_exec(db,
                 "PRAGMA synchronous=OFF; CREATE TABLE Products (id INTEGER PRIMARY KEY,"
                 " name TEXT); BEGIN",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO Products VALUES (?, ?)", -1, &insert, nullptr);
    for (int id = 1; id <= kRows; id++) {
      std::string name = "Product number " + std::to_string(id);
      sqlite3_bind_int(insert, 1, id);
      // SQLITE_TRANSIENT makes SQLite copy the text, because name is gone at the end of the pass
      // while the statement still holds the binding.
      sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    return sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
  }

  bool FillPostgres() {
    pg = PQconnectdb(postgres.ConnInfo().c_str());
    if (PQstatus(pg) != CONNECTION_OK) return false;
    // PQexec returns the result of the last statement it ran and stops at the first that fails, so
    // one check covers the three. The unquoted name Products is folded to products, the spelling
    // used in the prepared statements below.
    PGresult* result = PQexec(pg,
                              "CREATE TABLE Products (id INTEGER PRIMARY KEY, name TEXT);"
                              "INSERT INTO Products SELECT g, 'Product number ' || g"
                              " FROM generate_series(1, 100000) g; ANALYZE Products");
    bool filled = PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
    for (const char* statement : {"SELECT name FROM products WHERE id = $1",
                                  "UPDATE products SET name = $1 WHERE id = $2"}) {
      // The first letter tells SELECT from UPDATE and so picks the name. Prepared statements
      // belong to their connection, so PgGet and PgSet must run them on pg. No parameter types are
      // given: the server infers them from the columns, and the keys can be sent as text.
      result = PQprepare(pg, statement[0] == 'S' ? "get" : "set", statement, 0, nullptr);
      filled = filled && PQresultStatus(result) == PGRES_COMMAND_OK;
      PQclear(result);
    }
    return filled;
  }
};

// Built on the first call and shared by the benchmarks that follow, so the tables are filled once.
// The benchmark functions call this ahead of their timing loops, which keeps the setup out of the
// figures. Rows renamed by one benchmark stay renamed for the next.
BenchDatabase& Bench() {
  static BenchDatabase bench;
  return bench;
}

void PerCall(benchmark::State& state, int calls) {
  // The count is multiplied by the iterations, divided by the elapsed time and then inverted,
  // which gives seconds per call. Three iterations of 10,000 reads in 0.6 s are 50,000 calls a
  // second, shown as 20 microseconds.
  state.counters["per_call"] = benchmark::Counter(
      (double)calls, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

DataSource* SourceOf(bool postgres) {
  return postgres ? Bench().pgSource : Bench().sqliteSource;
}

// The key is turned into text inside the timed loop, as the source takes it in that form. Adding
// up the lengths keeps the results in use. The first failed read ends the benchmark with the
// source's own error text.
void OdbcGet(benchmark::State& state, bool postgres) {
  BenchDatabase& b = Bench();
  DataSource* source = SourceOf(postgres);
  if (!source) return state.SkipWithError("no ODBC source");
  char errorText[kOdbcErrorTextSize];
  for (auto _ : state) {
    int64_t units = 0;
    for (int i = 0; i < kReads; i++) {
      std::u16string key = Units(std::to_string(KeyAt(i)));
      FieldValue value;
      int32_t errorNumber;
      if (GetOdbcField(source, &value, &errorNumber, errorText, u"Products", key.c_str(), u"id",
                       u"name", 1, b.fields, &b.descriptor, false) != GFWK_OK)
        return state.SkipWithError(errorText);
      units += value.length;
    }
    benchmark::DoNotOptimize(units);
  }
  PerCall(state, kReads);
}

void OdbcSet(benchmark::State& state, bool postgres) {
  BenchDatabase& b = Bench();
  DataSource* source = SourceOf(postgres);
  if (!source) return state.SkipWithError("no ODBC source");
  char errorText[kOdbcErrorTextSize];
  int round = 0;
  for (auto _ : state) {
    for (int i = 0; i < kWrites; i++) {
      std::u16string key = Units(std::to_string(KeyAt(i)));
      // The round number changes the text, so an iteration does not write the names the one before
      // it left in the rows.
      std::u16string text = Units("Renamed " + std::to_string(round));
      // The size is in bytes, two a unit: "Renamed 0" is 9 units and takes 18 bytes. The field
      // value below counts units instead.
      HostSetHandleSize(b.value, (int32_t)text.size() * 2);
      // The pointer is fetched after the resize, so it does not depend on the block having stayed
      // in place.
      std::memcpy(HostGetHandlePointer(b.value), text.data(), text.size() * 2);
      FieldValue value{b.value, 0, (int32_t)text.size()};
      if (SetOdbcField(source, u"Products", errorText, &value, u"id", key.c_str(), u"name", 1,
                       b.fields, &b.descriptor, false) != SFWK_OK)
        return state.SkipWithError(errorText);
    }
    round++;
  }
  PerCall(state, kWrites);
}

void SqliteGet(benchmark::State& state) {
  BenchDatabase& b = Bench();
  sqlite3_stmt* select = nullptr;
  sqlite3_prepare_v2(b.db, "SELECT name FROM Products WHERE id = ?", -1, &select, nullptr);
  for (auto _ : state) {
    int64_t bytes = 0;
    for (int i = 0; i < kReads; i++) {
      sqlite3_bind_int(select, 1, KeyAt(i));
      if (sqlite3_step(select) != SQLITE_ROW) return state.SkipWithError("row missing");
      // Asking for the UTF-16 size makes SQLite convert the stored text, so this side too pays for
      // producing UTF-16.
      bytes += sqlite3_column_bytes16(select, 0);
      sqlite3_reset(select);
    }
    benchmark::DoNotOptimize(bytes);
  }
  sqlite3_finalize(select);
  PerCall(state, kReads);
}

void SqliteSet(benchmark::State& state) {
  BenchDatabase& b = Bench();
  sqlite3_stmt* update = nullptr;
  // Prepared once, outside the loop. No BEGIN is issued, so each update is a transaction of its
  // own, like the writes through the source.
  sqlite3_prepare_v2(b.db, "UPDATE Products SET name = ? WHERE id = ?", -1, &update, nullptr);
  int round = 0;
  for (auto _ : state) {
    for (int i = 0; i < kWrites; i++) {
      std::u16string text = u"Written " + Units(std::to_string(round));
      sqlite3_bind_text16(update, 1, text.data(), (int)text.size() * 2, SQLITE_TRANSIENT);
      sqlite3_bind_int(update, 2, KeyAt(i));
      // An UPDATE that matches no row also ends with SQLITE_DONE, so the change count is what
      // shows that the key was found.
      if (sqlite3_step(update) != SQLITE_DONE || sqlite3_changes(b.db) != 1)
        return state.SkipWithError("update failed");
      sqlite3_reset(update);
    }
    round++;
  }
  sqlite3_finalize(update);
  PerCall(state, kWrites);
}

// For commands that return no rows. The result has to be cleared whether or not the command
// succeeded.
bool PgCommand(PGconn* pg, const char* command) {
  PGresult* result = PQexec(pg, command);
  bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
  PQclear(result);
  return ok;
}

// inTransaction: each statement between BEGIN and COMMIT, as the source
// runs it with autocommit off; else alone, its own transaction.
void PgGet(benchmark::State& state, bool inTransaction) {
  BenchDatabase& b = Bench();
  // Tests the ODBC source and not pg, so the libpq figures are taken only when there is an ODBC
  // side to compare them with.
  if (!b.pgSource) return state.SkipWithError("no PostgreSQL server");
  for (auto _ : state) {
    int64_t bytes = 0;
    for (int i = 0; i < kReads; i++) {
      std::string key = std::to_string(KeyAt(i));
      const char* values[] = {key.c_str()};
      // In a transaction each read costs three exchanges with the server (BEGIN, the statement,
      // COMMIT) against one in autocommit.
      if (inTransaction && !PgCommand(b.pg, "BEGIN")) return state.SkipWithError("no BEGIN");
      PGresult* result = PQexecPrepared(b.pg, "get", 1, values, nullptr, nullptr, 0);
      // A SELECT that finds nothing still reports PGRES_TUPLES_OK, hence the row count.
      if (PQresultStatus(result) != PGRES_TUPLES_OK || PQntuples(result) != 1) {
        PQclear(result);
        return state.SkipWithError("row missing");
      }
      bytes += PQgetlength(result, 0, 0);
      PQclear(result);
      if (inTransaction && !PgCommand(b.pg, "COMMIT")) return state.SkipWithError("no COMMIT");
    }
    benchmark::DoNotOptimize(bytes);
  }
  PerCall(state, kReads);
}

void PgSet(benchmark::State& state, bool inTransaction) {
  BenchDatabase& b = Bench();
  if (!b.pgSource) return state.SkipWithError("no PostgreSQL server");
  int round = 0;
  for (auto _ : state) {
    for (int i = 0; i < kWrites; i++) {
      std::string key = std::to_string(KeyAt(i)), text = "Written " + std::to_string(round);
      // In the order of the statement's parameters: the new name is $1, the key $2. Both strings
      // live until the call has returned.
      const char* values[] = {text.c_str(), key.c_str()};
      if (inTransaction && !PgCommand(b.pg, "BEGIN")) return state.SkipWithError("no BEGIN");
      PGresult* result = PQexecPrepared(b.pg, "set", 2, values, nullptr, nullptr, 0);
      // The row count is a string inside the result, so it is compared before the result is
      // cleared.
      bool one = PQresultStatus(result) == PGRES_COMMAND_OK &&
                 std::strcmp(PQcmdTuples(result), "1") == 0;
      PQclear(result);
      if (!one) return state.SkipWithError("update failed");
      if (inTransaction && !PgCommand(b.pg, "COMMIT")) return state.SkipWithError("no COMMIT");
    }
    round++;
  }
  PerCall(state, kWrites);
}

// Real time is used because the PostgreSQL server works in another process, whose CPU time would
// not be counted here.
#define VY_BENCH_RUN ->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime()
// The second argument becomes part of the name, as in OdbcGet/sqlite, and Finalize looks the times
// up by these names: rename both together. For each database the reads are registered before the
// writes, so they meet the names the tables were filled with.
BENCHMARK_CAPTURE(OdbcGet, sqlite, false) VY_BENCH_RUN;
BENCHMARK(SqliteGet) VY_BENCH_RUN;
BENCHMARK_CAPTURE(OdbcSet, sqlite, false) VY_BENCH_RUN;
BENCHMARK(SqliteSet) VY_BENCH_RUN;
BENCHMARK_CAPTURE(OdbcGet, postgres, true) VY_BENCH_RUN;
BENCHMARK_CAPTURE(PgGet, autocommit, false) VY_BENCH_RUN;
BENCHMARK_CAPTURE(PgGet, transaction, true) VY_BENCH_RUN;
BENCHMARK_CAPTURE(OdbcSet, postgres, true) VY_BENCH_RUN;
BENCHMARK_CAPTURE(PgSet, autocommit, false) VY_BENCH_RUN;
BENCHMARK_CAPTURE(PgSet, transaction, true) VY_BENCH_RUN;

// Prints the ratio of each ODBC run to its native peers after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // Time per iteration, in the run's own unit. The runs share milliseconds, so the ratios need
    // no conversion.
    for (const Run& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    // The base class finishes its output first, so the ratios come below the table.
    ConsoleReporter::Finalize();
    Ratio("SQLite reads", "OdbcGet/sqlite", "SqliteGet", "SQLite prepared statements");
    Ratio("SQLite writes", "OdbcSet/sqlite", "SqliteSet", "SQLite prepared statements");
    Ratio("PostgreSQL reads", "OdbcGet/postgres", "PgGet/autocommit", "libpq, autocommit");
    Ratio("PostgreSQL reads", "OdbcGet/postgres", "PgGet/transaction", "libpq, BEGIN/COMMIT");
    Ratio("PostgreSQL writes", "OdbcSet/postgres", "PgSet/autocommit", "libpq, autocommit");
    Ratio("PostgreSQL writes", "OdbcSet/postgres", "PgSet/transaction", "libpq, BEGIN/COMMIT");
  }

 private:
  // Reported names carry endings for the iteration count and the real-time setting, so a name
  // matches when it is the prefix itself or goes on with a slash. The slash keeps a longer name
  // that merely begins alike from matching. Returns 0 when there is none.
  double Time(const std::string& prefix) {
    for (const auto& [name, time] : times_)
      if (name.rfind(prefix + "/", 0) == 0 || name == prefix) return time;
    return 0;
  }
  void Ratio(const char* what, const std::string& odbc, const std::string& native,
             const char* nativeName) {
    double odbcTime = Time(odbc), nativeTime = Time(native);
    // Prints nothing when either time is missing or zero, for instance when a filter left one side
    // out. 30 ms against 10 ms prints 3.00.
    if (odbcTime > 0 && nativeTime > 0)
      std::printf("%s: ODBC source / %s = %.2f\n", what, nativeName, odbcTime / nativeTime);
  }
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Passed by address, so it has to outlive the run, which also calls its Finalize.
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
