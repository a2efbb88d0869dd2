// The keyed file beside SQLite on the data/index file's work: inserting
// product codes (10 characters, a 32-bit value) in random order, random
// finds, and a full ordered scan with KEYOP_NEXT; the same work on an
// SQLite table with the code as PRIMARY KEY (one transaction for the
// inserts, prepared statements for the finds inside one read transaction).
// The ratios (keyed file time / SQLite time) close the output.
#include <cstdlib>
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "host/testkit/temp_folder.h"
#include "data/index_record.h"
#include "data/keyed_file.h"
#include "data/keyed_index.h"
#include "host/core/standin.h"
#include "host/files/files.h"
#include "support/host_interface.h"

namespace {

// Code i is "PX" and i * 7 + 3 padded to eight digits: i = 0 gives PX00000003, i = 1 gives
// PX00000010. Distinct i give distinct codes, which the insert loops rely on, and the largest for
// 1,000,000 keys, PX06999996, still fits ten characters. The fixed seed hands both sides the same
// shuffled order.
std::vector<std::u16string> Codes(int n) {
  std::mt19937 random(42);
  std::vector<std::u16string> codes;
  for (int i = 0; i < n; i++) {
    char text[16];
    snprintf(text, sizeof text, "PX%08d", i * 7 + 3);
    codes.push_back(std::u16string(text, text + 10));
  }
  std::shuffle(codes.begin(), codes.end(), random);
  return codes;
}

using Clock = std::chrono::steady_clock;

// Seconds of insert, find and scan by side (0 keyed file, 1 SQLite) and size.
std::map<std::pair<int, int64_t>, std::array<double, 3>> gTimes;

// The four time points bound insert, find and scan. Besides the counters, the seconds are kept
// under side and size, so that PrintRatios can pair the two sides after the runs have ended.
void Report(benchmark::State& state, int side, Clock::time_point t0, Clock::time_point t1,
            Clock::time_point t2, Clock::time_point t3) {
  std::array<double, 3> times = {std::chrono::duration<double>(t1 - t0).count(),
                                 std::chrono::duration<double>(t2 - t1).count(),
                                 std::chrono::duration<double>(t3 - t2).count()};
  state.counters["insert_s"] = times[0];
  state.counters["find_s"] = times[1];
  state.counters["scan_s"] = times[2];
  gTimes[{side, state.range(0)}] = times;
}

// Walks the keyed file's entries and looks up SQLite's entry of the same size. A size that was run
// on one side alone prints nothing, so a filtered run is fine. 2 s against 1 s prints 2.00x: above
// 1 the keyed file took longer.
void PrintRatios() {
  for (auto& [key, keyed] : gTimes) {
    if (key.first != 0) continue;
    auto peer = gTimes.find({1, key.second});
    if (peer == gTimes.end()) continue;
    const std::array<double, 3>& sqlite = peer->second;
    printf("%lld keys, keyed file / SQLite: insert %.2fx, find %.2fx, scan %.2fx\n", (long long)key.second,
           keyed[0] / sqlite[0], keyed[1] / sqlite[1], keyed[2] / sqlite[2]);
  }
}

constexpr int kCodeUnits = 10;

// The codes side by side in the order they are used, as SQLite's side gets
// its narrow copies: preparing a key then reads memory in order.
std::vector<UChar> FlatCodes(const std::vector<std::u16string>& codes) {
  std::vector<UChar> flat;
  // Exactly ten units a code and no terminator, so code i starts at i * kCodeUnits: code 3 at unit
  // 30.
  for (auto& c : codes) flat.insert(flat.end(), c.begin(), c.begin() + kCodeUnits);
  return flat;
}

// One buffer serves key after key, so it is cleared first: the units past the tenth are then zero
// whatever the buffer held before. The code itself has no terminator to copy.
void Key(const UChar* code, UChar* key) {
  std::memset(key, 0, INDEX_KEY_BYTES);
  std::memcpy(key, code, kCodeUnits * sizeof(UChar));
}

// Setup and clean-up run with the timer paused, and the three phases are also clocked separately
// for Report. The find sequence comes from seed 7, as in BM_Sqlite, so both sides look up the same
// codes in the same order.
void BM_KeyedFile(benchmark::State& state) {
  int n = (int)state.range(0);
  std::vector<UChar> codes = FlatCodes(Codes(n));
  std::mt19937 random(7);
  for (auto _ : state) {
    state.PauseTiming();
    TempFolder folder("vybench");
    vyhost::ResetStandIn();
    if (ObtainHostTables(vyhost::StartupRecord()) != 0) std::abort();  // a fresh stand-in serves them all
    // Puts drive D on the temporary folder, so D:\bench.x is the bench.x whose size is read from
    // that folder at the end.
    vyhost::MapDrive('D', folder.Path());
    FileSpec spec;
    // The file is new: its spec comes with "not found".
    OSErr made = HostMakeFileSpec(0, 0, "D:\\bench.x", &spec);
    if ((made != 0 && made != kFileNotFoundErr) || HostCreateFile(&spec, 0x5659564C, 0x56794958, -1) != 0) {
      state.SkipWithError("file");
      return;
    }
    // Describes a single key, its entry starting two bytes in. The handle is zeroed, so fields not
    // set here stay 0. It is needed only for the create call and is disposed of whether or not
    // that succeeds.
    HostHandle table = HostNewZeroedHandle(KeyTableBytes(1));
    uint8_t* t = (uint8_t*)HostGetHandlePointer(table);
    RecPutI16(t, 0, 1);
    RecPutI16(t, 2 + KEYD_CAPACITY, 12);
    RecPutI16(t, 2 + KEYD_KEY_BYTES, INDEX_KEY_BYTES);
    KeyedFile file = 0;
    OSErr created = CreateKeyedFile(&file, &spec, 512, 32, table);
    HostDisposeHandle(table);
    if (created) {
      state.SkipWithError("create");
      return;
    }
    // As the data/index build fills its file: one flush at the end, as
    // SQLite's inserts run in one transaction.
    SetKeyedWriteThrough(file, false);
    UChar key[kIndexKeyUnits];
    state.ResumeTiming();

    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < n; i++) {
      Key(&codes[(size_t)i * kCodeUnits], key);
      void* k = key;
      // The operation goes in and the result comes out through the same variable, so it has to be
      // set again before each call.
      int16_t op = KEYOP_INSERT;
      int32_t value = i;
      if (KeyedIndexOp(file, 0, &op, &value, &k, INDEX_KEY_BYTES, CompareKeysNoCase) != 0 ||
          op != KEYRES_INSERTED)
        state.SkipWithError("insert");
    }
    // Flushed before t1, so writing out what the inserts left pending counts as insert time, as
    // COMMIT does on SQLite's side.
    if (FlushKeyedFileHeader(file) != 0) state.SkipWithError("flush");
    auto t1 = std::chrono::steady_clock::now();
    for (int i = 0; i < 1000000; i++) {
      Key(&codes[(size_t)(random() % n) * kCodeUnits], key);
      void* k = key;
      int16_t op = KEYOP_FIND;
      int32_t value = 0;
      if (KeyedIndexOp(file, 0, &op, &value, &k, INDEX_KEY_BYTES, CompareKeysNoCase) != 0 ||
          op != KEYRES_FOUND)
        state.SkipWithError("find");
    }
    auto t2 = std::chrono::steady_clock::now();
    std::memset(key, 0, sizeof key);
    int seen = 0;
    void* k = key;
    for (;;) {
      int16_t op = KEYOP_NEXT;
      int32_t value = 0;
      if (KeyedIndexOp(file, 0, &op, &value, &k, INDEX_KEY_BYTES, CompareKeysNoCase) != 0) {
        state.SkipWithError("next");
        break;
      }
      // Any other result ends the scan without an error; the count check after the loop catches a
      // scan that stopped early.
      if (op != KEYRES_FOUND) break;
      // A found key comes back in a block that k now points to. It is copied before the block is
      // disposed of, and k is then set back to the local buffer, because the next call continues
      // from that key and must not be given the freed block.
      std::memcpy(key, k, INDEX_KEY_BYTES);
      HostDisposePointer(k);
      k = key;
      seen++;
    }
    auto t3 = std::chrono::steady_clock::now();
    if (seen != n) state.SkipWithError("scan");
    state.PauseTiming();
    // Closed before its size is read, and while the temporary folder still exists.
    if (CloseKeyedFile(file) != 0) state.SkipWithError("close");
    Report(state, 0, t0, t1, t2, t3);
    state.counters["file_MB"] = std::filesystem::file_size(folder.Path() + "/bench.x") / 1e6;
    ReleaseHostTables();
    vyhost::ResetStandIn();
    state.ResumeTiming();
  }
}

void BM_Sqlite(benchmark::State& state) {
  int n = (int)state.range(0);
  std::vector<std::u16string> codes = Codes(n);
  std::mt19937 random(7);
  for (auto _ : state) {
    state.PauseTiming();
    TempFolder folder("vybench");
    sqlite3* db = nullptr;
    std::string path = folder.Path() + "/bench.db";
    sqlite3_open(path.c_str(), &db);
    sqlite3_exec(db, "CREATE TABLE t (code TEXT PRIMARY KEY, value INTEGER)", nullptr, nullptr, nullptr);
    std::vector<std::string> narrow;
    // Built outside the timing and left unchanged until the statements are finalized, as
    // SQLITE_STATIC makes SQLite use these bytes without copying them.
    for (auto& c : codes) narrow.emplace_back(c.begin(), c.end());
    state.ResumeTiming();

    auto t0 = std::chrono::steady_clock::now();
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES (?, ?)", -1, &insert, nullptr);
    for (int i = 0; i < n; i++) {
      sqlite3_bind_text(insert, 1, narrow[i].data(), 10, SQLITE_STATIC);
      sqlite3_bind_int(insert, 2, i);
      if (sqlite3_step(insert) != SQLITE_DONE) state.SkipWithError("insert");
      // A statement must be reset before it can be bound and stepped again.
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    auto t1 = std::chrono::steady_clock::now();
    sqlite3_stmt* find = nullptr;
    sqlite3_prepare_v2(db, "SELECT value FROM t WHERE code = ?", -1, &find, nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    for (int i = 0; i < 1000000; i++) {
      sqlite3_bind_text(find, 1, narrow[random() % n].data(), 10, SQLITE_STATIC);
      if (sqlite3_step(find) != SQLITE_ROW) state.SkipWithError("find");
      sqlite3_reset(find);
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(find);
    auto t2 = std::chrono::steady_clock::now();
    sqlite3_stmt* scan = nullptr;
    sqlite3_prepare_v2(db, "SELECT code, value FROM t ORDER BY code", -1, &scan, nullptr);
    int seen = 0;
    while (sqlite3_step(scan) == SQLITE_ROW) seen++;
    sqlite3_finalize(scan);
    auto t3 = std::chrono::steady_clock::now();
    if (seen != n) state.SkipWithError("scan");
    state.PauseTiming();
    // The handle is closed before the file is measured.
    sqlite3_close(db);
    Report(state, 1, t0, t1, t2, t3);
    state.counters["file_MB"] = std::filesystem::file_size(path) / 1e6;
    state.ResumeTiming();
  }
}

// One iteration per size, since each iteration builds a new file. The number of finds is 1,000,000
// at both sizes.
BENCHMARK(BM_KeyedFile)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Sqlite)->Arg(100000)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Runs after the benchmarks, when both sides have stored their times.
  PrintRatios();
  return 0;
}
