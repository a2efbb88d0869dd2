// Reading tagged text into a stand-in story (a tag item every 20 characters
// on average, a paragraph style applied to every paragraph), beside the same
// bytes read through a plain ReadStreamChar loop and the same text without
// its tags read into a story. Sizes of 1 and 10 MB show whether the reader
// stays linear.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <string>

#include "host/core/standin.h"
#include "host/document/document_json.h"
#include "host/document/model.h"
#include "host/ui/interface.h"
#include "support/host_interface.h"
#include "support/host_strings.h"
#include "support/record.h"
#include "support/text_stream.h"
#include "tags/tag_parser.h"
#include "tags/tag_parsers.h"
#include "tags/tag_reader.h"
#include "tags/text_insertion.h"

namespace {

struct Texts {
  std::string tagged, plain;
};

// Paragraphs of about 400 characters; words with a tag item between about
// every fourth of them (the items average 20 characters apart).
const Texts& Generated(int megabytes) {
  // Filled on first request and kept for the whole run. A std::map never moves its elements, so
  // references handed out earlier stay valid when another size is added.
  static std::map<int, Texts> made;
  Texts& t = made[megabytes];
  if (!t.tagged.empty()) return t;
  const char* words[] = {"lorem ", "ipsum ", "dolor ", "sit ", "amet ", "elit ", "sed ", "tempor "};
  const char* items[] = {"<B>", "<I>", "<z14>", "<z$>", "<f\"Times\">", "<f$>", "<c\"Red\">", "<c$>", "<s50>",
                         "<s$>", "<t5>", "<t0>", "<BI>", "<P>", "<h90>", "<h100>"};
  // The target bounds the tagged text only. The plain text stops at the same word and is shorter
  // by the styles and items.
  size_t target = (size_t)megabytes << 20;
  unsigned w = 0, k = 0;
  while (t.tagged.size() < target) {
    // The style follows the parity of the items written so far, so paragraphs do not strictly
    // alternate between the two. The first has k = 0 and gets Normal.
    const char* style = (k & 1) ? "@Head:" : "@Normal:";
    t.tagged += style;
    size_t para = 0, sinceItem = 0;
    // Only word characters count towards the 400, so tags do not shorten a paragraph.
    while (para < 400) {
      const char* word = words[w++ % 8];
      t.tagged += word;
      t.plain += word;
      para += std::strlen(word);
      sinceItem += std::strlen(word);
      // The words are 4 to 7 characters long, so the gap between items varies: "lorem ipsum dolor
      // " reaches 18 and takes <B>, then "sit amet elit sed " reaches 18 and takes <I>, and the
      // next gap is 19.
      if (sinceItem >= 17) {
        t.tagged += items[k++ % 16];
        sinceItem = 0;
      }
    }
    t.tagged += "\r";
    t.plain += "\r";
  }
  return t;
}

void AddStyles(HostDocument id) {
  vyhost::doc::Document* d = vyhost::doc::FindDocument(id);
  vyhost::AddFont(u"Helvetica");
  vyhost::AddFont(u"Times");
  vyhost::AddColor((int32_t)id, 10, u"Red");
  // Fills the character attributes inside a larger style record, so r must point at their start
  // and not at the start of the record. Scale and shade are 16.16 fixed point, where 0x10000 is 1.
  auto chars = [](uint8_t* r, int16_t font, Fixed size) {
    RecPutU16(r, kCharFontOffset, (uint16_t)font);
    RecPutI32(r, kCharSizeOffset, size);
    RecPutI32(r, kCharScaleOffset, 0x10000);
    RecPutU16(r, kCharColorOffset, 1);
    RecPutI32(r, kCharShadeOffset, 0x10000);
  };
  // Makes style 1, Normal, and style 2, Head, under the names that the generated @Normal: and
  // @Head: tags use.
  for (int k = 0; k < 2; k++) {
    std::vector<uint8_t> c(kCharStyleRecordSize, 0), p(kParaStyleRecordSize, 0);
    UChar name[16];
    (void)UStrFromCString(name, 16, k ? "Head" : "Normal");  // both names fit
    SetStyleSheetUName(c.data(), name);
    SetStyleSheetUName(p.data(), name);
    // The size is shifted into 16.16 as well: 12 for Normal and 12 + 4 = 16 for Head.
    chars(c.data() + kCharStyleCharAttrsOffset, (int16_t)(k + 1), (12 + 4 * k) << 16);
    // Ties each paragraph style to the character style with the same id, which is k + 1 in both
    // lists.
    RecPutI32(p.data(), kParaStyleCharStyleOffset, k + 1);
    RecPutU16(p.data(), kParaStyleParaAttrsOffset + kParaAlignOffset, (uint16_t)k);
    d->charStyles.push_back({k + 1, k ? "Head" : "Normal", c, {}, 0});
    d->paraStyles.push_back({k + 1, k ? "Head" : "Normal", p, {}, 0});
  }
}

// One whole read into a new story; the units inserted.
int64_t ReadIntoStory(const std::string& text) {
  // Starting afresh keeps the stories of earlier iterations from piling up. This setup lies inside
  // the time measured by both story benchmarks.
  vyhost::ResetStandIn();
  if (ObtainHostTables(vyhost::StartupRecord()) != 0) return -1;
  vyhost::doc::Document& doc = vyhost::doc::NewDocument("Bench");
  AddStyles(doc.id);
  vyhost::doc::Story& story = vyhost::doc::NewStory(doc);
  HostStory storyId = story.id;
  auto state = std::make_unique<TagReaderState>();
  // The reader gets the document's id, so the document and its styles are made first. The parsers
  // are installed before the first event is read.
  StartTagReaderOnBytes(state.get(), TAGREAD_TAGS_ON, (const uint8_t*)text.data(), 0, (int32_t)text.size(), doc.id);
  InstallTagParsers(state.get());
  int32_t position = 0;
  for (;;) {
    ReadTaggedTextEvents(state.get());
    if (state->pending == TAGEVENT_END) break;
    // Only text events change the story; other kinds fall through to the next read. InsertTextRun
    // gets position by address, and its final value is the unit count returned.
    if (state->pending == TAGEVENT_TEXT &&
        InsertTextRun(state.get(), storyId, true, false, &position, state->runLength, state->run) != 0)
      return -1;
  }
  DisposeTagReader(state.get());
  ReleaseHostTables();
  return position;
}

void BM_TaggedIntoStory(benchmark::State& state) {
  const Texts& t = Generated((int)state.range(0));
  for (auto _ : state) {
    int64_t units = ReadIntoStory(t.tagged);
    // The generated text is plain ASCII, one byte for each unit, so the byte count of the plain
    // text is also the expected unit count. The -1 of a failed read is caught here too.
    if (units != (int64_t)t.plain.size()) state.SkipWithError("the story lacks text");
    benchmark::DoNotOptimize(units);
  }
  state.SetBytesProcessed(state.iterations() * (int64_t)t.tagged.size());
}

void BM_UntaggedIntoStory(benchmark::State& state) {
  const Texts& t = Generated((int)state.range(0));
  for (auto _ : state) {
    int64_t units = ReadIntoStory(t.plain);
    if (units != (int64_t)t.plain.size()) state.SkipWithError("the story lacks text");
    benchmark::DoNotOptimize(units);
  }
  // The rate is over the plain bytes, so for one argument this benchmark handles less input than
  // the tagged one. Compare rates with that in mind.
  state.SetBytesProcessed(state.iterations() * (int64_t)t.plain.size());
}

// The reader alone: the tagged text read with nothing inserted, which
// shows what of the time is the stand-in's insertion.
void BM_TaggedReadOnly(benchmark::State& state) {
  const Texts& t = Generated((int)state.range(0));
  vyhost::ResetStandIn();
  if (ObtainHostTables(vyhost::StartupRecord()) != 0) return state.SkipWithError("no host tables");
  vyhost::doc::Document& doc = vyhost::doc::NewDocument("Bench");
  AddStyles(doc.id);
  auto reader = std::make_unique<TagReaderState>();
  for (auto _ : state) {
    StartTagReaderOnBytes(reader.get(), TAGREAD_TAGS_ON, (const uint8_t*)t.tagged.data(), 0,
                          (int32_t)t.tagged.size(), doc.id);
    InstallTagParsers(reader.get());
    int64_t units = 0;
    for (;;) {
      ReadTaggedTextEvents(reader.get());
      if (reader->pending == TAGEVENT_END) break;
      if (reader->pending == TAGEVENT_TEXT) units += reader->runLength;
    }
    if (units != (int64_t)t.plain.size()) state.SkipWithError("the reader lost text");
    benchmark::DoNotOptimize(units);
  }
  DisposeTagReader(reader.get());
  ReleaseHostTables();
  state.SetBytesProcessed(state.iterations() * (int64_t)t.tagged.size());
}

// The floor: the tagged bytes through the stream alone.
void BM_PlainStreamLoop(benchmark::State& state) {
  const Texts& t = Generated((int)state.range(0));
  for (auto _ : state) {
    TextStream stream;
    InitStream(&stream);
    // The cast drops const only to fit the parameter; the loop below just reads from the block.
    OpenStreamOnBlock(&stream, (uint8_t*)t.tagged.data(), (int32_t)t.tagged.size());
    SetStreamEncoding(&stream, TEXTENC_WINDOWS_LATIN, false);
    uint32_t hash = 0;
    // A negative result ends the loop. The hash makes each character count towards a result that
    // the compiler must keep.
    for (int32_t c; (c = ReadStreamChar(&stream)) >= 0;) hash = hash * 31 + (uint32_t)c;
    (void)CloseStream(&stream);  // a memory stream: closing loses nothing
    benchmark::DoNotOptimize(hash);
  }
  state.SetBytesProcessed(state.iterations() * (int64_t)t.tagged.size());
}

}  // namespace

// The argument is the size in megabytes. The minimum time of one second lets the short runs gather
// enough iterations for a steady figure.
BENCHMARK(BM_TaggedIntoStory)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_UntaggedIntoStory)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_TaggedReadOnly)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_PlainStreamLoop)->Arg(1)->Arg(10)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK_MAIN();
