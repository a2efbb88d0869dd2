// A snapshot of 1,000,000 generated catalogue records (product code key,
// name, price, colour list, picture name, a 60-character description;
// about 130 MB, tab-delimited) through the snapshot source: building its
// data/index file, reusing it, 100,000 random lookups by key, and a
// write-back after 10,000 sets on an updateable open. Beside it SQLite on
// the same file: the import in one transaction into a table keyed by a
// PRIMARY KEY, and the same lookups through a prepared statement.
#include <cstdlib>
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "host/testkit/temp_folder.h"
#include "data/data_descriptor.h"
#include "data/data_source.h"
#include "data/snapshot_source.h"
#include "host/core/standin.h"
#include "host/files/files.h"
#include "support/files.h"
#include "support/host_interface.h"

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

std::string Code(int i) {
  char text[16];
  snprintf(text, sizeof text, "PC%07d", i);
  return text;
}

// The records in a shuffled key order, so that the index is built from
// keys in no particular order.
std::vector<int> WriteSnapshot(const std::string& path, int n) {
  std::vector<int> order(n);
  for (int i = 0; i < n; i++) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(42));
  static const char* kColours[] = {"red", "green", "blue", "black", "white"};
  std::ofstream out(path, std::ios::binary);
  std::string line;
  for (int i : order) {
    char price[16];
    snprintf(price, sizeof price, "%d.%02d", i % 500, i % 100);
    std::string description = "Sturdy item number " + std::to_string(i) + " for every household use";
    description.resize(60, '.');
    line = Code(i) + "\tProduct name " + std::to_string(i) + "\t" + price + "\t" + kColours[i % 5] +
           "\x1D" + kColours[(i + 2) % 5] + "\tpic" + std::to_string(i) + ".tif\t" + description + "\r\n";
    out << line;
  }
  return order;
}

DataDescriptor* MakeDescriptor() {
  const char* names[] = {"Code", "Name", "Price", "Colours", "Picture", "Description"};
  int32_t bytes = (int32_t)(sizeof(DataDescriptor) + 6 * sizeof(FieldSpec));
  DataDescriptor* d = (DataDescriptor*)HostNewZeroedPointer(bytes);
  d->valid = 1;
  d->fields = (FieldSpec*)(d + 1);
  d->fieldCount = 6;
  d->modifiers.keyField = 0;
  // Short ASCII names: they always fit.
  (void)UStrFromCString(d->name, kDescriptorNameUnits, "Bench.dd");
  for (int i = 0; i < 6; i++) {
    (void)UStrFromCString(d->fields[i].name, kFieldNameUnits, names[i]);
    d->fields[i].dataColumn = i;
  }
  d->fields[3].flagsB = FIELDB_REPEATING;
  return d;
}

void BM_SnapshotBesideSqlite(benchmark::State& state) {
  const int n = (int)state.range(0);
  const int lookups = 100000, sets = 10000;
  for (auto _ : state) {
    TempFolder folder("vybench");
    std::filesystem::create_directories(folder.Path() + "/C");
    std::filesystem::create_directories(folder.Path() + "/D");
    std::string real = folder.Path() + "/D/catalogue.txt";
    WriteSnapshot(real, n);
    std::vector<std::u16string> keys;
    std::vector<std::string> narrowKeys;
    std::mt19937 random(7);
    for (int i = 0; i < lookups; i++) {
      std::string k = Code((int)(random() % n));
      narrowKeys.push_back(k);
      keys.emplace_back(k.begin(), k.end());
    }
    // SQLite on the same file, before the write-back rewrites it.
    sqlite3* db = nullptr;
    std::string dbPath = folder.Path() + "/bench.db";
    sqlite3_open(dbPath.c_str(), &db);
    sqlite3_exec(db,
                 "CREATE TABLE t (code TEXT PRIMARY KEY, name TEXT, price TEXT, colours TEXT, "
                 "picture TEXT, description TEXT)",
                 nullptr, nullptr, nullptr);
    auto s0 = Clock::now();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?, ?, ?, ?, ?)", -1, &insert, nullptr);
    std::ifstream in(real, std::ios::binary);
    std::string line;
    while (std::getline(in, line, '\n')) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      size_t at = 0;
      for (int column = 1; column <= 6; column++) {
        size_t end = column < 6 ? line.find('\t', at) : line.size();
        if (end == std::string::npos) end = line.size();
        sqlite3_bind_text(insert, column, line.data() + at, (int)(end - at), SQLITE_TRANSIENT);
        at = end + 1;
      }
      if (sqlite3_step(insert) != SQLITE_DONE) state.SkipWithError("sqlite insert");
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    auto s1 = Clock::now();
    sqlite3_stmt* find = nullptr;
    sqlite3_prepare_v2(db, "SELECT name FROM t WHERE code = ?", -1, &find, nullptr);
    int64_t bytes = 0;
    for (int i = 0; i < lookups; i++) {
      sqlite3_bind_text(find, 1, narrowKeys[i].data(), (int)narrowKeys[i].size(), SQLITE_STATIC);
      if (sqlite3_step(find) != SQLITE_ROW) { fprintf(stderr, "miss %s %s\n", narrowKeys[i].c_str(), sqlite3_errmsg(db)); state.SkipWithError("sqlite find"); break; }
      bytes += sqlite3_column_bytes(find, 0);
      sqlite3_reset(find);
    }
    sqlite3_finalize(find);
    auto s2 = Clock::now();
    sqlite3_close(db);
    vyhost::ResetStandIn();
    if (ObtainHostTables(vyhost::StartupRecord()) != 0) std::abort();  // a fresh stand-in serves them all
    vyhost::MapDrive('C', folder.Path() + "/C");
    vyhost::MapDrive('D', folder.Path() + "/D");
    DataDescriptor* descriptor = MakeDescriptor();
    SnapshotFormat format;
    InitSnapshotFormat(&format);
    FileSpec spec;
    if (MakeFileSpec(&spec, 0, 0, "D:\\catalogue.txt", SPEC_LITERAL) != 0) state.SkipWithError("spec");
    DataSource* source = nullptr;

    auto t0 = Clock::now();
    if (!OpenSnapshotSource(&source, &spec, false, false, &format, 0, descriptor, nullptr))
      state.SkipWithError("build");
    CloseDataSource(&source, descriptor, nullptr);
    auto t1 = Clock::now();
    if (!OpenSnapshotSource(&source, &spec, false, false, &format, 0, descriptor, nullptr))
      state.SkipWithError("reuse");
    auto t2 = Clock::now();
    FieldValue value{};
    int32_t number = 0;
    char text[kErrorTextBytes];
    int64_t units = 0;
    for (int i = 0; i < lookups; i++) {
      if (GetFieldWithKey(&value, &number, text, keys[i].c_str(), u"Name", -1, source, descriptor) != GFWK_OK)
        state.SkipWithError("lookup");
      units += value.length;
    }
    auto t3 = Clock::now();
    CloseDataSource(&source, descriptor, nullptr);

    auto t4 = Clock::now();
    if (!OpenSnapshotSource(&source, &spec, true, true, &format, 0, descriptor, nullptr))
      state.SkipWithError("updateable build");
    auto t5 = Clock::now();
    HostHandle newName = HostNewHandle(64);
    for (int i = 0; i < sets; i++) {
      std::string name = "Renamed product " + std::to_string(i);
      std::memcpy(HostGetHandlePointer(newName), std::u16string(name.begin(), name.end()).data(), name.size() * 2);
      FieldValue v{newName, 0, (int32_t)name.size()};
      if (SetFieldWithKey(&number, text, &v, keys[i].c_str(), u"Name", -1, nullptr, source, descriptor, false) != SFWK_OK)
        state.SkipWithError("set");
    }
    HostDisposeHandle(newName);
    auto t6 = Clock::now();
    CloseDataSource(&source, descriptor, nullptr);
    auto t7 = Clock::now();
    HostDisposePointer(descriptor);
    double snapshotMB = std::filesystem::file_size(real) / 1e6;
    ReleaseHostTables();
    vyhost::ResetStandIn();

    benchmark::DoNotOptimize(units + bytes);

    state.counters["snapshot_MB"] = snapshotMB;
    state.counters["build_s"] = Seconds(t0, t1);
    state.counters["reuse_ms"] = Seconds(t1, t2) * 1000;
    state.counters["lookups_s"] = Seconds(t2, t3);
    state.counters["update_build_s"] = Seconds(t4, t5);
    state.counters["sets_s"] = Seconds(t5, t6);
    state.counters["write_back_s"] = Seconds(t6, t7);
    state.counters["sqlite_import_s"] = Seconds(s0, s1);
    state.counters["sqlite_lookups_s"] = Seconds(s1, s2);
    state.counters["build_vs_import"] = Seconds(t0, t1) / Seconds(s0, s1);
    state.counters["lookups_vs_sqlite"] = Seconds(t2, t3) / Seconds(s1, s2);
  }
}

BENCHMARK(BM_SnapshotBesideSqlite)->Arg(1000000)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
