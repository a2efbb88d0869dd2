#!/usr/bin/env bash
# The one test command: installs what a fresh machine lacks, builds every
# build (normal, and with AddressSanitizer and UndefinedBehaviorSanitizer),
# and runs every test. Non-zero exit on any failure.
set -euo pipefail
cd "$(dirname "$0")"

packages=(cmake ninja-build g++ python3 libgtest-dev libgmock-dev libbenchmark-dev nlohmann-json3-dev libsqlite3-dev
  unixodbc unixodbc-dev libsqliteodbc sqlite3
  postgresql odbc-postgresql libpq-dev)
missing=()
for pkg in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed" || missing+=("$pkg")
done
if ((${#missing[@]})); then
  if [ "$(id -u)" != 0 ]; then
    echo "test.sh: missing packages (${missing[*]}); run as root to install them" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  # The tests start servers of their own: the package makes no cluster.
  mkdir -p /etc/postgresql-common/createcluster.d
  echo "create_main_cluster = false" >/etc/postgresql-common/createcluster.d/velarion.conf
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
fi

# ./velarion needs the packages alone.
if [ "${1:-}" = --packages-only ]; then exit 0; fi

jobs=$(nproc)

echo "== include loops"
python3 tools/check_include_cycles.py .

# Tests remove what they make in the temporary folder: each run below gets a
# fresh one, which must be empty when it ends.
scratch=""
fresh_tmp() { scratch=$(mktemp -d); }
expect_clean() {
  if [ -n "$(ls -A "$scratch")" ]; then
    echo "test.sh: $1 left this in the temporary folder:" >&2
    ls -A "$scratch" >&2
    exit 1
  fi
  rmdir "$scratch"
  scratch=""
}

# The ODBC tests and benchmark start throw-away PostgreSQL servers (see
# testdata/postgres/test_server.sh), each gone when its test program ends;
# here they must run, not be skipped. Their folders go under one folder of
# this run, which the server's user (nobody, under root) can pass through,
# so that what a killed program left behind is stopped and removed here.
export VY_REQUIRE_POSTGRES=1
VY_POSTGRES_TMP=$(mktemp -d "${TMPDIR:-/tmp}/vy_pgtests_XXXXXX")
export VY_POSTGRES_TMP
chmod 0711 "$VY_POSTGRES_TMP"
stop_test_servers() {
  for pidfile in "$VY_POSTGRES_TMP"/*/data/postmaster.pid; do
    [ -f "$pidfile" ] || continue
    pid=$(head -n 1 "$pidfile")
    grep -q postgres "/proc/$pid/cmdline" 2>/dev/null || continue
    kill -INT "$pid" 2>/dev/null || continue
    for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    kill -KILL "$pid" 2>/dev/null || true
  done
  rm -rf "$VY_POSTGRES_TMP"
}
trap 'stop_test_servers; if [ -n "$scratch" ]; then rm -rf "$scratch"; fi' EXIT

echo "== normal build"
cmake -S . -B build/normal -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/normal -j "$jobs"
fresh_tmp
TMPDIR=$scratch ctest --test-dir build/normal --output-on-failure -j "$jobs"
expect_clean "the normal tests"

echo "== sanitizer build"
cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVY_SANITIZE=ON >/dev/null
cmake --build build/sanitize -j "$jobs"
fresh_tmp
TMPDIR=$scratch ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/sanitize --output-on-failure -j "$jobs"
expect_clean "the sanitizer tests"

# Fuzzers (clang only): each runs for a minute (FUZZ_SECONDS), side by side.
# Each starts from its committed, minimized corpus (testdata/fuzz/<target>/
# corpus) and from what its earlier runs here found (build/fuzz/corpus-<target>,
# kept between runs, the only place new inputs go), so that every run goes
# deeper. A crash input is kept under testdata/fuzz/<target>/, where a normal
# test replays it. FUZZ_REFRESH=1 then merges what was found into the
# committed corpus, minimized; commit it when it grew.
# A clang without the fuzzer runtime cannot build them: say so and go on.
fuzz_ready() {
  command -v clang++ >/dev/null || return 1
  mkdir -p build
  printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' |
    clang++ -x c++ -fsanitize=fuzzer,address - -o build/fuzz-probe >/dev/null 2>&1
}
if fuzz_ready; then
  echo "== fuzzers"
  cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVY_FUZZ=ON \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
  cmake --build build/fuzz -j "$jobs"
  # Inputs of at most 4 KB keep the corpora small; the keyed file target
  # reaches deep trees through small blocks.
  fuzz_options=(-timeout=10 -max_len=4096)
  pids=()
  names=()
  fresh_tmp
  for fuzzer in build/fuzz/*_fuzz; do
    [ -f "$fuzzer" ] && [ -x "$fuzzer" ] || continue
    name=$(basename "$fuzzer")
    kept="testdata/fuzz/$name"
    corpus="build/fuzz/corpus-$name"
    mkdir -p "$kept/corpus" "$corpus"
    # A target's dictionary of tokens, where it has one.
    dict=()
    for d in "$kept"/*.dict; do [ -f "$d" ] && dict=(-dict="$d"); done
    # The kept folder is read with its corpus folder inside.
    TMPDIR=$scratch "$fuzzer" "${fuzz_options[@]}" "${dict[@]}" -max_total_time="${FUZZ_SECONDS:-60}" -artifact_prefix="$kept/" \
      "$corpus" "$kept" >"build/fuzz/$name.log" 2>&1 &
    pids+=($!)
    names+=("$name")
  done
  failed=0
  for i in "${!pids[@]}"; do
    if ! wait "${pids[$i]}"; then
      echo "fuzzer ${names[$i]} failed: input kept in testdata/fuzz/${names[$i]}" >&2
      tail -n 30 "build/fuzz/${names[$i]}.log" >&2
      failed=1
    fi
  done
  ((failed == 0)) || exit 1
  if [ "${FUZZ_REFRESH:-0}" = 1 ]; then
    for name in "${names[@]}"; do
      merged="build/fuzz/merged-$name"
      rm -rf "$merged"
      mkdir -p "$merged"
      # Edges alone, not their hit counts: the fewest inputs that reach every
      # edge, a small corpus; the build folder keeps the rest.
      "build/fuzz/$name" "${fuzz_options[@]}" -use_counters=0 -merge=1 "$merged" \
        "testdata/fuzz/$name/corpus" "build/fuzz/corpus-$name" >"build/fuzz/$name.merge.log" 2>&1
      rm -rf "testdata/fuzz/$name/corpus"
      mv "$merged" "testdata/fuzz/$name/corpus"
      echo "corpus of $name: $(find "testdata/fuzz/$name/corpus" -type f | wc -l) inputs," \
        "$(cat "testdata/fuzz/$name/corpus"/* 2>/dev/null | wc -c) bytes"
    done
  fi
  expect_clean "the fuzzers"
else
  echo "== fuzzers skipped: no clang++ with the libFuzzer runtime"
fi

# A fresh clone in CI also runs the main job as a new user would.
if [ "${CI:-}" = true ]; then
  echo "== ./velarion"
  fresh_tmp
  TMPDIR=$scratch VELARION_OUT=$scratch/catalogue ./velarion >"$scratch/velarion.out"
  tail -n 12 "$scratch/velarion.out"
  rm -rf "$scratch/catalogue" "$scratch/velarion.out"
  expect_clean "./velarion"
fi

echo "== all tests passed"
