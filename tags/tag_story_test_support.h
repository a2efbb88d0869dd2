// What the tests of the tag parser, the prefixes and the insertion share: a
// document with fonts, colours, style sheets and H&Js, and a client loop
// that reads tagged text into its story the way the reading client does.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "host/adapters/plugin_style_ids.h"
#include "host/document/document_json.h"
#include "host/document/model.h"
#include "host/testkit/document_builder.h"
#include "host/testkit/plugin_test.h"
#include "host/ui/interface.h"
#include "support/host_interface.h"
#include "support/host_strings.h"
#include "support/record.h"
#include "support/text_stream.h"
#include "tags/style_sheet_prefix.h"
#include "tags/tag_parser.h"
#include "tags/tag_parsers.h"
#include "tags/tag_reader.h"
#include "tags/tag_reader_test_support.h"
#include "tags/tag_writer.h"
#include "tags/text_insertion.h"

namespace tagtest {

// Builds a small document and runs tagged text through it in both directions. SetUp fills the
// document with fonts, colours, style sheets and H&Js and takes the story of box "A". Feed then
// opens the reader on a text, puts its TEXT runs into that story at a running position and returns
// the other events as lines to compare. WriteTaggedWith goes the other way, from a document
// through a TagWriter into a memory block and out as a string. Reader state, story and position
// are shared by the fixture's methods, so successive Feed calls build on each other.
constexpr Fixed kPt = 0x10000;
// AddFont is given only a name, so these ids have to agree with the order of the AddFont calls in
// SetUp.
constexpr int16_t kHelvetica = 1, kTimes = 2;
constexpr int16_t kRed = 10;

// Fills a character attribute block in place; chars must point at the attributes, not at the start
// of a style record. Fields not written here keep what the caller had, which is zero for both
// style helpers. In 16.16 form kPt is also 1.0, so scale and shade are set to the whole, and
// colour 1 is the "Black" added in SetUp.
inline void PutChars(uint8_t* chars, int16_t font, Fixed size, uint16_t face) {
  RecPutU16(chars, kCharFontOffset, (uint16_t)font);
  RecPutU16(chars, kCharStyleBitsOffset, face);
  RecPutI32(chars, kCharSizeOffset, size);
  RecPutI32(chars, kCharScaleOffset, kPt);
  RecPutU16(chars, kCharColorOffset, 1);
  RecPutI32(chars, kCharShadeOffset, kPt);
}

// Fixture for tests that need a real story behind the reader. The derived SetUp must run before
// Feed, since it supplies doc_, story_ and state_.
class TagStoryTest : public PluginTest {
 protected:
  void SetUp() override {
    PluginTest::SetUp();
    vyhost::doc::SetRecordHostVersion(VY_HOST);  // tab stops of this build's size
    doc_ = vytest::DocBuilder().Add(vytest::TextBox("A", vytest::Rect(0, 0, 700, 500))).Load();
    vyhost::doc::Document* d = vyhost::doc::FindDocument(doc_);
    vyhost::AddFont(u"Helvetica");
    vyhost::AddFont(u"Times");
    vyhost::AddColor((int32_t)doc_, kRed, u"Red");
    vyhost::AddColor((int32_t)doc_, 1, u"Black");
    AddCharStyle(*d, 1, "Normal", kHelvetica, 12 * kPt, 0);
    // The id skips 2, so a style's host id and its place in the list differ here; CharId and
    // ParaId translate between the two ways of naming it.
    AddCharStyle(*d, 3, "Emph", kTimes, 14 * kPt, 0x1);
    AddParaStyle(*d, 1, "Normal", 1, 0);
    AddParaStyle(*d, 2, "Head", 3, 1);
    AddParaStyle(*d, 4, "Orphan", 99, 2);  // its character style is missing
    // The subscript is a place in the list, not a style id. The stop lies at 72 points, stored as
    // 72 * 0x10000 = 0x480000.
    d->paraStyles[1].tabs = {{72 * kPt, 0, u' '}};
    // Both H&J records are all zero at full record size, so only id and name tell them apart.
    d->hyphJusts.push_back({1, "Standard", std::vector<uint8_t>(kHyphJustRecordSize, 0), {}, 0});
    d->hyphJusts.push_back({2, "Tight", std::vector<uint8_t>(kHyphJustRecordSize, 0), {}, 0});
    HostItem box = vytest::Named(doc_, "A");
    // A failed ASSERT leaves SetUp at once and the test body is not run, so no test works with an
    // unset story_.
    ASSERT_EQ(0, HostGetBoxStory(box, &story_, nullptr, nullptr, nullptr));
    state_ = std::make_unique<TagReaderState>();
  }
  // The id by which the plug-in knows a style sheet of the fixture named
  // here by its host id (in host 6 its number: "Emph" 2, "Orphan" 3).
  int32_t CharId(int32_t hostId) const { return vyhost::PlugInStyleId(doc_, DOCLIST_CHAR_STYLES, hostId); }
  int32_t ParaId(int32_t hostId) const { return vyhost::PlugInStyleId(doc_, DOCLIST_PARA_STYLES, hostId); }
  // The reader is disposed while the host set up by the base class still exists, and before reset,
  // which frees only the state object itself.
  void TearDown() override {
    DisposeTagReader(state_.get());
    state_.reset();
    PluginTest::TearDown();
  }

  // The name is stored twice, as UChar text inside the record and as a plain string in the model
  // entry. A name that does not fit 64 units marks the test failed, but the style is still added.
  static void AddCharStyle(vyhost::doc::Document& d, int32_t id, const char* name, int16_t font, Fixed size,
                           uint16_t face) {
    std::vector<uint8_t> r(kCharStyleRecordSize, 0);
    UChar uname[64];
    if (UStrFromCString(uname, 64, name) != 0) ADD_FAILURE() << "style name too long";
    SetStyleSheetUName(r.data(), uname);
    PutChars(r.data() + kCharStyleCharAttrsOffset, font, size, face);
    d.charStyles.push_back({id, name, r, {}, 0});
  }
  // The record links to a character style and also carries character attributes of its own:
  // Helvetica, 10 points, face 0x2. These differ from both character styles (12 and 14 points), so
  // a result shows which source it came from.
  static void AddParaStyle(vyhost::doc::Document& d, int32_t id, const char* name, int32_t charStyle,
                           uint16_t align) {
    std::vector<uint8_t> r(kParaStyleRecordSize, 0);
    UChar uname[64];
    if (UStrFromCString(uname, 64, name) != 0) ADD_FAILURE() << "style name too long";
    SetStyleSheetUName(r.data(), uname);
    RecPutI32(r.data(), kParaStyleCharStyleOffset, charStyle);
    RecPutU16(r.data(), kParaStyleParaAttrsOffset + kParaAlignOffset, align);
    PutChars(r.data() + kParaStyleCharAttrsOffset, kHelvetica, 10 * kPt, 0x2);
    d.paraStyles.push_back({id, name, r, {}, 0});
  }

  // Reads the text into the story as the client does and answers the
  // events other than TEXT, one line each ("ERROR 3 f", "CHAR_STYLE").
  std::vector<std::string> Feed(const std::string& text) {
    // The reader gets a pointer into this copy, so the text must stay in the fixture while events
    // are read.
    text_ = text;
    StartTagReaderOnBytes(state_.get(), TAGREAD_TAGS_ON, (const uint8_t*)text_.data(), 0, (int32_t)text_.size(),
                          doc_);
    InstallTagParsers(state_.get());
    std::vector<std::string> events;
    // The bound ends the loop with a finite list even if END never arrives.
    for (int guard = 0; guard < 100000; guard++) {
      ReadTaggedTextEvents(state_.get());
      TagEventKind kind = state_->pending;
      if (kind == TAGEVENT_TEXT) {
        // Receives position_ by address, so the next run or index entry continues from wherever
        // this insertion leaves it.
        EXPECT_EQ(0, InsertTextRun(state_.get(), story_, true, false, &position_, state_->runLength, state_->run));
        continue;
      }
      // Notes where the entry begins before its text arrives. If it opens at position 5, the 5
      // stays in indexEntry while later runs move position_, and INDEX_RANGE then works with both.
      if (kind == TAGEVENT_INDEX_OPEN) RecPutI32(state_->indexEntry, kIndexEntryStartOffset, position_);
      if (kind == TAGEVENT_INDEX_RANGE) (void)InsertIndexRangeEntry(state_.get(), story_, &position_);
      if (kind == TAGEVENT_INDEX_POINT) (void)InsertIndexPointEntry(state_.get(), story_, &position_);
      // A clean END closes the list without a line. An END that carries a problem goes on, is
      // listed with its number and tag name, and stops the loop below.
      if (kind == TAGEVENT_END && state_->problem == TAGPROBLEM_NONE) break;
      std::string line = EventKindName(kind);
      if (state_->problem != TAGPROBLEM_NONE) line += " " + std::to_string(state_->problem) + " " + state_->tagName;
      events.push_back(line);
      if (kind == TAGEVENT_END) break;
    }
    return events;
  }

  // Names the kinds that the full parser adds and leaves the rest to EventName, so a kind unknown
  // to both reads "OTHER".
  static std::string EventKindName(TagEventKind kind) {
    switch (kind) {
      case TAGEVENT_CHAR_STYLE: return "CHAR_STYLE";
      case TAGEVENT_END_CHAR_STYLE_DEF: return "END_CHAR_STYLE_DEF";
      case TAGEVENT_END_C_DEF: return "END_C_DEF";
      case TAGEVENT_END_H_DEF: return "END_H_DEF";
      case TAGEVENT_ITEM: return "ITEM";
      case TAGEVENT_NEW_PAGE: return "NEW_PAGE";
      case TAGEVENT_DATA: return "DATA";
      case TAGEVENT_INDEX_OPEN: return "INDEX_OPEN";
      case TAGEVENT_INDEX_RANGE: return "INDEX_RANGE";
      case TAGEVENT_INDEX_POINT: return "INDEX_POINT";
      case TAGEVENT_ANCHOR: return "ANCHOR";
      case TAGEVENT_PARA_STYLE: return "PARA_STYLE";
      case TAGEVENT_GROUP: return "GROUP";
      case TAGEVENT_HYPERLINK_START: return "HYPERLINK_START";
      case TAGEVENT_HYPERLINK_END: return "HYPERLINK_END";
      case TAGEVENT_BOX_HYPERLINK: return "BOX_HYPERLINK";
      case TAGEVENT_FIRST_BASELINE: return "FIRST_BASELINE";
      default: return EventName(kind);
    }
  }

  std::string Notation() { return vyhost::doc::StoryNotation(story_); }
  // Tagged text that write makes with the writer's options, from the
  // document made current for it (host 6 reads style sheets and H&Js of its
  // current document).
  template <typename Write>
  static std::string WriteTaggedWith(HostDocument document, uint32_t options, TextEncoding encoding, Write write) {
    // 1 << 18 is 262144 bytes, kept static rather than on the stack. Each call with the same Write
    // type overwrites it, so write must not call back into the same instantiation.
    static uint8_t block[1 << 18];
    TextStream stream;
    InitStream(&stream);
    OpenStreamOnBlock(&stream, block, sizeof block);
    SetStreamEncoding(&stream, encoding, false);
    TagWriter writer{};
    // The current document is saved here and put back after the writer closes. The checks between
    // are EXPECTs, which do not return, so a failed one still reaches the restore.
    HostDocument current = vyhost::doc::CurrentDocument();
    vyhost::doc::SetCurrentDocument(document);
    EXPECT_EQ(0, OpenTagWriter(&writer, document, options, &stream));
    write(&writer);
    EXPECT_EQ(0, CloseTagWriter(&writer));
    vyhost::doc::SetCurrentDocument(current);
    // Checked after CloseTagWriter, so an error raised while closing counts too.
    EXPECT_EQ(0, stream.error);
    // Copies the bytes out, with the stream position as their count, while the stream is still
    // open; the block itself is reused by later calls.
    std::string text((const char*)block, (size_t)TellStream(&stream));
    (void)CloseStream(&stream);  // a block: nothing to close
    return text;
  }
  // A box's story written as tagged text.
  static std::string WriteTagged(HostDocument document, HostItem box, uint32_t options, TextEncoding encoding) {
    return WriteTaggedWith(document, options, encoding, [&](TagWriter* writer) {
      // INT32_MAX stands for the end of the story, and textOnly is true, so no text box tag
      // surrounds the result.
      EXPECT_EQ(0, WriteStoryRange(writer, box, 0, INT32_MAX, true));
    });
  }
  const vyhost::doc::Story& StoryModel() { return *vyhost::doc::FindStory(story_); }

  HostDocument doc_ = kNoDocument;
  HostStory story_ = 0;
  // Starts at 0 for each test and is not reset by Feed, so a second Feed goes in after the first.
  int32_t position_ = 0;
  std::unique_ptr<TagReaderState> state_;
  std::string text_;
};

}  // namespace tagtest
