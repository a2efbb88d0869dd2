// The update engine on the catalogue: every link's text after Update
// Document with the messages and their levels, the snapshot after Update
// Data and Create Data byte for byte, the order of the walks, the filters,
// stopping at the first fatal result, re-keying, the selection carried over
// replacements, and memory failing at every allocation of a small walk.
#include "links/update_walkers.h"

#include <gtest/gtest.h>

#include "data/data_descriptor_record.h"
#include "links/update_test_support.h"

namespace vytest {
namespace {

// A selection link in the notation: spacers inside its ends when the build
// writes them.
std::string L(const std::string& text, const std::string& code) {
  std::string spacer = gLinkSettings.enhancedTextLinks ? SP : "";
  return "{link}" + spacer + text + spacer + "{/link " + code + "}";
}
std::string C(const std::string& key, const std::string& field = "Title") {
  std::string k = "ZK" + std::to_string(key.size()) + key;
  std::string f = (field.size() < 10 ? "ZF" + std::to_string(field.size()) : "YF" + std::to_string(field.size())) + field;
  return "YD12Catalogue.dd" + k + f;
}

class UpdateLinksTest : public UpdateTest {};

TEST_F(UpdateLinksTest, UpdateDocumentTable) {
  OpenData(false);
  struct Case {
    const char* box;
    std::string after;
  } cases[] = {
      // Text and price links, an anchored box, a tagged field's text.
      {"intro", "Our " + L("Garden chair", C("A100")) + " costs " + L("$10", "BP" + C("A100", "Price") + "ZS6Retail") +
                    ".\rInside: {anchor tag} and " + L("<B>New<B> this spring", C("A104", "Blurb")) + "!"},
      {"tag", L("Bird bath", C("A105"))},
      // A box link replaces the whole text, and hides the link inside it.
      {"badge", "Patio table"},
      // A group, a group inside it, a sub-field.
      {"promo1", L("Parasol", C("A102"))},
      {"promo2", "Colour: " + L("Green", C("A102", "Colours") + "D#2")},
      {"promo3", L("Lantern", C("A103"))},
      {"c11", L("Cell one", C("B200"))},
      {"c22", L("Cell four", C("B203"))},
      // A missing key takes the field's default; a link keyed from its own
      // text, one of another descriptor and one of an undeclared field stay.
      {"misc", L("n/a", C("Z999", "Price")) + " / {link}A106{/link DE4YD12Catalogue.ddZF5Title} / " +
                   "{link}other{/link ZD8Other.ddZK4A107ZF5Title} / {link}nf{/link " + C("A108", "Nothing") + "}"},
      // Hidden and flagged layers and the skip mark pass a box over; the
      // pasteboard belongs to its spread.
      {"hidden", "{link}h{/link " + C("A109") + "}"},
      {"flagged", "{link}f{/link " + C("A110") + "}"},
      {"skipped", "{link}s{/link " + C("A111") + "}"},
      {"paste", L("Hose reel", C("A112"))},
      // A chained story is treated once, through its first box.
      {"body1", L("Seed tray", C("A113")) + "\r" + L("Pruner", C("A114"))},
  };
  ASSERT_EQ(1, UpdateAll(UPDATE_OP_DOC_FROM_DATA));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.box);
    EXPECT_EQ(c.after, Story(c.box));
  }
  EXPECT_EQ((std::vector<std::string>{
                "Error, p. 1: The key ‘Z999’ was not found in the data (field ‘Price’, data descriptor "
                "‘Catalogue.dd’).",
                "Error, p. 1: The field ‘Nothing’ of the link for key ‘A108’ is not declared in data descriptor "
                "‘Catalogue.dd’ (map ‘’).",
                // A picture box's value names its picture; this one stands nowhere.
                "Error, p. 1: The picture ‘Rake’ of field ‘Title’ (sub-field 0, key ‘A115’) was not found.",
            }),
            lines_);
  EXPECT_EQ(18, linkCount_);
}

TEST_F(UpdateLinksTest, PageRangePassesOverThePasteboardAndOtherPages) {
  OpenData(false);
  const std::string paste = Story("paste"), body = Story("body1");
  int32_t count = 0;
  ASSERT_EQ(1, Logged([&] {
              return UpdatePageRange(doc_, 0, 1, 1, nullptr, UPDATE_OP_DOC_FROM_DATA, 0, dd_, source_, source_,
                                     log_.get(), &count);
            }));
  EXPECT_EQ(0u, Story("intro").find("Our " + L("Garden chair", C("A100"))));
  EXPECT_EQ(paste, Story("paste"));
  EXPECT_EQ(body, Story("body1"));
  // Page 3 shows the chain's second box only: its first box is on page 2.
  ASSERT_EQ(1, Logged([&] {
              return UpdatePageRange(doc_, 0, 3, 3, nullptr, UPDATE_OP_DOC_FROM_DATA, 0, dd_, source_, source_,
                                     log_.get(), &count);
            }));
  EXPECT_EQ(body, Story("body1"));
  ASSERT_EQ(1, Logged([&] {
              return UpdatePageRange(doc_, 0, 2, 3, nullptr, UPDATE_OP_DOC_FROM_DATA, 0, dd_, source_, source_,
                                     log_.get(), &count);
            }));
  EXPECT_EQ(L("Seed tray", C("A113")) + "\r" + L("Pruner", C("A114")), Story("body1"));
  EXPECT_EQ(paste, Story("paste"));
  // A range up to the largest spread number ends.
  ASSERT_EQ(1, Logged([&] {
              return UpdatePageRange(doc_, 1, 2, INT16_MAX, nullptr, UPDATE_OP_DOC_FROM_DATA, 0, dd_, source_, source_,
                                     log_.get(), &count);
            }));
}

TEST_F(UpdateLinksTest, MissingKeysAllowedNeitherLogNorInsertTheDefault) {
  OpenData(false);
  std::string before = Story("misc");
  ASSERT_EQ(1, UpdateAll(UPDATE_OP_DOC_FROM_DATA, UPDATE_FLAG_MISSING_KEYS_OK));
  EXPECT_EQ(before, Story("misc"));
  ASSERT_EQ(2u, lines_.size());
  EXPECT_NE(std::string::npos, lines_[0].find("‘Nothing’"));
}

TEST_F(UpdateLinksTest, KeyFilterTakesOnlyMatchingLinks) {
  OpenData(false);
  // A page walk reaches group members as boxes of the spread: they are
  // filtered like any other.
  ASSERT_EQ(1, UpdateAll(UPDATE_OP_DOC_FROM_DATA, 0, UTEXT("a102")));
  EXPECT_EQ(L("Parasol", C("A102")), Story("promo1"));
  EXPECT_EQ("Colour: " + L("Green", C("A102", "Colours") + "D#2"), Story("promo2"));
  EXPECT_EQ("{link}p3{/link " + C("A103") + "}", Story("promo3"));
  EXPECT_EQ("Inner {link}ignored{/link " + C("A102") + "}", Story("badge"));  // its box link is A101
  EXPECT_EQ(2, linkCount_);
}

TEST_F(UpdateLinksTest, ExplicitWalksTreatSkippedBoxesButNotHiddenOnes) {
  OpenData(false);
  int32_t count = 0;
  ASSERT_EQ(1, Logged([&] {
              return UpdateBox(Named(doc_, "skipped"), UPDATE_OP_DOC_FROM_DATA, 0, dd_, source_, source_, &count,
                               log_.get());
            }));
  EXPECT_EQ(L("Water can", C("A111")), Story("skipped"));
  ASSERT_EQ(1, Logged([&] {
              return UpdateBox(Named(doc_, "hidden"), UPDATE_OP_DOC_FROM_DATA, 0, dd_, source_, source_, &count,
                               log_.get());
            }));
  EXPECT_EQ("{link}h{/link " + C("A109") + "}", Story("hidden"));
  // Ignored pictures likewise.
  gLinkSettings.ignorePictures = 1;
  HostItem photo = Named(doc_, "photo");
  int32_t pageCount = 0;
  ASSERT_EQ(1, Logged([&] {
              return UpdatePageRange(doc_, 1, 1, 1, UTEXT("A115"), UPDATE_OP_DOC_FROM_DATA, 0, dd_, source_, source_,
                                     log_.get(), &pageCount);
            }));
  EXPECT_EQ(0, pageCount);
  ASSERT_EQ(1, Logged([&] {
              return UpdateBox(photo, UPDATE_OP_DOC_FROM_DATA, 0, dd_, source_, source_, &count, log_.get());
            }));
  EXPECT_EQ(1u, lines_.size());  // the picture named by the value is missing
  // A later box of a chain is treated only when asked for.
  ASSERT_EQ(1, Logged([&] {
              return UpdateBox(Named(doc_, "body2"), UPDATE_OP_DOC_FROM_DATA, 0, dd_, source_, source_, &count,
                               log_.get());
            }));
  EXPECT_EQ(L("Seed tray", C("A113")) + "\r" + L("Pruner", C("A114")), Story("body1"));
  EXPECT_EQ(4, count);
}

TEST_F(UpdateLinksTest, RangeWalkTreatsTheLinksItTouchesAndFollowsTheText) {
  OpenData(false);
  HostItem intro = Named(doc_, "intro");
  // From inside the first link's text into its code: the link starts
  // before the range, and the range end moves with its replacement so the
  // second link stays out.
  int32_t count = 0;
  ASSERT_EQ(1, Logged([&] {
              return UpdateSelection(intro, 6, 20, UPDATE_OP_DOC_FROM_DATA, 0, dd_, source_, source_, &count,
                                     log_.get());
            }));
  EXPECT_EQ(1, count);  // the first link starts before the range
  EXPECT_EQ(0u, Story("intro").find("Our " + L("Garden chair", C("A100")) + " costs {link}0{/link"));
}

TEST_F(UpdateLinksTest, SelectionStaysOnItsCharactersOverReplacements) {
  OpenData(false);
  HostItem intro = Named(doc_, "intro");
  // "costs" lies after the first link.
  vyhost::doc::Story* s = StoryModel(intro);
  std::u16string units(s->units.begin(), s->units.end());
  int32_t at = (int32_t)units.find(u"costs");
  ASSERT_GT(at, 0);
  Select(intro, at, at + 5);
  ASSERT_EQ(1, UpdateAll(UPDATE_OP_DOC_FROM_DATA));
  auto [a, b] = Selection(intro);
  std::u16string now(s->units.begin(), s->units.end());
  EXPECT_EQ(u"costs", now.substr(a, b - a));
}

TEST_F(UpdateLinksTest, UpdateDataAndCreateDataSnapshots) {
  OpenData(true);
  ASSERT_EQ(1, UpdateAll(UPDATE_OP_DATA_FROM_DOC));
  EXPECT_EQ(20, linkCount_);
  std::string updated = CloseData();
  EXPECT_EQ(CatalogueFile("after_update_data.txt"), updated);
  EXPECT_EQ((std::vector<std::string>{
                "Error, p. 1: The key ‘Z999’ was not found in the data (field ‘Price’, data descriptor "
                "‘Catalogue.dd’).",
                "Error, p. 1: The field ‘Nothing’ of the link for key ‘A108’ is not declared in data descriptor "
                "‘Catalogue.dd’ (map ‘’).",
            }),
            lines_);

  // Create Data makes the missing record.
  drives_.Write(kSnapshotPath, CatalogueFile("Catalogue.txt"));
  OpenData(true);
  ASSERT_EQ(1, UpdateAll(UPDATE_OP_DATA_FROM_DOC, UPDATE_FLAG_CREATE_RECORDS));
  std::string created = CloseData();
  EXPECT_EQ(CatalogueFile("after_create_data.txt"), created);
}

// Sequence numbers show the order: a table from its last cell backwards,
// the last column first and each column from its last row.
TEST_F(UpdateLinksTest, TableWalkRunsBackwards) {
  OpenData(true);
  int32_t count = 0;
  ASSERT_EQ(1, Logged([&] {
              return UpdateTable(Named(doc_, "grid"), UPDATE_OP_DATA_FROM_DOC, 0, dd_, source_, source_, &count,
                                 log_.get());
            }));
  std::string snapshot = CloseData();
  for (const char* record : {"\"B203\"\t\"4\"\t\"4.00\"\t\"\"\t\"\"\t\"\"\t\"1\"\r\n",
                             "\"B201\"\t\"2\"\t\"2.00\"\t\"\"\t\"\"\t\"\"\t\"2\"\r\n",
                             "\"B202\"\t\"3\"\t\"3.00\"\t\"\"\t\"\"\t\"\"\t\"3\"\r\n",
                             "\"B200\"\t\"1\"\t\"1.00\"\t\"\"\t\"\"\t\"\"\t\"4\"\r\n"})
    EXPECT_NE(std::string::npos, snapshot.find(record)) << record;
  EXPECT_EQ(4, count);
}

TEST_F(UpdateLinksTest, FatalResultStopsTheWalkAtOnce) {
  OpenData(false);  // not updateable: the first write is fatal
  std::string intro = Story("intro"), paste = Story("paste");
  EXPECT_EQ(0, UpdateAll(UPDATE_OP_DATA_FROM_DOC));
  EXPECT_EQ((std::vector<std::string>{"Fatal error, p. 1: The data destination can’t be updated."}), lines_);
  EXPECT_EQ(1, linkCount_);
  EXPECT_EQ(intro, Story("intro"));
  EXPECT_EQ(paste, Story("paste"));
}

// A snapshot cut short under the open source: the first record it cannot
// read (A103, promo3's) is a fatal data file failure, and nothing after it
// is touched.
TEST_F(UpdateLinksTest, FatalResultInTheMiddleOfASpreadLeavesTheRestUntouched) {
  OpenData(false);
  std::string full = CatalogueFile("Catalogue.txt");
  drives_.Write(kSnapshotPath, full.substr(0, full.find("A103")));
  const std::string promo3 = Story("promo3"), c11 = Story("c11"), paste = Story("paste");
  EXPECT_EQ(0, UpdateAll(UPDATE_OP_DOC_FROM_DATA));
  EXPECT_EQ("Patio table", Story("badge"));
  EXPECT_EQ(L("Parasol", C("A102")), Story("promo1"));
  EXPECT_EQ(promo3, Story("promo3"));  // A103 is where the data ends
  EXPECT_EQ(c11, Story("c11"));
  EXPECT_EQ(paste, Story("paste"));
  EXPECT_EQ((std::vector<std::string>{"Fatal error, p. 1: Reading key ‘A103’ from the data snapshot failed (error -1 ; "
                                      "field ‘Title’, data descriptor ‘Catalogue.dd’)."}),
            lines_);
  EXPECT_EQ(8, linkCount_);
}

TEST_F(UpdateLinksTest, RekeyTakesTheNewKeyFieldWhenTheCheckFieldAllows) {
  OpenData(false);
  // An empty check field allows any descriptor; the new key is the
  // record's Price.
  dd_->keyUpdateFields[0] = FindFieldIndex(dd_, UTEXT("Blurb"));
  dd_->keyUpdateFields[1] = FindFieldIndex(dd_, UTEXT("Price"));
  int32_t count = 0;
  ASSERT_EQ(1, Logged([&] {
              return UpdateBox(Named(doc_, "promo3"), UPDATE_OP_REKEY, 0, dd_, source_, source_, &count, log_.get());
            }));
  EXPECT_EQ(1, count);
  EXPECT_EQ(L("p3", C("19.51")), Story("promo3"));
  // A check field that names another descriptor leaves the link alone.
  dd_->keyUpdateFields[0] = FindFieldIndex(dd_, UTEXT("Title"));
  count = 0;
  ASSERT_EQ(1, Logged([&] {
              return UpdateBox(Named(doc_, "promo1"), UPDATE_OP_REKEY, 0, dd_, source_, source_, &count, log_.get());
            }));
  EXPECT_EQ(0, count);
  EXPECT_EQ("{link}p1{/link " + C("A102") + "}", Story("promo1"));
  // A look-up that fails is an error about the field looked up, and the
  // walk goes on; a missing key is silent when allowed.
  dd_->keyUpdateFields[0] = FindFieldIndex(dd_, UTEXT("Section"));  // global: write-only
  ASSERT_EQ(1, Logged([&] {
              return UpdateBox(Named(doc_, "promo1"), UPDATE_OP_REKEY, 0, dd_, source_, source_, &count, log_.get());
            }));
  ASSERT_EQ(1u, lines_.size());
  EXPECT_EQ(0u, lines_[0].find("Error, p. 1: ")) << lines_[0];
  EXPECT_NE(std::string::npos, lines_[0].find("‘Section’")) << lines_[0];
  HostItem missing = OneTextBox("{link}m{/link " + C("Q000") + "}");
  dd_->keyUpdateFields[0] = FindFieldIndex(dd_, UTEXT("Blurb"));
  ASSERT_EQ(1, Logged([&] {
              return UpdateBox(missing, UPDATE_OP_REKEY, UPDATE_FLAG_MISSING_KEYS_OK, dd_, source_, source_, &count,
                               log_.get());
            }));
  EXPECT_TRUE(lines_.empty());
  ASSERT_EQ(1, Logged([&] {
              return UpdateBox(missing, UPDATE_OP_REKEY, 0, dd_, source_, source_, &count, log_.get());
            }));
  ASSERT_EQ(1u, lines_.size());
  EXPECT_EQ(0u, lines_[0].find("Error, p. 1: ")) << lines_[0];
  EXPECT_EQ(0, count);
}

TEST_F(UpdateLinksTest, MalformedLinksAreReportedOnceAndPassedOver) {
  OpenData(false);
  HostItem box = OneTextBox("a {link}dangling b {link}c{/link " + C("A100") + "} {link}x{/link !!} {link}d{/link " +
                            C("A101") + "}");
  int32_t count = 0;
  ASSERT_EQ(1, Logged([&] {
              return UpdateBox(box, UPDATE_OP_DOC_FROM_DATA, 0, dd_, source_, source_, &count, log_.get());
            }));
  EXPECT_EQ("a {link}dangling b " + L("Garden chair", C("A100")) + " {link}x{/link !!} " +
                L("Patio table", C("A101")),
            StoryOf(box));
  EXPECT_EQ((std::vector<std::string>{"Error, p. 1: Malformed partial link", "Error, p. 1: Malformed link"}), lines_);
  EXPECT_EQ(2, count);
}

// In a chained story each link's page is the page of the box that shows
// it (the line table's structural marks say where each box's text ends).
TEST_F(UpdateLinksTest, GlobalValuesOfAChainTakeThePageThatShowsThem) {
  DocBuilder b;
  json spring = TextBox("spring", Rect(40, 0, 60, 200));
  spring["data"] = {{"AIPd", "YD12Catalogue.ddZK4A100ZF7Section"}};
  b.Spread().Add(TextBox("first", Rect(0, 0, 30, 200))).Add(spring);
  b.Spread().Add(TextBox("second", Rect(0, 0, 400, 200)));
  std::string filler;
  for (int k = 0; k < 12; k++) filler += "line " + std::to_string(k) + "\r";
  b.Story({"first", "second"}, "{link}Hammock{/link " + C("A104") + "}\r" + filler + "{link}Autumn{/link " +
                                   C("A100", "Section") + "} {link}Lantern{/link " + C("A103") + "}");
  b.Story({"spring"}, "Spring");
  vyhost::doc::CloseDocument(doc_);
  doc_ = b.Load();
  vyhost::doc::SetCurrentDocument(doc_);
  OpenData(true);
  ASSERT_EQ(1, UpdateAll(UPDATE_OP_DATA_FROM_DOC));
  std::string snapshot = CloseData();
  EXPECT_NE(std::string::npos, snapshot.find("\"A104\"\t\"Hammock\"\t\"22.68\"\t\"Red\"\x1D\"Green\"\t"
                                             "\"<B>New<B> this spring\"\t\"Spring\"\t\"1\"\r\n"));
  EXPECT_NE(std::string::npos,
            snapshot.find("\"A103\"\t\"Lantern\"\t\"19.51\"\t\"Red\"\t\"\"\t\"Autumn\"\t\"2\"\r\n"));
}

TEST_F(UpdateLinksTest, ChangeMarksGoOnAndComeOff) {
  OpenData(false);
  const std::string intro = Story("intro"), misc = Story("misc"), badge = Story("badge");
  ASSERT_EQ(1, UpdateAll(UPDATE_OP_CHANGE_MARKS, UPDATE_FLAG_MARKS_ON | UPDATE_FLAG_CURRENT_DD_ONLY));
  EXPECT_EQ(0u, Story("intro").find("Our {link}{c face=4}old{c}{/link " + C("A100") + "}"));
  // A box link marks all its text, the markers of a link inside it aside.
  EXPECT_EQ("{c face=4}Inner {c}{link}{c face=4}ignored{c}{/link " + C("A102") + "}", Story("badge"));
  // Only the links of the current descriptor.
  EXPECT_NE(std::string::npos, Story("misc").find("{link}other{/link ZD8Other.dd"));
  ASSERT_EQ(1, UpdateAll(UPDATE_OP_CHANGE_MARKS, UPDATE_FLAG_MARKS_ON));
  EXPECT_NE(std::string::npos, Story("misc").find("{link}{c face=4}other{c}{/link ZD8Other.dd"));
  ASSERT_EQ(1, UpdateAll(UPDATE_OP_CHANGE_MARKS, 0));
  EXPECT_EQ(intro, Story("intro"));
  EXPECT_EQ(misc, Story("misc"));
  EXPECT_EQ(badge, Story("badge"));
  EXPECT_EQ(0, linkCount_);  // change marks count no links
  EXPECT_TRUE(lines_.empty());
}

// Memory failing at every allocation of a small walk: the walk stops with
// one fatal message, and each link is either as it was or fully updated.
TEST_F(UpdateLinksTest, MemoryFailingAtEveryAllocation) {
  OpenData(false);
  struct Walk {
    const char* item;
    bool group;
    std::vector<std::pair<const char*, std::string>> after;  // box, story when done
  } walks[] = {
      {"promo", true,
       {{"promo1", L("Parasol", C("A102"))},
        {"promo2", "Colour: " + L("Green", C("A102", "Colours") + "D#2")},
        {"promo3", L("Lantern", C("A103"))}}},
      {"badge", false, {{"badge", "Patio table"}}},
  };
  for (const Walk& w : walks) {
    SCOPED_TRACE(w.item);
    std::vector<std::string> before;
    for (const auto& box : w.after) before.push_back(Story(box.first));
    int stopped = 0;
    for (int nth = 1; nth < 400; nth++) {
      SCOPED_TRACE(nth);
      std::memset(log_.get(), 0, sizeof(SessionLog));
      log_->minLevel = LOGLEVEL_DETAIL;
      int32_t count = 0;
      HostItem item = Named(doc_, w.item);
      vyhost::FailAllocation(nth);
      int16_t result = w.group ? UpdateGroup(item, UPDATE_OP_DOC_FROM_DATA, 0, dd_, source_, source_, &count, log_.get())
                               : UpdateBox(item, UPDATE_OP_DOC_FROM_DATA, 0, dd_, source_, source_, &count, log_.get());
      vyhost::FailAllocation(0);
      // Links a round updated stay updated in the next.
      for (size_t k = 0; k < w.after.size(); k++) {
        std::string now = Story(w.after[k].first);
        EXPECT_TRUE(now == before[k] || now == w.after[k].second) << w.after[k].first << ": " << now;
      }
      EXPECT_EQ(std::vector<std::string>{}, vyhost::Misuses());
      if (result == 1) {
        EXPECT_EQ(0, log_->counts[LOGLEVEL_FATAL_ERROR]);
        break;
      }
      stopped++;
      EXPECT_EQ(1, log_->counts[LOGLEVEL_FATAL_ERROR]);
    }
    EXPECT_GT(stopped, 0);
    for (const auto& box : w.after) EXPECT_EQ(box.second, Story(box.first));
  }
}

}  // namespace
}  // namespace vytest
