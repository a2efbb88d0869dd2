// Writer to reader: generated stories (fixed seed) are written as tagged
// text, read back into a fresh story, and the two stories must be equal:
// characters, every character attribute the tags carry, and paragraphs.
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "host/core/utf8.h"
#include "host/document/document_json.h"
#include "tags/tag_story_test_support.h"
#include "tags/tag_writer.h"
#include "tags/tag_writer_fuzz_input.h"

namespace {

using nlohmann::json;
using vyhost::doc::ParaAttrs;

// Characters by class: ASCII, the tags' own characters, Windows Latin,
// the BMP beyond it, the astral planes, and every unit with an escape.
// Units that the writer drops (0x01-0x06, 0x0A, 0x7F) and the units the
// stand-in keeps for markers (U+FFFC, U+FFFF) cannot come back and are
// left out.
// The host-6 build's text is Windows Latin: its stories hold nothing else.
std::u16string RandomChars(std::mt19937& rng, int count) {
  static const std::u16string kEscaped = u"<>@\\\t\x07\x0B\x0C\x0F\x1D\x1E\xAD\u2002\u2003\u2004\u2005"
                                         u"\u2006\u2007\u2008\u2009\u200A\u200B\u2014\u2060- ";
  std::u16string out;
  for (int i = 0; i < count; i++) {
    switch (rng() % (VY_HOST == 6 ? 4 : 6)) {
      case 0:
      case 1: out += (char16_t)(0x21 + rng() % 0x5E); break;
      case 2:
        if constexpr (VY_HOST == 6) {
          static const std::u16string kEscaped6 = u"<>@\\\t\x07\x0B\x0C\x1D\x1E\u2014\xA0- ";
          out += kEscaped6[rng() % kEscaped6.size()];
        } else {
          out += kEscaped[rng() % kEscaped.size()];
        }
        break;
      case 3: out += (char16_t)(0xA1 + rng() % 0x5F); break;
      case 4: {
        char16_t u = (char16_t)(0x100 + rng() % 0xD700);
        out += u;
        break;
      }
      default: {
        uint32_t c = 0x10000 + rng() % 0xFFFFF;
        out += (char16_t)(0xD800 + ((c - 0x10000) >> 10));
        out += (char16_t)(0xDC00 + ((c - 0x10000) & 0x3FF));
      }
    }
  }
  return out;
}

std::string Utf8(const std::u16string& s) { return vyhost::ToUtf8(s); }

// A run's attributes in the stand-in's notation: values the tags write
// exactly (measurements to three decimals, percentages in steps of 25).
std::string RandomAttrs(std::mt19937& rng) {
  // No no-break bit (0x80): the tags carry it only on the characters that
  // have a no-break escape (space, tab, hyphen and the special spaces), so
  // a no-break run of other characters cannot come back.
  static const uint16_t kFaceBits[] = {0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x100, 0x200, 0x400};
  uint16_t face = 0;
  for (uint16_t bit : kFaceBits)
    if (rng() % 4 == 0) face |= bit;
  if (rng() % 8 == 0) face = (uint16_t)((face & ~0x4) | 0x1000);
  if (rng() % 8 == 0) face = (uint16_t)((face & ~0x20) | 0x40);
  if (rng() % 8 == 0) face = (uint16_t)((face & ~0x400) | 0x800);
  static const char* const kFonts[] = {"Helvetica", "Times"};
  static const char* const kColours[] = {"Black", "Red"};
  static const char* const kScales[] = {"0.5", "0.75", "1", "1.5", "2"};
  static const char* const kShades[] = {"0", "0.25", "0.5", "0.75", "1"};
  static const char* const kShifts[] = {"0", "-0.25", "0.25", "0.5"};
  std::string s = "{c";
  s += std::string(" font=") + kFonts[rng() % 2];
  s += " size=" + std::to_string(2 + rng() % 140) + (rng() % 2 ? ".5" : "");
  s += std::string(" hscale=") + kScales[rng() % 5];
  s += " face=" + std::to_string(face);
  s += std::string(" colour=") + kColours[rng() % 2];
  if (rng() % 3 == 0) s += " vertical=1";
  s += std::string(" shade=") + kShades[rng() % 5];
  s += " kern=" + std::to_string((int)(rng() % 200) - 100);
  s += " track=" + std::to_string((int)(rng() % 200) - 100) + (rng() % 2 ? ".25" : "");
  s += std::string(" shift=") + kShifts[rng() % 4];
  if constexpr (VY_HOST != 6) {
    // OpenType features switched on and off between runs (host 6 has none).
    static const char* const kFeatures[] = {"liga", "smcp", "onum", "frac", "kern"};
    std::string features;
    for (const char* f : kFeatures)
      if (rng() % 3 == 0) features += (features.empty() ? "" : " ") + std::string(f);
    if (!features.empty()) s += " features=\"" + features + "\"";
  }
  return s + "}";
}

json RandomPara(std::mt19937& rng) {
  json p = json::object();
  p["align"] = rng() % 5;
  if (rng() % 2) p["leftIndent"] = (double)(rng() % 100);
  if (rng() % 2) p["firstIndent"] = (double)(rng() % 50) + 0.5;
  if (rng() % 2) p["rightIndent"] = (double)(rng() % 80);
  if (rng() % 2) p["leading"] = (double)(4 + rng() % 40);
  if (rng() % 2) p["spaceBefore"] = (double)(rng() % 30);
  if (rng() % 2) p["spaceAfter"] = (double)(rng() % 30) + 0.25;
  if (rng() % 3 == 0) p["keepWithNext"] = true;
  if (rng() % 3 == 0) {
    json tabs = json::array();
    for (unsigned k = 0, n = 1 + rng() % 3; k < n; k++)
      tabs.push_back({{"position", (double)(10 + 30 * k + rng() % 20)}, {"align", rng() % 3},
                      {"fill", (int)(rng() % 2 ? u'.' : u' ')}});
    p["tabs"] = tabs;
  }
  return p;
}

class TagWriterRoundTripTest : public tagtest::TagStoryTest {
 protected:
  // Writes the story of box into a Windows Latin block; the text.
  void RoundTrips(uint32_t seed, int rounds, bool unicode);

  std::string Write(HostDocument document, HostItem box, TextEncoding encoding) {
    return WriteTagged(document, box, 0, encoding);
  }

#if VY_HOST != 6
  // Reads UTF-16LE bytes as the field-text client's text, into the story;
  // the events with a problem, one line each.
  std::vector<std::string> FeedUnits(const std::string& bytes) {
    units_.assign((const char16_t*)bytes.data(), (const char16_t*)bytes.data() + bytes.size() / 2);
    OpenTagReaderOnUnicode(state_.get(), TAGREAD_TAGS_ON, (const UChar*)units_.data(), 0,
                           (int32_t)units_.size(), 0, doc_);
    InstallTagParsers(state_.get());
    std::vector<std::string> problems;
    for (int guard = 0; guard < 100000; guard++) {
      ReadTaggedTextEvents(state_.get());
      if (state_->pending == TAGEVENT_TEXT) {
        EXPECT_EQ(0, InsertTextRun(state_.get(), story_, true, false, &position_, state_->runLength, state_->run));
        continue;
      }
      if (state_->problem != TAGPROBLEM_NONE)
        problems.push_back("ERROR " + std::to_string(state_->problem) + " " + state_->tagName);
      if (state_->pending == TAGEVENT_END) break;
    }
    return problems;
  }
  std::u16string units_;
#endif

  // The paragraph fields as the stand-in keeps them: style sheet,
  // alignment, keep with next, H&J, indents, leading and spacing, and in
  // host 8 the tab stops (the stand-in's 8-byte stops of hosts 7 and 6 keep
  // other fields than the tags carry).
  static std::vector<std::string> Paragraphs(HostStory story) {
    std::vector<std::string> out;
    for (const ParaAttrs& p : vyhost::doc::FindStory(story)->paras) {
      std::string line = std::to_string(p.style) + " " + std::to_string(p.align) + " " +
                         std::to_string(p.keepWithNext) + " " + std::to_string(p.hj);
      for (Fixed v : {p.leftIndent, p.firstIndent, p.rightIndent, p.leading, p.spaceBefore, p.spaceAfter})
        line += " " + std::to_string(v);
      if constexpr (VY_HOST == 8)
        for (const vyhost::doc::TabStop& t : p.tabs)
          line += " t" + std::to_string(t.position) + "/" + std::to_string(t.align) + "/" + std::to_string(t.fill);
      out.push_back(line);
    }
    return out;
  }
};

// Generated stories written (in Windows Latin bytes, or in UTF-16 as the
// field-text client writes) and read back into the fixture's story.
void TagWriterRoundTripTest::RoundTrips(uint32_t seed, int rounds, bool unicode) {
  std::mt19937 rng(seed);
  for (int round = 0; round < rounds; round++) {
    std::string notation;
    json paras = json::array();
    int paragraphs = 1 + (int)(rng() % 3);
    for (int p = 0; p < paragraphs; p++) {
      for (unsigned r = 0, runs = 1 + rng() % 4; r < runs; r++) {
        notation += RandomAttrs(rng);
        std::u16string chars = RandomChars(rng, 1 + (int)(rng() % 12));
        for (char16_t& u : chars)
          if (u == u'{') u = u'(';  // the notation's own escape
        notation += Utf8(chars);
        if (rng() % 6 == 0) notation += "{page " + std::to_string(5 + rng() % 3) + "}";
      }
      if (p + 1 < paragraphs) notation += "\r";
      paras.push_back(RandomPara(rng));
    }
    vytest::DocBuilder source("Source");
    source.Add(vytest::TextBox("S", vytest::Rect(0, 0, 100, 100))).Story({"S"}, notation);
    source.Json()["stories"][0]["paragraphs"] = paras;
    HostDocument document = source.Load();
    vyhost::AddColor((int32_t)document, tagtest::kRed, u"Red");
    HostItem box = vytest::Named(document, "S");
    HostStory original = 0;
    ASSERT_EQ(0, HostGetBoxStory(box, &original, nullptr, nullptr, nullptr));

    std::string text = Write(document, box, unicode ? TEXTENC_UTF16LE : TEXTENC_WINDOWS_LATIN);
    // A fresh story each round.
    ASSERT_EQ(0, HostDeleteText(story_, 0, vyhost::doc::FindStory(story_)->Length(), 0, 0, nullptr));
    position_ = 0;
    DisposeTagReader(state_.get());
    *state_ = TagReaderState{};
#if VY_HOST != 6
    std::vector<std::string> events = unicode ? FeedUnits(text) : Feed(text);
#else
    std::vector<std::string> events = Feed(text);  // no UTF-16 text in this build
#endif
    for (const std::string& e : events) EXPECT_EQ(std::string::npos, e.find("ERROR")) << e << "\n" << text;
    EXPECT_EQ(vyhost::doc::StoryNotation(original), Notation()) << "round " << round << "\n" << text;
    EXPECT_EQ(Paragraphs(original), Paragraphs(story_)) << "round " << round << "\n" << text;
    if (HasFailure()) break;
    vyhost::doc::CloseDocument(document);
  }
}

TEST_F(TagWriterRoundTripTest, GeneratedStoriesComeBackEqual) {
  RoundTrips(20261219, 2000, false);
}

#if VY_HOST != 6
TEST_F(TagWriterRoundTripTest, GeneratedStoriesComeBackEqualThroughUtf16) {
  RoundTrips(7, 500, true);
}
#endif

}  // namespace

namespace {

class TagWriterFixedPointTest : public PluginTest {};

// Tagged text of many kinds, read, written and read again: the fixed point
// the fuzz target checks, on inputs kept in testdata/fuzz/tag_writer_fuzz
// and a few written here.
TEST_F(TagWriterFixedPointTest, ReadWriteReadIsAFixedPoint) {
  std::vector<std::string> inputs = {
      "plain text\rsecond <B>bold<B> <z7.33333>small<I> <c\"Red\">red <cK>",
      "<*C*kn1>centred\r<*R>right <\\t><\\!s><\\#U1F600> <\\@><\\<>\r<f\"Times\"><h50.5><y80>x",
      "<s33.3333><k-7.77777><t3.14159><b1.23456>shifted <\\2><\\3><\\4> <\\c:\r><\\b:\r>",
      "<@Unknown>x<@$>y<@$p>z @Nope:para\r@$:other\r<*J*h\"Standard\">j",
      "<&Cs>linked<&Ce(\"D.dd\",t,\"K\",l,\"F\",1,,\"\")> <A(3,\"ABCD\",x\\#200y)[0]>",
  };
  std::string dir = std::string(VY_SOURCE_DIR) + "/testdata/fuzz/tag_writer_fuzz";
  std::error_code ec;
  for (auto& entry : std::filesystem::recursive_directory_iterator(dir, ec)) {
    if (!entry.is_regular_file()) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    inputs.push_back(std::string(std::istreambuf_iterator<char>(in), {}));
  }
  for (const std::string& input : inputs)
    EXPECT_EQ("", tagtest::WriterFuzzFailure((const uint8_t*)input.data(), input.size())) << input;
}

}  // namespace
