// The reader's scan loop, event sequencer and stacks: tagged text in, the
// events with their runs and problems out; nesting and huge inputs.
#include "tags/tag_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/core/standin.h"
#include "support/record.h"
#include "tags/tag_reader_fuzz_input.h"
#include "tags/tag_reader_test_support.h"

namespace {

using tagtest::TagReaderTest;
using Events = std::vector<std::string>;

// One row of the event tables below. The reader is run over the text with the options, and what it
// delivers is compared with the events, so a new rule for the scan loop usually needs only a new
// row.
struct Case {
  // Becomes the last part of the test's name, so it must be made of letters, digits or underscores
  // and be unique within its group.
  const char* name;
  // A string rather than a char pointer so that a row can hold a zero byte, as NulIsDropped does
  // by giving the length 3.
  std::string text;
  TagReaderOptions options;
  // One entry per event, in order. "ERROR n" carries problem code n, and "+n" after another event
  // is a problem that came with it: "END +12" is the end event with an unexpected end of input.
  Events events;
};

class TagReaderEventsTest : public TagReaderTest, public ::testing::WithParamInterface<Case> {};

TEST_P(TagReaderEventsTest, GivesTheEvents) {
  const Case& c = GetParam();
  // Whole lists are compared, so an extra, missing or reordered event fails, and so does a run
  // split in a different place.
  EXPECT_EQ(c.events, Read(c.text, c.options));
}

// The typographic characters of the build's text, as runs are written.
#if VY_HOST == 6
const std::string kOpen2 = "\\u0093", kClose2 = "\\u0094", kOpen1 = "\\u0091", kClose1 = "\\u0092",
                  kDash = "\\u0097", kLowOpen = "\\u0084", kControls = "a\\u001F\\u0010\\u001Db";
#else
// The backslashes are doubled because runs are compared in escaped form, not as the characters
// themselves. kControls is the result for 1B, 1F, 10, 08, 0E and 1D between "a" and "b": 1B, 08
// and 0E vanish, 1F becomes 00AD, 10 becomes 2008 and 1D stays.
const std::string kOpen2 = "\\u201C", kClose2 = "\\u201D", kOpen1 = "\\u2018", kClose1 = "\\u2019",
                  kDash = "\\u2014", kLowOpen = "\\u201E", kControls = "a\\u00AD\\u2008\\u001Db";
#endif

constexpr TagReaderOptions kTags = TAGREAD_TAGS_ON;
// Quote and dash conversion is its own bit, so the rows under kTags keep their quotes as typed.
constexpr TagReaderOptions kQuotes = TAGREAD_TAGS_ON | TAGREAD_SMART_QUOTES;

// Runs and simple errors. A problem inside a tag does not lose the text around it: in
// TagCutByLineEnd the carriage return that cuts "<B" short still arrives as text after error 13.
// The literal in ControlCharacters is split before "b" because "\x1Db" would be read as a single
// hex escape.
INSTANTIATE_TEST_SUITE_P(
    Text, TagReaderEventsTest,
    ::testing::Values(
        Case{"OneRunPerLine", "ab\rcd", kTags, {"TEXT ab\\u000D", "TEXT cd", "END"}},
        Case{"TagsOffAllText", "<B>@x:", 0, {"TEXT <B>@x:", "END"}},
        Case{"AttributeChangeBetweenRuns", "a<B>b", kTags, {"TEXT a", "TEXT b", "END"}},
        Case{"LineFeedDroppedCrKept", "a\r\nb", kTags, {"TEXT a\\u000D", "TEXT b", "END"}},
        Case{"ControlCharacters", "a\x1B\x1F\x10\x08\x0E\x1D" "b", kTags,
             {"TEXT " + kControls, "END"}},
        Case{"NulIsDropped", std::string("a\0b", 3), kTags, {"TEXT ab", "END"}},
        Case{"KernedCharactersTravelAlone", "a<k5>bc<k0>de", kTags,
             {"TEXT a", "TEXT b", "TEXT c", "TEXT de", "END"}},
        Case{"RestOfVersionLineDiscarded", "a<v6>gone\rnext", kTags, {"TEXT a", "TEXT next", "END"}},
        Case{"LessThanTwiceIsText", "a<<b", kTags, {"TEXT a", "TEXT <", "TEXT b", "END"}},
        Case{"UnknownTag", "a<Q>b", kTags, {"TEXT a", "ERROR 2", "TEXT b", "END"}},
        Case{"TagCutByLineEnd", "<B\rx", kTags, {"ERROR 13", "TEXT \\u000D", "TEXT x", "END"}},
        Case{"TagCutByEndOfInput", "x<B", kTags, {"TEXT x", "END +12"}},
        Case{"SmartQuotes", "\"a\" 'b' --x -y", kQuotes,
             {"TEXT " + kOpen2 + "a" + kClose2 + " " + kOpen1 + "b" + kClose1 + " " + kDash + "x -y",
              "END"}},
        Case{"QuoteAfterParenthesisOpens", "(\"x\")", kQuotes, {"TEXT (" + kOpen2 + "x" + kClose2 + ")", "END"}},
        Case{"DashAtTheEnd", "x-", kQuotes, {"TEXT x-", "END"}},
        Case{"ControlCharactersKept", "a\nb", kTags | TAGREAD_KEEP_CONTROL_CHARS,
             {"TEXT a\\u000Ab", "END"}}),
    [](const auto& info) { return std::string(info.param.name); });

// Nesting of boxes, tables, rows and cells. A closing tag first closes what is open inside it, one
// event at a time. In BoxEndInsideACellClosesOutward "&te" gives the cell end, then the table end
// with 48 because no "&tse" was read, then the box end without a problem. A row left open gets no
// ROW_END of its own. Text between table tags is dropped unless it is in a text cell, so "a", "b",
// "c" and "pic" are missing from TextOnlyInTextCells.
INSTANTIATE_TEST_SUITE_P(
    Contexts, TagReaderEventsTest,
    ::testing::Values(
        Case{"BoxNeverClosed", "<&tb>x", kTags, {"TEXT_BOX", "TEXT x", "TEXT_BOX_END +47", "END"}},
        Case{"BoxClosed", "<&tb>x<&te>y", kTags, {"TEXT_BOX", "TEXT x", "TEXT_BOX_END", "TEXT y", "END"}},
        Case{"PopBelowTheBox", "<&tb&-><&te>", kTags, {"TEXT_BOX", "ERROR 25", "TEXT_BOX_END", "END"}},
        Case{"PopAfterPush", "<&+&-&->", kTags, {"ERROR 25", "END"}},
        Case{"TextOnlyInTextCells",
             "<&ts>a<&trs>b<&tcs>kept<&tce>c<&tcp>pic<&tce><&tre><&tse>after", kTags,
             {"TABLE", "ROW", "CELL", "TEXT kept", "CELL_END", "CELL", "CELL_END", "ROW_END",
              "TABLE_END", "TEXT after", "END"}},
        Case{"RowClosesTheBoxAndCellFirst", "<&ts><&trs><&tcs><&tb>x<&trs>", kTags,
             {"TABLE", "ROW", "CELL", "TEXT_BOX", "TEXT x", "TEXT_BOX_END +47", "CELL_END", "ROW",
              "TABLE_END +48", "END"}},
        Case{"TableEndClosesItsCell", "<&ts><&trs><&tcs>x<&tse>", kTags,
             {"TABLE", "ROW", "CELL", "TEXT x", "CELL_END", "TABLE_END", "END"}},
        Case{"BoxEndInsideACellClosesOutward", "<&tb><&ts><&trs><&tcs><&te>", kTags,
             {"TEXT_BOX", "TABLE", "ROW", "CELL", "CELL_END", "TABLE_END +48", "TEXT_BOX_END",
              "END"}},
        // Outside every table these have no level to mark and nothing to
        // close down to.
        Case{"TableTagsOutsideTables", "<&trs>a<&tre>b<&tcs>c<&tce>d<&tse>e", kTags,
             {"ERROR 1", "TEXT a", "ERROR 1", "TEXT b", "ERROR 1", "TEXT c", "ERROR 1", "TEXT d",
              "ERROR 1", "TEXT e", "END"}},
        Case{"NinthTableRefused", "<&ts&ts&ts&ts&ts&ts&ts&ts&ts>", kTags,
             {"TABLE", "TABLE", "TABLE", "TABLE", "TABLE", "TABLE", "TABLE", "TABLE", "ERROR 1",
              "TABLE_END +48", "TABLE_END +48", "TABLE_END +48", "TABLE_END +48", "TABLE_END +48",
              "TABLE_END +48", "TABLE_END +48", "TABLE_END +48", "END"}}),
    [](const auto& info) { return std::string(info.param.name); });

// What happens at "@". An accepted prefix leaves no text; a declined one is put back and read as
// ordinary characters. The run gathered so far goes out before the next "@" is tried, which is why
// "@@@x" gives three runs, the last being "@x".
INSTANTIATE_TEST_SUITE_P(
    Prefixes, TagReaderEventsTest,
    ::testing::Values(
        Case{"AcceptedPrefixIsNotText", "@name:rest", kTags, {"TEXT rest", "END"}},
        Case{"DeclinedPrefixIsText", "@ab\rc", kTags, {"TEXT @ab\\u000D", "TEXT c", "END"}},
        Case{"DeclinedPrefixesInARow", "@@@x", kTags, {"TEXT @", "TEXT @", "TEXT @x", "END"}},
        // The read-ahead meets new translations: the output it started in
        // is brought back.
        Case{"DeclinedPrefixInATranslation", "<&tte(a,@b)>aaa", kTags,
             {"TEXT @b", "TEXT @b", "TEXT @b", "END"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TagReaderTest, AttributesChangeBetweenRuns) {
  std::string text = "a<B>b";
  StartTagReaderOnBytes(state_.get(), kTags, (const uint8_t*)text.data(), 0, 5, kNoDocument);
  // Parsers go in after the start and before the first read. Without a tag parser "<B>" would be
  // skipped and the bold check below would fail.
  Install();
  ReadTaggedTextEvents(state_.get());
  // The first call stops with "a" pending and the bold tag not yet applied. A client takes the
  // attributes from the state together with the run, so a tag must not touch them until the run
  // before it is delivered.
  EXPECT_EQ(0, RecGetU16(state_->charAttrs.bytes, kCharStyleBitsOffset) & CHARSTYLE_BOLD);
  ReadTaggedTextEvents(state_.get());
  EXPECT_EQ("TEXT b", tagtest::DescribeEvent(state_.get()));
  EXPECT_EQ(CHARSTYLE_BOLD, RecGetU16(state_->charAttrs.bytes, kCharStyleBitsOffset) & CHARSTYLE_BOLD);
}

TEST_F(TagReaderTest, AttributesBeforeABoxComeBackWhenItEnds) {
  std::string text = "<&tb><B>in<&te>out";
  StartTagReaderOnBytes(state_.get(), kTags, (const uint8_t*)text.data(), 0, (int32_t)text.size(),
                        kNoDocument);
  Install();
  std::vector<uint16_t> bold;
  do {
    ReadTaggedTextEvents(state_.get());
    if (state_->pending == TAGEVENT_TEXT)
      bold.push_back(RecGetU16(state_->charAttrs.bytes, kCharStyleBitsOffset) & CHARSTYLE_BOLD);
  } while (state_->pending != TAGEVENT_END);
  // "in" is bold and "out" is not, although no tag turned bold off: the end of the box restores
  // it. The list also shows that exactly two runs came.
  EXPECT_EQ((std::vector<uint16_t>{CHARSTYLE_BOLD, 0}), bold);
}

TEST_F(TagReaderTest, QuotePairFollowsTheHostPreference) {
  vyhost::SetQuoteStyle(2);
  // The closing mark expected here is the character that opens a quotation in the default style.
  // The leading space makes the first quote an opening one.
  EXPECT_EQ((Events{"TEXT  " + kLowOpen + "x" + kOpen2, "END"}), Read(" \"x\"", kQuotes));
}

TEST_F(TagReaderTest, NoBreakCharacterTravelsAloneAndIsClearedAfter) {
  std::string text = "a<\\!s>b";
  StartTagReaderOnBytes(state_.get(), kTags, (const uint8_t*)text.data(), 0, (int32_t)text.size(),
                        kNoDocument);
  Install();
  std::vector<std::string> runs;
  // The attributes are looked at right after each call, because the next one clears the no-break
  // bit.
  do {
    ReadTaggedTextEvents(state_.get());
    if (state_->pending == TAGEVENT_TEXT)
      runs.push_back(tagtest::RunText(state_.get()) +
                     ((RecGetU16(state_->charAttrs.bytes, kCharStyleBitsOffset) & CHARSTYLE_NO_BREAK)
                          ? " nb"
                          : ""));
  } while (state_->pending != TAGEVENT_END);
  // The middle entry is a run of one space followed by the " nb" mark.
  EXPECT_EQ((std::vector<std::string>{"a", "  nb", "b"}), runs);
}

// The bit is cleared in the record where it was set, and only there.
TEST_F(TagReaderTest, NoBreakBitClearedInTheRecordThatGotIt) {
  std::string text = "x";
  StartTagReaderOnBytes(state_.get(), kTags, (const uint8_t*)text.data(), 0, 1, kNoDocument);
  // Set by hand, without SetOneCharNoBreak, so the reader has no note of this bit and must leave
  // it alone.
  RecPutU16(state_->charAttrs.bytes, kCharStyleBitsOffset, CHARSTYLE_NO_BREAK);
  SetOneCharNoBreak(state_.get(), state_->paraStyleCharAttrs.bytes);
  EXPECT_EQ(CHARSTYLE_NO_BREAK, RecGetU16(state_->paraStyleCharAttrs.bytes, kCharStyleBitsOffset));
  // This scan clears the bit noted by the call above, in the paragraph style's record and not in
  // the current attributes.
  ReadTaggedTextEvents(state_.get());
  EXPECT_EQ(0, RecGetU16(state_->paraStyleCharAttrs.bytes, kCharStyleBitsOffset));
  EXPECT_EQ(CHARSTYLE_NO_BREAK, RecGetU16(state_->charAttrs.bytes, kCharStyleBitsOffset));
}

TEST_F(TagReaderTest, OpensAtTheStartPosition) {
  std::string text = "skip<B>x";
  StartTagReaderOnBytes(state_.get(), kTags, (const uint8_t*)text.data(), 4, (int32_t)text.size(),
                        kNoDocument);
  Install();
  // "skip" is absent from the events: reading begins at position 4, on the tag.
  EXPECT_EQ((Events{"TEXT x", "END"}), Drain());
}

TEST_F(TagReaderTest, EndIsDeliveredAgainOnEveryCall) {
  EXPECT_EQ((Events{"END"}), Read(""));
  ReadTaggedTextEvents(state_.get());
  EXPECT_EQ(TAGEVENT_END, state_->pending);
}

// ---- limits ----------------------------------------------------------------

TEST_F(TagReaderTest, AttributeStackStopsAtItsLimit) {
  std::string text = "<";
  // All 1029 pushes sit in one tag. The first 1024 fit and the other five each report error 26, so
  // the reader resumes inside the same tag after an error.
  for (int k = 0; k < kTagStackLimit + 5; k++) text += "&+";
  text += ">x";
  Events events = Read(text);
  // Five errors, the text and the end make seven. Stopping here on a mismatch keeps the indexing
  // below within the list.
  ASSERT_EQ(7u, events.size());
  for (int k = 0; k < 5; k++) EXPECT_EQ("ERROR 26", events[k]);
  // The top is an index, so a full stack of 1024 entries has top 1023. Reaching the end of the
  // text does not pop them.
  EXPECT_EQ(kTagStackLimit - 1, state_->attributeStack.top);
  EXPECT_EQ("TEXT x", events[5]);
}

// A table whose context cannot be opened is no table: the depth stays,
// so the row after it is outside every table.
TEST_F(TagReaderTest, FailedTablePushLeavesTheDepth) {
  std::string text = "<&ts><&trs>x";
  StartTagReaderOnBytes(state_.get(), kTags, (const uint8_t*)text.data(), 0, (int32_t)text.size(),
                        kNoDocument);
  Install();
  // Failure is switched on after the start and off after one read, so it hits the push for "&ts"
  // and not the opening of the reader.
  vyhost::FailAllocation(1, true);
  ReadTaggedTextEvents(state_.get());
  vyhost::FailAllocation(0);
  EXPECT_EQ("ERROR 26", tagtest::DescribeEvent(state_.get()));
  EXPECT_EQ(-1, state_->tableDepth);
  // "x" arriving as text is a second sign that no table is open, since inside one it would be
  // dropped for lying outside a text cell.
  EXPECT_EQ((Events{"ERROR 1", "TEXT x", "END"}), Drain());
}

TEST_F(TagReaderTest, DeepBoxNestingIsRefusedAndClosedAtTheEnd) {
  std::string text;
  for (int k = 0; k < 3000; k++) text += "<&tb>";
  Events events = Read(text);
  int boxes = 0, ends = 0, refused = 0;
  for (const std::string& e : events) {
    boxes += e == "TEXT_BOX";
    ends += e == "TEXT_BOX_END +47";
    refused += e == "ERROR 14";
  }
  // Text boxes stop at their own depth, long before the stacks would.
  EXPECT_EQ(kTextBoxNestingMax, boxes);
  EXPECT_EQ(kTextBoxNestingMax, ends);
  // 3000 - 32 leaves 2968 refusals, one for each box too many.
  EXPECT_EQ(3000 - kTextBoxNestingMax, refused);
  EXPECT_EQ("END", events.back());
}

TEST_F(TagReaderTest, HugeTextArrivesWhole) {
  std::string text(1 << 20, 'x');
  // Each "@" makes the reader look ahead and come back, so saved positions are exercised
  // throughout the text, at 1000, 2000 and so on up to 1048000.
  for (size_t k = 1000; k < text.size(); k += 1000) text[k] = '@';
  StartTagReaderOnBytes(state_.get(), kTags, (const uint8_t*)text.data(), 0, (int32_t)text.size(),
                        kNoDocument);
  Install();
  size_t units = 0, events = 0;
  do {
    ReadTaggedTextEvents(state_.get());
    ASSERT_NE(TAGEVENT_ERROR, state_->pending);
    if (state_->pending == TAGEVENT_TEXT) units += (size_t)state_->runLength;
    events++;
  } while (state_->pending != TAGEVENT_END);
  EXPECT_EQ(text.size(), units);
  // 1048576 / 255 is 4112. Runs hold at most 256 units and break at each "@", so every full
  // stretch of 1000 needs at least four of them, which brings the count above that.
  EXPECT_GT(events, text.size() / 255);
}

// Every "@" reads ahead from a saved position that costs nothing to keep,
// so a megabyte of them is read in linear time and nothing is lost.
TEST_F(TagReaderTest, ManyDeclinedPrefixesLoseNothing) {
  std::string text(1 << 20, '@');
  StartTagReaderOnBytes(state_.get(), kTags, (const uint8_t*)text.data(), 0, (int32_t)text.size(),
                        kNoDocument);
  Install();
  size_t units = 0;
  do {
    ReadTaggedTextEvents(state_.get());
    if (state_->pending == TAGEVENT_TEXT) units += (size_t)state_->runLength;
  } while (state_->pending != TAGEVENT_END);
  EXPECT_EQ(text.size(), units);
}

// A prefix read that runs over the end of the input buffer comes back to
// the units it started from.
TEST_F(TagReaderTest, DeclinedPrefixAcrossARefill) {
  // 4091 characters put the "@" five units before the end of the 4096-unit buffer. "@abcd" fills
  // it, and the look-ahead must refill to reach "e".
  std::string text(kTagInputBufferSize - 5, 'x');
  text += "@abcdefghijklmnop@q:r";
  std::string all;
  StartTagReaderOnBytes(state_.get(), kTags, (const uint8_t*)text.data(), 0,
                        (int32_t)text.size(), kNoDocument);
  Install();
  do {
    ReadTaggedTextEvents(state_.get());
    if (state_->pending == TAGEVENT_TEXT) all += tagtest::RunText(state_.get());
  } while (state_->pending != TAGEVENT_END);
  // The long prefix is declined and comes back whole, while "@q:" is accepted and disappears,
  // leaving "r".
  EXPECT_EQ(std::string(kTagInputBufferSize - 5, 'x') + "@abcdefghijklmnopr", all);
}

TEST_F(TagReaderTest, WithoutATagParserTagsAreSkipped) {
  std::string text = "a<anything>b";
  StartTagReaderOnBytes(state_.get(), kTags, (const uint8_t*)text.data(), 0, (int32_t)text.size(),
                        kNoDocument);
  // Install is left out on purpose. The skipped tag still ends the run, so "a" and "b" arrive
  // separately.
  EXPECT_EQ((Events{"TEXT a", "TEXT b", "END"}), Drain());
}

// The fuzz target's seeds and the inputs it once failed on
// (testdata/fuzz/tag_reader_fuzz) read to the end without fault or leak.
TEST_F(TagReaderTest, KeptFuzzInputsReadToTheEnd) {
  std::string dir = std::string(VY_SOURCE_DIR) + "/testdata/fuzz/tag_reader_fuzz";
  int inputs = 0;
  for (auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    // Dictionary files lie beside the inputs but are not inputs themselves.
    if (!entry.is_regular_file() || entry.path().extension() == ".dict") continue;
    // Binary mode keeps line-end bytes as stored; the first two bytes choose the encoding and
    // options, so any change could alter the case.
    std::ifstream in(entry.path(), std::ios::binary);
    std::string bytes(std::istreambuf_iterator<char>(in), {});
    EXPECT_TRUE(tagtest::ReadFuzzInput((const uint8_t*)bytes.data(), bytes.size())) << entry.path();
    inputs++;
  }
  // An empty directory would otherwise pass without reading anything.
  EXPECT_GT(inputs, 0);
}

}  // namespace
