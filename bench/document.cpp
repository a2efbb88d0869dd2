// Loading, composing and dumping a generated 1,000-page document (10 text
// boxes a page, 2,000 characters and 20 link markers a story), beside the
// floor of parsing and writing the same JSON text alone. No memory figure:
// both run in one process, whose peak would be reported for both.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include "host/core/host_ops_impl.h"
#include "host/core/standin.h"
#include "host/document/composer.h"
#include "host/document/document_json.h"
#include "host/document/model.h"

namespace {

using nlohmann::json;

std::string GeneratedDocument() {
  static std::string text;
  if (!text.empty()) return text;
  json doc = {{"name", "Bench"}, {"spreads", json::array()}, {"stories", json::array()}};
  std::string words = "lorem ipsum dolor sit amet consectetur adipiscing elit sed do ";
  for (int page = 0; page < 1000; page++) {
    json items = json::array();
    for (int b = 0; b < 10; b++) {
      std::string name = "p" + std::to_string(page) + "b" + std::to_string(b);
      items.push_back({{"name", name}, {"kind", "text"}, {"rect", {b * 70 + 20, 36, b * 70 + 90, 576}}});
      std::string story;
      for (int m = 0; m < 10; m++) {
        story += "{link}";
        while (story.size() < (size_t)(m + 1) * 200 - 40) story += words;
        story += "{/link K" + std::to_string(m) + "}";
      }
      doc["stories"].push_back({{"chain", {name}}, {"text", story}});
    }
    doc["spreads"].push_back({{"pages", {{{"rect", {0, 0, 792, 612}}}}}, {"items", items}});
  }
  text = doc.dump();
  return text;
}

void BM_LoadComposeDump(benchmark::State& state) {
  std::string text = GeneratedDocument();
  for (auto _ : state) {
    vyhost::ResetStandIn();
    std::string error;
    HostDocument id = vyhost::doc::LoadDocumentJson(text, &error);
    if (id == kNoDocument) state.SkipWithError(error.c_str());
    vyhost::doc::Document* doc = vyhost::doc::FindDocument(id);
    for (HostStory s : doc->stories) vyhost::doc::EnsureLayout(*vyhost::doc::FindStory(s));
    benchmark::DoNotOptimize(vyhost::doc::DumpDocumentJson(id).size());
  }
}
BENCHMARK(BM_LoadComposeDump)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ParseAndWriteJsonOnly(benchmark::State& state) {
  std::string text = GeneratedDocument();
  for (auto _ : state) benchmark::DoNotOptimize(json::parse(text).dump(2).size());
}
BENCHMARK(BM_ParseAndWriteJsonOnly)->Unit(benchmark::kMillisecond)->Iterations(2);

// Marker lookups stay logarithmic in the story's marker count.
void BM_MarkerLookup(benchmark::State& state) {
  vyhost::ResetStandIn();
  vyhost::doc::Document& doc = vyhost::doc::NewDocument("m");
  vyhost::doc::Story& story = vyhost::doc::NewStory(doc);
  for (int64_t k = 0; k < state.range(0); k++) {
    vyhost::doc::AppendText(doc, story, u"abc", 0);
    vyhost::doc::AppendMarker(story, 0x41495024, {1, 2}, 0);
  }
  int32_t pos = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vyhost::doc::MarkerFrom(story, pos));
    pos = (pos + 7919) % story.Length();
  }
}
BENCHMARK(BM_MarkerLookup)->Range(64, 1 << 16);

}  // namespace

BENCHMARK_MAIN();
