// Update Document and Update Data over a generated catalogue: N pages, each
// with a story of 10 selection links and a box with a box link, against a
// snapshot of 11 records per page. Beside them the floor: the same get
// field with key calls with the same text replacements made directly in
// the stand-in's model (and for Update Data the same set field with key
// calls). 1,000 and 4,000 pages show whether the walk grows linearly.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "data/data_descriptor.h"
#include "data/data_source.h"
#include "data/snapshot_format.h"
#include "data/snapshot_source.h"
#include "host/core/standin.h"
#include "host/document/document_json.h"
#include "host/document/model.h"
#include "host/files/files.h"
#include "links/link_codes.h"
#include "links/link_storage.h"
#include "links/update_session.h"
#include "links/update_walkers.h"
#include "support/files.h"
#include "support/host_interface.h"

namespace {

// Compares the link update walks with direct calls for the same links. Catalogue.Build writes a
// descriptor and a snapshot to a temporary folder, opens them and loads a document whose links
// take consecutive keys; its destructor undoes all of it. UpdateDocument and UpdateData run
// UpdatePageRange in opposite directions, while FloorDocument and FloorData visit the list made by
// PlacesOf. PlacesOf does not decode the links but counts keys again in the order Build gave them
// out, so the two must change together.
constexpr int kLinksPerPage = 10;

// Only the key differs between links; field and descriptor are the same for all of them. A failed
// encoding gives an empty string.
std::string CodeOf(const std::string& key) {
  LinkRecord link;
  ClearLinkRecord(&link);
  // The copy writes no terminator and checks no length. It relies on the cleared record and on the
  // short keys made by KeyOf.
  for (size_t k = 0; k < key.size(); k++) link.key[k] = (UChar)key[k];
  UStrCopy(link.fieldName, kLinkFieldNameUnits, UTEXT("Title"));
  UStrCopy(link.dataDescriptorName, kLinkDescriptorNameUnits, UTEXT("Bench.dd"));
  uint8_t code[kMaxLinkCodeBytes];
  int32_t length = 0;
  if (!EncodeLinkRecord(&link, code, kMaxLinkCodeBytes, &length)) return "";
  return vyhost::doc::DataNotation(code, (size_t)length);
}

// Pads to six digits, so 42 becomes K000042. The largest run has 44,000 keys, so all keys are
// seven characters long.
std::string KeyOf(int n) {
  char key[16];
  std::snprintf(key, sizeof key, "K%06d", n);
  return key;
}

// One catalogue in the stand-in: the document, the descriptor and an
// updateable snapshot source.
struct Catalogue {
  std::filesystem::path folder;
  HostDocument doc = kNoDocument;
  DataDescriptor* dd = nullptr;
  DataSource* source = nullptr;
  SnapshotFormat format{};
  int links = 0;

  // The step that failed, for the benchmark's error.
  const char* failed = "";

  // Returns false so that a step can be recorded and abandoned in one statement. The benchmarks
  // pass the recorded name on as their error.
  bool Fail(const char* step) {
    failed = step;
    return false;
  }

  // Call it once per Catalogue. The order matters: the drive is mapped before D: paths are
  // resolved, and the descriptor is read before the snapshot that takes it. After a failure the
  // destructor clears up whatever was opened.
  bool Build(int pages) {
    vyhost::ResetStandIn();
    if (ObtainHostTables(vyhost::StartupRecord()) != 0) return Fail("host tables");
    // The process id keeps runs at the same time apart, and the removal below clears anything left
    // under the same name.
    folder = std::filesystem::temp_directory_path() / ("vy_bench_update_" + std::to_string(::getpid()));
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder / "Set");
    std::filesystem::create_directories(folder / "Data");
    if (!vyhost::MapDrive('D', folder.string())) return Fail("drive");
    std::ofstream(folder / "Set" / "Bench.dd", std::ios::binary) << "\tSKU[*]\tTitle\tPrice\r\n";
    {
      // The inner scope closes the file, so all records are on disk before the snapshot is opened.
      std::ofstream data(folder / "Data" / "Bench.txt", std::ios::binary);
      // One record for each link: ten in the page's story and one for its box. Record 5 reads
      // K000005, Title of item 5 and 5.00, separated by tabs.
      for (int k = 0; k < pages * (kLinksPerPage + 1); k++)
        data << KeyOf(k) << "\tTitle of item " << k << "\t" << k << ".00\r";
    }
    FileSpec set, snapshot;
    if (MakeFileSpec(&set, 0, 0, "D:\\Set") != 0) return Fail("set folder");
    if (!ReadDataDescriptor(&dd, &set, UTEXT("Bench.dd"), UTEXT(""), nullptr)) return Fail("descriptor");
    if (MakeFileSpec(&snapshot, 0, 0, "D:\\Data\\Bench.txt") != 0) return Fail("snapshot name");
    InitSnapshotFormat(&format);
    if (!OpenSnapshotSource(&source, &snapshot, true, true, &format, 0, dd, nullptr)) return Fail("snapshot");

    nlohmann::json spreads = nlohmann::json::array(), stories = nlohmann::json::array();
    // Runs on across pages, so each record serves exactly one link. Page 2 has keys 22 to 31 in
    // its story and 32 on its box.
    int key = 0;
    for (int p = 0; p < pages; p++) {
      std::string t = "t" + std::to_string(p), b = "b" + std::to_string(p);
      nlohmann::json items = nlohmann::json::array();
      items.push_back({{"name", t}, {"kind", "text"}, {"rect", {36, 36, 400, 576}}});
      std::string text;
      for (int k = 0; k < kLinksPerPage; k++) text += "Item {link}old{/link " + CodeOf(KeyOf(key++)) + "} ";
      // The box link is stored as data on the item and not as marks in the text, which is why its
      // story has no markers.
      items.push_back({{"name", b}, {"kind", "text"}, {"rect", {420, 36, 500, 576}},
                       {"data", {{"AIPd", CodeOf(KeyOf(key++))}}}});
      spreads.push_back({{"pages", {{{"rect", {0, 0, 792, 612}}}}}, {"items", items}});
      stories.push_back({{"chain", {t}}, {"text", text}});
      stories.push_back({{"chain", {b}}, {"text", "old"}});
    }
    // The number of keys given out is the count a full walk must report: 11,000 for 1,000 pages.
    links = key;
    nlohmann::json doc = {{"name", "Bench"}, {"spreads", spreads}, {"stories", stories}};
    std::string error;
    this->doc = vyhost::doc::LoadDocumentJson(doc.dump(), &error);
    return this->doc != kNoDocument || Fail("document");
  }

  ~Catalogue() {
    // The source is closed while the descriptor still exists, because closing takes it. Both go
    // before the host tables are released, and the folder with the snapshot is removed last.
    if (source) CloseDataSource(&source, dd, nullptr);
    if (dd) FreeDataDescriptor(&dd);
    ReleaseHostTables();
    vyhost::ResetStandIn();
    std::filesystem::remove_all(folder);
  }
};

void UpdateDocument(benchmark::State& state) {
  Catalogue c;
  if (!c.Build((int)state.range(0))) return state.SkipWithError(c.failed);
  // Each spread holds one page, so the page count is also the last spread. It has to fit 16 bits,
  // which 4,000 does.
  int16_t spreads = (int16_t)state.range(0);
  for (auto _ : state) {
    int32_t count = 0;
    // A walk that returns success but misses a link also counts as failed. The first iteration
    // replaces "old"; later ones find the titles already in place.
    if (!UpdatePageRange(c.doc, 1, 1, spreads, nullptr, UPDATE_OP_DOC_FROM_DATA, 0, c.dd, c.source, c.source,
                         nullptr, &count) ||
        count != c.links)
      return state.SkipWithError("walk failed");
  }
  state.SetItemsProcessed(state.iterations() * c.links);
}

void UpdateData(benchmark::State& state) {
  Catalogue c;
  if (!c.Build((int)state.range(0))) return state.SkipWithError(c.failed);
  int16_t spreads = (int16_t)state.range(0);
  int32_t count = 0;
  // Brings the titles into the document before timing starts. Otherwise the first timed walk would
  // carry the text "old" into the records.
  if (!UpdatePageRange(c.doc, 1, 1, spreads, nullptr, UPDATE_OP_DOC_FROM_DATA, 0, c.dd, c.source, c.source, nullptr,
                       &count))
    return state.SkipWithError("document not updated");
  for (auto _ : state) {
    count = 0;
    if (!UpdatePageRange(c.doc, 1, 1, spreads, nullptr, UPDATE_OP_DATA_FROM_DOC, 0, c.dd, c.source, c.source,
                         nullptr, &count) ||
        count != c.links)
      return state.SkipWithError("walk failed");
  }
  state.SetItemsProcessed(state.iterations() * c.links);
}

// Where each link's text lies, found once: the floor knows its places.
struct Place {
  vyhost::doc::Story* story;
  int32_t start, end;
  std::u16string key;
};

std::vector<Place> PlacesOf(const Catalogue& c) {
  std::vector<Place> places;
  vyhost::doc::Document* d = vyhost::doc::FindDocument(c.doc);
  int key = 0;
  // The items come in document order, story box before link box on each page, which matches the
  // order of keys in Build.
  for (HostItem item : d->items) {
    const vyhost::doc::Item* it = vyhost::doc::FindItem(item);
    if (!it || !it->story) continue;
    vyhost::doc::Story* s = vyhost::doc::FindStory(it->story);
    // A story is taken only at the first box of its chain, so it cannot be counted twice.
    if (!s || s->chain.front() != item) continue;
    // Without markers the story belongs to a box link, whose text is the whole story.
    if (s->markers.empty()) {
      std::string k = KeyOf(key++);
      places.push_back({s, 0, s->Length(), std::u16string(k.begin(), k.end())});
      continue;
    }
    // Markers come in pairs, opening and closing. The first link follows "Item ", so its opening
    // marker is at 5 and its text starts at 6; the closing marker's own position is the excluded
    // end.
    for (size_t m = 0; m + 1 < s->markers.size(); m += 2) {
      std::string k = KeyOf(key++);
      places.push_back({s, s->markers[m].pos + 1, s->markers[m + 1].pos, std::u16string(k.begin(), k.end())});
    }
  }
  return places;
}

// Get field with key and the replacement of each link's text, straight into
// the model; the places move with the replacements of their story.
void FloorDocument(benchmark::State& state) {
  Catalogue c;
  if (!c.Build((int)state.range(0))) return state.SkipWithError(c.failed);
  vyhost::doc::Document* d = vyhost::doc::FindDocument(c.doc);
  std::vector<Place> places = PlacesOf(c);
  for (auto _ : state) {
    vyhost::doc::Story* current = nullptr;
    int32_t shift = 0;
    for (Place& p : places) {
      // Offsets shift only within one story, so the sum starts again at each new one. This needs
      // the places of a story to be adjacent and in ascending order.
      if (p.story != current) current = p.story, shift = 0;
      p.start += shift;
      p.end += shift;
      FieldValue value{};
      int32_t number = 0;
      char text[kErrorTextBytes];
      // Zero filled, so the copied key is terminated.
      UChar key[kLinkKeyUnits] = {};
      for (size_t k = 0; k < p.key.size(); k++) key[k] = (UChar)p.key[k];
      if (GetFieldWithKey(&value, &number, text, key, UTEXT("Title"), 0, c.source, c.dd) != GFWK_OK)
        return state.SkipWithError("key not found");
      // The start is counted in units, so it is added after the cast. The pointer is taken again
      // for each value, as the handle may differ.
      const char16_t* units = (const char16_t*)HostGetHandlePointer(value.text) + value.start;
      // The range lies between the markers, so the link itself survives. The new text goes in
      // where the old one began.
      if (!vyhost::doc::DeleteRange(*p.story, p.start, p.end, "floor") ||
          !vyhost::doc::InsertUnits(*d, *p.story, p.start, units, value.length, -1, "floor"))
        return state.SkipWithError("replacement failed");
      // Replacing "old" with "Title of item 0" gives 15 - 3 = 12, and the later places in that
      // story move by 12. From the second iteration the lengths agree and the shift stays 0.
      int32_t delta = value.length - (p.end - p.start);
      p.end = p.start + value.length;
      shift += delta;
    }
    // Makes the compiler treat the model's memory as used, so the replacements are not optimised
    // away.
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * (int64_t)places.size());
}

// Set field with key of each link's text as it stands.
void FloorData(benchmark::State& state) {
  Catalogue c;
  if (!c.Build((int)state.range(0))) return state.SkipWithError(c.failed);
  std::vector<Place> places = PlacesOf(c);
  // One handle serves all links and is resized for each.
  HostHandle text = HostNewHandle(512);
  for (auto _ : state) {
    for (Place& p : places) {
      int32_t n = p.end - p.start;
      // Resized before its pointer is taken, since resizing may move the block. The size is in
      // bytes, so three units need 6.
      HostSetHandleSize(text, n * 2);
      std::memcpy(HostGetHandlePointer(text), p.story->units.data() + p.start, (size_t)n * 2);
      FieldValue value{text, 0, n};
      int32_t number = 0;
      char error[kErrorTextBytes];
      UChar key[kLinkKeyUnits] = {};
      for (size_t k = 0; k < p.key.size(); k++) key[k] = (UChar)p.key[k];
      int16_t r = SetFieldWithKey(&number, error, &value, key, UTEXT("Title"), 0, nullptr, c.source, c.dd, false);
      // Unchanged is a valid result: from the second iteration on, the field already holds the
      // text set by the first.
      if (r != SFWK_OK && r != SFWK_UNCHANGED) return state.SkipWithError("set failed");
    }
  }
  HostDisposeHandle(text);
  state.SetItemsProcessed(state.iterations() * (int64_t)places.size());
}

// The argument is the number of pages. If the work grows linearly, 1,000 and 4,000 pages show
// about the same rate of items per second.
BENCHMARK(UpdateDocument)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(FloorDocument)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(UpdateData)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK(FloorData)->Arg(1000)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
