// Exporting a story as tagged text: a story of 1 and 4 MB (10,000 character
// runs and 2,000 linked ranges per MB) written with WriteStoryRange into a
// UTF-16LE handle stream as the field-text client does, beside a plain
// WriteStreamChar loop over the same characters (the "x_plain" counter is
// the export's time over the plain loop's, measured in the same
// iterations), and the exported text read back into a story.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "data/link_record.h"
#include "host/core/standin.h"
#include "host/document/document_json.h"
#include "host/document/model.h"
#include "host/ui/interface.h"
#include "support/host_interface.h"
#include "support/text_stream.h"
#include "tags/tag_parser.h"
#include "tags/tag_parsers.h"
#include "tags/tag_reader.h"
#include "tags/tag_writer.h"
#include "tags/text_insertion.h"

namespace {

// Measures how fast a story turns into tagged text and back. Story builds one document per size
// from JSON and caches it with its characters, and the benchmarks share that fixture. IntoHandle
// gives each writer a fresh handle stream and turns a stream error into -1, which is how failures
// inside Export reach the benchmarks. ReadBack first has Export keep a copy of its output, then
// reads that copy into a second document again and again. A megabyte here means 1 << 20
// characters, so twice as many bytes in UTF-16.
constexpr int64_t kUnitsPerMb = 1 << 20;
// Together with the link count this gives one linked run in five, at 10,000 / 2,000.
constexpr int kRunsPerMb = 10000;
constexpr int kLinksPerMb = 2000;

struct Fixture {
  HostDocument document = kNoDocument;
  HostItem box = 0;
  HostStory story = 0;
  int32_t length = 0;
  std::vector<char16_t> units;  // the story's characters
  std::vector<char16_t> exported;
};

// Encodes one link and spells each byte as four characters, a backslash, an x and two hex digits,
// so that 0x4B becomes \x4B. The result goes inside the closing {/link} mark of the story text. An
// encoding failure gives an empty string.
std::string LinkNotation() {
  LinkRecord link;
  ClearLinkRecord(&link);
  UStrCopy(link.dataDescriptorName, kLinkDescriptorNameUnits, UTEXT("Catalogue.dd"));
  UStrCopy(link.key, kLinkKeyUnits, UTEXT("A-1001"));
  UStrCopy(link.fieldName, kLinkFieldNameUnits, UTEXT("Price"));
  uint8_t code[kMaxLinkCodeBytes];
  int32_t length = 0;
  if (EncodeLinkRecord(&link, code, sizeof code, &length) != 1) return "";
  std::string s;
  for (int32_t i = 0; i < length; i++) {
    // Four characters and the terminating zero.
    char hex[5];
    std::snprintf(hex, sizeof hex, "\\x%02X", code[i]);
    s += hex;
  }
  return s;
}

// Words and paragraphs of about 400 characters; a run of other attributes
// every 1/10,000 MB, a linked range every fifth run.
Fixture& Story(int megabytes) {
  static std::map<int, std::unique_ptr<Fixture>> made;
  std::unique_ptr<Fixture>& f = made[megabytes];
  if (f) return *f;
  f = std::make_unique<Fixture>();
  static bool started = false;
  if (!started) {
    vyhost::ResetStandIn();
    (void)ObtainHostTables(vyhost::StartupRecord());  // the stand-in always starts
    vyhost::AddFont(u"Helvetica");
    vyhost::AddFont(u"Times");
    started = true;
  }
  const char* words[] = {"lorem ", "ipsum ", "dolor ", "sit ", "amet ", "elit ", "sed ", "tempor "};
  const char* attrs[] = {"{c}", "{c face=1}", "{c size=14}", "{c font=\"Times\"}", "{c colour=\"Red\"}",
                         "{c face=2 size=9}", "{c shade=0.5}", "{c track=5}"};
  std::string link = LinkNotation();
  int64_t target = megabytes * kUnitsPerMb;
  int runs = kRunsPerMb * megabytes, links = kLinksPerMb * megabytes;
  // Integer division: 1,048,576 / 10,000 gives 104, so the story ends near 1,040,000 characters
  // and not at the full target. The byte rates use the real unit count.
  int64_t perRun = target / runs;
  std::string text;
  int64_t chars = 0;
  unsigned w = 0;
  for (int r = 0; r < runs; r++) {
    text += attrs[r % 8];
    bool linked = r % (runs / links) == 0;
    if (linked) text += "{link}";
    // The end is counted from the start of the story, so a word that overshoots shortens the next
    // run and the error never adds up. Run 2 should end at 312 but ends at 313, which leaves run 3
    // with 103 characters up to 416.
    int64_t runEnd = (r + 1) * perRun;
    // Recovers the place within the paragraph from the total, so paragraphs run on across run
    // borders. A break follows the first word that reaches or passes a multiple of 400.
    int64_t sincePara = chars % 400;
    while (chars < runEnd) {
      const char* word = words[w++ % 8];
      text += word;
      chars += (int64_t)std::strlen(word);
      sincePara += (int64_t)std::strlen(word);
      if (sincePara >= 400) {
        text += "\r";
        chars++;
        sincePara = 0;
      }
    }
    if (linked) text += "{/link " + link + "}";
  }
  // With nlohmann::json, a braced list whose elements are all pairs starting with a string becomes
  // an object, and other lists become arrays. The nesting of the braces therefore decides the
  // shape of the document. The chain names the item T, which puts the story into that box.
  nlohmann::json doc = {{"name", "Bench"},
                        {"spreads", {{{"pages", {{{"rect", {0, 0, 792, 612}}}}},
                                      {"items", {{{"name", "T"}, {"kind", "text"}, {"rect", {0, 0, 700, 500}}}}}}}},
                        {"stories", {{{"chain", {"T"}}, {"text", text}}}}};
  std::string error;
  // The dump escapes the backslashes of the link notation for JSON, and parsing restores them, so
  // the story text arrives as it was built.
  f->document = vyhost::doc::LoadDocumentJson(doc.dump(), &error);
  vyhost::AddColor((int32_t)f->document, 10, u"Red");
  const vyhost::doc::Document* d = vyhost::doc::FindDocument(f->document);
  f->box = d->items.front();
  (void)HostGetBoxStory(f->box, &f->story, nullptr, nullptr, &f->length);  // the box is a text box
  f->units.resize((size_t)f->length);
  (void)HostGetStoryUnits(f->story, 0, f->length, f->units.data());  // the whole story exists
  return *f;
}

// The bytes written into a fresh UTF-16LE handle stream by write.
template <typename Write>
int32_t IntoHandle(Write write) {
  // The handle must outlive the stream that writes into it, so it is disposed of after the close.
  HostHandle handle = HostNewHandle(0);
  TextStream stream;
  InitStream(&stream);
  int32_t bytes = -1;
  if (OpenStreamOnHandle(&stream, handle) == 0) {
    SetStreamEncoding(&stream, TEXTENC_UTF16LE, false);
    write(&stream);
    // Flushed first, so that an error in the last buffered characters shows up in the check on the
    // next line.
    FlushStream(&stream);
    bytes = stream.error == 0 ? TellStream(&stream) : -1;
    (void)CloseStream(&stream);  // a handle: the error is read above
  }
  HostDisposeHandle(handle);
  return bytes;
}

void PlainLoop(const Fixture& f, TextStream* stream) {
  for (char16_t u : f.units) WriteStreamChar(stream, u);
}

// The steps are chained, so the first failure skips the rest. It is recorded in the stream's
// error, where IntoHandle finds it.
void Export(const Fixture& f, TextStream* stream, std::vector<char16_t>* keep) {
  TagWriter writer{};
  if (OpenTagWriter(&writer, f.document, 0x880, stream) != 0 ||
      WriteStoryRange(&writer, f.box, 0, f.length, true) != 0 || CloseTagWriter(&writer) != 0)
    stream->error = -1;
  if (keep && stream->handle) {
    // Buffered characters must reach the handle before its memory is copied. The copy is made here
    // because IntoHandle disposes of the handle on return; TellStream counts bytes, so half of it
    // is the number of units.
    FlushStream(stream);
    const char16_t* p = (const char16_t*)HostGetHandlePointer(stream->handle);
    keep->assign(p, p + TellStream(stream) / 2);
  }
}

void WriteStoryRangeExport(benchmark::State& state) {
  Fixture& f = Story((int)state.range(0));
  double exportSeconds = 0, plainSeconds = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    int32_t bytes = IntoHandle([&](TextStream* s) { Export(f, s, nullptr); });
    auto t1 = std::chrono::steady_clock::now();
    // The plain loop runs in the same iteration but off the benchmark's clock, so the reported
    // time is the export's alone. The separate clock readings supply both sides of the ratio.
    state.PauseTiming();
    int32_t plain = IntoHandle([&](TextStream* s) { PlainLoop(f, s); });
    auto t2 = std::chrono::steady_clock::now();
    state.ResumeTiming();
    if (bytes < 0 || plain < 0) state.SkipWithError("a write failed");
    exportSeconds += std::chrono::duration<double>(t1 - t0).count();
    plainSeconds += std::chrono::duration<double>(t2 - t1).count();
  }
  // Counts the story's characters and not the longer tagged output, so the rates of the three
  // benchmarks share one base.
  state.SetBytesProcessed(state.iterations() * (int64_t)f.units.size() * 2);
  // An export total of 3 s against 1 s for the plain loop gives 3. The test avoids a division by
  // zero.
  state.counters["x_plain"] = plainSeconds > 0 ? exportSeconds / plainSeconds : 0;
}

void PlainWriteStreamChar(benchmark::State& state) {
  Fixture& f = Story((int)state.range(0));
  for (auto _ : state)
    if (IntoHandle([&](TextStream* s) { PlainLoop(f, s); }) < 0) state.SkipWithError("write failed");
  state.SetBytesProcessed(state.iterations() * (int64_t)f.units.size() * 2);
}

// The exported text read into a fresh story as the reading client does.
void ReadBack(benchmark::State& state) {
  Fixture& f = Story((int)state.range(0));
  // Runs before the timed loop and once per size, since the export is kept in the fixture.
  if (f.exported.empty()) IntoHandle([&](TextStream* s) { Export(f, s, &f.exported); });
  HostDocument target = vyhost::doc::LoadDocumentJson(
      nlohmann::json({{"name", "Target"},
                      {"spreads", {{{"pages", {{{"rect", {0, 0, 792, 612}}}}},
                                    {"items", {{{"name", "R"}, {"kind", "text"}, {"rect", {0, 0, 700, 500}}}}}}}}})
          .dump(),
      nullptr);
  // Colours belong to a document, so the target needs its own Red.
  vyhost::AddColor((int32_t)target, 10, u"Red");
  HostStory story = 0;
  (void)HostGetBoxStory(vyhost::doc::FindDocument(target)->items.front(), &story, nullptr, nullptr, nullptr);
  auto reader = std::make_unique<TagReaderState>();
  for (auto _ : state) {
    int32_t length = vyhost::doc::FindStory(story)->Length();
    // Takes out what the previous iteration inserted, so each read starts from an empty story. The
    // deletion is part of the measured time.
    if (HostDeleteText(story, 0, length, 0, 0, nullptr) != 0) state.SkipWithError("delete failed");
    *reader = TagReaderState{};
    // The state was cleared just before, so nothing carries over from the last read. The parsers
    // go in after opening and before the first event.
    OpenTagReaderOnUnicode(reader.get(), TAGREAD_TAGS_ON, (const UChar*)f.exported.data(), 0,
                           (int32_t)f.exported.size(), 0, target);
    InstallTagParsers(reader.get());
    int32_t position = 0;
    for (;;) {
      ReadTaggedTextEvents(reader.get());
      TagEventKind kind = reader->pending;
      if (kind == TAGEVENT_TEXT) {
        if (InsertTextRun(reader.get(), story, true, false, &position, reader->runLength, reader->run) != 0)
          state.SkipWithError("insertion failed");
        continue;
      }
      // Events that are neither text nor the end need no action here, and the loop reads on.
      if (kind == TAGEVENT_END) break;
    }
    DisposeTagReader(reader.get());
  }
  state.SetBytesProcessed(state.iterations() * (int64_t)f.units.size() * 2);
}

}  // namespace

BENCHMARK(WriteStoryRangeExport)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(PlainWriteStreamChar)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);
BENCHMARK(ReadBack)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
