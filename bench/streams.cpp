// Text stream throughput: 64 MB read character by character through
// ReadStreamChar (Windows Latin, UTF-8, UTF-16LE, line-end translation on)
// beside a plain loop over the same bytes read with read(), and UTF-16LE
// written into a handle stream at 4 MB and 16 MB to show the cost is linear.
#include <cstdlib>
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "host/core/standin.h"
#include "host/files/files.h"
#include "host/testkit/temp_folder.h"
#include "support/file_spec.h"
#include "support/host_interface.h"
#include "support/text_stream.h"

namespace {

constexpr int64_t kReadBytes = 64 << 20;

// One folder for the whole run, mapped as drive D: of the stand-in.
struct BenchFiles {
  TempFolder temp{"vybench"};
  std::string folder;
  BenchFiles() {
    vyhost::ResetStandIn();
    if (ObtainHostTables(vyhost::StartupRecord()) != 0) std::abort();  // a fresh stand-in serves them all
    folder = temp.Path();
    vyhost::MapDrive('D', folder);
    Write("latin.txt", TEXTENC_WINDOWS_LATIN);
    Write("utf8.txt", TEXTENC_UTF8);
    Write("utf16.txt", TEXTENC_UTF16LE);
  }
  // Lines of 60 to 80 characters ending in CR LF, mostly ASCII with an
  // accented letter now and then, kReadBytes long.
  void Write(const char* name, TextEncoding encoding) {
    std::string bytes;
    bytes.reserve(kReadBytes + 16);
    uint32_t seed = 12345;
    auto put = [&](uint32_t c) {
      if (encoding == TEXTENC_UTF16LE) {
        bytes += (char)(c & 0xFF);
        bytes += (char)(c >> 8);
      } else if (encoding == TEXTENC_UTF8 && c >= 0x80) {
        bytes += (char)(0xC0 | (c >> 6));
        bytes += (char)(0x80 | (c & 0x3F));
      } else {
        bytes += (char)c;
      }
    };
    int column = 0;
    while ((int64_t)bytes.size() < kReadBytes - 8) {
      seed = seed * 1103515245 + 12345;
      uint32_t r = seed >> 16;
      if (column > 60 + (int)(r % 20)) {
        put('\r');
        put('\n');
        column = 0;
      } else {
        put(r % 50 == 0 ? 0xE9 : r % 7 == 0 ? ' ' : 'a' + r % 26);
        column++;
      }
    }
    while ((int64_t)bytes.size() < kReadBytes) put(' ');
    std::ofstream(folder + "/" + name, std::ios::binary) << bytes;
  }
};

BenchFiles& Files() {
  static BenchFiles files;
  return files;
}

const char* FileName(TextEncoding encoding) {
  return encoding == TEXTENC_UTF8 ? "utf8.txt" : encoding == TEXTENC_UTF16LE ? "utf16.txt"
                                                                             : "latin.txt";
}

void ReadThroughStream(benchmark::State& state) {
  TextEncoding encoding = (TextEncoding)state.range(0);
  Files();
  FileSpec spec;
  std::string path = std::string("D:\\") + FileName(encoding);
  if (HostMakeFileSpec(0, 0, path.c_str(), &spec) != 0) {
    state.SkipWithError("no FileSpec for the file");
    return;
  }
  for (auto _ : state) {
    TextStream stream;
    InitStream(&stream);
    SetStreamEncoding(&stream, encoding, false);
    if (OpenStreamOnFile(&stream, &spec, STREAM_READ, 0) != 0) {
      state.SkipWithError("open failed");
      return;
    }
    uint32_t hash = 0;
    for (int32_t c; (c = ReadStreamChar(&stream)) >= 0;) hash = hash * 31 + (uint32_t)c;
    if (stream.error != -39) state.SkipWithError("read failed");
    if (CloseStream(&stream) != 0) state.SkipWithError("close failed");
    benchmark::DoNotOptimize(hash);
  }
  state.SetBytesProcessed(state.iterations() * kReadBytes);
}

// The floor: the same bytes read with read() and folded one by one.
void ReadPlain(benchmark::State& state) {
  TextEncoding encoding = (TextEncoding)state.range(0);
  std::string path = Files().folder + "/" + FileName(encoding);
  std::vector<uint8_t> buffer(1 << 16);
  for (auto _ : state) {
    int fd = open(path.c_str(), O_RDONLY);
    uint32_t hash = 0;
    for (ssize_t n; (n = read(fd, buffer.data(), buffer.size())) > 0;) {
      for (ssize_t i = 0; i < n; i++) hash = hash * 31 + buffer[i];
    }
    close(fd);
    benchmark::DoNotOptimize(hash);
  }
  state.SetBytesProcessed(state.iterations() * kReadBytes);
}

// UTF-16LE units of the test text, bytes long.
std::vector<char16_t> Utf16Text(int64_t bytes) {
  std::string path = Files().folder + "/utf16.txt";
  std::vector<char16_t> units(bytes / 2);
  int fd = open(path.c_str(), O_RDONLY);
  ssize_t got = read(fd, units.data(), bytes);
  close(fd);
  units.resize(got > 0 ? got / 2 : 0);
  return units;
}

void WriteIntoHandle(benchmark::State& state) {
  std::vector<char16_t> units = Utf16Text(state.range(0) << 20);
  for (auto _ : state) {
    HostHandle handle = HostNewHandle(0);
    TextStream stream;
    InitStream(&stream);
    if (OpenStreamOnHandle(&stream, handle) != 0) state.SkipWithError("open failed");
    for (char16_t u : units) WriteStreamChar(&stream, u);
    if (TellStream(&stream) != (int32_t)units.size() * 2 || stream.error != 0) {
      state.SkipWithError("write failed");
    }
    if (CloseStream(&stream) != 0) state.SkipWithError("close failed");
    HostDisposeHandle(handle);
  }
  state.SetBytesProcessed(state.iterations() * (int64_t)units.size() * 2);
}

// The floor: the same bytes, read with read(), appended one by one to a
// growing vector.
void WritePlain(benchmark::State& state) {
  int64_t bytes = state.range(0) << 20;
  std::string path = Files().folder + "/utf16.txt";
  std::vector<uint8_t> buffer(1 << 16);
  for (auto _ : state) {
    std::vector<uint8_t> out;
    int fd = open(path.c_str(), O_RDONLY);
    int64_t left = bytes;
    for (ssize_t n; left > 0 && (n = read(fd, buffer.data(), buffer.size())) > 0; left -= n) {
      for (ssize_t i = 0; i < n && i < left; i++) out.push_back(buffer[i]);
    }
    close(fd);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(state.iterations() * bytes);
}

BENCHMARK(ReadThroughStream)
    ->Arg(TEXTENC_WINDOWS_LATIN)->Arg(TEXTENC_UTF8)->Arg(TEXTENC_UTF16LE)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(ReadPlain)
    ->Arg(TEXTENC_WINDOWS_LATIN)->Arg(TEXTENC_UTF8)->Arg(TEXTENC_UTF16LE)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(WriteIntoHandle)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);
BENCHMARK(WritePlain)->Arg(4)->Arg(16)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
