// Writer to reading client for what tagged text carries besides text and
// attributes: stories with hyperlinks (to a text or a page), named anchors,
// index ranges and points, link markers and private data, generated from a
// fixed seed, read through the reading client, written and read into a
// fresh document, which must hold the same story and the same objects; and
// a nested group written, read back as a group and written the same again.
#include <random>

#include "host/document/model.h"
#include "tags/tag_story_test_support.h"
#include "tags/tag_writer.h"
#include "tags/tag_writer_items.h"

namespace tagtest {
namespace {

using nlohmann::json;

class WriterObjectsRoundTripTest : public TagStoryTest {
 protected:
  void SetUp() override {
    TagStoryTest::SetUp();
    vyhost::doc::SetIndexServiceOffered(true);
    LinkIndexComponent();
    ASSERT_EQ(1, gIndexAvailable);
  }
  void TearDown() override {
    gIndexAvailable = 0;
    if (gHostIndexService) HostDisposeHandle(gHostIndexService);
    gHostIndexService = 0;
    vyhost::doc::SetIndexServiceOffered(false);
    TagStoryTest::TearDown();
  }

  // A document with one text box "A" and an empty spread around it.
  HostDocument Fresh(HostStory* outStory) {
    HostDocument doc = vytest::DocBuilder("Copy").Add(vytest::TextBox("A", vytest::Rect(0, 0, 700, 500))).Load();
    EXPECT_EQ(0, HostGetBoxStory(vytest::Named(doc, "A"), outStory, nullptr, nullptr, nullptr));
    // Host 6 names style sheets and H&Js of the front document only.
    vyhost::doc::SetCurrentDocument(doc);
    return doc;
  }

  // Reads text into the story through the reading client; the problems and
  // refusals, one line each.
  std::vector<std::string> Read(HostDocument doc, HostStory story, const std::string& text) {
    text_ = text;
    DisposeTagReader(state_.get());
    *state_ = TagReaderState{};
    StartTagReaderOnBytes(state_.get(), TAGREAD_TAGS_ON, (const uint8_t*)text_.data(), 0, (int32_t)text_.size(),
                          doc);
    InstallTagParsers(state_.get());
    StoryInsertion insertion{};
    BeginStoryInsertion(&insertion, story, 0, 1);
    std::vector<std::string> out;
    for (int guard = 0; guard < 100000; guard++) {
      ReadTaggedTextEvents(state_.get());
      if (state_->problem != TAGPROBLEM_NONE)
        out.push_back("problem " + std::to_string(state_->problem) + " " + state_->tagName);
      OSErr err = InsertReaderEvent(state_.get(), &insertion);
      if (err) out.push_back(std::to_string(err) + " at event " + std::to_string(state_->pending));
      if (state_->pending == TAGEVENT_END) break;
    }
    EndStoryInsertion(&insertion);
    return out;
  }

  std::string Write(HostDocument doc, const std::vector<HostItem>& items, bool story) {
    return WriteTaggedWith(doc, TAGWRITE_OMIT_DEFAULTS, TEXTENC_WINDOWS_LATIN, [&](TagWriter* writer) {
      for (HostItem item : items)
        EXPECT_EQ(0, story ? WriteStoryRange(writer, item, 0, INT32_MAX, true) : WriteItem(writer, item));
    });
  }

  // The objects of a document the tags carry: hyperlinks, anchors, and the
  // index entries of its story.
  static std::string Objects(HostDocument doc) {
    json j = json::parse(vyhost::doc::DumpDocumentJson(doc));
    json index = j["stories"].empty() ? json() : j["stories"][0].value("index", json());
    return j.value("hyperlinks", json()).dump() + "\n" + j.value("textAnchors", json()).dump() + "\n" + index.dump();
  }
};

std::string Pick(std::mt19937& rng, std::initializer_list<const char*> from) {
  return *(from.begin() + rng() % from.size());
}

// A quoted text of the tags: letters, a space, and now and then a quote
// or a backslash that the writer must escape.
std::string QuotedText(std::mt19937& rng) {
  std::string s = "\"";
  for (unsigned k = 0, n = 1 + rng() % 8; k < n; k++) {
    switch (rng() % 10) {
      case 0: s += "\\\""; break;
      case 1: s += "\\\\"; break;
      case 2: s += ' '; break;
      default: s += (char)('a' + rng() % 26);
    }
  }
  return s + "\"";
}

std::string Word(std::mt19937& rng) {
  std::string w;
  for (unsigned k = 0, n = 1 + rng() % 6; k < n; k++) w += (char)('a' + rng() % 26);
  return w + " ";
}

// The fields of an index entry as the tags give them: text 1, up to three
// level texts (an empty one ends them), text 5, a character style, the
// scope kind and value, text 6.
std::string IndexFields(std::mt19937& rng) {
  std::string s = "," + QuotedText(rng);
  unsigned levels = rng() % 4;
  for (unsigned k = 0; k < levels; k++) s += "," + QuotedText(rng);
  if (levels < 3) s += ",\"\"";
  s += "," + (rng() % 2 ? QuotedText(rng) : std::string("\"\""));
  s += ",\"\"," + std::to_string(rng() % 2) + "," + std::to_string(rng() % 9);
  return s + "," + (rng() % 2 ? QuotedText(rng) : std::string("\"\""));
}

std::string PrivateData(std::mt19937& rng) {
  std::string bytes;
  unsigned sum = 0;
  for (unsigned k = 0, n = 1 + rng() % 12; k < n; k++) {
    char c = (char)('A' + rng() % 26);
    bytes += c;
    sum += (unsigned char)c;
  }
  return "<A(3,\"Q" + Pick(rng, {"RST", "XYZ", "ABC"}) + "\"," + bytes + ")[" + std::to_string(sum) + "]>";
}

TEST_F(WriterObjectsRoundTripTest, StoriesKeepTheirHyperlinksAnchorsIndexEntriesAndData) {
  std::mt19937 rng(20261219);
  bool sawHyperlink = false, sawAnchor = false, sawIndex = false;  // the rounds did make each kind
  for (int round = 0; round < 300; round++) {
    // A fresh document's reader starts from no attributes: the text sets them.
    std::string source = "<Pz12h100s100cKf\"Helvetica\">";
    for (unsigned piece = 0, n = 2 + rng() % 10; piece < n; piece++) {
      switch (rng() % 8) {
        case 0:
          source += "<&Ys>" + Word(rng) + "<&Ye(" + QuotedText(rng) + "," +
                    (rng() % 2 ? QuotedText(rng) : std::to_string(rng() % 40)) + ")>";
          break;
        case 1: source += "<&Ya" + QuotedText(rng) + ">"; break;
        case 2: source += "<XO>" + Word(rng) + "<XC" + IndexFields(rng) + ">"; break;
        case 3: source += "<XI" + IndexFields(rng) + ">"; break;
        case 4: source += PrivateData(rng); break;
        case 5: source += "<&Cs>" + Word(rng) + "<&Ce(\"Cat.dd\",t,\"K1\",b,\"Price\",2,,\"\")>"; break;
        default: source += Word(rng);
      }
      if (rng() % 5 == 0) source += "\r";
    }
    HostStory first = 0, second = 0;
    HostDocument a = Fresh(&first);
    ASSERT_EQ(std::vector<std::string>{}, Read(a, first, source)) << source;
    std::string written = Write(a, {vytest::Named(a, "A")}, true);
    HostDocument b = Fresh(&second);
    EXPECT_EQ(std::vector<std::string>{}, Read(b, second, written)) << written;
    EXPECT_EQ(vyhost::doc::StoryNotation(first), vyhost::doc::StoryNotation(second))
        << "round " << round << "\n" << source << "\n" << written;
    EXPECT_EQ(Objects(a), Objects(b)) << "round " << round << "\n" << written;
    json dump = json::parse(vyhost::doc::DumpDocumentJson(a));
    sawHyperlink |= dump.contains("hyperlinks");
    sawAnchor |= dump.contains("textAnchors");
    sawIndex |= dump["stories"][0].contains("index");
    vyhost::doc::CloseDocument(a);
    vyhost::doc::CloseDocument(b);
    if (HasFailure()) break;
  }
  EXPECT_TRUE(sawHyperlink && sawAnchor && sawIndex);
}

// Names pass to hosts 7 and 6 as Windows Latin: é and € keep their
// letters, a character it lacks arrives as "?" (host 8 keeps it).
TEST_F(WriterObjectsRoundTripTest, NamesBeyondAsciiReachTheHostInItsCharacterSet) {
  HostStory first = 0, second = 0;
  HostDocument a = Fresh(&first);
  ASSERT_EQ(std::vector<std::string>{},
            Read(a, first,
                 "<e9>\r<Pz12h100s100cKf\"Helvetica\">a<&Ya\"Caf\xC3\xA9 \xE2\x82\xAC \xD0\x96\">b"
                 "<&Ys>c<&Ye(\"\xC3\xA9t\xC3\xA9 \xD0\x96\",\"http://x/\xE2\x82\xAC\")>d"
                 "<XI,\"\xE2\x82\xAC caf\xC3\xA9\",\"\",\"\",\"\",0,0,\"\">"));
  const vyhost::doc::Document* d = vyhost::doc::FindDocument(a);
  ASSERT_EQ(1u, d->textAnchors.size());
  ASSERT_EQ(1u, d->hyperlinks.size());
  const std::u16string lacking = VY_HOST == 8 ? u"\u0416" : u"?";
  EXPECT_EQ(u"Caf\u00E9 \u20AC " + lacking, d->textAnchors[0].name);
  EXPECT_EQ(u"\u00E9t\u00E9 " + lacking, d->hyperlinks[0].name);
  EXPECT_EQ(u"http://x/\u20AC", d->hyperlinks[0].target);
  const vyhost::doc::Story* story = vyhost::doc::FindStory(first);
  ASSERT_TRUE(story && story->index.size() == 1u);
  EXPECT_EQ(u"\u20AC caf\u00E9", story->index[0].texts[0]);

  std::string written = Write(a, {vytest::Named(a, "A")}, true);
  if constexpr (VY_HOST != 8) {
    EXPECT_NE(std::string::npos, written.find("<&Ya\"Caf\xE9 \x80 ?\">")) << written;
    EXPECT_NE(std::string::npos, written.find("<&Ye(\"\xE9t\xE9 ?\",\"http://x/\x80\")>")) << written;
    EXPECT_NE(std::string::npos, written.find("<XI,\"\x80 caf\xE9\",")) << written;
  }
  HostDocument b = Fresh(&second);
  EXPECT_EQ(std::vector<std::string>{}, Read(b, second, written)) << written;
  EXPECT_EQ(Objects(a), Objects(b)) << written;
}

TEST_F(WriterObjectsRoundTripTest, AWrittenGroupIsMadeAgainOnReading) {
  auto box = [](const std::string& name, int left) {
    return json{{"name", name}, {"kind", "empty"}, {"rect", vytest::Rect(0, left, 10, left + 10)}};
  };
  HostDocument doc = vytest::DocBuilder("Groups")
                         .Add(vytest::Group("G", vytest::Rect(0, 0, 10, 60),
                                            {box("P", 0), vytest::Group("H", vytest::Rect(0, 10, 10, 40),
                                                                        {box("Q", 10), box("R", 30)}),
                                             box("S", 50)}))
                         .Load();
  std::string written = Write(doc, {vytest::Named(doc, "G")}, false);
  HostStory story = 0;
  HostDocument copy = Fresh(&story);
  ASSERT_EQ(std::vector<std::string>{}, Read(copy, story, written)) << written;
  // The copy's spread holds its text box and one group, G again.
  const vyhost::doc::Document* d = vyhost::doc::FindDocument(copy);
  std::vector<HostItem> items = vyhost::doc::SpreadNumbered(*d, 1)->items;
  ASSERT_EQ(2u, items.size());
  EXPECT_TRUE(HostIsGroup(items[1]));
  EXPECT_EQ(written, Write(copy, {items[1]}, false));
}

}  // namespace
}  // namespace tagtest
