// Table, row and cell tags in, their descriptions and problems out, one
// table of cases per tag; the size, grow and alignment forms; and the
// tables a client makes of them, as the document dump shows them.
#include "tags/table_tags.h"

#include <map>
#include <nlohmann/json.hpp>
#include <sstream>

#include "tags/tag_story_test_support.h"

namespace tagtest {
namespace {

// Prints a Fixed as a short decimal: 98304 / 65536.0 is written "1.5000" and trimmed to "1.5". The
// raw marks -1, -2 and -3 go out as whole numbers, because as fractions of 65536 they would round
// to zero at four places.
std::string Num(Fixed v) {
  if (v == -1 || v == -2 || v == -3) return std::to_string(v);  // the "not given" and "none" marks
  char text[32];
  snprintf(text, sizeof text, "%.4f", v / 65536.0);
  // The text has a point with four digits after it, so the trimming stops at the point at the
  // latest and zeros before it survive: "100.0000" becomes "100." and then "100".
  std::string s = text;
  while (s.back() == '0') s.pop_back();
  if (s.back() == '.') s.pop_back();
  return s;
}

// Gives kind, value and second as "kind:value,second", so "50?100" reads "1:50,100". The kind is a
// bare number while both values go through Num.
std::string Size(const SizeSpec& s) { return std::to_string(s.kind) + ":" + Num(s.value) + "," + Num(s.second); }
std::string Grow(const GrowSpec& g) { return std::to_string(g.mode) + ":" + Num(g.value); }
// Gives "kind:character:value". A zero character is written "0" so that the field is never empty,
// and the cast keeps only the low byte, which is enough for the plain characters used in the
// cases.
std::string Align(const CellAlignSpec& a) {
  std::string c = a.alignChar ? std::string(1, (char)a.alignChar) : "0";
  return std::to_string(a.kind) + ":" + c + ":" + Num(a.value);
}
// Writes width, the two line percentages, the two gap percentages, style, colour and gap colour,
// in that order. Style and colours are plain integers and must not go through Num, which would
// divide them by 65536.
std::string Line(const LineSpec& l) {
  return Num(l.width) + "," + Num(l.percentA) + "," + Num(l.percentB) + "," + Num(l.gapPercentA) + "," +
         Num(l.gapPercentB) + "," + std::to_string(l.style) + "," + std::to_string(l.color) + "," +
         std::to_string(l.gapColor);
}
// What Line gives for a description that no argument touched: width -2 and every other field -1.
constexpr const char* kNoLine = "-2,-1,-1,-1,-1,-1,-1,-1";

// Fixture that feeds tagged text to the reader and keeps copies of the descriptions as they stood
// at a chosen event, so a test can check them after the reader has gone on to the end.
class TableSpecTest : public TagStoryTest {
 protected:
  void SetUp() override {
    TagStoryTest::SetUp();
    // Adds a style with number 7 under the name "Dotted", so a line tag naming it must yield style
    // 7. "Wavy" is not added, and the cases use it as the unknown name.
    vyhost::doc::FindDocument(doc_)->lineStyles.push_back({7, "Dotted", {}, {}, 0});
  }
  void Start(const std::string& text) {
    // The reader is given a pointer into text_ and is stepped after this method returns. Callers
    // often pass a temporary string, so the bytes are kept in the fixture.
    text_ = text;
    StartTagReaderOnBytes(state_.get(), TAGREAD_TAGS_ON, (const uint8_t*)text_.data(), 0, (int32_t)text_.size(),
                          doc_);
    InstallTagParsers(state_.get());
  }

  // Reads up to the last event of the kind and gives the first problem
  // that came with or before it (the descriptions stay in the state).
  TagProblem ReadToLast(const std::string& text, TagEventKind wanted) {
    Start(text);
    // seen holds the first problem met so far, and problem is its value at the latest wanted
    // event. A problem that first shows after the last wanted event is therefore not returned, and
    // if no such event comes the result is TAGPROBLEM_NONE.
    TagProblem problem = TAGPROBLEM_NONE, seen = TAGPROBLEM_NONE;
    // The limit ends the loop if the reader never reaches TAGEVENT_END. Running into it is not
    // reported by itself.
    for (int guard = 0; guard < 1000; guard++) {
      ReadTaggedTextEvents(state_.get());
      if (state_->problem != TAGPROBLEM_NONE && seen == TAGPROBLEM_NONE) seen = state_->problem;
      // Each wanted event overwrites the copies, so with two tables in the text the second one is
      // left in table_.
      if (state_->pending == wanted) {
        problem = seen;
        table_ = state_->tableSpec;
        row_ = state_->rowSpec;
        cell_ = state_->cellSpec;
        item_ = state_->itemSpec;
      }
      if (state_->pending == TAGEVENT_END) break;
    }
    // With TAGEVENT_NONE the caller asks for the first problem anywhere in the text, whether or
    // not a table, row or cell event came of the tag.
    return wanted == TAGEVENT_NONE ? seen : problem;
  }

  // Copies from the last wanted event. They are not cleared between reads, so after a read without
  // such an event they still hold the earlier values.
  TableSpec table_{};
  RowSpec row_{};
  CellSpec cell_{};
  ItemSpec item_{};
};

// One tag with its expected description and problem. The tests read expected differently: table
// cases list some key=value words, row cases give the whole line, and cell cases give words to be
// found in the line. With a problem set, expected is not looked at.
struct TableCase {
  const char* tagged;
  const char* expected;
  TagProblem problem;
};

TEST_F(TableSpecTest, TableArguments) {
  // Builds space-separated key=value words. No value may contain a space, as the text is split at
  // spaces below, and this is why the widths are joined with "/".
  auto describe = [](const TableSpec& t, const ItemSpec& item) {
    std::string widths;
    for (int k = 0; k < t.widthCount; k++) widths += (k ? "/" : "") + Grow(t.widths[k]);
    return "cols=" + std::to_string(t.columns) + " rows=" + std::to_string(t.rows) + " widths=" + widths +
           " limit=" + Grow(t.widthLimit) + " height=" + std::to_string(t.heightCount) + ":" + Grow(t.height) +
           " hlimit=" + Grow(t.heightLimit) + " flags=" + std::to_string(t.flags) + " order=" +
           std::to_string(t.cellOrder) + " anchored=" + std::to_string(item.anchored) + " content=" +
           std::to_string(item.record[ITEMREC_CONTENT]) + " flags39=" + std::to_string(item.record[ITEMREC_FLAGS2]);
  };
  // Many cases sit on a limit: 99 columns and 5000 rows become 64 and 2048, S900 becomes a factor
  // of 8, and of ten widths the first eight stay, with 1, 2 and 3 raised to 4. In "C150^400" the
  // part before the caret gives 2:1.5 and the part after it the limit 1:400. An unknown cell order
  // such as XYZ gives 0 without a problem, while an unknown flag letter is malformed.
  const TableCase cases[] = {
      {"<&ts(300,200,3,4)>",
       "cols=3 rows=4 widths=1:300 limit=0:0 height=1:1:200 hlimit=0:0 flags=0 order=0 anchored=1 content=2 flags39=32",
       0},
      {"<&ts(300,200,99,5000)>", "cols=64 rows=2048", 0},
      {"<&ts(C150^400,200)>", "widths=2:1.5 limit=1:400", 0},
      {"<&ts(C^,200)>", "widths=2:1 limit=1:3456", 0},
      {"<&ts((100,200,300),200)>", "widths=1:100/1:200/1:300", 0},
      {"<&ts((1,2,3,4,5,6,7,8,9,10),200)>", "widths=1:4/1:4/1:4/1:4/1:5/1:6/1:7/1:8", 0},
      {"<&ts(300,S900^P2,3,4)>", "height=1:5:8 hlimit=4:0.02", 0},
      {"<&ts(300,(200,?),3,4)>", "height=1:1:200", 0},
      {"<&ts>", "cols=0 rows=0 widths= height=0:0:0", 0},
      {"<&ts5>", "", TAGPROBLEM_MALFORMED_TAG},
      {"<&ts(300,200,3,4,,cmrbl)>", "flags=14", 0},
      {"<&ts(300,200,3,4,,x)>", "", TAGPROBLEM_MALFORMED_TAG},
      {"<&ts(300,200,3,4,,,b,0,K,100,,Red,50)>", "flags=1", 0},
      {"<&ts(300,200,3,4,,,b,0,K,100,,n,100,0,,,,,,,,,tblr,\"T\")>", "order=2", 0},
      {"<&ts(300,200,3,4,,,b,0,K,100,,n,100,0,,,,,,,,,XYZ)>", "order=0", 0},
      {"<&tsu(0,0,300,200,3,4)>", "anchored=0 cols=3", 0},
  };
  for (const TableCase& c : cases) {
    SCOPED_TRACE(c.tagged);
    // Cases with a problem are read with TAGEVENT_NONE, since waiting for a table event would
    // return no problem if the faulty tag gave none.
    EXPECT_EQ(c.problem, ReadToLast(c.tagged, c.problem ? TAGEVENT_NONE : TAGEVENT_TABLE));
    if (c.problem) continue;
    std::map<std::string, std::string> got;
    std::istringstream fields(describe(table_, item_));
    // Splits at the first "=", so "widths=" with nothing after it is stored as an empty value and
    // can still be compared.
    for (std::string word; fields >> word;) got[word.substr(0, word.find('='))] = word.substr(word.find('=') + 1);
    std::istringstream words(c.expected);
    for (std::string word; words >> word;) {
      std::string key = word.substr(0, word.find('='));
      // Looking up a missing key with got[key] would quietly add an empty entry, so a misspelt key
      // in a case stops the test here first.
      ASSERT_TRUE(got.count(key)) << key;
      EXPECT_EQ(word.substr(word.find('=') + 1), got[key]) << key;
    }
  }
}

TEST_F(TableSpecTest, ColumnDescriptionsAndLines) {
  // A column argument with the texts that Size and Align must give for the chosen slot. An empty
  // width means that only the problem is compared.
  struct ColumnCase {
    const char* columns;
    int slot;  // -1: the one description for all columns
    const char* width;
    const char* align;
    const char* colon;
    TagProblem problem;
  };
  // A width below 4 is raised to it, so the 2 in "(30,2)" gives "2:4,3456". In "2*|R" the value is
  // the minimum 4 and the second number the star count 2. "A" alone aligns with 6, "A12" with 12.
  // The 64 digits fail on length before their value matters.
  const ColumnCase cases[] = {
      {"100|'.", -1, "2:100,3456", "6:.:0", "0:0,0", 0},
      {"2*|R", -1, "3:4,2", "5:.:0", "0:0,0", 0},
      {"50?100", -1, "1:50,100", "1:0:0", "0:0,0", 0},
      {"(30,2)", 1, "2:4,3456", "1:0:0", "0:0,0", 0},
      {"(30,2)", 0, "2:30,3456", "1:0:0", "0:0,0", 0},
      {"100|$", -1, "2:100,3456", "1:0:0", "0:0,0", 0},
      {"100|50%", -1, "2:100,3456", "3:.:0.5", "0:0,0", 0},
      {"100|144':", -1, "2:100,3456", "2:::144", "0:0,0", 0},
      {"100|A", -1, "2:100,3456", "7:0:6", "0:0,0", 0},
      {"100|A12", -1, "2:100,3456", "7:0:12", "0:0,0", 0},
      {"100|L:20", -1, "2:100,3456", "4:.:0", "2:20,3456", 0},
      {"100|10", -1, "", "", "", TAGPROBLEM_NONE},  // a position below 72 pt is clamped
      {"100|x", -1, "", "", "", TAGPROBLEM_MALFORMED_NUMBER},
      {"1234567890123456789012345678901234567890123456789012345678901234", -1, "", "", "",
       TAGPROBLEM_SUB_ELEMENT_TOO_LONG},
  };
  for (const ColumnCase& c : cases) {
    SCOPED_TRACE(c.columns);
    std::string text = std::string("<&ts(300,200,3,4,") + c.columns + ")>";
    EXPECT_EQ(c.problem, ReadToLast(text, c.problem ? TAGEVENT_NONE : TAGEVENT_TABLE));
    if (c.problem || !c.width[0]) continue;
    // A single description without parentheses is held in slot 0, so slot -1 reads from there. The
    // flag checked below tells it apart from a list with one entry per column.
    const ColumnSlot& slot = table_.slots[c.slot < 0 ? 0 : c.slot];
    EXPECT_EQ(c.width, Size(slot.width));
    EXPECT_EQ(c.align, Align(slot.align));
    EXPECT_EQ(c.colon, Size(slot.colon));
    EXPECT_EQ(c.slot < 0 ? TABLEFLAG_ONE_COLUMN_SPEC : 0, table_.flags & TABLEFLAG_ONE_COLUMN_SPEC);
    if (c.slot >= 0) {
      // Counts the columns given: the two elements of "(30,2)" fill slots 0 and 1 and leave 2
      // here.
      EXPECT_EQ(2, table_.lastColumnSpecified);
    }
  }
  EXPECT_EQ(TAGPROBLEM_NONE, ReadToLast("<&ts(300,200,3,4,100|10)>", TAGEVENT_TABLE));
  // The position 10 is below the smallest allowed, so it is raised to 72 rather than refused.
  EXPECT_EQ("2:.:72", Align(table_.slots[0].align));
  EXPECT_EQ(TAGPROBLEM_NONE, ReadToLast("<&ts(300,200,3,4,100[20])>", TAGEVENT_TABLE));
  // The two brackets treat an empty part differently: in "100[20]" the empty closing part keeps
  // the default "0:0,3456", while in "100[]5*" the empty opening part takes over the closing one,
  // so both read "3:0,5". Their minimum is 0, not the 4 of a column width.
  EXPECT_EQ("2:20,3456", Size(table_.bracketOpen));
  EXPECT_EQ("0:0,3456", Size(table_.bracketClose));
  EXPECT_EQ(TAGPROBLEM_NONE, ReadToLast("<&ts(300,200,3,4,100[]5*)>", TAGEVENT_TABLE));
  EXPECT_EQ("3:0,5", Size(table_.bracketOpen));
  EXPECT_EQ("3:0,5", Size(table_.bracketClose));
  // A column list element at slot 64 or later is malformed.
  std::string many = "<&ts(300,200,3,4,(";
  // Makes 65 elements for slots 0 to 64, so just the last one is out of range.
  for (int k = 0; k < 65; k++) many += k ? ",10" : "10";
  EXPECT_EQ(TAGPROBLEM_MALFORMED_TAG, ReadToLast(many + "))>", TAGEVENT_NONE));

  // Every slot starts over at each table: nothing of an earlier list stays.
  EXPECT_EQ(TAGPROBLEM_NONE, ReadToLast("<&ts(300,200,3,4,(,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,,60|R))><&tse>"
                                        "<&ts(300,200,3,4)>",
                                        TAGEVENT_TABLE));
  // The second table has no column list, so slot 40 must show the defaults, minimum 4 and
  // alignment kind 1. The first table is closed in the text, which keeps this free of nesting.
  EXPECT_EQ("0:4,3456", Size(table_.slots[40].width));
  EXPECT_EQ("1:0:0", Align(table_.slots[40].align));

  const struct {
    const char* lines;
    const char* expected;  // line set 0 ... 3, slot 0, slot 1, slot 2, and the last slot
    TagProblem problem;
  } lineCases[] = {
      {"$", "-2", 0},
      {"h", "-1", 0},
      {"0", "-1", 0},
      {"800", "720", 0},
      {"(1,2,3,4,5)", "", 0},
      {"(1,2,3,4,,,6)", "", 0},
  };
  for (const auto& c : lineCases) {
    SCOPED_TRACE(c.lines);
    std::string text = std::string("<&ts(300,200,3,4,,,b,0,K,100,,n,100,0,") + c.lines + ")>";
    EXPECT_EQ(c.problem, ReadToLast(text, TAGEVENT_TABLE));
    // Only the width and style of line set 0 are compared: "$" leaves -2, "h" and "0" both give
    // -1, and 800 is cut to 720. An empty expected text checks just that the list is accepted.
    if (c.expected[0]) {
      EXPECT_EQ(c.expected, Num(table_.lineSets[0].width));
      EXPECT_EQ(-1, table_.lineSets[0].style);
    }
  }
  EXPECT_EQ(TAGPROBLEM_NONE, ReadToLast("<&ts(300,200,3,4,,,b,0,K,100,,n,100,0,(1,2,3,4,5))>", TAGEVENT_TABLE));
  // A list leaves line set 0 untouched and spreads its elements: the first to set 1, the second to
  // slot 0, the third and fourth to sets 2 and 3, and the fifth to slot 1. From there on element n
  // goes to slot n - 4, so the seventh lands in slot 3.
  EXPECT_EQ(kNoLine, Line(table_.lineSets[0]));
  EXPECT_EQ("1", Num(table_.lineSets[1].width));
  EXPECT_EQ("2", Num(table_.slots[0].line.width));
  EXPECT_EQ("3", Num(table_.lineSets[2].width));
  EXPECT_EQ("4", Num(table_.lineSets[3].width));
  EXPECT_EQ("5", Num(table_.slots[1].line.width));
  // Unlike lastColumnSpecified this is an index, not a count: five elements end at slot 1, seven
  // at slot 3.
  EXPECT_EQ(1, table_.lastColumnLineSlot);
  EXPECT_EQ(TAGPROBLEM_NONE, ReadToLast("<&ts(300,200,3,4,,,b,0,K,100,,n,100,0,(,,,,,,7))>", TAGEVENT_TABLE));
  EXPECT_EQ("7", Num(table_.slots[3].line.width));
  // Slot 2 belongs to the empty sixth element, which is passed over without a line of its own.
  EXPECT_EQ(kNoLine, Line(table_.slots[2].line));
  EXPECT_EQ(3, table_.lastColumnLineSlot);

  // Style, colour and percentages (version 7: A and B; earlier tags lack A).
  EXPECT_EQ(TAGPROBLEM_NONE,
            ReadToLast("<v7><&ts(300,200,3,4,,,b,0,K,100,,n,100,0,2,\"Dotted\",Red,10,20,n,30,40)>", TAGEVENT_TABLE));
  // The arguments in order are width 2, style 7, colour 10, then 10 and 20 as 0.1 and 0.2, gap
  // colour n as -3, then 30 and 40 as 0.3 and 0.4.
  EXPECT_EQ("2,0.1,0.2,0.3,0.4,7,10,-3", Line(table_.lineSets[0]));
  EXPECT_EQ(TAGPROBLEM_NONE,
            ReadToLast("<v6><&ts(300,200,3,4,,,b,0,K,100,,n,100,0,2,\"Dotted\",Red,20,K,40)>", TAGEVENT_TABLE));
  // With one percentage for each colour, 20 and 40 go to the B fields and both A fields stay -1.
  // Reading this list by the version 7 order would take K for a percentage.
  EXPECT_EQ("2,-1,0.2,-1,0.4,7,10,1", Line(table_.lineSets[0]));
  EXPECT_EQ(TAGPROBLEM_NO_SUCH_LINE_STYLE,
            ReadToLast("<&ts(300,200,3,4,,,b,0,K,100,,n,100,0,2,\"Wavy\")>", TAGEVENT_NONE));
  // The "$" as style passes without a problem, so the first one reported is that of the colour.
  EXPECT_EQ(TAGPROBLEM_NO_SUCH_COLOR, ReadToLast("<&ts(300,200,3,4,,,b,0,K,100,,n,100,0,2,$,Mauve)>", TAGEVENT_NONE));
}

TEST_F(TableSpecTest, RowArguments) {
  // The expected line is kind, height, background colour, shade and line. "$" as line width has no
  // default here, though a table takes it as -2. The one percentage of a <v6> row line goes to the
  // A field, 100 giving 1, where the <v6> table line fills B.
  const TableCase cases[] = {
      {"<&trs(H,20)>", "1 2:20,3456 -1 -1 -2,-1,-1,-1,-1,-1,-1,-1", 0},
      {"<&trs>", "0 0:2,3456 -1 -1 -2,-1,-1,-1,-1,-1,-1,-1", 0},
      {"<&trs(f,2*)>", "2 3:2,2 -1 -1 -2,-1,-1,-1,-1,-1,-1,-1", 0},
      {"<&trs(n,,n,(50,40))>", "0 0:2,3456 -3 0.5 -2,-1,-1,-1,-1,-1,-1,-1", 0},
      {"<&trs(n,,Red,,h,\"Dotted\",n,10,20,K,30,40)>", "0 0:2,3456 10 -1 -1,0.1,0.2,0.3,0.4,7,-3,1", 0},
      {"<v6><&trs(N,20,K,100,1,,K,100,K,100)>", "0 2:20,3456 1 1 1,1,-1,1,-1,-1,1,1", 0},
      {"<&trs(X)>", "", TAGPROBLEM_MALFORMED_TAG},
      {"<&trs(n,,,,$)>", "", TAGPROBLEM_NO_DEFAULT},
      {"<&trs(n,,,,1,\"Wavy\")>", "", TAGPROBLEM_NO_SUCH_LINE_STYLE},
      {"<&trs(n,,,,1,,Mauve)>", "", TAGPROBLEM_NO_SUCH_COLOR},
      {"<&trs5>", "", TAGPROBLEM_MALFORMED_TAG},
  };
  for (const TableCase& c : cases) {
    SCOPED_TRACE(c.tagged);
    std::string text = std::string("<&ts(300,200,3,4)>") + c.tagged + "<&tre><&tse>";
    // The row event is awaited even for faulty tags: these cases also require that a malformed row
    // still gives its event, since otherwise TAGPROBLEM_NONE would come back.
    EXPECT_EQ(c.problem, ReadToLast(text, TAGEVENT_ROW));
    if (c.problem) continue;
    std::string got = std::to_string(row_.kind) + " " + Size(row_.height) + " " +
                      std::to_string(row_.backgroundColor) + " " + Num(row_.backgroundShade) + " " + Line(row_.line);
    EXPECT_EQ(c.expected, got);
  }
  EXPECT_EQ(TAGPROBLEM_NONE, ReadToLast("<&ts(300,200,3,4)><&trs(n,,(K,Red,L,30))>", TAGEVENT_ROW));
  // A list in place of the background colour gives a blend. Its second element, Red, is stored as
  // colour 10 and its last as the angle 30.
  EXPECT_EQ(1, row_.blendGiven);
  EXPECT_EQ(10, RecGetI16(row_.blend, BLEND_COLOR));
  EXPECT_EQ(30 * kPt, RecGetI32(row_.blend, BLEND_ANGLE));
}

TEST_F(TableSpecTest, CellArguments) {
  // Unlike a table or row, a cell takes a bare number, so "<&tcs100>" sets the width. Alignment is
  // kind 0 while no width is given and 1 once one is. The letters depend on the tag: w is refused
  // for a picture cell and p for a text cell. Spans of 99 and 9999 are cut to 64 and 2048.
  const TableCase cases[] = {
      {"<&tcs(100,20,2,1,w)>", "f=6 w=2:100,3456 h=2:20,3456 span=2,1 a=1:0:0 content=3 anchored=1", 0},
      {"<&tcs>", "f=2 w=0:4,3456 h=0:2,3456 span=1,1 a=0:0:0", 0},
      {"<&tcs(,20)>", "a=0:0:0 h=2:20,3456", 0},
      {"<&tcs100>", "f=2 w=2:100,3456", 0},
      {"<&tcs(100[0)>", "f=10", 0},
      {"<&tcs(100|R)>", "a=5:.:0", 0},
      {"<&tcs(100,20,99,9999,agvh,Red,50)>", "f=11 span=64,2048", 0},
      {"<&tcp(100,20,1,1,pv)>", "f=0 content=4", 0},
      {"<&tcp(100,20,1,1,g)>", "f=0", 0},
      {"<&tcs(100[0])>", "", TAGPROBLEM_MALFORMED_TAG},
      {"<&tcs(100:5)>", "", TAGPROBLEM_MALFORMED_TAG},
      {"<&tcp(100,20,1,1,w)>", "", TAGPROBLEM_MALFORMED_TAG},
      {"<&tcs(100,20,1,1,p)>", "", TAGPROBLEM_MALFORMED_TAG},
      {"<&tcs(100,20,1,1,z)>", "", TAGPROBLEM_MALFORMED_TAG},
      {"<&tcs(100,20,1,1,,n,,0,0,\"\",\"\",\"\",\"\",\"\",\"\",\"\")>", "f=3", 0},
  };
  for (const TableCase& c : cases) {
    SCOPED_TRACE(c.tagged);
    std::string text = std::string("<&ts(300,200,3,4)><&trs>") + c.tagged + "<&tce><&tre><&tse>";
    EXPECT_EQ(c.problem, ReadToLast(text, TAGEVENT_CELL));
    if (c.problem) continue;
    std::string got = "f=" + std::to_string(cell_.flags) + " w=" + Size(cell_.width) + " h=" + Size(cell_.height) +
                      " span=" + std::to_string(cell_.columnSpan) + "," + std::to_string(cell_.rowSpan) +
                      " a=" + Align(cell_.align) + " content=" + std::to_string(item_.record[ITEMREC_CONTENT]) +
                      " anchored=" + std::to_string(item_.anchored);
    std::istringstream words(c.expected);
    // Each word is searched for anywhere in the line, so an expected value has to be written out
    // in full: "f=1" would also be found in "f=10".
    for (std::string word; words >> word;) EXPECT_NE(std::string::npos, got.find(word)) << got;
  }
  // Text cells: angle, skew, insets and the rest of the text-box arguments.
  EXPECT_EQ(TAGPROBLEM_NONE,
            ReadToLast("<&tsu(0,0,300,200,3,4)><&trs><&tcs(100,20,1,1,,,,30,-80,(1,2,3,4),5,c,b,7,\"C1\")>",
                       TAGEVENT_CELL));
  const uint8_t* r = item_.record;
  // The cell follows its table: inside a "&tsu" table it is not anchored, while the first case
  // above, inside "&ts", expects 1.
  EXPECT_EQ(0, item_.anchored);
  EXPECT_EQ(30 * kPt, RecGetI32(r, ITEMREC_TEXT_ANGLE));
  // The skew of -80 is cut to -75, and the angle 30 is kept as given.
  EXPECT_EQ(-75 * kPt, RecGetI32(r, ITEMREC_TEXT_SKEW));
  // The inset list ends with the right side, so its fourth value is checked. Four unequal insets
  // also set TEXTFLAG_INSETS_DIFFER, which is expected below together with the cap baseline from
  // "c".
  EXPECT_EQ(4 * kPt, RecGetI32(r, ITEMREC_INSET_RIGHT));
  EXPECT_EQ(5 * kPt, RecGetI32(r, ITEMREC_FIRST_BASELINE));
  EXPECT_EQ(TEXTFLAG_BASELINE_CAP | TEXTFLAG_INSETS_DIFFER, RecGetU16(r, ITEMREC_TEXT_FLAGS));
  EXPECT_EQ(2, r[ITEMREC_VERTICAL_ALIGN]);
  EXPECT_EQ(u"C1", std::u16string(item_.itemName, item_.itemName + 2));
  // Picture cells: fit, scales, offsets, angle, skew, file.
  EXPECT_EQ(TAGPROBLEM_NONE,
            ReadToLast("<&ts(300,200,3,4)><&trs><&tcp(100,20,1,1,,,,c,50,60,1,2,3,4,\"p.tif\")>", TAGEVENT_CELL));
  EXPECT_EQ(2, item_.pictureFit);
  // Scales are fractions of kPt, so 50 percent is half of it. The next arguments are 60, the
  // offsets 1 and 2, the angle 3 and the skew 4.
  EXPECT_EQ(kPt / 2, RecGetI32(item_.record, ITEMREC_SCALE_ACROSS));
  EXPECT_EQ(2 * kPt, RecGetI32(item_.record, ITEMREC_OFFSET_DOWN));
  EXPECT_EQ(4 * kPt, RecGetI32(item_.record, ITEMREC_PICTURE_SKEW));
  EXPECT_STREQ("p.tif", item_.picturePath);
}

TEST_F(TableSpecTest, NestingAndTagsOutsideATable) {
  std::string text;
  // Each table stands in an open cell of the one before and nothing is closed, so all eight levels
  // are in use when the ninth table comes.
  for (int k = 0; k < 8; k++) text += "<&ts(300,200,1,1)><&trs><&tcs>";
  EXPECT_EQ(TAGPROBLEM_NONE, ReadToLast(text, TAGEVENT_TABLE));
  EXPECT_EQ(TAGPROBLEM_MALFORMED_TAG, ReadToLast(text + "<&ts(300,200,1,1)>", TAGEVENT_NONE));
  // The ninth table's list is read with it: what follows is text again.
  Start(text + "<&ts(300,200,(1,2),1)>after");
  // Text events are joined, as the text may come in more than one run. If any of the ninth table's
  // arguments leaked out as text, the result would differ from "after".
  std::string after;
  int errors = 0;
  for (int guard = 0; guard < 1000 && state_->pending != TAGEVENT_END; guard++) {
    ReadTaggedTextEvents(state_.get());
    if (state_->pending == TAGEVENT_TEXT) after += RunText(state_.get());
    errors += state_->pending == TAGEVENT_ERROR;
  }
  EXPECT_EQ("after", after);
  EXPECT_EQ(1, errors);
  // Rows and cells with no table to stand in are a problem, and no level
  // below the first is touched.
  const char* outside[] = {"<&trs(H,20)>", "<&tcs(100)>", "<&tre>", "<&tce>", "<&tse>"};
  for (const char* tag : outside) {
    SCOPED_TRACE(tag);
    EXPECT_EQ(TAGPROBLEM_MALFORMED_TAG, ReadToLast(tag, TAGEVENT_NONE));
    // The depth is -1 with no table open. The closing tags must not lower it further, nor the row
    // and cell tags write to a level.
    EXPECT_EQ(-1, state_->tableDepth);
    for (uint16_t level : state_->tableLevels) EXPECT_EQ(0, level);
  }
}

TEST_F(TableSpecTest, SizeFormsKeepTheirRanges) {
  SizeSpec size{};
  Start("");
  // Called directly with a range of 4 to 100. Empty text gives kind 0 with the range itself, and
  // in "500?200" both ends are cut to 100. For "9000*" the value is the minimum 4 and the star
  // count has its own limit of 5000, apart from the maximum passed in.
  EXPECT_TRUE(ParseSizeSpec(state_.get(), UTEXT(""), &size, true, 4 * kPt, 100 * kPt));
  EXPECT_EQ("0:4,100", Size(size));
  EXPECT_TRUE(ParseSizeSpec(state_.get(), UTEXT("500?200"), &size, true, 4 * kPt, 100 * kPt));
  EXPECT_EQ("1:100,100", Size(size));
  EXPECT_TRUE(ParseSizeSpec(state_.get(), UTEXT("9000*"), &size, true, 4 * kPt, 100 * kPt));
  EXPECT_EQ("3:4,5000", Size(size));
  EXPECT_FALSE(ParseSizeSpec(state_.get(), UTEXT("9*"), &size, false, 4 * kPt, 100 * kPt));
  EXPECT_EQ(TAGPROBLEM_MALFORMED_NUMBER, state_->problem);
  GrowSpec grow{};
  // Starts the reader again so that the grow forms are not read on a state that still carries the
  // problem of the refused star.
  Start("");
  // Percentages have their own range: 900 is cut to a factor of 8 although the maximum passed is
  // kPt, and 0 is raised to 0.01. The plain size 50 does obey the passed maximum of 10.
  EXPECT_TRUE(ParseGrowSpec(state_.get(), UTEXT("b900"), &grow, 0, kPt));
  EXPECT_EQ("3:8", Grow(grow));
  EXPECT_TRUE(ParseGrowSpec(state_.get(), UTEXT("p0"), &grow, 0, kPt));
  EXPECT_EQ("4:0.01", Grow(grow));
  EXPECT_TRUE(ParseGrowSpec(state_.get(), UTEXT("50"), &grow, 0, 10 * kPt));
  EXPECT_EQ("1:10", Grow(grow));
}

// ---- creation ------------------------------------------------------------------------------

TEST_F(TableSpecTest, TablesReachTheDocumentWithTheirCells) {
  Start("@Normal:a<&ts(300,200,3,2,,,b,0,K,100,,n,100,0,,,,,,,,,,\"Prices\")><&trs><&tcs(100,20,1,1,,,,0,0,6,0,c,b)>"
        "<&tce><&tre><&tse>b<&tsu(10,10,100,100,2,2,,,,n,0,K,100,,n,100,0,,,,,,,,,,\"Loose\")><&tse>");
  // Starts at -1 so that the first row event makes it 0. Each table resets the row and each row
  // resets the column, giving the indexes for HostGetTableCell.
  int32_t row = -1, column = 0;
  HostItem table = 0;
  std::vector<OSErr> results;
  for (int guard = 0; guard < 1000; guard++) {
    ReadTaggedTextEvents(state_.get());
    TagEventKind kind = state_->pending;
    // The placement points at position_, the same variable that InsertTextRun is given, so text
    // and anchored tables enter the story in the order of their events.
    ItemPlacement placement{story_, &position_, 1, nullptr, 0, nullptr, nullptr};
    if (kind == TAGEVENT_TEXT) {
      EXPECT_EQ(0, InsertTextRun(state_.get(), story_, true, false, &position_, state_->runLength, state_->run));
    }
    if (kind == TAGEVENT_TABLE) {
      results.push_back(CreateSpecTable(state_.get(), placement, &table));
      row = -1;
    }
    if (kind == TAGEVENT_ROW) {
      row++;
      column = 0;
    }
    if (kind == TAGEVENT_CELL) {
      HostItem cell = 0;
      // The column moves on by one for each cell tag, which fits the single cell here with its
      // span of 1.
      EXPECT_EQ(0, HostGetTableCell(table, row, column++, &cell));
      results.push_back(ApplyTextCellSpec(state_.get(), cell));
    }
    if (kind == TAGEVENT_END) break;
  }
  // One result each for the first table, its one cell and the loose table.
  EXPECT_EQ((std::vector<OSErr>{0, 0, 0}), results);
  EXPECT_NE(std::string::npos, Notation().find("a{anchor Prices}b")) << Notation();
  // Parsing and dumping again gives compact text with sorted keys, so the fragments below must
  // list their keys in alphabetical order.
  std::string dump = nlohmann::json::parse(vyhost::doc::DumpDocumentJson(doc_)).dump();
  // The table of 300 by 200 with 3 columns and 2 rows is shared out evenly, giving cells of 100 by
  // 100. Only the first cell had a tag, so the next one shows neither insets nor alignment.
  EXPECT_NE(std::string::npos,
            dump.find("{\"cells\":[{\"insets\":[6,6,6,6],\"kind\":\"text\",\"name\":\"Prices.0.0\",\"rect\":[0,0,100,"
                      "100],\"valign\":2},{\"kind\":\"text\",\"name\":\"Prices.0.1\""))
      << dump;
  EXPECT_NE(std::string::npos, dump.find("\"columns\":3,\"kind\":\"table\",\"name\":\"Prices\",\"rect\":[0,0,200,300]"))
      << dump;
  // Rectangles run top, left, bottom, right: position 10,10 with size 100 by 100 ends at 110,110.
  // The table has its cells although the text has no row tags for it.
  EXPECT_NE(std::string::npos, dump.find("\"columns\":2,\"kind\":\"table\",\"name\":\"Loose\",\"rect\":[10,10,110,110],"
                                         "\"rows\":2"))
      << dump;
}

}  // namespace
}  // namespace tagtest
