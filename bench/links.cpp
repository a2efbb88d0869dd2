// Links in a 1 MB story: finding every selection link, resolving every key
// taken from the text before (each such link follows a key link), and
// writing then removing 2,000 links, beside the floor of reading the same
// story's units once. Resolution at 2,000 and 8,000 links shows whether a
// link's resolution walks the story (the growth ratio should stay near 4).
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <string>

#include "host/core/standin.h"
#include "host/document/document_json.h"
#include "host/document/model.h"
#include "links/key_resolution.h"
#include "links/link_settings.h"
#include "links/link_storage.h"
#include "support/host_interface.h"

namespace {

constexpr int32_t kStoryUnits = 1 << 20;

// Encodes a link record into the notation that a document's JSON text uses inside a link's end
// marker. The record is cleared first, so that fields not set here hold their cleared values.
// Returns an empty string when the record cannot be encoded.
std::string CodeOf(const std::u16string& key, int32_t keySource) {
  LinkRecord link;
  ClearLinkRecord(&link);
  UStrCopyRun(link.key, kLinkKeyUnits, key.data(), (int32_t)key.size());
  UStrCopy(link.fieldName, kLinkFieldNameUnits, u"Price");
  link.keySource = keySource;
  uint8_t code[kMaxLinkCodeBytes];
  int32_t length = 0;
  if (!EncodeLinkRecord(&link, code, kMaxLinkCodeBytes, &length)) return "";
  return vyhost::doc::DataNotation(code, (size_t)length);
}

// A story of about 1 MB units with `links` selection links spread evenly:
// key links and links keyed from the text before, in turn.
std::string StoryText(int links) {
  std::string filler = "lorem ipsum dolor sit amet ";
  // 2,000 links give a gap of 524 units, 8,000 give 131. With no links the loop below does not
  // run, and the test avoids dividing by zero.
  int32_t gap = links ? kStoryUnits / links : kStoryUnits;
  std::string text;
  text.reserve(kStoryUnits + links * 40);
  for (int k = 0; k < links; k++) {
    std::string n = std::to_string(k);
    bool keyLink = k % 2 == 0;
    // Link 0 shows key0 and is coded with key K0; link 1 shows val1 and is coded with {x}-1, to be
    // keyed from the text before it.
    std::string code = keyLink ? CodeOf(u"K" + std::u16string(n.begin(), n.end()), KEY_FROM_LINK)
                               : CodeOf(u"{x}-" + std::u16string(n.begin(), n.end()), KEY_FROM_TEXT_BEFORE);
    std::string gapText;
    while ((int32_t)gapText.size() < gap - 12) gapText += filler;
    // The filler is added 27 characters at a time and overshoots: for a gap of 524, 19 copies make
    // 513, cut here to 512.
    gapText.resize(gap - 12);
    text += gapText + "{link}" + (keyLink ? "key" : "val") + n + "{/link " + code + "}";
  }
  while ((int32_t)text.size() < kStoryUnits) text += filler;
  return text;
}

HostItem LoadStory(const std::string& text) {
  vyhost::ResetStandIn();
  if (ObtainHostTables(vyhost::StartupRecord()) != 0) return 0;
  nlohmann::json doc = {
      {"name", "Bench"},
      {"spreads", {{{"pages", {{{"rect", {0, 0, 792, 612}}}}},
                    {"items", {{{"name", "t"}, {"kind", "text"}, {"rect", {0, 0, 792, 612}}}}}}}},
      {"stories", {{{"chain", {"t"}}, {"text", text}}}}};
  std::string error;
  HostDocument id = vyhost::doc::LoadDocumentJson(doc.dump(), &error);
  if (id == kNoDocument) return 0;
  for (HostItem item : vyhost::doc::FindDocument(id)->items) return item;
  return 0;
}

// s is where the start marker was found and e where the end marker was. The link's code is read
// from e + 1 up to r, which is also where the search for the next link goes on.
struct FoundLink {
  int32_t s, e, r;
};

// Looks in turn for a start marker, for an end marker behind it and for the end of the code after
// that. The first one missing ends the search, and the links found so far are returned.
std::vector<FoundLink> FindAll(HostItem box) {
  std::vector<FoundLink> found;
  HostStory story = 0;
  int32_t length = 0;
  (void)HostGetBoxStory(box, &story, nullptr, nullptr, &length);
  for (int32_t p = 0;;) {
    int32_t s = p, e = 0;
    if (!FindTextMarker(story, &s, 1, MARKER_LINK_START, nullptr, length)) break;
    e = s + 1;
    if (!FindTextMarker(story, &e, 1, MARKER_LINK_END, nullptr, length)) break;
    int32_t r = GetTextMarkerValue(story, e + 1, 1, 8);
    if (r < 0) break;
    found.push_back({s, e, r});
    // Going on behind the code moves p past both markers, which is what lets the loop end.
    p = r;
  }
  return found;
}

void BM_PlainStoryRead(benchmark::State& state) {
  HostItem box = LoadStory(StoryText(2000));
  HostStory story = 0;
  int32_t length = 0;
  (void)HostGetBoxStory(box, &story, nullptr, nullptr, &length);
  std::vector<char16_t> units(length);
  for (auto _ : state) {
    benchmark::DoNotOptimize(HostGetStoryChars(story, 0, length, units.data()));
    benchmark::ClobberMemory();
  }
  ReleaseHostTables();
}

void BM_FindAllLinks(benchmark::State& state) {
  HostItem box = LoadStory(StoryText((int)state.range(0)));
  HostStory story = 0;
  (void)HostGetBoxStory(box, &story, nullptr, nullptr, nullptr);
  size_t count = 0;
  for (auto _ : state) {
    std::vector<FoundLink> found = FindAll(box);
    LinkRecord link;
    // Decoding each record is part of the measured work, and the sum keeps its results in use.
    for (const FoundLink& f : found) count += ReadTextLinkRecord(&link, story, f.e + 1, f.r);
    benchmark::DoNotOptimize(count);
  }
  state.counters["links"] = (double)FindAll(box).size();
  ReleaseHostTables();
}

void BM_ResolveTextBefore(benchmark::State& state) {
  HostItem box = LoadStory(StoryText((int)state.range(0)));
  HostStory story = 0;
  (void)HostGetBoxStory(box, &story, nullptr, nullptr, nullptr);
  // Found once before the timing, so the loop measures reading and resolving without the search.
  std::vector<FoundLink> found = FindAll(box);
  int64_t resolved = 0;
  for (auto _ : state) {
    for (const FoundLink& f : found) {
      LinkRecord link;
      // Skips the key links, which are every second one: of 2,000 links, 1,000 go on to be
      // resolved.
      if (!ReadTextLinkRecord(&link, story, f.e + 1, f.r) || link.keySource != KEY_FROM_TEXT_BEFORE) continue;
      resolved += ResolveLinkKey(&link, box, 1, 0, f.s, f.e);
    }
  }
  state.counters["resolved_per_pass"] = (double)resolved / (double)state.iterations();
  ReleaseHostTables();
}

void BM_WriteRemoveLinks(benchmark::State& state) {
  int links = (int)state.range(0);
  std::string text = StoryText(0);
  for (auto _ : state) {
    state.PauseTiming();
    HostItem box = LoadStory(text);
    HostStory story = 0;
    (void)HostGetBoxStory(box, &story, nullptr, nullptr, nullptr);
    gLinkSettings.enhancedTextLinks = 1;
    LinkRecord link;
    ClearLinkRecord(&link);
    UStrCopy(link.key, kLinkKeyUnits, u"K1");
    UStrCopy(link.fieldName, kLinkFieldNameUnits, u"Price");
    state.ResumeTiming();
    int32_t gap = kStoryUnits / links, shift = 0;
    for (int k = 0; k < links; k++) {
      int32_t start = k * gap + shift, end = start + 5;
      int32_t change = 0, before = end - start;
      if (!WriteTextLinkMarkers(story, &start, &end, &link, nullptr, &change)) state.SkipWithError("write failed");
      // Writing moves start and end, and the growth of the range pushes the later text along. With
      // a gap of 524, a range that grew from 5 to 9 units puts the next link at 528.
      shift += (end - start) - before;
    }
    vyhost::doc::SetCurrentBoxId(box);
    for (int k = 0; k < links; k++) {
      vyhost::doc::Story* s = vyhost::doc::FindStory(story);
      // An empty selection two units into the link's text picks the link to remove. Links go from
      // the front, so the text before link k has its original length again and no shift is needed:
      // link 3 is at 3 * 524 + 2 = 1574.
      s->selStart = s->selEnd = k * gap + 2;
      if (!RemoveTextLinks(box, 0)) state.SkipWithError("remove failed");
    }
    state.PauseTiming();
    ReleaseHostTables();
    state.ResumeTiming();
  }
}

// The floor of writing and removing: the same edits made directly, four
// insertions and two deletions a link, without finding, coding or spacers.
void BM_RawEdits(benchmark::State& state) {
  int links = (int)state.range(0);
  std::string text = StoryText(0);
  const char16_t units[1] = {u'x'};
  for (auto _ : state) {
    state.PauseTiming();
    HostItem box = LoadStory(text);
    HostStory story = 0;
    (void)HostGetBoxStory(box, &story, nullptr, nullptr, nullptr);
    state.ResumeTiming();
    int32_t gap = kStoryUnits / links;
    // Each earlier link has added four units, hence 4 * k. One unit goes in behind the five units
    // of text and two in front of them; the text then covers offsets 2 to 6, so the last goes in
    // at 7. That leaves two units on either side.
    for (int k = 0; k < links; k++)
      for (int32_t at : {k * gap + 5 + 4 * k, k * gap + 4 * k, k * gap + 4 * k, k * gap + 4 * k + 7})
        (void)HostInsertStoryText(story, at, 1, units, nullptr, 0);
    // Earlier links are back to their original length, so there is no 4 * k here. Once the two
    // leading units are gone, the trailing two lie at offsets 5 and 6.
    for (int k = 0; k < links; k++) {
      (void)HostRemoveTextMarkers(story, k * gap, k * gap + 2);
      (void)HostRemoveTextMarkers(story, k * gap + 5, k * gap + 7);
    }
    state.PauseTiming();
    ReleaseHostTables();
    state.ResumeTiming();
  }
}

}  // namespace

BENCHMARK(BM_RawEdits)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_PlainStoryRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindAllLinks)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResolveTextBefore)->Arg(2000)->Arg(8000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WriteRemoveLinks)->Arg(2000)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
