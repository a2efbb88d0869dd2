// Name lookups: the document's lists through the host's comparison, the
// fixed colour letters, the frame, arrowhead and blend tables.
#include "tags/tag_names.h"

#include "tags/tag_story_test_support.h"

namespace tagtest {
namespace {

class TagNamesTest : public TagStoryTest {};

TEST_F(TagNamesTest, StyleSheetsAndHJsAreFoundByTheirWholeName) {
  int32_t id = 0;
  ParaStyleRecord record{};
  EXPECT_TRUE(FindParaStyleByName(record.bytes, UTEXT("Head"), doc_, &id));
  EXPECT_EQ(2, id);
  EXPECT_EQ(3, RecGetI32(record.bytes, kParaStyleCharStyleOffset));
  FreeHeldHandle(record.bytes + kParaStyleTabListOffset);
  EXPECT_TRUE(FindCharStyleByName(nullptr, UTEXT("Emph"), doc_, &id));
  EXPECT_EQ(3, id);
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
  UStrFromCString(units, 80, longName.c_str());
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
