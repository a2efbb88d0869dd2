// Insertion into host text: what reaches the story, and the cache that keeps
// the host calls to the attributes that changed.
#include "tags/text_insertion.h"

#include <nlohmann/json.hpp>

#include "host/testkit/temp_drives.h"
#include "support/box_fitting.h"
#include "tags/tag_names.h"
#include "tags/tag_story_test_support.h"

namespace tagtest {
namespace {

// Drives the insertion calls directly, without a StoryInsertion, on the reader state, story and
// position the base fixture provides. The tests pair Feed, which changes what the reader holds,
// with one apply or insert call, and then compare the recorded host calls with the attributes that
// differ from the cache.
class TextInsertionTest : public TagStoryTest {
 protected:
  std::vector<std::string>& Calls() { return vyhost::doc::AttributeCalls(); }

  // The current attributes as after "@Normal:".
  void UseNormal() {
    (void)Feed("@Normal:");
    // Drops whatever was recorded up to here, so a later expectation sees just the calls of the
    // step under test.
    Calls().clear();
  }
  // Inserts with the character record and without paragraph attributes. On success the record
  // becomes the cache and position_ moves on by the units inserted; on an error both stay as they
  // were. The text has to fit the 64 units of the buffer.
  OSErr Insert(const char* text) {
    UChar units[64];
    EXPECT_EQ(0, UStrFromCString(units, 64, text));
    return InsertTextRun(state_.get(), story_, false, false, &position_, UStrLen(units), units);
  }
};

TEST_F(TextInsertionTest, ARunCarriesItsAttributesSoAnUnchangedApplicationSendsNothing) {
  UseNormal();
  ASSERT_EQ(0, Insert("ab"));
  ASSERT_EQ(0, Insert("cd"));
  // Both runs handed their record over with the text, and InsertTextRun copied it into the cache
  // and marked that valid. Each field therefore compares equal here, and the inserts themselves
  // set no attribute either.
  ApplyCharAttributes(state_.get(), story_, false, false);
  EXPECT_EQ(std::vector<std::string>{}, Calls());
  EXPECT_EQ(4, position_);
  EXPECT_EQ("{c style=1}abcd", Notation());
}

TEST_F(TextInsertionTest, OneChangedAttributeIsOneHostCall) {
  UseNormal();
  // Makes the cache valid first; on an invalid one the first case would send the whole set instead
  // of a single call.
  ASSERT_EQ(0, Insert("ab"));
  const struct {
    int offset, width;
    int32_t value;
    const char* call;
  } cases[] = {
      {kCharSizeOffset, 4, 20 * kPt, "char 103 1310720"},
      {kCharFontOffset, 2, kTimes, "char 101 2"},
      {kCharColorOffset, 2, kRed, "char 105 10"},
      {kCharShadeOffset, 4, kPt / 2, "char 107 32768"},
      {kCharTrackOffset, 4, 3 * kPt, "char 109 196608"},
      {kCharStyleBitsOffset, 2, 0x3, "char 102 3"},
  };
  // The cases build on each other: the fields changed earlier stay changed, but each application
  // wrote its field into the cache, so just the newest difference goes out.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.call);
    Calls().clear();
    // The width decides the write: four bytes put into a two-byte field would also change the
    // field behind it, and a second call could appear.
    if (c.width == 2) RecPutU16(state_->charAttrs.bytes, c.offset, (uint16_t)c.value);
    else RecPutI32(state_->charAttrs.bytes, c.offset, c.value);
    ApplyCharAttributes(state_.get(), story_, false, false);
    EXPECT_EQ(std::vector<std::string>{c.call}, Calls());
  }
  Calls().clear();
  // The value sent is the old word XOR the new one, not the new word: 0x3 ^ 0x1 = 0x2.
  RecPutU16(state_->charAttrs.bytes, kCharStyleBitsOffset, 0x1);
  ApplyCharAttributes(state_.get(), story_, false, false);
  EXPECT_EQ(std::vector<std::string>{"char 102 2"}, Calls());  // only the bit that changed
  Calls().clear();
  // The scale itself stays at 65536. The direction bit alone makes the comparison fail, and it
  // also selects the attribute: 113 for vertical where a horizontal scale goes out as 104.
  RecPutU16(state_->charAttrs.bytes, kCharFlagsOffset, kCharVerticalScale);
  ApplyCharAttributes(state_.get(), story_, false, false);
  EXPECT_EQ(std::vector<std::string>{"char 113 65536"}, Calls());
}

TEST_F(TextInsertionTest, AnInvalidCacheSendsEveryAttributeAndTheStyleWordFromPlain) {
  UseNormal();
  RecPutU16(state_->charAttrs.bytes, kCharStyleBitsOffset, 0x5);
  // With no valid cache the host's present attributes count as unknown. Changed bits can't be
  // worked out then, so the style word goes out as 0 first and as 0x5 after it.
  state_->appliedCharValid = 0;
  // The last argument skips the page number, which is then neither sent nor cached; that is why no
  // call for it appears in the list below.
  ApplyCharAttributes(state_.get(), story_, false, true);
  EXPECT_EQ((std::vector<std::string>{"char 120 1", "char 101 1", "char 102 0", "char 102 5", "char 103 786432",
                                      "char 104 65536", "char 105 1", "char 106 0", "char 107 65536", "char 108 0",
                                      "char 109 0", "char 110 0"}),
            Calls());
  // The run copies the whole record into the cache, including the page number the application
  // above left out. The next application, which does compare the page number, therefore has
  // nothing to send.
  ASSERT_EQ(0, Insert("x"));
  Calls().clear();
  ApplyCharAttributes(state_.get(), story_, false, false);
  EXPECT_EQ(std::vector<std::string>{}, Calls());
  EXPECT_EQ("{c face=5 style=1}x", Notation());
}

TEST_F(TextInsertionTest, ParagraphAttributesAreSentOnceAndTabsAloneWhenOnlyTheyChanged) {
  (void)Feed("@Head:");
  Calls().clear();
  // The first call sends style, attributes and stops together as "para 0" and keeps a copy of
  // each, with a duplicate of the tab handle. The second call finds all of them equal and stays
  // silent.
  ApplyParagraphAttributes(state_.get(), story_);
  ApplyParagraphAttributes(state_.get(), story_);
  EXPECT_EQ(std::vector<std::string>{"para 0"}, Calls());

  // One more stop in the current tab list.
  HostHandle tabs = RecGetU32(state_->tabs.bytes, kTabListHandleOffset);
  ASSERT_NE(0u, tabs);
  // This resizes the reader's own handle. The cache holds a duplicate, so the edit shows up as a
  // difference; with a shared handle the list would be compared with itself and no call would
  // follow.
  HostSetHandleSize(tabs, 2 * kTabStopSize);
  // The host's entry: the position first in host 8, at 4 in the 8-byte
  // entries of hosts 7 and 6.
  constexpr int kHostStopPosition = VY_HOST == 8 ? 0 : 4;
  // The pointer is fetched after the resize, as resizing may move the block. The offset skips the
  // first stop, then goes to the position field of the second.
  RecPutI32((uint8_t*)HostGetHandlePointer(tabs), kTabStopSize + kHostStopPosition, 144 * kPt);
  // The count has to follow the handle: SameTabList compares counts first and then just the bytes
  // of the stops counted, so a stop beyond the count would go unnoticed.
  RecPutU16(state_->tabs.bytes, kTabListCountOffset, 2);
  Calls().clear();
  ApplyParagraphAttributes(state_.get(), story_);
  EXPECT_EQ(std::vector<std::string>{"para 54"}, Calls());
  ASSERT_EQ(2u, StoryModel().paras[0].tabs.size());
  EXPECT_EQ(144 * kPt, StoryModel().paras[0].tabs[1].position);
  Calls().clear();
  // Sending the tabs alone also renewed the cached copy, so a repeated call is quiet again.
  ApplyParagraphAttributes(state_.get(), story_);
  EXPECT_EQ(std::vector<std::string>{}, Calls());
}

TEST_F(TextInsertionTest, TabListsCompareOnlyTheStopsTheyCount) {
  uint8_t a[kTabListSize] = {}, b[kTabListSize] = {};
  HostHandle small = HostNewZeroedHandle(kTabStopSize), large = HostNewZeroedHandle(4 * kTabStopSize);
  RecPutU32(a, kTabListHandleOffset, small);
  RecPutU32(b, kTabListHandleOffset, large);
  RecPutU16(a, kTabListCountOffset, 1);
  RecPutU16(b, kTabListCountOffset, 1);
  // The handles hold one stop and four, but a count of 1 limits the comparison to the first
  // kTabStopSize bytes, which are zero in both.
  EXPECT_TRUE(SameTabList(a, b));
  RecPutU16(a, kTabListCountOffset, 4);
  RecPutU16(b, kTabListCountOffset, 4);
  EXPECT_FALSE(SameTabList(a, b));  // a counts more stops than its handle holds
  // One list with a handle and one without differ whatever their counts. The field in a no longer
  // leads to the small block after this, which is why that is disposed through its own variable at
  // the end.
  RecPutU32(a, kTabListHandleOffset, 0);
  EXPECT_FALSE(SameTabList(a, b));
  FreeHeldHandle(b);
  EXPECT_EQ(0u, RecGetU32(b, kTabListHandleOffset));
  HostDisposeHandle(small);
}

TEST_F(TextInsertionTest, AnItemIsAnchoredAtThePositionAndTheCachesGoStale) {
  UseNormal();
  ASSERT_EQ(0, Insert("ab"));
  int32_t end = position_;
  // Feed only reads: the tag leaves its description in the state's itemSpec, and nothing enters
  // the story until InsertSpecItem is called.
  EXPECT_EQ(std::vector<std::string>{"ITEM"}, Feed("<&nb(20,10,b,0,n,100,,n,100,0,\"Spot\")>"));
  HostItem item = 0;
  // Between "a" and "b". The anchor takes one unit, so the position goes from 1 to 2 and the story
  // grows by one.
  position_ = 1;
  ASSERT_EQ(0, InsertSpecItem(state_.get(), story_, &position_, &item));
  EXPECT_NE(0u, item);
  EXPECT_EQ(2, position_);
  EXPECT_EQ(0, state_->appliedCharValid);
  EXPECT_EQ(0, state_->appliedParaValid);
  EXPECT_NE(std::string::npos, Notation().find("a{anchor Spot}b")) << Notation();
  EXPECT_EQ(end + 1, StoryModel().Length());
}

TEST_F(TextInsertionTest, AHostErrorIsReturnedAndThePositionStays) {
  UseNormal();
  position_ = 5;  // past the end of the empty story
  EXPECT_NE(0, Insert("ab"));
  EXPECT_EQ(5, position_);
  // InsertTextRun returns on the host's error before it touches cache or position, so attributes
  // the host never took are not recorded as applied.
  EXPECT_EQ(0, state_->appliedCharValid);
  EXPECT_EQ(1u, vyhost::Misuses().size());
  vyhost::ClearMisuses();
}

TEST_F(TextInsertionTest, WithoutTheIndexServiceNothingIsInsertedAndThePositionStays) {
  vyhost::doc::SetIndexServiceOffered(false);
  // Linking sets gIndexAvailable to 0 before it asks for the service and to 1 only as its last
  // step, so a failure on the way leaves it at 0.
  LinkIndexComponent();
  EXPECT_EQ(0, gIndexAvailable);
  position_ = 0;
  // Both calls still write story and positions into the state's entry, but AddIndexEntry stops at
  // gIndexAvailable before it calls the service or moves the position.
  EXPECT_FALSE(InsertIndexPointEntry(state_.get(), story_, &position_));
  EXPECT_FALSE(InsertIndexRangeEntry(state_.get(), story_, &position_));
  EXPECT_EQ(0, position_);
  EXPECT_TRUE(StoryModel().index.empty());
}

// ---- a story read whole ------------------------------------------------------

class StoryReadTest : public TagStoryTest {
 protected:
  // Puts one picture on a mapped drive C, in the folder that Read later names as the place to
  // look. The file is a bare ten-byte GIF header, written with an explicit length because its zero
  // bytes would end a C string.
  void SetUp() override {
    TagStoryTest::SetUp();
    ASSERT_TRUE(drives_.Map("C"));
    // A 40 x 20 point picture.
    drives_.Write("C:\\Pictures\\logo.gif", std::string("GIF89a\x28\x00\x14\x00", 10));
  }
  // The service handle and its flag are globals that outlive the fixture, so they are released and
  // zeroed here, before the base class takes its part down. EndStoryInsertion zeroes its handle
  // too and may run again on the same insertion.
  void TearDown() override {
    EndStoryInsertion(&insertion_);
    if (gHostIndexService) HostDisposeHandle(gHostIndexService);
    gHostIndexService = 0;
    gIndexAvailable = 0;
    TagStoryTest::TearDown();
  }
  // A fresh document for each case of a table.
  void Fresh() {
    // This also unlinks the index service, so a test that needs it has to call OfferIndexService
    // again after each Fresh.
    TearDown();
    SetUp();
  }
  void OfferIndexService() {
    vyhost::doc::SetIndexServiceOffered(true);
    LinkIndexComponent();
    ASSERT_EQ(1, gIndexAvailable);
  }

  // Reads the text into the story through the insertion client; answers
  // the reader's problems ("problem 1 &g") and what the client refused
  // ("-50 at GROUP").
  std::vector<std::string> Read(const std::string& text) {
    // The reader is started on a pointer to these bytes, so they are kept in a member that
    // outlives this call.
    text_ = text;
    StartTagReaderOnBytes(state_.get(), TAGREAD_TAGS_ON, (const uint8_t*)text_.data(), 0, (int32_t)text_.size(),
                          doc_);
    InstallTagParsers(state_.get());
    // This zeroes the whole structure, so the folders are set after it. It would also lose the
    // handle of an earlier item list, so a second Read in one test needs Fresh first.
    BeginStoryInsertion(&insertion_, story_, 0, 1);
    insertion_.pictureFolders = kFolders;
    insertion_.folderCount = 1;
    std::vector<std::string> out;
    // The bound ends the loop even if the reader never delivered TAGEVENT_END.
    for (int guard = 0; guard < 100000; guard++) {
      ReadTaggedTextEvents(state_.get());
      if (state_->problem != TAGPROBLEM_NONE)
        out.push_back("problem " + std::to_string(state_->problem) + " " + state_->tagName);
      // The event is passed on even when the reader reported a problem with it, as in a real
      // client, and a refusal does not stop the reading: later tags still have to find their
      // contexts.
      OSErr err = InsertReaderEvent(state_.get(), &insertion_);
      if (err) out.push_back(std::to_string(err) + " at " + EventKindName(state_->pending));
      if (state_->pending == TAGEVENT_END) break;
    }
    return out;
  }
  // Parsing and dumping again gives compact JSON with its keys in alphabetical order, so the
  // expected fragments can be written without regard to the order the host writes them in.
  std::string Dump() { return nlohmann::json::parse(vyhost::doc::DumpDocumentJson(doc_)).dump(); }
  // The tail shown on a failure starts at the spreads; the std::min turns a dump without them into
  // an empty tail, where substr would otherwise throw.
  void ExpectInDump(const std::vector<std::string>& fragments) {
    std::string dump = Dump();
    // The style sheets say nothing here; the rest of the dump shows the fault.
    std::string shown = dump.substr(std::min(dump.find("\"spreads\""), dump.size()));
    for (const std::string& f : fragments) EXPECT_NE(std::string::npos, dump.find(f)) << f << "\n" << shown;
  }

  static constexpr const char* kFolders[] = {"C:\\Pictures"};
  TempDrives drives_;
  StoryInsertion insertion_{};
};

TEST_F(StoryReadTest, HyperlinksAnchorsAndPrivateDataGoIntoTheText) {
  // In the first case the start tag only notes position 1. "bc" moves the position to 3, and the
  // end tag makes the hyperlink over 1 to 3; the host then adds its two markers, and the position
  // moves on by the units it reports.
  const struct {
    const char* tags;
    const char* notation;  // after the style prefix
    std::vector<std::string> dump, problems;
  } cases[] = {
      {"a<&Ys>bc<&Ye(\"web\",\"http://x\")>d",
       "a{marker BPYH \\x01\\x00\\x00\\x00}bc{marker 0x48595022 \\x01\\x00\\x00\\x00}d",
       {"\"hyperlinks\":[{\"id\":1,\"name\":\"web\",\"target\":\"http://x\"}]"},
       {}},
      {"<&Ys>p<&Ye(\"to page\",12)>", "{c style=1}{marker BPYH \\x01\\x00\\x00\\x00}p{marker 0x48595022 \\x01\\x00\\x00\\x00}",
       {"\"hyperlinks\":[{\"id\":1,\"name\":\"to page\",\"page\":12}]"},
       {}},
      // A refused end closes the hyperlink all the same, and makes none.
      {"<&Ys>a<&Ye(web,1)>b", "ab", {}, {"problem 1 &Ye"}},
      {"x<&Ya\"top\">y", "x{marker cPYH \\x01\\x00\\x00\\x00}y", {"\"textAnchors\":[{\"id\":1,\"name\":\"top\"}]"}, {}},
      {"<A(3,\"ABCD\",xyz)[3]>q", "{marker DCBA xyz}{c style=1}q", {}, {}},
      {"<&Cs>ab<&Ce(Cat.dd,T,A1,L,Price,1,)>", "{link}{c style=1}ab{/link B", {}, {}},
      {"<A(3,\"ABC\",xyz)[3]>q", "q", {}, {"problem 1 A"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tags);
    Fresh();
    EXPECT_EQ(c.problems, Read(std::string("@Normal:") + c.tags));
    std::string notation = Notation();
    std::string expected = c.notation[0] == '{' ? c.notation : std::string("{c style=1}") + c.notation;
    // Position 0 means the notation begins with the expected text; whatever follows is not
    // compared, which lets a case stop in the middle of a marker.
    EXPECT_EQ(0u, notation.find(expected)) << notation;
    // The markers are units of the story too, so this holds only if each insertion moved the
    // position by exactly what the host put in.
    EXPECT_EQ((int32_t)StoryModel().units.size(), StoryInsertionPosition(&insertion_));
    ExpectInDump(c.dump);
  }
}

TEST_F(StoryReadTest, IndexEntriesKeepEveryTextTheyHave) {
  OfferIndexService();
  // The range runs from 1, where XO stood, to 3 after "bc", and gets a marker at either end. The
  // point entry has equal start and end and gets a single one.
  EXPECT_EQ(std::vector<std::string>{}, Read("@Normal:a<XO>bc<XC,\"one\",\"two\",\"\",\"sort\",Emph,2,Head,\"six\">d"
                                             "<XI,\"p\",\"\",,,0,7,>"));
  EXPECT_EQ("{c style=1}a{marker CDNI \\x01\\x00\\x00\\x00}bc{marker #DNI \\x01\\x00\\x00\\x00}d"
            "{marker cDNI \\x02\\x00\\x00\\x00}",
            Notation());
  ExpectInDump({"\"index\":[{\"charStyle\":3,\"id\":1,\"scope\":[2,2],\"texts\":[\"one\",\"two\",\"\",\"\",\"sort\",\"six\"]},"
                "{\"id\":2,\"scope\":[0,7],\"texts\":[\"p\"]}]"});

  // A range opened in the story and closed in a box's story has no start
  // there: it starts where it ends, and the story keeps no half of it.
  Fresh();
  OfferIndexService();
  // XO notes its start in the main story's context. The text box opens a context of its own with
  // indexStart -1, so XC inside it takes the current position as the start, and one marker follows
  // "c".
  EXPECT_EQ(std::vector<std::string>{},
            Read("@Normal:a<XO>b<&tb(20,20,b,0,n,100,,n,100,0,1,0,0,0,c,t,0,\"In\")>c<XC,\"r\"><&te>d"));
  EXPECT_EQ("{c style=1}ab{anchor In}d", Notation());
  ExpectInDump({"\"text\":\"{c style=1}c{marker cDNI \\\\x01\\\\x00\\\\x00\\\\x00}\""});
}

TEST_F(StoryReadTest, UnanchoredItemsAreGroupedByCountingBack) {
  auto box = [](const char* name) { return std::string("<&nbu(0,0,10,10,n,0,n,100,,n,100,0,\"") + name + "\")>"; };
  const std::string g1 = "{\"kind\":\"empty\",\"name\":\"G1\",\"rect\":[0,0,10,10]}";
  const std::string g2 = "{\"kind\":\"empty\",\"name\":\"G2\",\"rect\":[0,0,10,10]}";
  const std::string g3 = "{\"kind\":\"empty\",\"name\":\"G3\",\"rect\":[0,0,10,10]}";
  // With G1 and G2 made, 2 and 1 count back to places 0 and 1, and the group takes place 2. After
  // G3 at place 3, the numbers 1 and 2 mean G3 and that group. A 2 with one item made is out of
  // range and refused by MakeGroup; 1,1 passes that check and is refused by the host. An empty
  // list makes nothing and is no error.
  const struct {
    std::string tags;
    std::vector<std::string> dump, problems;
  } cases[] = {
      {box("G1") + box("G2") + "<&g(2,1)>", {"{\"items\":[" + g1 + "," + g2 + "],\"kind\":\"group\""}, {}},
      // The first group is the item just before the second group's box.
      {box("G1") + box("G2") + "<&g(2,1)>" + box("G3") + "<&g(1,2)>",
       {"{\"items\":[{\"items\":[" + g1 + "," + g2 + "],\"kind\":\"group\"", "}," + g3 + "],\"kind\":\"group\""},
       {}},
      {box("G1") + "<&g(2)>", {"}," + g1 + "]"}, {"-50 at GROUP"}},
      {box("G1") + "<&g(1,1)>", {"}," + g1 + "]"}, {"-50 at GROUP"}},
      {box("G1") + "<&g()>", {"}," + g1 + "]"}, {}},
      // An anchored box is no place in the count.
      {box("G1") + "a<&nb(10,10,b,0,n,100,,n,100,0,\"In\")>" + box("G2") + "<&g(2,1)>",
       {"{\"items\":[" + g1 + "," + g2 + "],\"kind\":\"group\"", "{anchor In}"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tags);
    Fresh();
    EXPECT_EQ(c.problems, Read("@Normal:" + c.tags));
    ExpectInDump(c.dump);
    vyhost::ClearMisuses();  // a refused group is the stand-in's misuse too
  }
}

TEST_F(StoryReadTest, ItemsOffTheTextGoOnTheSpreadTheClientNames) {
  // A master page's spread is -1: its items stand behind every page based on it.
  vyhost::doc::FindDocument(doc_)->masters.push_back({"A-Master", "", {}});
  std::string tags = "@Normal:<&nbu(5,5,10,10,n,0,n,100,,n,100,0,\"M\")>";
  text_ = tags;
  StartTagReaderOnBytes(state_.get(), TAGREAD_TAGS_ON, (const uint8_t*)text_.data(), 0, (int32_t)text_.size(), doc_);
  InstallTagParsers(state_.get());
  // The spread given here is where each unanchored item is placed. No picture folders are set, as
  // the box names no picture.
  BeginStoryInsertion(&insertion_, story_, 0, -1);
  for (int guard = 0; guard < 100 && state_->pending != TAGEVENT_END; guard++) {
    ReadTaggedTextEvents(state_.get());
    EXPECT_EQ(0, InsertReaderEvent(state_.get(), &insertion_));
  }
  ExpectInDump({"\"masters\":[{\"items\":[{\"kind\":\"empty\",\"name\":\"M\",\"rect\":[5,5,15,15]}]"});
}

TEST_F(StoryReadTest, ABoxHyperlinkAndBoxLinkBelongToTheBoxBeforeThem) {
  EXPECT_EQ(std::vector<std::string>{},
            Read("@Normal:<&nbu(0,0,10,10,n,0,n,100,,n,100,0,\"A\")><&Yb(1,\"box\",\"#top\")>"
                 "<&Cb(1,Cat.dd,,A1,L,Pic,1,F,)>"));
  ExpectInDump({"\"hyperlinks\":[{\"id\":1,\"name\":\"box\",\"target\":\"#top\"}]",
                "\"data\":{\"AIPd\":", "\"hyperlink\":1,\"kind\":\"empty\",\"name\":\"A\""});
  // The new insertion starts without a last item, and plain text does not set one, so both tags
  // are refused with -50.
  Fresh();
  EXPECT_EQ((std::vector<std::string>{"-50 at BOX_HYPERLINK", "-50 at DATA"}),
            Read("@Normal:x<&Yb(1,\"box\",3)><&Cb(1,Cat.dd,,A1,L,Pic,1,F,)>"));
}

TEST_F(StoryReadTest, PicturesAreImportedAndFittedAsTheTagsAsk) {
  // Rectangles read top, left, bottom, right, so 100 wide by 50 high is [0,0,50,100]. The picture
  // is 40 x 20; margins of 5 on each side make the box 50 x 30, hence [0,0,30,50]. A 30 x 10 box
  // is too small for it and may not grow: the result is FIT_NO_FIT, yet the picture is placed and
  // no error is returned.
  const struct {
    const char* size;    // width and height arguments
    const char* scales;  // the picture's scales and offsets
    const char* rect;
    const char* before, *placed;  // what the dump shows of the picture's placing around it
    int16_t fitResult;
  } cases[] = {
      {"100,50", "100,100,0,0", "[0,0,50,100]", "", "}", FIT_DONE},    // no box fit: the box stays
      {"100?0,50?0", "100,100,0,0", "[0,0,20,40]", "", "}", FIT_DONE},     // fitted to the picture
      {"100?5,50?5", "100,100,0,0", "[0,0,30,50]", "", "}", FIT_DONE},     // with its margins
      {"30?0,10?0", "100,100,0,0", "[0,0,10,30]", "", "}", FIT_NO_FIT},   // never larger than it was
      // The import resets the picture's placing; the tag's is given again.
      {"100,50", "50,25,3,4", "[0,0,50,100]", "\"offset\":[3,4],", ",\"scale\":[0.5,0.25]", FIT_DONE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.size) + " " + c.scales);
    Fresh();
    std::string tags = std::string("@Normal:<&pbu(0,0,") + c.size + ",n,0,n,100,,n,100,0,m," + c.scales +
                       ",0,0,\"logo.gif\",\"\",\"P\")>";
    EXPECT_EQ(std::vector<std::string>{}, Read(tags));
    ExpectInDump({"\"name\":\"P\"", c.before + std::string("\"picture\":{\"bounds\":[0,0,20,40],") +
                  "\"path\":\"C:\\\\Pictures\\\\logo.gif\",\"type\":\"fFIG\"},\"rect\":" + std::string(c.rect) + c.placed});
    EXPECT_EQ(c.fitResult, insertion_.lastFit);
  }
  // Not where pictures may be looked for: the box stays empty; a path the
  // reader refuses makes no box.
  Fresh();
  // The box is made before its picture is looked up, so -43 leaves an empty picture box on the
  // spread.
  EXPECT_EQ(std::vector<std::string>{"-43 at ITEM"},
            Read("@Normal:<&pbu(0,0,100,50,n,0,n,100,,n,100,0,m,100,100,0,0,0,0,\"C:/logo.gif\",\"\",\"P\")>"));
  ExpectInDump({"{\"kind\":\"picture\",\"name\":\"P\",\"rect\":[0,0,50,100]}"});
  Fresh();
  // Here the refusal comes from the reader while it parses the tag, so no item event reaches the
  // client.
  EXPECT_EQ(std::vector<std::string>{"problem 1 &pbu"},
            Read("@Normal:<&pbu(0,0,100,50,n,0,n,100,,n,100,0,m,100,100,0,0,0,0,\"..\\\\logo.gif\",\"\",\"P\")>"));
  EXPECT_EQ(std::string::npos, Dump().find("\"kind\":\"picture\""));
}

TEST_F(StoryReadTest, TableCellsTakeTheirTextAndPictures) {
  // The row tag sets the next cell to row 0, column 0, and each cell moves the column on by its
  // span. "left" goes into the first cell's story, the picture into column 1 at [0,100,100,200],
  // and after the end tags the text returns to the main story.
  EXPECT_EQ(std::vector<std::string>{},
            Read("@Normal:<&tsu(0,0,200,100,2,1)><&trs><&tcs>left<&tce>"
                 "<&tcp(,,,,,,,m,50,25,3,4,,,\"logo.gif\")><&tce><&tre><&tse>after"));
  ExpectInDump({"\"cells\":[{\"kind\":\"text\"", "{\"kind\":\"picture\",\"name\":\"", "\"picture\":{\"bounds\":[0,0,20,40],",
                "\"path\":\"C:\\\\Pictures\\\\logo.gif\",\"type\":\"fFIG\"},\"rect\":[0,100,100,200],\"scale\":[0.5,0.25]"});
  EXPECT_EQ("{c style=1}after", Notation());
  const vyhost::doc::Item* table = vyhost::doc::FindItem(vyhost::doc::FindDocument(doc_)->spreads[0].items.back());
  ASSERT_NE(nullptr, table);
  ASSERT_EQ(2u, table->members.size());
  // The cell's notation may begin with a style prefix, so just its last four characters are
  // compared.
  EXPECT_EQ("left", vyhost::doc::StoryNotation(vyhost::doc::FindItem(table->members[0])->story).substr(
                        vyhost::doc::StoryNotation(vyhost::doc::FindItem(table->members[0])->story).size() - 4));
  Fresh();
  // A picture not where it may be looked for, as for a picture box: the cell stays empty.
  EXPECT_EQ(std::vector<std::string>{"-43 at CELL"},
            Read("@Normal:<&tsu(0,0,200,100,1,1)><&trs><&tcp(,,,,,,,m,,,,,,,\"nowhere.gif\")><&tce><&tre><&tse>"));
  ExpectInDump({"\"cells\":[{\"kind\":\"picture\",\"name\":\""});
}

TEST_F(StoryReadTest, TagsOutOfPlaceMakeNothingAndLeaveTheTextWhole) {
  // In the last case the second cell asks for column 1 of a one-column table and gets -50. Its
  // context is opened without a story, so "y" is dropped; "b" is dropped as well, since a table's
  // context has no story. "x" lies in the first cell's own story.
  const struct {
    const char* tags;
    const char* text;
    std::vector<std::string> problems;
  } cases[] = {
      {"a<&trs>b<&tcs>c<&tce><&tre>d", "abcd",
       {"problem 1 &trs", "problem 1 &tcs", "problem 1 &tce", "problem 1 &tre"}},
      {"a<&tse>b<&te>cd", "abcd", {"problem 1 &tse"}},
      // A cell past the table's columns has nowhere to go, nor has text
      // between a table's own tags; the text after the table is whole.
      {"a<&tsu(0,0,100,100,1,1)>b<&trs><&tcs>x<&tce><&tcs>y<&tce><&tre><&tse>cd", "acd", {"-50 at CELL"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tags);
    Fresh();
    EXPECT_EQ(c.problems, Read(std::string("@Normal:") + c.tags));
    EXPECT_EQ(std::string("{c style=1}") + c.text, Notation());
    EXPECT_EQ((int32_t)std::strlen(c.text), StoryInsertionPosition(&insertion_));
    EXPECT_EQ(1, insertion_.depth);
  }
}

// Any order of the object tags: the client's contexts come back to the
// story, the position stays the story's end, and the stand-in sees no
// misuse but refused groups.
TEST_F(StoryReadTest, ObjectTagsInAnyOrderKeepTheStoryWhole) {
  OfferIndexService();
  static const char* const kPieces[] = {
      "x", "\r", "<&Ys>", "<&Ye(\"h\",\"t\")>", "<&Ye(\"p\",3)>", "<&Ya\"n\">", "<XO>", "<XC,\"r\">",
      "<XI,\"p\",\"q\">", "<A(1,\"ABCD\",d)[1]>", "<&Cs>", "<&Ce(Cat.dd,,K,L,F,1,)>",
      "<&nbu(0,0,10,10,n,0,n,100,,n,100,0,\"\")>", "<&nb(10,10,b,0,n,100,,n,100,0,\"\")>", "<&g(1)>", "<&g(2,1)>",
      "<&g(1,3)>", "<&Yb(1,\"b\",2)>", "<&Cb(1,Cat.dd,,K,L,F,1,F,)>", "<&tb(20,20,b,0,n,100,,n,100,0,1,0,0,0,c,t,0,\"\")>",
      "<&te>", "<&tsu(0,0,100,100,2,2)>", "<&ts(100,100,1,1)>", "<&trs>", "<&tcs>", "<&tcp(,,,,,,,m,,,,,,,\"logo.gif\")>",
      "<&tce>", "<&tre>", "<&tse>", "<&pbu(0,0,30?0,30?0,n,0,n,100,,n,100,0,m,100,100,0,0,0,0,\"logo.gif\",\"\",\"\")>",
  };
  constexpr size_t kCount = sizeof kPieces / sizeof kPieces[0];
  // A fixed seed gives the same 150 texts on each run, so a failure can be repeated from the
  // traced tags.
  uint32_t seed = 12345;
  for (int round = 0; round < 150; round++) {
    std::string tags = "@Normal:";
    for (int k = 0; k < 24; k++) {
      seed = seed * 1103515245u + 12345u;
      // The upper half of the seed picks the piece, because the low bits of such a generator
      // repeat after a short cycle.
      tags += kPieces[(seed >> 16) % kCount];
    }
    SCOPED_TRACE(tags);
    Fresh();
    OfferIndexService();
    (void)Read(tags);  // refusals are what the other tests look at
    // Only an end event of the matching kind takes a context off, so a depth of 1 shows that the
    // reader closed whatever the random text left open.
    EXPECT_EQ(1, insertion_.depth);
    EXPECT_EQ(StoryModel().Length(), StoryInsertionPosition(&insertion_));
    // The client checks just the range of group numbers and leaves the rest to the host, so
    // grouping is the one misuse allowed here. An entry has to start with these words to pass.
    for (const std::string& m : vyhost::Misuses()) EXPECT_EQ(0u, m.find("grouping item")) << m;
    vyhost::ClearMisuses();
  }
}

}  // namespace
}  // namespace tagtest
