// Generated catalogue snapshots (product code key, name, price, colour list,
// picture name, a 60-character description; about 130 bytes a record,
// tab-delimited) at 100k, 1M and 4M records, in key order and shuffled:
// the snapshot source building its data/index file, reusing it and making
// 100,000 random lookups by key, beside SQLite importing the same file in
// one transaction (journal and sync off) into a table keyed by a PRIMARY
// KEY and looking the same keys up through a prepared statement, inside one
// read transaction and in autocommit. Every measure runs in a process of
// its own (this program started again with --job), so that each side's
// peak memory is its own; the lookups of the two sides take turns five
// times and the best of each side counts. Run with VY_BENCH_12M=1 to add a key-ordered
// build of 12M records, which must stay within the file's 2^31 - 1 bytes.
// One job alone: bench_snapshot --job write|write-shuffled|build|lookups|
// sqlite-import|sqlite-lookups DIR N (write a folder's snapshot first).
#include <benchmark/benchmark.h>
#include <sched.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "data/data_descriptor.h"
#include "data/data_source.h"
#include "data/snapshot_source.h"
#include "host/core/standin.h"
#include "host/files/files.h"
#include "host/testkit/temp_folder.h"
#include "support/files.h"
#include "support/host_interface.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kLookups = 100000;
constexpr int kLookupRuns = 5;

double Seconds(Clock::time_point a, Clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// Processor time of this process (user and system), which a loaded machine
// disturbs less than the clock on the wall.
double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

std::string Code(int i) {
  char text[16];
  snprintf(text, sizeof text, "PC%08d", i);
  return text;
}

void WriteSnapshot(const std::string& path, int n, bool shuffled) {
  std::vector<int> order(n);
  for (int i = 0; i < n; i++) order[i] = i;
  if (shuffled) std::shuffle(order.begin(), order.end(), std::mt19937(42));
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
}

// The same random keys for both sides.
std::vector<std::string> LookupKeys(int n) {
  std::vector<std::string> keys;
  std::mt19937 random(7);
  for (int i = 0; i < kLookups; i++) keys.push_back(Code((int)(random() % n)));
  return keys;
}

// ---- the jobs, each run in a process of its own -------------------------------------------

void Report(const char* name, double value) { printf("%s=%.6f\n", name, value); }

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

// Opens dir/catalogue.txt through the snapshot source: the first open of a
// folder builds the data/index file, a later one reuses it.
int SnapshotJob(const std::string& dir, int n, bool lookups) {
  vyhost::ResetStandIn();
  if (ObtainHostTables(vyhost::StartupRecord()) != 0) return 1;
  std::filesystem::create_directories(dir + "/C");
  vyhost::MapDrive('C', dir + "/C");
  vyhost::MapDrive('D', dir);
  DataDescriptor* descriptor = MakeDescriptor();
  SnapshotFormat format;
  InitSnapshotFormat(&format);
  FileSpec spec;
  if (MakeFileSpec(&spec, 0, 0, "D:\\catalogue.txt", SPEC_LITERAL) != 0) return 2;
  std::vector<std::u16string> keys;
  if (lookups)
    for (const std::string& k : LookupKeys(n)) keys.emplace_back(k.begin(), k.end());
  DataSource* source = nullptr;
  auto t0 = Clock::now();
  if (!OpenSnapshotSource(&source, &spec, false, false, &format, 0, descriptor, nullptr)) return 3;
  auto t1 = Clock::now();
  if (!lookups) {
    CloseDataSource(&source, descriptor, nullptr);
    Report("build_s", Seconds(t0, Clock::now()));
    Report("index_MB", std::filesystem::file_size(dir + "/catalogue.txt.x") / 1e6);
  } else {
    FieldValue value{};
    int32_t number = 0;
    char text[kErrorTextBytes];
    int64_t units = 0;
    double c2 = CpuSeconds();
    auto t2 = Clock::now();
    for (int i = 0; i < kLookups; i++) {
      if (GetFieldWithKey(&value, &number, text, keys[i].c_str(), u"Name", -1, source, descriptor) !=
          GFWK_OK)
        return 4;
      units += value.length;
    }
    auto t3 = Clock::now();
    Report("lookups_cpu_s", CpuSeconds() - c2);
    CloseDataSource(&source, descriptor, nullptr);
    benchmark::DoNotOptimize(units);
    Report("reuse_ms", Seconds(t0, t1) * 1000);
    Report("lookups_s", Seconds(t2, t3));
  }
  HostDisposePointer(descriptor);
  ReleaseHostTables();
  return 0;
}

int SqliteImportJob(const std::string& dir) {
  sqlite3* db = nullptr;
  std::string path = dir + "/bench.db";
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) return 1;
  auto s0 = Clock::now();
  int rc = sqlite3_exec(db,
                        "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; "
                        "CREATE TABLE t (code TEXT PRIMARY KEY, name TEXT, price TEXT, colours TEXT, "
                        "picture TEXT, description TEXT); BEGIN",
                        nullptr, nullptr, nullptr);
  sqlite3_stmt* insert = nullptr;
  if (rc == SQLITE_OK)
    rc = sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?, ?, ?, ?, ?)", -1, &insert, nullptr);
  std::ifstream in(dir + "/catalogue.txt", std::ios::binary);
  std::string line;
  while (rc == SQLITE_OK && std::getline(in, line, '\n')) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    size_t at = 0;
    for (int column = 1; column <= 6; column++) {
      size_t end = column < 6 ? line.find('\t', at) : line.size();
      if (end == std::string::npos) end = line.size();
      sqlite3_bind_text(insert, column, line.data() + at, (int)(end - at), SQLITE_TRANSIENT);
      at = end + 1;
    }
    if (sqlite3_step(insert) != SQLITE_DONE) rc = SQLITE_ERROR;
    sqlite3_reset(insert);
  }
  sqlite3_finalize(insert);
  if (rc == SQLITE_OK) rc = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  auto s1 = Clock::now();
  if (rc != SQLITE_OK) return 2;
  Report("import_s", Seconds(s0, s1));
  Report("db_MB", std::filesystem::file_size(path) / 1e6);
  return 0;
}

int SqliteLookupJob(const std::string& dir, int n) {
  std::vector<std::string> keys = LookupKeys(n);
  sqlite3* db = nullptr;
  std::string path = dir + "/bench.db";
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return 1;
  sqlite3_stmt* find = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT name FROM t WHERE code = ?", -1, &find, nullptr) != SQLITE_OK) return 2;
  int64_t bytes = 0;
  auto run = [&](bool oneTransaction) {
    if (oneTransaction) (void)sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);  // checked by the steps
    double c0 = CpuSeconds();
    auto s0 = Clock::now();
    for (int i = 0; i < kLookups; i++) {
      sqlite3_bind_text(find, 1, keys[i].data(), (int)keys[i].size(), SQLITE_STATIC);
      if (sqlite3_step(find) != SQLITE_ROW) return -1.0;
      bytes += sqlite3_column_bytes(find, 0);
      sqlite3_reset(find);
    }
    auto s1 = Clock::now();
    if (oneTransaction) Report("lookups_txn_cpu_s", CpuSeconds() - c0);
    if (oneTransaction) (void)sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);  // read only
    return Seconds(s0, s1);
  };
  double autocommit = run(false), transaction = run(true);
  sqlite3_finalize(find);
  sqlite3_close(db);
  benchmark::DoNotOptimize(bytes);
  if (autocommit < 0 || transaction < 0) return 3;
  Report("lookups_txn_s", transaction);
  Report("lookups_autocommit_s", autocommit);
  return 0;
}

int RunJob(const std::string& job, const std::string& dir, int n) {
  // A folder made once and measured again and again (old and new builds in
  // turn): "write" and "write-shuffled" make its snapshot.
  if (job == "write" || job == "write-shuffled") {
    std::filesystem::create_directories(dir);
    WriteSnapshot(dir + "/catalogue.txt", n, job == "write-shuffled");
    return 0;
  }
  if (job == "build") return SnapshotJob(dir, n, false);
  if (job == "lookups") return SnapshotJob(dir, n, true);
  if (job == "sqlite-import") return SqliteImportJob(dir);
  if (job == "sqlite-lookups") return SqliteLookupJob(dir, n);
  return 9;
}

// ---- the driver -----------------------------------------------------------------------------

std::string gSelf;

struct JobResult {
  std::map<std::string, double> values;
  double peakMiB = 0;
  bool ok = false;
};

// Runs this program again for one job and reads what it reports; its peak
// resident memory is the child's alone.
// The one processor every job runs on, the last this process may use: a
// job that moves between processors mid-run loses what their caches held,
// and which side a move hit varied the ratio by a third run to run.
int JobProcessor() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return -1;
  for (int cpu = CPU_SETSIZE - 1; cpu >= 0; cpu--)
    if (CPU_ISSET(cpu, &allowed)) return cpu;
  return -1;
}

JobResult Spawn(const std::string& job, const std::string& dir, int n) {
  static const int processor = JobProcessor();
  JobResult result;
  int fds[2];
  if (pipe(fds) != 0) return result;
  pid_t pid = fork();
  if (pid < 0) return result;
  if (pid == 0) {
    if (processor >= 0) {
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(processor, &one);
      (void)sched_setaffinity(0, sizeof one, &one);  // unpinned, the job still runs
    }
    dup2(fds[1], 1);
    close(fds[0]);
    close(fds[1]);
    std::string count = std::to_string(n);
    execl(gSelf.c_str(), gSelf.c_str(), "--job", job.c_str(), dir.c_str(), count.c_str(), (char*)nullptr);
    _exit(127);
  }
  close(fds[1]);
  std::string out;
  char buffer[512];
  for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;) out.append(buffer, (size_t)got);
  close(fds[0]);
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return result;
  result.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  result.peakMiB = usage.ru_maxrss / 1024.0;
  size_t at = 0;
  while (at < out.size()) {
    size_t end = out.find('\n', at);
    if (end == std::string::npos) end = out.size();
    std::string line = out.substr(at, end - at);
    size_t eq = line.find('=');
    if (eq != std::string::npos) result.values[line.substr(0, eq)] = std::atof(line.c_str() + eq + 1);
    at = end + 1;
  }
  return result;
}

struct Row {
  int n;
  bool shuffled;
  std::map<std::string, double> v;
};
std::vector<Row> gRows;

void BM_SnapshotBesideSqlite(benchmark::State& state) {
  const int n = (int)state.range(0);
  const bool shuffled = state.range(1) != 0;
  for (auto _ : state) {
    TempFolder folder("vybench");
    std::string dir = folder.Path();
    WriteSnapshot(dir + "/catalogue.txt", n, shuffled);
    Row row{n, shuffled, {}};
    row.v["snapshot_MB"] = std::filesystem::file_size(dir + "/catalogue.txt") / 1e6;
    struct Step {
      const char* job;
      const char* peakName;
    } steps[] = {{"build", "build_peak_MiB"},
                 {"sqlite-import", "sqlite_import_peak_MiB"},
                 {"lookups", "lookups_peak_MiB"},
                 {"sqlite-lookups", "sqlite_lookups_peak_MiB"}};
    // The lookups of both sides take turns kLookupRuns times, and each side's
    // best run counts (the shared machine slows single runs unevenly).
    std::vector<const Step*> order = {&steps[0], &steps[1]};
    for (int run = 0; run < kLookupRuns; run++) order.insert(order.end(), {&steps[2], &steps[3]});
    std::map<std::string, int> seen;
    for (const Step* step : order) {
      // The lookups start once what the build and the import wrote is on
      // the disk: the kernel's writing it back meanwhile slowed one side's
      // turn or the other's by up to a fifth.
      if (step == &steps[2] && seen[step->job] == 0) sync();
      JobResult r = Spawn(step->job, dir, n);
      if (!r.ok) {
        state.SkipWithError(step->job);
        return;
      }
      bool first = seen[step->job]++ == 0;
      for (auto& [k, value] : r.values) {
        double& kept = row.v[(std::string(step->job) + "." + k)];
        kept = first ? value : std::min(kept, value);
      }
      double& peak = row.v[step->peakName];
      peak = std::max(peak, r.peakMiB);
    }
    auto& v = row.v;
    v["build_vs_import"] = v["build.build_s"] / v["sqlite-import.import_s"];
    v["lookup_speedup_vs_txn"] = v["sqlite-lookups.lookups_txn_s"] / v["lookups.lookups_s"];
    v["lookup_speedup_vs_autocommit"] = v["sqlite-lookups.lookups_autocommit_s"] / v["lookups.lookups_s"];
    v["index_vs_db_size"] = v["build.index_MB"] / v["sqlite-import.db_MB"];
    for (auto& [k, value] : v) state.counters[k] = value;
    gRows.push_back(row);
  }
}
BENCHMARK(BM_SnapshotBesideSqlite)
    ->ArgsProduct({{100000, 1000000, 4000000}, {0, 1}})
    ->ArgNames({"records", "shuffled"})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

// Key-ordered input fills its nodes, so 12M records stay within the limit.
void BM_OrderedBuild12M(benchmark::State& state) {
  const int n = 12000000;
  for (auto _ : state) {
    TempFolder folder("vybench");
    std::string dir = folder.Path();
    WriteSnapshot(dir + "/catalogue.txt", n, false);
    JobResult r = Spawn("build", dir, n);
    if (!r.ok) {
      state.SkipWithError("12M build");
      return;
    }
    state.counters["build_s"] = r.values["build_s"];
    state.counters["index_MB"] = r.values["index_MB"];
    state.counters["index_of_limit"] = r.values["index_MB"] * 1e6 / 2147483647.0;
    state.counters["build_peak_MiB"] = r.peakMiB;
  }
}

const Row* FindRow(int n, bool shuffled) {
  for (const Row& r : gRows)
    if (r.n == n && r.shuffled == shuffled) return &r;
  return nullptr;
}

double Get(const Row* r, const char* name) {
  if (!r) return 0;
  auto it = r->v.find(name);
  return it == r->v.end() ? 0 : it->second;
}

// The table the figures are judged by, and the ratios across runs.
void PrintSummary() {
  if (gRows.empty()) return;
  printf("\n| records | order | build s | SQLite import s | build/import | build peak MiB | SQLite "
         "import peak MiB | index MB | SQLite db MB | reuse ms | 100k lookups s | SQLite txn s | "
         "SQLite autocommit s | speed-up vs txn | lookups peak MiB |\n");
  printf("|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|\n");
  for (const Row& r : gRows) {
    const Row* p = &r;
    printf("| %d | %s | %.2f | %.2f | %.2fx | %.0f | %.0f | %.0f | %.0f | %.2f | %.3f | %.3f | %.3f | %.2fx | "
           "%.0f |\n",
           r.n, r.shuffled ? "shuffled" : "key order", Get(p, "build.build_s"), Get(p, "sqlite-import.import_s"),
           Get(p, "build_vs_import"), Get(p, "build_peak_MiB"), Get(p, "sqlite_import_peak_MiB"),
           Get(p, "build.index_MB"), Get(p, "sqlite-import.db_MB"), Get(p, "lookups.reuse_ms"),
           Get(p, "lookups.lookups_s"), Get(p, "sqlite-lookups.lookups_txn_s"),
           Get(p, "sqlite-lookups.lookups_autocommit_s"), Get(p, "lookup_speedup_vs_txn"),
           Get(p, "lookups_peak_MiB"));
  }
  for (bool shuffled : {false, true}) {
    const Row* one = FindRow(1000000, shuffled);
    const Row* four = FindRow(4000000, shuffled);
    if (one && four)
      printf("build time 4M / 1M, %s: %.2fx\n", shuffled ? "shuffled" : "key order",
             Get(four, "build.build_s") / Get(one, "build.build_s"));
  }
  const Row* ordered = FindRow(1000000, false);
  const Row* shuffledRow = FindRow(1000000, true);
  if (ordered && shuffledRow)
    printf("index file 1M, key order / shuffled: %.2fx\n",
           Get(ordered, "build.index_MB") / Get(shuffledRow, "build.index_MB"));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "--job") == 0) return RunJob(argv[2], argv[3], std::atoi(argv[4]));
  char self[4096];
  ssize_t length = readlink("/proc/self/exe", self, sizeof self - 1);
  if (length <= 0) return 1;
  self[length] = 0;
  gSelf = self;
  const char* big = std::getenv("VY_BENCH_12M");
  if (big && *big == '1') benchmark::RegisterBenchmark("BM_OrderedBuild12M", BM_OrderedBuild12M)
                              ->Iterations(1)->Unit(benchmark::kSecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  PrintSummary();
  return 0;
}
