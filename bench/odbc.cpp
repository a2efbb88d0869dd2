// Field access through the ODBC source: 10,000 reads (GetOdbcField) and
// 1,000 writes (SetOdbcField, one committed transaction each) against a
// 100,000-row SQLite table through the driver manager and the SQLite ODBC
// driver, beside the same work done with SQLite prepared statements in the
// same run. The time per call of each and their ratio are reported.
#include <cstdlib>
#include <benchmark/benchmark.h>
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
#include "host/testkit/temp_folder.h"
#include "support/host_interface.h"

namespace {

constexpr int kRows = 100000;
constexpr int kReads = 10000;
constexpr int kWrites = 1000;
const char kDriverPath[] = "/usr/lib/x86_64-linux-gnu/odbc/libsqlite3odbc.so";

// The keys visited, spread over the table the same way on both sides.
int KeyAt(int i) { return 1 + (int)(((int64_t)i * 7919) % kRows); }

struct BenchDatabase {
  TempFolder temp{"vybench"};
  std::string folder, database;
  sqlite3* db = nullptr;
  DataSource* source = nullptr;
  FieldSpec fields[2];
  DescriptorModifiers descriptor;
  HostHandle value = 0;
  bool ready = false;

  BenchDatabase() {
    vyhost::ResetStandIn();
    if (ObtainHostTables(vyhost::StartupRecord()) != 0) std::abort();  // a fresh stand-in serves them all
    if (temp.Path().empty()) return;
    folder = temp.Path();
    database = folder + "/bench.db";
    std::ofstream(folder + "/odbcinst.ini") << "[SQLite3]\nDriver=" << kDriverPath << "\n";
    // Neither side waits for the disk, so the figures compare the work per
    // call rather than the disk's sync time.
    std::ofstream(folder + "/odbc.ini")
        << "[Bench]\nDriver=SQLite3\nDatabase=" << database << "\nSyncPragma=OFF\n";
    setenv("ODBCSYSINI", folder.c_str(), 1);
    setenv("ODBCINI", (folder + "/odbc.ini").c_str(), 1);

    if (sqlite3_open(database.c_str(), &db) != SQLITE_OK) return;
    sqlite3_exec(db,
                 "PRAGMA synchronous=OFF; CREATE TABLE Products (id INTEGER PRIMARY KEY,"
                 " name TEXT); BEGIN",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO Products VALUES (?, ?)", -1, &insert, nullptr);
    for (int id = 1; id <= kRows; id++) {
      std::string name = "Product number " + std::to_string(id);
      sqlite3_bind_int(insert, 1, id);
      sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);

    std::memset(fields, 0, sizeof fields);
    std::memset(&descriptor, 0, sizeof descriptor);
    descriptor.inputEncoding = descriptor.outputEncoding = TEXTENC_UTF8;
    ready = OpenOdbcSource(&source, nullptr, u"Bench", u"", u"") == 1;
    value = HostNewHandle(64);
  }
  ~BenchDatabase() {
    if (value) HostDisposeHandle(value);
    CloseDataSource(&source, nullptr, nullptr);
    if (db) sqlite3_close(db);
  }
};

BenchDatabase& Bench() {
  static BenchDatabase bench;
  return bench;
}

void PerCall(benchmark::State& state, int calls) {
  state.counters["per_call"] = benchmark::Counter(
      (double)calls, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void OdbcGet(benchmark::State& state) {
  BenchDatabase& b = Bench();
  if (!b.ready) return state.SkipWithError("no ODBC source");
  char errorText[kOdbcErrorTextSize];
  for (auto _ : state) {
    int64_t units = 0;
    for (int i = 0; i < kReads; i++) {
      std::u16string key;
      for (char c : std::to_string(KeyAt(i))) key += (char16_t)c;
      FieldValue value;
      int32_t errorNumber;
      if (GetOdbcField(b.source, &value, &errorNumber, errorText, u"Products", key.c_str(), u"id",
                       u"name", 1, b.fields, &b.descriptor, false) != GFWK_OK)
        return state.SkipWithError(errorText);
      units += value.length;
    }
    benchmark::DoNotOptimize(units);
  }
  PerCall(state, kReads);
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
      bytes += sqlite3_column_bytes16(select, 0);
      sqlite3_reset(select);
    }
    benchmark::DoNotOptimize(bytes);
  }
  sqlite3_finalize(select);
  PerCall(state, kReads);
}

void OdbcSet(benchmark::State& state) {
  BenchDatabase& b = Bench();
  if (!b.ready) return state.SkipWithError("no ODBC source");
  char errorText[kOdbcErrorTextSize];
  int round = 0;
  for (auto _ : state) {
    for (int i = 0; i < kWrites; i++) {
      std::u16string key, text = u"Renamed ";
      for (char c : std::to_string(KeyAt(i))) key += (char16_t)c;
      for (char c : std::to_string(round)) text += (char16_t)c;
      HostSetHandleSize(b.value, (int32_t)text.size() * 2);
      std::memcpy(HostGetHandlePointer(b.value), text.data(), text.size() * 2);
      FieldValue value{b.value, 0, (int32_t)text.size()};
      if (SetOdbcField(b.source, u"Products", errorText, &value, u"id", key.c_str(), u"name", 1,
                       b.fields, &b.descriptor, false) != SFWK_OK)
        return state.SkipWithError(errorText);
    }
    round++;
  }
  PerCall(state, kWrites);
}

void SqliteSet(benchmark::State& state) {
  BenchDatabase& b = Bench();
  sqlite3_stmt* update = nullptr;
  sqlite3_prepare_v2(b.db, "UPDATE Products SET name = ? WHERE id = ?", -1, &update, nullptr);
  int round = 0;
  for (auto _ : state) {
    for (int i = 0; i < kWrites; i++) {
      std::u16string text = u"Written ";
      for (char c : std::to_string(round)) text += (char16_t)c;
      sqlite3_bind_text16(update, 1, text.data(), (int)text.size() * 2, SQLITE_TRANSIENT);
      sqlite3_bind_int(update, 2, KeyAt(i));
      if (sqlite3_step(update) != SQLITE_DONE || sqlite3_changes(b.db) != 1)
        return state.SkipWithError("update failed");
      sqlite3_reset(update);
    }
    round++;
  }
  sqlite3_finalize(update);
  PerCall(state, kWrites);
}

BENCHMARK(OdbcGet)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(SqliteGet)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(OdbcSet)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
BENCHMARK(SqliteSet)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

// Prints the ratio of each ODBC run to its SQLite peer after the table.
class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    Ratio("reads", "OdbcGet/iterations:3/real_time", "SqliteGet/iterations:3/real_time");
    Ratio("writes", "OdbcSet/iterations:3/real_time", "SqliteSet/iterations:3/real_time");
  }

 private:
  void Ratio(const char* what, const std::string& odbc, const std::string& sqlite) {
    if (times_.count(odbc) && times_.count(sqlite) && times_[sqlite] > 0)
      std::printf("%s: ODBC source / SQLite prepared statements = %.2f\n", what,
                  times_[odbc] / times_[sqlite]);
  }
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
