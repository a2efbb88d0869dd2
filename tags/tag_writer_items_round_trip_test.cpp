// Items written, read into a fresh document as the reading client makes
// them, and written again: the second text must be the first. The items are
// generated from a fixed seed across every kind, shape, runaround, frame and
// background the tags carry, some anchored in a story.
#include <random>

#include "host/document/model.h"
#include "tags/box_tags.h"
#include "tags/item_records.h"
#include "tags/tag_story_test_support.h"
#include "tags/tag_writer_items.h"

namespace tagtest {
namespace {

constexpr int32_t kBlockSize = 1 << 20;

class ItemRoundTripTest : public TagStoryTest {
 protected:
  void SetUp() override {
    TagStoryTest::SetUp();
    vyhost::doc::FindDocument(doc_)->layers.push_back({"Notes"});
    // Box "A"'s paragraphs name no H&J the copy would not have.
    vyhost::doc::FindDocument(doc_)->hyphJusts.clear();
    block_.assign(kBlockSize, 0);
  }

  // A document with the source's colours and layers and an empty spread.
  HostDocument FreshDocument() {
    HostDocument doc = vytest::DocBuilder("Copy").Spread().Load();
    vyhost::AddColor((int32_t)doc, kRed, u"Red");
    vyhost::AddColor((int32_t)doc, 1, u"Black");
    vyhost::doc::FindDocument(doc)->layers.push_back({"Notes"});
    return doc;
  }

  Fixed Half(std::mt19937& rng, int lo, int hi) {
    return (Fixed)std::uniform_int_distribution<int>(2 * lo, 2 * hi)(rng) * (kPt / 2);
  }
  Fixed Percent(std::mt19937& rng, int lo, int hi) {
    return (Fixed)(((int64_t)std::uniform_int_distribution<int>(lo, hi)(rng) * kPt + 50) / 100);
  }
  int Pick(std::mt19937& rng, int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

  // A record as the reader would fill one for a random item.
  void RandomRecord(std::mt19937& rng, uint8_t* r, bool anchored) {
    std::memset(r, 0, kMaxBoxRecordSize);
    int kind = Pick(rng, 0, anchored ? 2 : 3);  // 0 empty, 1 picture, 2 text, 3 line
    bool line = kind == 3;
    r[ITEMREC_CONTENT] = kind == 1 ? ITEMCONTENT_PICTURE : kind == 2 ? ITEMCONTENT_TEXT : ITEMCONTENT_NONE;
    r[ITEMREC_SHAPE] = (uint8_t)(line ? Pick(rng, 1, 2) : Pick(rng, 5, 9));
    Fixed top = Half(rng, 0, 400), left = Half(rng, 0, 400);
    // Boxes leave room inside their frames, insets and gutters, which the
    // reader asks of them; lines lie across or upright.
    bool upright = line && Pick(rng, 0, 3) == 0;
    Fixed width = upright ? 0 : Half(rng, kind == 2 ? 100 : 14, 200);
    Fixed height = line ? (upright ? Half(rng, 1, 200) : 0) : Half(rng, kind == 2 ? 30 : 14, 200);
    RecPutI32(r, ITEMREC_TOP, top);
    RecPutI32(r, ITEMREC_LEFT, left);
    RecPutI32(r, ITEMREC_BOTTOM, top + height);
    RecPutI32(r, ITEMREC_RIGHT, left + width);
    if (!line && Pick(rng, 0, 1)) {
      RecPutI32(r, ITEMREC_ROTATION, Half(rng, -180, 180));
      RecPutI32(r, ITEMREC_SKEW, Half(rng, -45, 45));
    }
    if (Pick(rng, 0, 1)) r[ITEMREC_FLAGS] |= 0x10;
    if (Pick(rng, 0, 1)) r[ITEMREC_FLAGS] |= 0x4;
    if (Pick(rng, 0, 3) == 0) r[ITEMREC_FLAGS] |= 0x1;
    if (Pick(rng, 0, 1)) r[ITEMREC_FLAGS2] |= 0x1;
    if (Pick(rng, 0, 1)) r[ITEMREC_ANCHOR_FLAGS] |= 0x80;
    if (anchored) {
      if (Pick(rng, 0, 1)) r[ITEMREC_ANCHOR_FLAGS] |= 0x4;
      if (Pick(rng, 0, 1)) RecPutI32(r, ITEMREC_ANCHOR_OFFSET, -Half(rng, 1, 20));
    }
    static const uint8_t kTypes[] = {0, 1, 2, 3, 4, 5, 7, 8};
    // The reader takes the other runaround types for picture boxes only.
    uint8_t type = kind == 1 ? kTypes[Pick(rng, 0, 7)] : kTypes[Pick(rng, 0, 1)];
    r[ITEMREC_RUNAROUND_TYPE] = type;
    if (type == 3 || type == 4 || type == 5 || type == 8) {
      r[ITEMREC_RUNAROUND_E] = (uint8_t)Pick(rng, 0, 1);
      if (type != 8) r[ITEMREC_RUNAROUND_I] = (uint8_t)Pick(rng, 0, 1);
    }
    if (type == 2 || type == 3 || type == 4 || type == 5 || type == 8) r[ITEMREC_RUNAROUND_O] = Pick(rng, 0, 1) ? 4 : 0;
    if (type == 4 || type == 5 || type == 8) {
      r[ITEMREC_RUNAROUND_NUMBER] = (uint8_t)Pick(rng, 0, 20);
      RecPutI32(r, ITEMREC_RUNAROUND_VALUE1, Half(rng, 0, 20));
      RecPutI32(r, ITEMREC_RUNAROUND_VALUE2, Half(rng, 0, 20));
      RecPutI32(r, ITEMREC_RUNAROUND_FRACTION, Percent(rng, 0, 100));
    }
    if (type != 0) {
      Fixed d = Half(rng, 0, 30);
      bool four = (type == 1 || type == 2) && !line && Pick(rng, 0, 1);
      for (int k = 0; k < 4; k++) RecPutI32(r, ITEMREC_RUNAROUND_DISTANCES + 4 * k, four ? Half(rng, 0, 30) : d);
    }
    RecPutI32(r, ITEMREC_FRAME_WIDTH, Half(rng, 0, 6));
    if (r[ITEMREC_SHAPE] >= ITEMSHAPE_ROUNDED && r[ITEMREC_SHAPE] <= ITEMSHAPE_BEVELLED)
      RecPutI32(r, ITEMREC_CORNER_RADIUS, Half(rng, 1, 20));  // no corners without a radius
    static const int16_t kColors[] = {0, 1, 5, 6, 7, kRed};
    RecPutI16(r, ITEMREC_FRAME_COLOR, kColors[Pick(rng, 0, 5)]);
    if (!line && Pick(rng, 0, 3) == 0) r[ITEMREC_FRAME_FLAGS] |= 0x1;
    if (line) r[ITEMREC_FRAME_FLAGS] = (uint8_t)(Pick(rng, 0, 5) << 2);
    RecPutI32(r, ITEMREC_FRAME_SHADE, Percent(rng, 0, 100));
    RecPutI32(r, ITEMREC_GAP_SHADE, line ? kPt : 0);
    RecPutI32(r, ITEMREC_BACK_SHADE, Percent(rng, 0, 100));
    RecPutI16(r, ITEMREC_BACK_COLOR, kColors[Pick(rng, 0, 5)]);
    if constexpr (kItemRecordHasOpacity) {
      RecPutI32(r, ITEMREC_FRAME_OPACITY, Pick(rng, 0, 1) ? kPt : Percent(rng, 0, 100));
      RecPutI32(r, ITEMREC_GAP_OPACITY, kPt);
      RecPutI32(r, ITEMREC_BACK_OPACITY, Pick(rng, 0, 1) ? kPt : Percent(rng, 0, 100));
    }
    if (kind == 2) {
      // Below 3 points the reader takes the smallest gutter, 3.
      r[ITEMREC_COLUMNS] = (uint8_t)Pick(rng, 1, 3);
      if (r[ITEMREC_COLUMNS] > 1) RecPutI32(r, ITEMREC_GUTTER, Half(rng, 3, 10));
      Fixed inset = Half(rng, 0, 8);
      bool four = Pick(rng, 0, 1);
      for (int off : {ITEMREC_INSET_TOP, ITEMREC_INSET_LEFT, ITEMREC_INSET_BOTTOM, ITEMREC_INSET_RIGHT})
        RecPutI32(r, off, four ? Half(rng, 0, 8) : inset);
      r[ITEMREC_VERTICAL_ALIGN] = (uint8_t)Pick(rng, 0, 3);
      static const uint16_t kBaselines[] = {0, 0x08, 0x18};
      RecPutU16(r, ITEMREC_TEXT_FLAGS, kBaselines[Pick(rng, 0, 2)]);
    }
    if (kind == 1) {
      RecPutI32(r, ITEMREC_SCALE_ACROSS, Percent(rng, 10, 400));
      RecPutI32(r, ITEMREC_SCALE_DOWN, Percent(rng, 10, 400));
      RecPutI32(r, ITEMREC_PICTURE_ANGLE, Half(rng, -90, 90));
      RecPutI32(r, ITEMREC_PICTURE_SKEW, Half(rng, -30, 30));
    }
  }

  // The spread's items of doc and the items anchored in its box "A", made
  // from random records; the written text of them all.
  void Populate(std::mt19937& rng, int count) {
    uint8_t record[kMaxBoxRecordSize];
    HostStory story = 0;
    ASSERT_EQ(0, HostGetBoxStory(vytest::Named(doc_, "A"), &story, nullptr, nullptr, nullptr));
    std::u16string text(40, u'x');
    vyhost::doc::InsertText(*vyhost::doc::FindDocument(doc_), *vyhost::doc::FindStory(story), 0, text, 0,
                            "test text");
    for (int k = 0; k < count; k++) {
      bool anchored = k % 4 == 3;
      RandomRecord(rng, record, anchored);
      RecPutI16(record, 36, 0);  // the host marks anchoring itself
      std::string name = "I" + std::to_string(k);
      HostItem item = 0;
      ASSERT_EQ(0, HostCreateItem(doc_, record, 1, anchored ? story : 0, anchored ? 2 * k % 40 : 0, 0, 0,
                                  name.c_str(), k % 3 == 0 ? "Notes" : "", "", &item));
    }
  }

  std::string WriteItems(HostDocument doc, const std::vector<HostItem>& items, uint32_t options) {
    TextStream stream;
    InitStream(&stream);
    OpenStreamOnBlock(&stream, block_.data(), kBlockSize);
    SetStreamEncoding(&stream, TEXTENC_WINDOWS_LATIN, false);
    TagWriter writer{};
    EXPECT_EQ(0, OpenTagWriter(&writer, doc, options, &stream));
    for (HostItem item : items) EXPECT_EQ(0, WriteItem(&writer, item));
    EXPECT_EQ(0, CloseTagWriter(&writer));
    int32_t end = TellStream(&stream);
    (void)CloseStream(&stream);  // a block stream: nothing to close
    return std::string((const char*)block_.data(), (size_t)end);
  }
  std::vector<HostItem> SpreadItems(HostDocument doc) {
    return vyhost::doc::SpreadNumbered(*vyhost::doc::FindDocument(doc), 1)->items;
  }

  // Reads text into doc as the reading client does: each item made where
  // the text stands, the text of a text box into its own story.
  void ReadInto(HostDocument doc, const std::string& text) {
    text_ = text;
    StartTagReaderOnBytes(state_.get(), TAGREAD_TAGS_ON, (const uint8_t*)text_.data(), 0, (int32_t)text_.size(), doc);
    InstallTagParsers(state_.get());
    struct Level {
      HostStory story;
      int32_t position;
    };
    std::vector<Level> levels;
    for (int guard = 0; guard < 1000000; guard++) {
      ReadTaggedTextEvents(state_.get());
      TagEventKind kind = state_->pending;
      if (state_->problem != TAGPROBLEM_NONE) {
        ADD_FAILURE() << "problem " << state_->problem << " at " << state_->subPosition << " event " << kind
                      << " token " << (int)UCharCode(state_->token[0]);
        state_->problem = TAGPROBLEM_NONE;
      }
      if (kind == TAGEVENT_END) break;
      if (kind == TAGEVENT_TEXT) {
        ASSERT_FALSE(levels.empty()) << "text outside every box";
        Level& top = levels.back();
        ASSERT_EQ(0, InsertTextRun(state_.get(), top.story, true, false, &top.position, state_->runLength,
                                   state_->run));
      }
      if (kind == TAGEVENT_TEXT_BOX_END) {
        ASSERT_FALSE(levels.empty());
        levels.pop_back();
      }
      if (kind == TAGEVENT_ITEM || kind == TAGEVENT_TEXT_BOX) {
        ItemPlacement placement{levels.empty() ? 0 : levels.back().story,
                                levels.empty() ? nullptr : &levels.back().position, 1, nullptr, 0, nullptr, nullptr};
        HostItem item = 0;
        ASSERT_EQ(0, CreateSpecItem(state_.get(), placement, &item)) << text.substr(0, 400);
        if (kind == TAGEVENT_TEXT_BOX) {
          HostStory story = 0;
          ASSERT_EQ(0, HostGetBoxStory(item, &story, nullptr, nullptr, nullptr));
          levels.push_back({story, 0});
        }
      }
    }
    EXPECT_TRUE(levels.empty());
  }

  std::vector<uint8_t> block_;
};

TEST_F(ItemRoundTripTest, WrittenItemsComeBackAsWritten) {
  std::mt19937 rng(1943);
  Populate(rng, 160);
  for (uint32_t options : {0u, (uint32_t)TAGWRITE_OMIT_DEFAULTS}) {
    SCOPED_TRACE(options);
    HostDocument copy = FreshDocument();
    for (HostItem item : SpreadItems(doc_)) {
      std::string first = WriteItems(doc_, {item}, options);
      size_t before = SpreadItems(copy).size();
      ReadInto(copy, first);
      ASSERT_EQ(before + 1, SpreadItems(copy).size()) << first;
      std::string second = WriteItems(copy, {SpreadItems(copy).back()}, options);
      EXPECT_EQ(first, second);
    }
    // All at once, in stacking order, they come back in that order.
    std::string all = WriteItems(doc_, SpreadItems(doc_), options);
    HostDocument again = FreshDocument();
    ReadInto(again, all);
    EXPECT_EQ(all, WriteItems(again, SpreadItems(again), options));
  }
}

}  // namespace
}  // namespace tagtest
