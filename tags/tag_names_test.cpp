// Name lookups: the document's lists through the host's comparison, the
// fixed colour letters, the frame, arrowhead and blend tables.
#include "tags/tag_names.h"

#include "support/document_helpers.h"
#include "tags/tag_story_test_support.h"

namespace tagtest {
namespace {

class TagNamesTest : public TagStoryTest {};

TEST_F(TagNamesTest, StyleSheetsAndHJsAreFoundByTheirWholeName) {
  int32_t id = 0;
  ParaStyleRecord record{};
  EXPECT_TRUE(FindParaStyleByName(record.bytes, UTEXT("Head"), doc_, &id));
  EXPECT_EQ(ParaId(2), id);
  EXPECT_EQ(CharId(3), RecGetI32(record.bytes, kParaStyleCharStyleOffset));
  FreeHeldHandle(record.bytes + kParaStyleTabListOffset);
  EXPECT_TRUE(FindCharStyleByName(nullptr, UTEXT("Emph"), doc_, &id));
  EXPECT_EQ(CharId(3), id);
  EXPECT_FALSE(FindCharStyleByName(nullptr, UTEXT("Emp"), doc_, &id));
  EXPECT_FALSE(FindParaStyleByName(nullptr, UTEXT("head"), doc_, &id));
  int16_t hj = 0;
  EXPECT_TRUE(FindHJByName(UTEXT("Tight"), doc_, &hj));
  EXPECT_EQ(2, hj);
  UChar name[64];
  EXPECT_TRUE(GetHJNameById(name, 64, 1, doc_));
  EXPECT_EQ(0, UStrCompare(name, UTEXT("Standard")));
  EXPECT_FALSE(GetHJNameById(name, 64, 7, doc_));
}

// Lookups by name take whole names and, in host 6, the first 63 bytes of
// them; a missing or empty name is no style sheet.
TEST_F(TagNamesTest, StyleSheetLookupsByNameAndById) {
  vyhost::doc::Document* d = vyhost::doc::FindDocument(doc_);
  std::string longName(70, 'L');
  d->paraStyles.push_back({9, longName, std::vector<uint8_t>(kParaStyleRecordSize, 0), {}, 0});
  struct Case {
    const char* name;
    bool para;
    int32_t hostId;  // 0: not found
  } cases[] = {
      {"Normal", false, 1}, {"Emph", false, 3}, {"Normal", true, 1}, {"Orphan", true, 4},
      {"Head", false, 0},   {"", true, 0},      {"Headx", true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    UChar name[80];
    ASSERT_EQ(0, UStrFromCString(name, 80, c.name));
    int32_t id = -7;
    bool found = c.para ? FindParaStyleByName(nullptr, name, doc_, &id) : FindCharStyleByName(nullptr, name, doc_, &id);
    EXPECT_EQ(c.hostId != 0, found);
    EXPECT_EQ(c.hostId != 0 ? (c.para ? ParaId(c.hostId) : CharId(c.hostId)) : -7, id);
  }
  // A name of 70 bytes: host 6 looks up its first 63, the others all of it.
  UChar name[80];
  ASSERT_EQ(0, UStrFromCString(name, 80, longName.c_str()));
  int32_t id = 0;
  EXPECT_EQ(kHostVersion != 6, FindParaStyleByName(nullptr, name, doc_, &id));
  d->paraStyles.back().name.resize(63);
  EXPECT_EQ(kHostVersion == 6, FindParaStyleByName(nullptr, name, doc_, &id));
  // The first style sheet is "Normal", number 1 in host 6; the record read
  // by the id a lookup answers is that style sheet's.
  ParaStyleRecord record{};
  ASSERT_TRUE(FindParaStyleByName(record.bytes, UTEXT("Orphan"), doc_, &id));
  EXPECT_EQ(2, RecGetU16(record.bytes + kParaStyleParaAttrsOffset, kParaAlignOffset));
  FreeHeldHandle(record.bytes + kParaStyleTabListOffset);
  ASSERT_TRUE(GetParaStyleById(record.bytes, (int16_t)ParaId(1), doc_));
  EXPECT_EQ(0, RecGetU16(record.bytes + kParaStyleParaAttrsOffset, kParaAlignOffset));
  FreeHeldHandle(record.bytes + kParaStyleTabListOffset);
  EXPECT_FALSE(GetParaStyleById(record.bytes, (int16_t)ParaId(77), doc_));
}

// Style sheets named in tags are kept by the host under its own ids and
// come back under the same names when the story is written.
TEST_F(TagNamesTest, StyleSheetsComeBackThroughTheWriterByName) {
  EXPECT_EQ(std::vector<std::string>{}, Feed("@Normal:a<@Emph>b<@$>c\r@Head:d"));
  const vyhost::doc::Story& story = StoryModel();
  ASSERT_EQ(2u, story.paras.size());
  EXPECT_EQ(1, story.paras[0].style);
  EXPECT_EQ(2, story.paras[1].style);
  const vyhost::doc::Document& d = *vyhost::doc::FindDocument(doc_);
  EXPECT_EQ(3, vyhost::doc::AttrsAt(d, story, 1).style);
  EXPECT_EQ(1, vyhost::doc::AttrsAt(d, story, 2).style);

  std::string text = WriteTagged(doc_, vytest::Named(doc_, "A"), 0x1000, TEXTENC_WINDOWS_LATIN);
  // "Head" brings "Emph" with it: no character style tag of its own.
  EXPECT_EQ("@$:a<@Emph>b<@$>c\r@Head:d", text);
}

TEST_F(TagNamesTest, ColoursByLetterOrByTheDocumentsList) {
  int16_t id = -1;
  EXPECT_TRUE(FindColorByName(UTEXT("k"), doc_, &id));
  EXPECT_EQ(1, id);
  vyhost::AddColor((int32_t)doc_, 20, u"K1");
  EXPECT_TRUE(FindColorByName(UTEXT("K1"), doc_, &id));
  EXPECT_EQ(20, id);
  EXPECT_TRUE(FindColorByName(UTEXT("red"), doc_, &id));
  EXPECT_EQ(kRed, id);
  std::string longName(64, 'r');
  vyhost::AddColor((int32_t)doc_, 21, std::u16string(longName.begin(), longName.end()));
  UChar units[80];
  ASSERT_EQ(0, UStrFromCString(units, 80, longName.c_str()));
  EXPECT_FALSE(FindColorByName(units, doc_, &id));
  units[63] = 0;
  EXPECT_FALSE(FindColorByName(units, doc_, &id));  // 63 bytes: looked up, not there
  char cname[256];
  EXPECT_TRUE(GetColorName(cname, kRed, doc_));
  EXPECT_STREQ("Red", cname);
}

TEST_F(TagNamesTest, FontsByNameAndBack) {
  int16_t id = 0;
  EXPECT_TRUE(FindFontByName(&id, UTEXT("times")));
  EXPECT_EQ(kTimes, id);
  EXPECT_FALSE(FindFontByName(&id, UTEXT("Courier")));
  char name[256];
  GetFontName(name, kHelvetica);
  EXPECT_STREQ("Helvetica", name);
  GetFontName(name, 9);
  EXPECT_STREQ("", name);
}

TEST_F(TagNamesTest, FramesPreferALineStyleOfTheSameName) {
  vyhost::doc::FindDocument(doc_)->lineStyles.push_back({8, "Maze", {}, {}, 0});
  FrameStyleRef ref{9, 9};
  EXPECT_TRUE(FindFrameStyle(UTEXT("Maze"), doc_, &ref));
  EXPECT_EQ(0, ref.bitmap);
  EXPECT_EQ(8, ref.id);
  EXPECT_TRUE(FindFrameStyle(UTEXT("op art2"), doc_, &ref));
  EXPECT_EQ(1, ref.bitmap);
  EXPECT_EQ(20, ref.id);
  EXPECT_FALSE(FindFrameStyle(UTEXT("Op Art"), doc_, &ref));
  char name[32];
  EXPECT_TRUE(GetFrameStyleName(name, 15));
  EXPECT_STREQ("Deco Shadow", name);
  EXPECT_FALSE(GetFrameStyleName(name, 14));
}

TEST_F(TagNamesTest, ArrowheadsAndBlendsFromTheirTables) {
  uint8_t index = 9;
  EXPECT_TRUE(FindArrowhead(UTEXT(""), &index));
  EXPECT_EQ(0, index);
  EXPECT_TRUE(FindArrowhead(UTEXT("LEFT feathered"), &index));
  EXPECT_EQ(4, index);
  EXPECT_FALSE(FindArrowhead(UTEXT("Left Feather"), &index));
  EXPECT_EQ(4, index);
  EXPECT_STREQ("Double", GetArrowheadName(5));
  EXPECT_EQ(nullptr, GetArrowheadName(6));

  for (const UChar* solid : {UTEXT("solid"), UTEXT("SOLID"), UTEXT("s")}) EXPECT_EQ(0, FindBlendStyle(solid));
  EXPECT_EQ(6, FindBlendStyle(UTEXT("full circular")));
  EXPECT_EQ(-1, FindBlendStyle(UTEXT("Radial")));
  uint8_t blend[2];
  SetBoxBlend(1, blend);
  EXPECT_EQ(10000, RecGetI16(blend, 0));
  EXPECT_EQ(1, BlendIndexFromHost(blend));
  RecPutI16(blend, 0, 5);
  EXPECT_EQ(-1, BlendIndexFromHost(blend));
  EXPECT_STREQ("F", GetBlendShortName(6));
  EXPECT_EQ(nullptr, GetBlendShortName(7));
}

}  // namespace
}  // namespace tagtest
