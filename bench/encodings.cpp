// Throughput of the bulk converters over 16 MB of catalogue-like text in
// each encoding, beside a plain memcpy of the same number of bytes as the
// floor. Bytes processed count the encoded side of each conversion.
#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

#include "host/core/standin.h"
#include "support/encodings.h"
#include "support/host_interface.h"

namespace {

constexpr int32_t kTextBytes = 16 << 20;

// Mostly ASCII with the accented letters, quotes, dashes and symbols of a
// product catalogue; every character exists in both 8-bit sets.
const char16_t kLine[] =
    u"Crème brûlée au café – 12 × 4,50 € “maison”, Ærøskøbing straße; "
    u"Größe M… naïve façade, Œuvre complète ‰ ±2 ° ™\r"
    u"SKU-000417\tPlain English description of the article, in stock\r";

// The same line with a character beyond the BMP, for the UTF encodings.
const char16_t kUtfLine[] =
    u"Crème brûlée au café – 12 × 4,50 € “maison”, Ærøskøbing straße; "
    u"Größe M… naïve façade, Œuvre complète ‰ ±2 ° ™ 😀 ✓ Ωπ\r"
    u"SKU-000417\tPlain English description of the article, in stock\r";

struct Corpus {
  std::vector<uint8_t> bytes;   // the text in the encoding, at most kTextBytes
  std::vector<char16_t> units;  // the same text as UTF-16
};

Corpus MakeCorpus(TextEncoding encoding) {
  bool eightBit = encoding <= TEXTENC_MAC_ROMAN;
  const char16_t* line = eightBit ? kLine : kUtfLine;
  size_t lineUnits = std::char_traits<char16_t>::length(line);
  std::vector<char16_t> text;
  while (text.size() < (size_t)kTextBytes) text.insert(text.end(), line, line + lineUnits);

  Corpus corpus;
  corpus.bytes.resize(kTextBytes);
  int32_t room = kTextBytes;
  // A character the encoding lacks is left out: the corpus is what converts.
  (void)ConvertFromUnicode(text.data(), (int32_t)text.size(), encoding, corpus.bytes.data(), &room);
  corpus.bytes.resize(room);
  corpus.units.resize(room);
  int32_t units = room;
  (void)ConvertToUnicode(corpus.bytes.data(), room, encoding, corpus.units.data(), &units);
  corpus.units.resize(units);
  return corpus;
}

const Corpus& CorpusFor(TextEncoding encoding) {
  static Corpus corpora[TEXTENC_UTF32BE + 1];
  Corpus& corpus = corpora[encoding];
  if (corpus.bytes.empty()) corpus = MakeCorpus(encoding);
  return corpus;
}

void BM_Memcpy(benchmark::State& state) {
  std::vector<uint8_t> from(kTextBytes, 'a'), to(kTextBytes);
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), kTextBytes);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * (int64_t)kTextBytes);
}

void BM_ConvertToUnicode(benchmark::State& state, TextEncoding encoding) {
  const Corpus& corpus = CorpusFor(encoding);
  std::vector<char16_t> out(corpus.units.size());
  for (auto _ : state) {
    int32_t room = (int32_t)out.size();
    bool ok = ConvertToUnicode(corpus.bytes.data(), (int32_t)corpus.bytes.size(), encoding,
                               out.data(), &room);
    benchmark::DoNotOptimize(ok);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * (int64_t)corpus.bytes.size());
}

void BM_ConvertFromUnicode(benchmark::State& state, TextEncoding encoding) {
  const Corpus& corpus = CorpusFor(encoding);
  std::vector<uint8_t> out(corpus.bytes.size());
  for (auto _ : state) {
    int32_t room = (int32_t)out.size();
    bool ok = ConvertFromUnicode(corpus.units.data(), (int32_t)corpus.units.size(), encoding,
                                 out.data(), &room);
    benchmark::DoNotOptimize(ok);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * (int64_t)corpus.bytes.size());
}

}  // namespace

BENCHMARK(BM_Memcpy)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertToUnicode, WindowsLatin, TEXTENC_WINDOWS_LATIN)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertToUnicode, MacRoman, TEXTENC_MAC_ROMAN)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertToUnicode, Utf8, TEXTENC_UTF8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertToUnicode, Utf16Le, TEXTENC_UTF16LE)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertFromUnicode, WindowsLatin, TEXTENC_WINDOWS_LATIN)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertFromUnicode, MacRoman, TEXTENC_MAC_ROMAN)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertFromUnicode, Utf8, TEXTENC_UTF8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertFromUnicode, Utf16Le, TEXTENC_UTF16LE)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  vyhost::ResetStandIn();
  if (ObtainHostTables(vyhost::StartupRecord()) != 0) return 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  ReleaseHostTables();
  return 0;
}
