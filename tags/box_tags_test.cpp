// Item tags in, the item description and problems out, one table per tag
// family; then the items a client makes of them, as the document dump shows
// them, and the picture paths that tagged text may and may not name.
#include "tags/box_tags.h"

#include <cmath>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "host/document/tag_items.h"
#include "tags/tag_names.h"
#include "tags/tag_story_test_support.h"

namespace tagtest {
namespace {

// Four decimals are enough for these expectations: 32768 becomes "0.5000" and then "0.5". The
// decimal point stops the zero-stripping loop, so 100 goes through "100." to "100" and keeps its
// own zeros.
std::string Num(Fixed v) {
  char text[32];
  snprintf(text, sizeof text, "%.4f", v / 65536.0);
  std::string s = text;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  // A tiny negative value such as -1/65536 prints as "-0.0000" and is stripped to "-0". It is
  // folded into "0" so that rounding noise in the sign can't fail a comparison.
  return s == "-0" ? "0" : s;
}

std::string Hex(uint32_t v) {
  char text[16];
  snprintf(text, sizeof text, "%x", v);
  return text;
}

// Each unit is narrowed to one char and the loop stops at the zero unit, so this suits the plain
// ASCII names used in the cases.
std::string Units(const UChar* s) {
  std::string out;
  for (; *s; s++) out += (char)UCharCode(*s);
  return out;
}

// The description as "field=value" entries.
std::map<std::string, std::string> Fields(const ItemSpec& spec) {
  const uint8_t* r = spec.record;
  auto i32 = [&](int off) { return Num(RecGetI32(r, off)); };
  std::map<std::string, std::string> f;
  // The record's order is top, left, bottom, right, while a tag gives width before height. A box
  // of (200,100) therefore reads "0,0,100,200".
  f["rect"] = i32(ITEMREC_TOP) + "," + i32(ITEMREC_LEFT) + "," + i32(ITEMREC_BOTTOM) + "," + i32(ITEMREC_RIGHT);
  f["content"] = std::to_string(r[ITEMREC_CONTENT]);
  f["shape"] = std::to_string(r[ITEMREC_SHAPE]);
  f["anchored"] = std::to_string(spec.anchored);
  f["ascent"] = std::to_string((r[ITEMREC_ANCHOR_FLAGS] & 0x4) ? 1 : 0);
  f["anchorOffset"] = i32(ITEMREC_ANCHOR_OFFSET);
  f["flags"] = Hex(r[ITEMREC_FLAGS]);
  f["flags38"] = Hex(r[ITEMREC_ANCHOR_FLAGS]);
  f["flags39"] = Hex(r[ITEMREC_FLAGS2]);
  f["rotation"] = i32(ITEMREC_ROTATION);
  f["skew"] = i32(ITEMREC_SKEW);
  f["frame"] = i32(ITEMREC_FRAME_WIDTH);
  f["frameFlags"] = Hex(r[ITEMREC_FRAME_FLAGS]);
  f["frameColor"] = std::to_string(RecGetI16(r, ITEMREC_FRAME_COLOR));
  f["gapColor"] = std::to_string(RecGetI16(r, ITEMREC_GAP_COLOR));
  f["frameShade"] = i32(ITEMREC_FRAME_SHADE);
  f["gapShade"] = i32(ITEMREC_GAP_SHADE);
  // Kind and id are joined by a colon because the id alone is ambiguous: "0:3" and "1:3" would be
  // different styles.
  f["frameStyle"] = std::to_string(r[ITEMREC_FRAME_STYLE_KIND]) + ":" + std::to_string(RecGetI16(r, ITEMREC_FRAME_STYLE_ID));
  f["radius"] = i32(ITEMREC_CORNER_RADIUS);
  f["runaround"] = std::to_string(r[ITEMREC_RUNAROUND_TYPE]);
  // Three digits in the order e, i, o. The first two are whole bytes, but the third is bit 0x4 of
  // its byte and is reduced to 0 or 1, so "eio" reads "111".
  f["runaroundOptions"] = std::to_string(r[ITEMREC_RUNAROUND_E]) + std::to_string(r[ITEMREC_RUNAROUND_I]) +
                          std::to_string((r[ITEMREC_RUNAROUND_O] & 4) ? 1 : 0);
  f["distances"] = i32(ITEMREC_RUNAROUND_DISTANCES) + "," + i32(ITEMREC_RUNAROUND_DISTANCES + 4) + "," +
                   i32(ITEMREC_RUNAROUND_DISTANCES + 8) + "," + i32(ITEMREC_RUNAROUND_DISTANCES + 12);
  f["back"] = std::to_string(RecGetI16(r, ITEMREC_BACK_COLOR));
  f["backShade"] = i32(ITEMREC_BACK_SHADE);
  f["origin"] = std::to_string(spec.originMode);
  f["corner"] = std::to_string(spec.corner);
  f["ref"] = std::to_string(spec.referenceNumber);
  f["refName"] = Units(spec.referenceName);
  f["frameOf"] = std::to_string(spec.originFrame);
  // The first two digits are separate flags, then come the margin and the minimum. In the cases
  // "200?5" gives "10,5,0" (fit the width) and "100!2" gives "01,2,0" in the height entry (scale
  // the picture).
  f["fitW"] = std::to_string(spec.fitWidth) + std::to_string(spec.scalePictureToWidth) + "," +
              Num(spec.horizontalMargin) + "," + Num(spec.minimumWidth);
  f["fitH"] = std::to_string(spec.fitHeight) + std::to_string(spec.scalePictureToHeight) + "," +
              Num(spec.verticalMargin) + "," + Num(spec.minimumHeight);
  f["unchecked"] = std::to_string(spec.widthUnchecked) + std::to_string(spec.heightUnchecked);
  f["letterL"] = std::to_string(spec.letterL) + "," + Num(spec.letterLValue);
  f["letterB"] = std::to_string(spec.letterB) + "," + Num(spec.letterBValue);
  f["letters"] = std::to_string(spec.letterK) + std::to_string(spec.letterU);
  // Reads as given flag, colon, style index, angle, colour id, shade. An untouched blend is
  // "0:1,0,1,1", and (K,K,L,45) gives "1:1,45,1,1".
  f["blend"] = std::to_string(spec.blendGiven) + ":" + std::to_string(BlendIndexFromHost(spec.blend)) + "," +
               Num(RecGetI32(spec.blend, BLEND_ANGLE)) + "," + std::to_string(RecGetI16(spec.blend, BLEND_COLOR)) +
               "," + Num(RecGetI32(spec.blend, BLEND_SHADE));
  f["name"] = Units(spec.itemName);
  f["layer"] = Units(spec.layerName);
  // The fields of one kind are added only for that kind, because outside host 6 the text and
  // picture parts share bytes: offset 410 is both the bottom inset and the picture angle. Naming
  // such a field for the wrong kind makes Check report "no field".
  if (spec.tagKind == ITEMTAG_TEXT_BOX) {
    f["columns"] = std::to_string(r[ITEMREC_COLUMNS]);
    f["gutter"] = i32(ITEMREC_GUTTER);
    // The record stores the right inset before the bottom one. They are swapped here so that the
    // entry has the same order as rect.
    f["insets"] = i32(ITEMREC_INSET_TOP) + "," + i32(ITEMREC_INSET_LEFT) + "," + i32(ITEMREC_INSET_BOTTOM) + "," +
                  i32(ITEMREC_INSET_RIGHT);
    f["textFlags"] = Hex(RecGetU16(r, ITEMREC_TEXT_FLAGS));
    f["baseline"] = i32(ITEMREC_FIRST_BASELINE);
    f["valign"] = std::to_string(r[ITEMREC_VERTICAL_ALIGN]) + "," + i32(ITEMREC_VALIGN_VALUE);
  }
  if (spec.tagKind == ITEMTAG_PICTURE_BOX) {
    f["letterP"] = std::to_string((r[ITEMREC_PICTURE_FLAGS] & 4) ? 1 : 0);
    f["scale"] = i32(ITEMREC_SCALE_ACROSS) + "," + i32(ITEMREC_SCALE_DOWN);
    f["offsets"] = i32(ITEMREC_OFFSET_ACROSS) + "," + i32(ITEMREC_OFFSET_DOWN);
    f["pictureAngle"] = i32(ITEMREC_PICTURE_ANGLE) + "," + i32(ITEMREC_PICTURE_SKEW);
    f["fit"] = std::to_string(spec.pictureFit);
    f["path"] = spec.picturePath;
    f["page"] = std::to_string(spec.picturePage) + "," + std::to_string(spec.picturePageValue);
    f["extra"] = spec.extraText;
  }
  // Lines keep the arrowhead in bits 2 to 5 of the byte whose low bits mean "no frame colour" and
  // "no gap colour" on boxes, so arrowhead 1 is stored as 4.
  if (spec.tagKind == ITEMTAG_LINE) {
    f["arrow"] = std::to_string((r[ITEMREC_FRAME_FLAGS] >> 2) & 0xF);
    f["angleForm"] = std::to_string(spec.lineAngleForm);
  }
  return f;
}

// "&o" for these tests: two numbers into the reader's offset.
void TestOffsetArgs(TagReaderState* state, int16_t element, int16_t sub, int32_t, int32_t) {
  if (element < 0 || element > 1 || sub >= 0) return;
  Fixed value = 0;
  if (ReadPointsToken(state, &value, -3456 * kPt, 3456 * kPt)) state->followingOffset[element] = value;
}

struct Outcome {
  std::string event;  // the item event, "" when none came
  TagProblem problem = TAGPROBLEM_NONE;
  int16_t subPosition = 0;
  std::map<std::string, std::string> fields;
  std::string after;  // the text that followed the tag
};

class BoxSpecTest : public TagStoryTest {
 protected:
  // The text is kept in a member because the reader is given the address of its bytes and the
  // tests go on reading events after this returns.
  void Start(const std::string& text) {
    text_ = text;
    StartTagReaderOnBytes(state_.get(), TAGREAD_TAGS_ON, (const uint8_t*)text_.data(), 0, (int32_t)text_.size(),
                          doc_);
    InstallTagParsers(state_.get());
    // Set after InstallTagParsers, so that TestOffsetArgs is the handler in place whatever the
    // installation puts in the table.
    gTagListHandlers.offset = TestOffsetArgs;
  }

  // The first item event of the text with the description it carries,
  // the first problem met and the text after it.
  Outcome ReadItem(const std::string& text) {
    Start(text);
    Outcome out;
    // The bound makes a reader that never reports the end fail in the expectations instead of
    // hanging the run.
    for (int guard = 0; guard < 1000; guard++) {
      ReadTaggedTextEvents(state_.get());
      TagEventKind kind = state_->pending;
      // This check stands before the one that fills out.event, so a problem reported in the same
      // round as the item still counts, while problems of later rounds are left out.
      if (state_->problem != TAGPROBLEM_NONE && out.problem == TAGPROBLEM_NONE && out.event.empty()) {
        out.problem = state_->problem;
        out.subPosition = state_->subPosition;
      }
      if ((kind == TAGEVENT_TEXT_BOX || kind == TAGEVENT_ITEM) && out.event.empty()) {
        out.event = kind == TAGEVENT_ITEM ? "ITEM" : "TEXT_BOX";
        // The fields are turned into strings at once, since the loop reads on with the same state
        // and a later tag may change itemSpec.
        out.fields = Fields(state_->itemSpec);
      }
      // Text is gathered from every round, also from before an item, so the tests that look at
      // "after" begin their text with the tag.
      if (kind == TAGEVENT_TEXT) out.after += RunText(state_.get());
      if (kind == TAGEVENT_END) break;
    }
    return out;
  }
};

// A case lists only the fields it is about, and fields not named are not compared. The words are
// split at white space, so an expected value can't contain a blank.
struct SpecCase {
  const char* tagged;
  const char* expected;  // "event field=value ..." ("-" for no event)
  TagProblem problem;
};

void Check(const Outcome& got, const SpecCase& c) {
  std::istringstream words(c.expected);
  std::string event;
  words >> event;
  EXPECT_EQ(event == "-" ? "" : event, got.event);
  for (std::string word; words >> word;) {
    // The split is at the first "=", so an empty value works: "layer=" gives the key "layer" and
    // expects an empty string. The ASSERT leaves only this function, and the caller's loop goes on
    // with the next case.
    size_t eq = word.find('=');
    ASSERT_NE(std::string::npos, eq) << word;
    std::string key = word.substr(0, eq);
    // Looked up with find so that a misspelt key is a failure of its own and is not mistaken for a
    // field with an empty value.
    auto found = got.fields.find(key);
    if (found == got.fields.end()) {
      ADD_FAILURE() << "no field " << key;
      continue;
    }
    EXPECT_EQ(word.substr(eq + 1), found->second) << key;
  }
  EXPECT_EQ(c.problem, got.problem);
}

// A refused text box still brings its TEXT_BOX event here, so those cases differ from good ones
// only in the problem. Most numbers out of range are clamped instead: width 0.5 becomes 1, 5000
// becomes 3456, and 40 columns become 30.
TEST_F(BoxSpecTest, TextBoxArguments) {
  // Some results need working out. The offset (5,5) moves a plain position from 20,10 to 25,15 but
  // leaves positions with a corner or "b" alone. A frame of 5 on both sides uses up a width of 10
  // and is refused, unless "R" switches that side's check off. A gutter of 10 is dropped with one
  // column, so 3 stays. Baseline "a" sets 0x10 and 0x08, hence textFlags 18 in hexadecimal. A
  // corner radius of 0 falls back to the plain rectangle, shape 5.
  const SpecCase cases[] = {
      {"<&tb(200,100)>", "TEXT_BOX rect=0,0,100,200 columns=1 gutter=3 anchored=1 ascent=0 content=3 shape=5 "
                         "runaround=1 frameColor=1 frameShade=1 gapShade=0 backShade=1 back=0 ref=1 blend=0:1,0,1,1",
       0},
      {"<&tbu(10,20,200,100)>", "TEXT_BOX rect=20,10,120,210 anchored=0 origin=1", 0},
      {"<&o(5,5)><&tbu(10,20,200,100)>", "TEXT_BOX rect=25,15,125,215", 0},
      {"<&o(5,5)><&tbu(10TL3,20,200,100)>", "TEXT_BOX rect=20,10,120,210 origin=2 corner=0 ref=3", 0},
      {"<&o(5,5)><&tbu(10b,20,200,100)>", "TEXT_BOX rect=20,10,120,210 origin=3", 0},
      {"<&tbu((10,BR,\"Box\",d),20,200,100)>", "TEXT_BOX origin=2 corner=3 refName=Box frameOf=2 rect=20,10,120,210", 0},
      {"<&tbu((10,P,7),20,200,100)>", "TEXT_BOX origin=2 ref=7", 0},
      {"<&tbu((10,TL,101),20,200,100)>", "TEXT_BOX", TAGPROBLEM_OUT_OF_RANGE},
      {"<&tbu((10,XX),20,200,100)>", "TEXT_BOX", TAGPROBLEM_MALFORMED_TAG},
      {"<&tbu((10,P,1,Q),20,200,100)>", "TEXT_BOX", TAGPROBLEM_MALFORMED_TAG},
      {"<&tb(0.5,100)>", "TEXT_BOX rect=0,0,100,1", 0},
      {"<&tb(5000,100)>", "TEXT_BOX rect=0,0,100,3456", 0},
      {"<&tb(10,100,b,5)>", "TEXT_BOX", TAGPROBLEM_OUT_OF_RANGE},
      {"<&tb((10,R),100,b,5)>", "TEXT_BOX unchecked=10", 0},
      {"<&tb(200,(10,r),b,5)>", "TEXT_BOX unchecked=01", 0},
      {"<&tb(200,100,b,0,K,100,,n,100,0,3,12,6)>",
       "TEXT_BOX frame=0 frameColor=1 frameShade=1 frameStyle=0:0 flags=1 runaround=1 columns=3 gutter=12 "
       "insets=6,6,6,6 textFlags=0",
       0},
      {"<&tb(200,100,b,0,n,100,,n,100,0,2,1)>", "TEXT_BOX columns=2 gutter=3", 0},
      {"<&tb(200,100,b,0,n,100,,n,100,0,1,10)>", "TEXT_BOX columns=1 gutter=3", 0},
      {"<&tb(200,100,b,0,n,100,,n,100,0,1,0,(1,2,3,4))>", "TEXT_BOX insets=1,2,3,4 textFlags=400", 0},
      {"<&tb(200,100,b,0,n,100,,n,100,0,40,0,0,10,a,j,20,\"Story\")>",
       "TEXT_BOX columns=30 baseline=10 textFlags=18 valign=3,20 name=Story layer=", 0},
      {"<&tb(200,100,b,0,n,100,,n,100,0,1,0,0,0,q)>", "TEXT_BOX", TAGPROBLEM_MALFORMED_TAG},
      {"<&tb(200,100,b,0,n,100,,n,100,0,1,0,0,0,c,x)>", "TEXT_BOX", TAGPROBLEM_MALFORMED_TAG},
      {"<&tbu(0,0,200,100,n,0,n,100,,n,100,0,1,0,0,0,c,t,0,\"A\",\"L2\")>",
       "TEXT_BOX runaround=0 name=A layer=L2", 0},
      {"<&tb(200,100,a)>", "TEXT_BOX ascent=1", 0},
      {"<&tb(200,100,(b,10))>", "TEXT_BOX ascent=0 anchorOffset=-10", 0},
      {"<&tb(200,100,(a,900))>", "TEXT_BOX ascent=1 anchorOffset=-828", 0},
      {"<&tb(200,100,z)>", "TEXT_BOX", TAGPROBLEM_MALFORMED_TAG},
      {"<&tb2(200,100,30,-80,abhklpruv)>",
       "TEXT_BOX rotation=30 skew=-75 textFlags=40 flags=14 flags38=80 flags39=1 letters=11", 0},
      {"<&tb2(200,100,0,0,q)>", "TEXT_BOX", TAGPROBLEM_MALFORMED_TAG},
      {"<&tb(200,100,b,(2,10,c))>", "TEXT_BOX shape=7 radius=10", 0},
      {"<&tb(200,100,b,(2,0,c))>", "TEXT_BOX shape=5 radius=0", 0},
      {"<&tb(200,100,b,(2,10,q))>", "TEXT_BOX", TAGPROBLEM_MALFORMED_TAG},
      {"<&tb(200,100,b,600)>", "TEXT_BOX frame=504", TAGPROBLEM_OUT_OF_RANGE},
      {"<&tb(200,100,b,0,(Red,n))>", "TEXT_BOX frameColor=10 frameFlags=2", 0},
      {"<&tb(200,100,b,0,Mauve)>", "TEXT_BOX", TAGPROBLEM_NO_SUCH_COLOR},
      {"<&tb(200,100,b,0,K,(50,20))>", "TEXT_BOX frameShade=0.5 gapShade=0.2", 0},
      {"<&tb(200,100,b,0,K,100,\"Nothing\")>", "TEXT_BOX", TAGPROBLEM_NO_SUCH_FRAME},
      {"<&tb(200,100,b,0,n,100,\"\",(K,K,L,45))>", "TEXT_BOX blend=1:1,45,1,1 back=1 flags=0", 0},
      {"<&tb(200,100,b,0,n,100,,(K,Red,Nope))>", "TEXT_BOX", TAGPROBLEM_NO_SUCH_BLEND},
      {"<&tb(200,100,b,0,n,100,,(K,Mauve))>", "TEXT_BOX", TAGPROBLEM_NO_SUCH_COLOR},
      {"<&tb(200,100,b,0,n,100,,Red,(40,100,30))>", "TEXT_BOX back=10 backShade=0.4 blend=1:1,0,1,0.3", 0},
      {"<&tb(200,100,b,0,n,100,,n,100,(1,2,3,400))>", "TEXT_BOX distances=1,2,3,288", 0},
      {"<&tb(200,100,b,0,n,100,,n,100,$)>", "TEXT_BOX", TAGPROBLEM_NO_DEFAULT},
      {"<&tb(20x0,100)>", "TEXT_BOX", TAGPROBLEM_MALFORMED_NUMBER},
      {"<&tb>", "TEXT_BOX", TAGPROBLEM_MALFORMED_TAG},
      {"<&tb5>", "TEXT_BOX", TAGPROBLEM_MALFORMED_TAG},
      {"<&tb(200?5,100!2)>", "TEXT_BOX rect=0,0,100,200 fitW=10,5,0 fitH=01,2,0", 0},
      {"<&tb((200,S,-5,50),(100,F,1,2))>", "TEXT_BOX fitW=10,-5,50 fitH=01,1,2", 0},
      {"<&tb(200,(100,L,0,0,5))>", "TEXT_BOX letterL=1,5 letterB=0,0", 0},
      {"<&tb(200,(100,LB,0,0,5))>", "TEXT_BOX letterL=0,0 letterB=1,5", 0},
      {"<&tb(200,(100,,0,0,5))>", "TEXT_BOX", TAGPROBLEM_MALFORMED_TAG},
      {"<&tb((200,X),100)>", "TEXT_BOX", TAGPROBLEM_MALFORMED_TAG},
      {"<&tbu2(0,0,200,100,0,0,,(x,eio,300,20,50,50))>", "TEXT_BOX runaround=1 runaroundOptions=111", 0},
      {"<&tbu2(0,0,200,100,0,0,,a)>", "TEXT_BOX", TAGPROBLEM_MALFORMED_TAG},
  };
  for (const SpecCase& c : cases) {
    // Failures are raised inside Check, which is shared by all cases, so the trace is what tells
    // which tag failed.
    SCOPED_TRACE(c.tagged);
    Check(ReadItem(c.tagged), c);
  }
}

// Unlike a text box, a refused picture box brings no item event, hence "-".
TEST_F(BoxSpecTest, PictureBoxAndEmptyBoxArguments) {
  // Clamping is seen in one case: scales of 5 and 2000 percent become 0.1 and 10, offset -4000
  // becomes -3456, angle 400 becomes 360 and skew 80 becomes 75. A frame of 50 fills a box of 100
  // by 100, so both sides need "R"; with only the width exempt, the height still refuses it. The
  // extra text of 16 characters fails because its 16-byte buffer also needs the closing zero. A
  // layer name is taken by "&nbu" but left empty by the anchored "&nb".
  const SpecCase cases[] = {
      {"<&pb(100,100)>", "ITEM content=4 shape=5 fit=1 page=1,-1 path= scale=1,1", 0},
      {"<&pb(100,100,b,(2,o))>", "ITEM shape=9", 0},
      {"<&pbu2(0,0,100,100,0,0,p,i)>", "ITEM letterP=1 runaround=1", 0},
      {"<&pbu2(0,0,100,100,0,0,p,a)>", "ITEM runaround=8", 0},
      {"<&tbu2(0,0,100,100,0,0,p,i)>", "TEXT_BOX", 0},
      {"<&pbu2(0,0,100,100,0,0,q)>", "-", TAGPROBLEM_MALFORMED_TAG},
      {"<&pb(100,100,b,0,n,100,,n,100,0,f,5,2000,-4000,7,400,80)>",
       "ITEM fit=3 scale=0.1,10 offsets=-3456,7 pictureAngle=360,75", 0},
      {"<&pb(100,100,b,0,n,100,,n,100,0,q)>", "-", TAGPROBLEM_MALFORMED_TAG},
      {"<&pb(100,100,b,0,n,100,,n,100,0,m,100,100,0,0,0,0,\"pics/a.tif\",\"extra\",\"P\")>",
       "ITEM path=pics/a.tif extra=extra name=P", 0},
      {"<&pb(100,100,b,0,n,100,,n,100,0,m,100,100,0,0,0,0,(\"a.pdf\",3,2))>", "ITEM path=a.pdf page=3,2", 0},
      {"<&pb(100,100,b,0,n,100,,n,100,0,m,100,100,0,0,0,0,a.tif)>", "-", TAGPROBLEM_MALFORMED_TAG},
      {"<&pb(100,100,b,0,n,100,,n,100,0,m,100,100,0,0,0,0,\"a/../../b.tif\")>", "-", TAGPROBLEM_MALFORMED_TAG},
      {"<&pb(100,100,b,0,n,100,,n,100,0,m,100,100,0,0,0,0,\"//server/share/b.tif\")>", "-",
       TAGPROBLEM_MALFORMED_TAG},
      {"<&pb(100,100,b,0,n,100,,n,100,0,m,100,100,0,0,0,0,\"*.tif\")>", "-", TAGPROBLEM_MALFORMED_TAG},
      {"<&pb(100,100,b,0,n,100,,n,100,0,m,100,100,0,0,0,0,\"a/aux.tif\")>", "-", TAGPROBLEM_MALFORMED_TAG},
      {"<&pb(100,100,b,0,n,100,,n,100,0,m,100,100,0,0,0,0,\"a.tif\",\"0123456789abcdef\")>", "-",
       TAGPROBLEM_MALFORMED_TAG},
      {"<&pb(100,100,b,5)>", "ITEM frame=5", 0},
      {"<&pb(100,100,b,50)>", "-", TAGPROBLEM_OUT_OF_RANGE},
      {"<&pbu(0,0,(100,R),100,n,50)>", "-", TAGPROBLEM_OUT_OF_RANGE},
      {"<&pbu(0,0,(100,R),(100,R),n,50)>", "ITEM frame=50", 0},
      {"<&nb(100,100,b,0,n,100,,n,100,0,\"Empty\")>", "ITEM content=0 shape=5 name=Empty", 0},
      {"<&nbu(0,0,100,100,n,0,n,100,,n,100,0,\"E\",\"L\")>", "ITEM name=E layer=L", 0},
      {"<&nb(100,100,b,0,n,100,,n,100,0,\"E\",\"L\")>", "ITEM name=E layer=", 0},
  };
  for (const SpecCase& c : cases) {
    SCOPED_TRACE(c.tagged);
    Check(ReadItem(c.tagged), c);
  }
}

// A line is stored as a flat rectangle of its length, centred on its middle, plus a rotation. From
// (0,0) to (100,100) the length is 141.4214 and the middle (50,50), so left is 50 - 70.7107 =
// -20.7107, right is 120.7107, and the rotation is -45 because y grows downwards.
TEST_F(BoxSpecTest, LineArguments) {
  const SpecCase cases[] = {
      {"<&lbu(0,0,100,100)>", "ITEM content=0 shape=1 rotation=-45 rect=50,-20.7107,50,120.7107", 0},
      {"<&lbu(0,0,-45,100,r)>", "ITEM rotation=-45 rect=35.3553,-14.6447,35.3553,85.3553 angleForm=1", 0},
      {"<&lbu(0,0,400,100,r)>", "ITEM rotation=40", 0},
      {"<&lbu(0,0,-720,100,r)>", "ITEM rotation=0", 0},
      {"<&lbu(0,0,0,5000,r)>", "ITEM rect=0,0,0,3456", 0},
      {"<&lbu(0,0,100,100,o)>", "ITEM shape=2", 0},
      {"<&lb(100,0,,b,2,K,50,,1,\"Right\",\"L\")>", "ITEM rect=0,0,0,100 frame=2 arrow=1 name=L frameShade=0.5", 0},
      {"<&lb(100,0,,b,2,K,50,,1,\"Nowhere\")>", "-", TAGPROBLEM_OUT_OF_RANGE},
      {"<&lb(100,0,,b,(2,1))>", "-", TAGPROBLEM_MALFORMED_TAG},
      {"<&lbu(10,10,10,10,,n,0,K,100,,0,,\"N\",\"Layer\")>", "ITEM rect=10,9.5,10,10.5 name=N layer=Layer", 0},
  };
  for (const SpecCase& c : cases) {
    SCOPED_TRACE(c.tagged);
    Check(ReadItem(c.tagged), c);
  }
}

TEST_F(BoxSpecTest, FrameStyleNumbersFollowTheTagsVersion) {
  // Installed before any tag is read, and out of numerical order. The cases show that a number
  // means different styles by version: 3 is 0:6 after <v1.5> but 1:3 after <v2>. With these three
  // resources, 9 is still found under v1.5 and 11 is not.
  vyhost::SetFrameResources({0x0C00, 0x0A00, 0x0B00});
  const SpecCase cases[] = {
      {"<v1.5><&tb(200,100,b,0,K,100,3)>", "TEXT_BOX frameStyle=0:6", 0},
      {"<v1.5><&tb(200,100,b,0,K,100,1)>", "TEXT_BOX frameStyle=0:0", 0},
      {"<v1.5><&tb(200,100,b,0,K,100,0)>", "TEXT_BOX", TAGPROBLEM_NO_SUCH_FRAME},
      {"<v1.5><&tb(200,100,b,0,K,100,9)>", "TEXT_BOX frameStyle=1:11", 0},
      {"<v1.5><&tb(200,100,b,0,K,100,11)>", "TEXT_BOX", TAGPROBLEM_NO_SUCH_FRAME},
      {"<v2><&tb(200,100,b,0,K,100,3)>", "TEXT_BOX frameStyle=1:3", 0},
  };
  for (const SpecCase& c : cases) {
    SCOPED_TRACE(c.tagged);
    Check(ReadItem(c.tagged), c);
  }
}

TEST_F(BoxSpecTest, HostDefaultsAreCopiedNoFurtherThanTheRecordHolds) {
  // Only 64 bytes exist although the call claims 1 << 20, so a copy that believed the claim would
  // run far past the vector.
  std::vector<uint8_t> defaults(64, 0xAB);
  vyhost::SetDefaultItemRecord(4, defaults, 1 << 20);  // the size claimed is far larger than the copy
  Outcome kept = ReadItem("<&tb(200,100)>");
  // The part after the last comma of rect is the right edge, which equals the width of 200 for a
  // box that starts at 0.
  EXPECT_EQ("200", kept.fields["rect"].substr(kept.fields["rect"].rfind(',') + 1));
  // Reset: the fields the reader owns are its own whatever the host's defaults.
  EXPECT_EQ("1", kept.fields["columns"]);
  // Byte 2 lies before the first field the reader names (offset 4), so the host's 0xAB shows that
  // the default record was really copied.
  EXPECT_EQ(0xAB, state_->itemSpec.record[2]);
  // The last byte lies beyond the 64 that were supplied; zero there shows that the copy stopped at
  // the end of the real data.
  EXPECT_EQ(0, state_->itemSpec.record[kBoxRecordSize - 1]);
  // This only checks that the start option reaches the state; no item is read with the defaults
  // kept.
  StartTagReaderOnBytes(state_.get(), TAGREAD_TAGS_ON | TAGREAD_KEEP_ITEM_DEFAULTS, (const uint8_t*)"", 0, 0, doc_);
  EXPECT_EQ(1, state_->keepItemDefaults);
}

TEST_F(BoxSpecTest, ARefusedListIsReadToItsEnd) {
  // The arguments after the bad one must be swallowed with the list. If reading stopped at the
  // "q", the rest of the tag would turn up in the text before "after".
  Outcome got = ReadItem("<&pb(100,100,q,0,n,5)>after");
  EXPECT_EQ(TAGPROBLEM_MALFORMED_TAG, got.problem);
  EXPECT_EQ("after", got.after);
  // The bad colour sits inside a nested list that holds another one, so skipping has to count
  // parentheses: the first ")" after the problem does not end the tag.
  got = ReadItem("<&tb(200,100,b,0,(n,Mauve,(1,2)),\"x\")>after");
  EXPECT_EQ(TAGPROBLEM_NO_SUCH_COLOR, got.problem);
  EXPECT_EQ("after", got.after);
}

TEST_F(BoxSpecTest, TextBoxesNestThirtyTwoDeep) {
  std::string text;
  // One more box is opened than may be nested, and none is closed with "<&te>", so just the last
  // tag goes over the limit.
  for (int k = 0; k < kTextBoxNestingMax + 1; k++) text += "<&tb(200,100)>";
  Start(text);
  int boxes = 0, refused = 0;
  for (int guard = 0; guard < 1000; guard++) {
    ReadTaggedTextEvents(state_.get());
    if (state_->pending == TAGEVENT_TEXT_BOX) boxes++;
    // A box too deep brings an error event in place of the TEXT_BOX event, unlike a text box with
    // a bad argument, so the two counters don't overlap.
    if (state_->pending == TAGEVENT_ERROR && state_->problem == TAGPROBLEM_BOX_NESTING) refused++;
    if (state_->pending == TAGEVENT_END) break;
  }
  EXPECT_EQ(kTextBoxNestingMax, boxes);
  EXPECT_EQ(1, refused);
}

// ---- creation --------------------------------------------------------------------------------

bool OnlyB(const char* path) { return std::string(path).find("b.tif") != std::string::npos; }

class ItemCreationTest : public BoxSpecTest {
 protected:
  // Reads the text into the story, making each item as the client does.
  std::vector<OSErr> ReadAndCreate(const std::string& text, const ItemPlacement& base) {
    Start(text);
    std::vector<OSErr> results;
    // The story and the position come from the fixture and replace whatever the caller put there,
    // which is why the tests pass 0 and nullptr for them.
    ItemPlacement placement = base;
    placement.story = story_;
    placement.position = &position_;
    for (int guard = 0; guard < 1000; guard++) {
      ReadTaggedTextEvents(state_.get());
      TagEventKind kind = state_->pending;
      // Text goes in before the next event is read, because text and anchored items share
      // position_. An item that follows "a" then lands directly behind it, and "b" behind the
      // item.
      if (kind == TAGEVENT_TEXT) {
        EXPECT_EQ(0, InsertTextRun(state_.get(), story_, true, false, &position_, state_->runLength, state_->run));
      }
      if (kind == TAGEVENT_ITEM || kind == TAGEVENT_TEXT_BOX) {
        HostItem item = 0;
        // The item is made before the next read, while itemSpec still describes this tag. Errors
        // are collected, not asserted, since some tests expect -43.
        results.push_back(CreateSpecItem(state_.get(), placement, &item));
      }
      if (kind == TAGEVENT_END) break;
    }
    return results;
  }
  // Parsing and dumping again gives one compact form with the keys in alphabetical order, which
  // the tests rely on when they search for several neighbouring fields as one string.
  std::string Dump() { return nlohmann::json::parse(vyhost::doc::DumpDocumentJson(doc_)).dump(); }
};

TEST_F(ItemCreationTest, AnchoredAndUnanchoredItemsReachTheDocument) {
  // The layer has to exist before the text is read, since the line's tag names it. It shows up as
  // layer 1 in the dump.
  vyhost::doc::FindDocument(doc_)->layers.push_back({"Notes"});
  ItemPlacement placement{0, nullptr, 1, nullptr, 0, nullptr, nullptr};
  std::vector<OSErr> results = ReadAndCreate(
      "@Normal:a<&tb(200,100,b,0,n,100,,n,100,0,2,12,0,0,c,t,0,\"Inner\")><&te>b"
      "<&lbu(0,0,100,100,,n,0,K,100,,0,,\"Rule\",\"Notes\")><&nbu(5,5,10,10,n,0,n,100,,n,100,0,\"Spot\")>",
      placement);
  EXPECT_EQ((std::vector<OSErr>{0, 0, 0}), results);
  EXPECT_NE(std::string::npos, Notation().find("a{anchor Inner}b")) << Notation();
  std::string dump = Dump();
  // The closing "}]" belongs to the searched text, so it also proves that "Inner" is the only item
  // in that anchored list.
  EXPECT_NE(std::string::npos, dump.find("\"anchored\":[{\"columns\":2,\"gutter\":12,\"kind\":\"text\",\"name\":\"Inner\","
                                         "\"rect\":[0,0,100,200]}]"))
      << dump;
  // The long decimals are the nearest 16.16 values to -20.7107 and 120.7107, printed in full.
  EXPECT_NE(std::string::npos, dump.find("\"kind\":\"line\",\"layer\":1,\"name\":\"Rule\",\"rect\":[50,-20.710678100585938,50,"
                                         "120.71067810058594]"))
      << dump;
  // The braces at both ends prove that nothing else is stored. With no layer argument in the tag
  // there is no "layer" entry.
  EXPECT_NE(std::string::npos, dump.find("{\"kind\":\"empty\",\"name\":\"Spot\",\"rect\":[5,5,15,15]}")) << dump;
  EXPECT_TRUE(vyhost::Misuses().empty());
}

TEST_F(ItemCreationTest, PictureFilesAreFoundOnlyWhereTheyMayBe) {
  // One folder ends in a backslash and the other does not, as both forms are allowed. The expected
  // path shows the separator being added after "C:\Docs".
  const char* folders[] = {"C:\\Docs", "C:\\Sets\\Pictures\\"};
  // OnlyB stands in for the disk and accepts each path that contains "b.tif", so the results don't
  // depend on files of the machine.
  ItemPlacement placement{0, nullptr, 1, folders, 2, "D:\\Data", OnlyB};
  std::vector<OSErr> results = ReadAndCreate(
      "<&pbu(0,0,50,50,n,0,n,100,,n,100,0,m,100,100,0,0,0,0,\"img/b.tif\",\"\",\"Found\")>"
      "<&pbu(0,0,50,50,n,0,n,100,,n,100,0,m,100,100,0,0,0,0,\"img/c.tif\",\"\",\"Missing\")>"
      "<&pbu(0,0,50,50,n,0,n,100,,n,100,0,m,100,100,0,0,0,0,\"D:/Data/b.tif\",\"\",\"Rooted\")>"
      "<&pbu(0,0,50,50,n,0,n,100,,n,100,0,m,100,100,0,0,0,0,\"E:/Other/b.tif\",\"\",\"Outside\")>",
      placement);
  // "Missing" fails because OnlyB refuses c.tif in both folders. "Outside" fails although OnlyB
  // would accept it, because E: is not under the data root. "Rooted" matches D:\Data even though
  // its slashes lean the other way.
  EXPECT_EQ((std::vector<OSErr>{0, -43, 0, -43}), results);
  std::string dump = Dump();
  EXPECT_NE(std::string::npos, dump.find("\"name\":\"Found\",\"picture\":{\"bounds\":[0,0,0,0],\"empty\":true,"
                                         "\"path\":\"C:\\\\Docs\\\\img/b.tif\"}"))
      << dump;
  EXPECT_NE(std::string::npos, dump.find("\"name\":\"Rooted\",\"picture\":{\"bounds\":[0,0,0,0],\"empty\":true,"
                                         "\"path\":\"D:/Data/b.tif\"}"))
      << dump;
  // With sorted keys a "picture" entry would stand between "name" and "rect". Finding them side by
  // side shows that the box was made but got no picture.
  EXPECT_NE(std::string::npos, dump.find("\"kind\":\"picture\",\"name\":\"Outside\",\"rect\"")) << dump;
}

TEST(PicturePathTest, OnlyPlainPathsAreSafe) {
  // Windows reserves device names even with an extension or inside a folder, so "img\con.txt" and
  // "LPT9.tif" are refused, while "COM0.tif" and "console.tif" only resemble such names and pass.
  // "C:a.tif" and "\a.tif" are refused because they depend on the current folder or drive.
  const struct {
    const char* path;
    bool safe;
  } cases[] = {
      {"a.tif", true},          {"img\\a.tif", true},     {"C:\\img\\a.tif", true}, {"", false},
      {"..\\a.tif", false},     {"img\\..\\a.tif", false}, {".\\a.tif", false},    {"\\\\srv\\s\\a", false},
      {"\\\\.\\COM1", false},   {"\\\\?\\C:\\a", false},  {"\\a.tif", false},      {"C:a.tif", false},
      {"a?.tif", false},        {"a*.tif", false},        {"a.tif:stream", false}, {"NUL", false},
      {"img\\con.txt", false},  {"LPT9.tif", false},      {"COM0.tif", true},      {"console.tif", true},
      {"img\\\\a.tif", false},  {"a\x01.tif", false},     {"a|b", false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.safe, IsSafePicturePath(c.path)) << c.path;
  char out[32];
  const char* folders[] = {"C:\\Pictures"};
  // "C:\DataX" begins with the same letters as the root "C:\Data" but is another folder, so the
  // comparison has to end at a separator.
  EXPECT_FALSE(ResolvePicturePath("C:\\DataX\\a.tif", folders, 1, "C:\\Data", nullptr, out, sizeof out));
  // The root matches regardless of letter case and of its trailing backslash.
  EXPECT_TRUE(ResolvePicturePath("c:\\data\\a.tif", folders, 1, "C:\\Data\\", nullptr, out, sizeof out));
  // Without a data root no absolute path can qualify, even one that would lie under the usual
  // root.
  EXPECT_FALSE(ResolvePicturePath("C:\\Data\\a.tif", folders, 1, nullptr, nullptr, out, sizeof out));
  // With no exists callback the first folder is taken without asking whether the file is there.
  EXPECT_TRUE(ResolvePicturePath("a.tif", folders, 1, nullptr, nullptr, out, sizeof out));
  EXPECT_STREQ("C:\\Pictures\\a.tif", out);
  // The joined path has 12 + 27 = 39 characters and needs 40 bytes with its closing zero, more
  // than the 32 available.
  EXPECT_FALSE(ResolvePicturePath("a-very-long-name-indeed.tif", folders, 1, nullptr, nullptr, out, sizeof out));
  // The buffer still held the previous result, so the empty string shows that a failed call leaves
  // neither an old nor a cut-off path behind.
  EXPECT_STREQ("", out);
}

}  // namespace
}  // namespace tagtest
