// Field text into and out of links: values in, story text and runs out as
// the stand-in shows them; linked text in, the session's value out; the
// price scanner; the reader's file resolver; and out of memory at every
// allocation of an insertion.
#include "links/field_text.h"
#include "links/tags_files.h"

#include <gtest/gtest.h>

#include "data/price_styles.h"
#include "host/core/standin.h"
#include "host/ui/interface.h"
#include "support/document_queries.h"
#include "support/host_strings.h"
#include "support/style_records.h"
#include "tags/tag_attributes.h"
#include "links/link_settings.h"
#include "links/link_storage.h"
#include "links/update_session_test_support.h"
#include "tags/tag_parser.h"
#include "tags/tag_parsers.h"
#if VY_HOST == 6
#include "host6/doc_file_table.h"
#endif

namespace {

// Picks the text encoding at compile time. On host 6 a story unit is a Windows Latin byte,
// elsewhere a UTF-16 unit, so expected texts, spacers and some whole cases differ between the two
// builds.
constexpr bool kSix = VY_HOST == 6;
// The build's en space and punctuation space as story notation and as units.
const char* const kEnSpace = kSix ? "\xC2\xA0" : "\xE2\x80\x82";
const UChar kEnSpaceUnit = (UChar)(kSix ? 0xA0 : 0x2002);

enum FieldIndex : int16_t { F_CODE, F_NAME, F_NOTE, F_BODY, F_EXPORT, F_PRICE };

// A test calls Load first, which gives it a document and a session, and then Insert or Extract,
// which work on box_, story_ and session_ as they stand. A test may point box_ and story_ at
// another box in between, and the helpers follow. Messages are counted in log_, so tests that
// check counts clear it after loading.
class FieldText : public UpdateSessionTest {
 protected:
  void SetUp() override {
    UpdateSessionTest::SetUp();
    // The flags differ from field to field, so a test picks the conversion it wants by the field
    // name it puts in the link. "Unknown" is left out on purpose: tests use it for a link whose
    // field has no definition.
    Describe({{"Code"},
              {"Name"},
              {"Note", FIELDA_BREAKS_TO_SPACES},
              {"Body", FIELDA_TAGGED},
              {"Export", FIELDA_TAGGED | FIELDA_EXPORT_OPTION},
              {"Price", FIELDA_PRICE}});
    // Has to follow Describe, which sets up the fields. With it a '~' in a value becomes character
    // 7 in the story, and character 7 is read back as '~'.
    for (int16_t k = 0; k < descriptor_->fieldCount; k++) descriptor_->fields[k].char7Substitute = '~';
    // The columns are separated by tabs. For a number, ^W takes the whole part and ^F the
    // fraction, so 8.5 gives "<B>8<B>.50". The last column serves a value that is not a number:
    // "call" would give "[call]".
    drives_.Write("D:\\Set\\(Price Styles)", "Retail\t\t<B>^W<B>.^F\t\t\t\t[^W]\r\n");
    FileSpec set = Spec("D:\\Set");
    ASSERT_EQ(1, ReadPriceStylesInFolder(&set, "(Price Styles)", &descriptor_->priceStyles, nullptr, nullptr));
  }
  // The price styles hang off the descriptor, so they are freed while descriptor_ can still be
  // reached. The null check covers a set-up that stopped before there was a descriptor. The base
  // class cleans up last, the reverse of SetUp.
  void TearDown() override {
    EndUpdateSession(&session_);
    if (descriptor_) FreePriceStyles(&descriptor_->priceStyles);
    UpdateSessionTest::TearDown();
  }

  // A document of one text box holding text, and a session on it.
  void Load(const std::string& text) {
    // AddNormalStyles looks the document up by doc_, so it is passed as a callback for
    // LoadDocument to run once that document exists.
    LoadDocument(1, text, [&] { AddNormalStyles(); });
  }
  // The fonts, colour and "Normal" style sheets of every real document, in
  // the stand-in's default character attributes.
  void AddNormalStyles() {
    vyhost::AddFont(u"Helvetica");
    vyhost::AddColor((int32_t)doc_, 1, u"Black");
    vyhost::doc::Document* d = vyhost::doc::FindDocument(doc_);
    // The records start as zeros, so whatever is not written below reads as 0, which for the style
    // bits means plain text.
    std::vector<uint8_t> chars(kCharStyleRecordSize, 0), para(kParaStyleRecordSize, 0);
    // Writes the same defaults into either kind of record; r points at the character attributes,
    // not at the start of the record. Size, scale and shade are 16.16 fixed point, so 12 << 16 is
    // 12.0 and 1 << 16 is 1.0. Colour 1 is the "Black" added above.
    auto put = [](uint8_t* r) {
      RecPutU16(r, kCharFontOffset, 1);
      RecPutI32(r, kCharSizeOffset, 12 << 16);
      RecPutI32(r, kCharScaleOffset, 1 << 16);
      RecPutU16(r, kCharColorOffset, 1);
      RecPutI32(r, kCharShadeOffset, 1 << 16);
    };
    UChar name[64];
    ASSERT_EQ(0, UStrFromCString(name, 64, "Normal"));
    SetStyleSheetUName(chars.data(), name);
    SetStyleSheetUName(para.data(), name);
    put(chars.data() + kCharStyleCharAttrsOffset);
    put(para.data() + kParaStyleCharAttrsOffset);
    // The paragraph style refers to its character style by id, so this 1 must match the id given
    // to the character style pushed next.
    RecPutI32(para.data(), kParaStyleCharStyleOffset, 1);
    d->charStyles.push_back({1, "Normal", chars, {}, 0});
    d->paraStyles.push_back({1, "Normal", para, {}, 0});
  }

  // The record is cleared first so that fields not set here hold no stray data. The checks are
  // EXPECT and not ASSERT because a fatal gtest assertion can't be used in a function that returns
  // a value.
  static LinkRecord Link(const char* field, uint8_t flags = 0, const char* style = "") {
    LinkRecord link;
    ClearLinkRecord(&link);
    EXPECT_EQ(0, UStrFromCString(link.key, kLinkKeyUnits, "K1"));
    EXPECT_EQ(0, UStrFromCString(link.fieldName, kLinkFieldNameUnits, field));
    EXPECT_EQ(0, UStrFromCString(link.priceStyleName, kLinkPriceStyleUnits, style));
    link.flags = flags;
    return link;
  }

  // Replaces the whole story by value; the answer.
  int16_t Insert(const UString& value, const LinkRecord& link, int16_t isDefault = 0) {
    // Goes in as the end of the old text and comes back as the end of the new one.
    int32_t end = Length();
    int32_t change = 0;
    int16_t answer = InsertFieldText(box_, story_, 0, &end, value.data(), (int32_t)value.size(), isDefault, &link,
                                     0, &change, descriptor_, session_, log_.get());
    // Since the range is the whole story, the returned end must equal the new length. This also
    // holds when the insertion is refused or runs out of memory: the text is unchanged, so the end
    // must not have moved either.
    EXPECT_EQ(Length(), end) << "the end follows the new text";
    return answer;
  }

  // The session's value after extracting [start, end).
  UString Extract(const LinkRecord& link, int32_t start, int32_t end, int16_t expected = 1) {
    EXPECT_EQ(expected, ExtractLinkedText(&link, box_, story_, start, end, descriptor_, log_.get(), session_));
    // The pointer is fetched after the extraction, because the value's handle can be resized while
    // text is read into it. start counts units, so it is added after the cast to UChar.
    const UChar* units = (const UChar*)HostGetHandlePointer(session_->value.text) + session_->value.start;
    return UString(units, (size_t)session_->value.length);
  }
};

// Encodes one unit at a time in at most three bytes, which covers codes up to 0xFFFF.
std::string Utf8Of(const UString& s) {
  std::string out;
  for (UChar c : s) {
    int32_t code = UCharCode(c);
    // A host 6 byte is not a code point: 0x80 stands for the euro sign and must become 0x20AC
    // before it is encoded.
    if (kSix) code = DecodeWinLatinByte((uint8_t)code);
    if (code < 0x80) {
      out += (char)code;
    } else if (code < 0x800) {
      // For example 0xA2 gives C2 A2: 0xA2 >> 6 is 2, and the low six bits are 0x22.
      out += (char)(0xC0 | (code >> 6));
      out += (char)(0x80 | (code & 0x3F));
    } else {
      // For example the en space 0x2002 gives E2 80 82, the same bytes as kEnSpace.
      out += (char)(0xE0 | (code >> 12));
      out += (char)(0x80 | ((code >> 6) & 0x3F));
      out += (char)(0x80 | (code & 0x3F));
    }
  }
  return out;
}

TEST_F(FieldText, PlainValuesBecomeStoryText) {
  // Literals such as "a\x07" "b" are written in two pieces because a hex escape takes in every hex
  // digit that follows; "\x07b" would be the single character 0x7B.
  struct Case {
    const char* field;
    UString value;
    std::string story;
  } cases[] = {
      {"Name", U("Red\rBlue\tGreen"), "Red\rBlue\tGreen"},
      {"Note", U("Red\rBlue"), "Red Blue"},  // 'B': breaks become spaces
      {"Name", U("a~b"), "a\x07" "b"},       // the field's '~' stands for character 7
      {"Note", U("a~b"), "a b"},
      {"Name", U("a\x01\x0B\x0C\x7F" "b") + kEnSpaceUnit + U("c"), "abc"},  // control characters and en spaces go
      {"Name", U(""), ""},
      {"Unknown", U("a~b\r"), "a~b\r"},  // an undefined field has no '~' character
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.story);
    Load("{c face=1}old text");
    ClearLog();
    EXPECT_EQ(1, Insert(c.value, Link(c.field)));
    // New text takes over the bold of the text it replaces. An empty story has no run left to
    // carry attributes, so no prefix is expected then.
    std::string expected = c.story.empty() ? "" : "{c face=1}" + c.story;
    EXPECT_EQ(expected, Story());
    // Characters dropped or converted on the way in are not reported: such a value goes in without
    // a warning.
    EXPECT_EQ(0, Logged(LOGLEVEL_WARNING) + Logged(LOGLEVEL_ERROR) + Logged(LOGLEVEL_FATAL_ERROR));
  }
#if VY_HOST != 6
  Load("x");
  EXPECT_EQ(1, Insert(UString(u"\U0001F600!"), Link("Name")));  // a surrogate pair is one character
  EXPECT_EQ("\xF0\x9F\x98\x80!", Story());
#else
  Load("x");
  EXPECT_EQ(1, Insert(U("\x80\x9F"), Link("Name")));  // Windows Latin bytes, not code points
  EXPECT_EQ("\xE2\x82\xAC\xC5\xB8", Story());
  EXPECT_EQ(U("\x80\x9F"), Extract(Link("Name"), 0, Length()));
#endif
}

// Reading back is not the exact reverse of inserting. Character 7 becomes '~', \x0B becomes a
// return, the en space and \x0F become plain spaces, and \x01 is dropped, although insertion would
// have removed a \x0B.
TEST_F(FieldText, PlainTextComesBackAsTheValue) {
  std::string story = std::string("a\x07" "b\x0B" "c\rd") + kEnSpace + "e\x0F" "f\x01" "g";
  if constexpr (!kSix) story += "\xE2\x80\x88h";  // punctuation space
  Load(story);
  std::string expected = kSix ? "a~b\rc\rd e fg" : "a~b\rc\rd e fg h";
  EXPECT_EQ(expected, Utf8Of(Extract(Link("Name"), 0, Length())));
  EXPECT_EQ("ab", Utf8Of(Extract(Link("Unknown"), 0, 3)));  // no '~' character: character 7 is dropped
}

TEST_F(FieldText, ExtractionSkipsTheSpacersOfASelectionLink) {
  std::string spacer = kSix ? "\x1D" : "{u 200B}";
  Load("x" + spacer + "Blue" + spacer + "y");
  // The story is x at 0, a spacer at 1, Blue at 2 to 5, a spacer at 6 and y at 7, so the range 1
  // to 7 takes in both spacers but neither neighbour.
  EXPECT_EQ("Blue", Utf8Of(Extract(Link("Name"), 1, 7)));
  EXPECT_EQ("", Utf8Of(Extract(Link("Name"), 1, 2)));  // a lone spacer is no text
}

// The old number supplies the form and the value supplies the digits. In "1,234.00" the value
// 12345.6 is padded to two fraction digits and grouped like the old number, giving "12,345.60";
// LINK_FLAG_O asks for the grouping even where the old number had none. Text around the number
// stays.
TEST_F(FieldText, PriceNumbersGoIntoTheDigitsOfTheText) {
  struct Case {
    std::string story;
    const char* value;
    uint8_t flags;
    std::string after;
    int32_t warnings;
  } cases[] = {
      {"Price: 12.95 EUR", "8.5", 0, "Price: 8.50 EUR", 0},
      {"1,234.00", "12345.6", 0, "12,345.60", 0},            // grouped as the old number was
      {"1234.00", "12345.6", LINK_FLAG_O, "12,345.60", 0},
      {"Only .99 left", "3.25", 0, "Only 3.25 left", 0},  // the whole part in front of a lone separator
      {"Price", "8.5", 0, "Price8.50", 1},                // no number: appended, and a warning
      {"12 apples", "7", 0, "7 apples", 0},               // no fraction digits: only the number
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.story);
    Load(c.story);
    ClearLog();
    EXPECT_EQ(1, Insert(U(c.value), Link("Price", LINK_FLAG_PRICE | c.flags)));
    EXPECT_EQ(c.after, Story());
    EXPECT_EQ(c.warnings, Logged(LOGLEVEL_WARNING));
  }
}

// With a price style the whole range is replaced, so "Now" and "only" disappear. The attributes
// come from the first digit, face 4, and not from the plain "N" at the start; bold on top of them
// gives 4 + 1 = 5.
TEST_F(FieldText, StyledPricesTakeTheAttributesOfTheFirstDigit) {
  Load("Now {c face=4}12.95{c} only");
  EXPECT_EQ(1, Insert(U("8.5"), Link("Price", LINK_FLAG_PRICE, "Retail")));
  // <B> switches bold (1) on and off again over the underlined digits' attributes.
  EXPECT_EQ("{c face=5}8{c face=4}.50", Story());
  EXPECT_EQ(0, Logged(LOGLEVEL_ERROR));
}

// The value goes through the style's last column, "[^W]", and its own <B> must stay visible as
// three characters. Read as a tag it would vanish and switch on bold.
TEST_F(FieldText, AValueThatIsNotANumberIsNeverReadAsTags) {
  Load("old");
  EXPECT_EQ(1, Insert(U("<B>call@us"), Link("Price", LINK_FLAG_PRICE, "Retail")));
  EXPECT_EQ("[<B>call@us]", Story());
  EXPECT_EQ(0, Logged(LOGLEVEL_ERROR));
}

// A missing style is an error for this link alone: the answer stays 1, so the walk goes on to
// other links, and the message names the style.
TEST_F(FieldText, PriceStyleProblemsLeaveTheTextAsItWas) {
  Load("12.95");
  ClearLog();
  EXPECT_EQ(1, Insert(U("8.5"), Link("Price", LINK_FLAG_PRICE, "Missing")));
  EXPECT_EQ("12.95", Story());
  EXPECT_EQ(1, Logged(LOGLEVEL_ERROR));
  EXPECT_NE(std::string::npos, Utf8(HighestLine()).find("price style ‘Missing’")) << Utf8(HighestLine());
}

TEST_F(FieldText, TaggedValuesAreReadWithTheirAttributes) {
  Load("old text");
  EXPECT_EQ(1, Insert(U("one <B>two<B>\rthree"), Link("Body", LINK_FLAG_TAGGED)));
  EXPECT_EQ("one {c face=1}two{c}\rthree", Story());
  EXPECT_EQ(0, Logged(LOGLEVEL_ERROR));
  // The '?' default is always tagged, whatever the link says.
  Load("old text");
  EXPECT_EQ(1, Insert(U("<B>n/a"), Link("Name"), 1));
  EXPECT_EQ("{c face=1}n/a", Story());
}

// A picture 50 x 20 beside the document; the tag's box is 200 x 100.
TEST_F(FieldText, PictureBoxTagsAnchorTheirBoxWithThePictureTheyName) {
  // Writing the box size as 200?0 by 100?0 asks for the box to be fitted to its picture, so it
  // shrinks to 50 x 20 once the picture is in. If the picture can't be found, the box stays at 200
  // x 100.
  const std::string head = "<&pb(200?0,100?0,b,0,n,100,,n,100,0,c,100,100,0,0,0,0,";
  struct Case {
    std::string value;
    std::string story;
    int32_t errors;
    std::string message;  // in the highest line
    std::string picture;    // of the box "Shot"; "-" no box
    Fixed width, height;
    std::string placing = "";  // in the document's JSON: the tag's scales, kept over the import
  } cases[] = {
      {"a" + head + "\"Pic.png\",\"\",\"Shot\")>b", "a{anchor Shot}b", 0, "", "D:\\Docs\\Pic.png", 50, 20},
      {"a<&pb(200,100,b,0,n,100,,n,100,0,c,50,25,3,4,0,0,\"Pic.png\",\"\",\"Shot\")>b", "a{anchor Shot}b", 0, "",
       "D:\\Docs\\Pic.png", 200, 100, "\"scale\":[0.5,0.25]"},
      // A fit only where the tag asks for one: the box keeps its size.
      {"a<&pb(200,100,b,0,n,100,,n,100,0,c,100,100,0,0,0,0,\"Pic.png\",\"\",\"Shot\")>b", "a{anchor Shot}b", 0, "",
       "D:\\Docs\\Pic.png", 200, 100},
      {"a" + head + "\"Gone.png\",\"\",\"Shot\")>b", "a{anchor Shot}b", 1, "‘Gone.png’ of picture box tag #1 (", "", 200, 100},
      // A path from data reaches no folder the lookup would not search.
      {"a" + head + "\"C:/Private/Pic.png\",\"\",\"Shot\")>b", "a{anchor Shot}b", 1, "of picture box tag #1 (", "", 200, 100},
      {"a<&pbu(0,0,200,100,n,0,n,100,,n,100,0,c,100,100,0,0,0,0,\"Pic.png\",\"\",\"Shot\")>b", "ab", 1, "tag #1 in value", "-", 0, 0},
      {"a<&nb(20,10,b,0,n,100,,n,100,0,\"Shot\")><&pbu(0,0,20,10,n,0)>b", "a{anchor Shot}b", 1, "tag #2 in value", "", 20, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    // The smallest PNG start that carries a size: signature, IHDR chunk, then width 0x32 = 50 and
    // height 0x14 = 20. The length 24 must be given because the data contains zero bytes, at which
    // a plain C string would end.
    drives_.Write("D:\\Docs\\Pic.png", std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\0\x32\0\0\0\x14", 24));
    // The same picture really exists at the path that one case names, so that case fails because
    // of the lookup rule and not because the file is absent.
    drives_.Write("C:\\Private\\Pic.png", std::string("\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR\0\0\0\x32\0\0\0\x14", 24));
    drives_.Write("D:\\Docs\\Cat.qxp", "doc");
    Load("old");
    // Comes after Load, which sets up the session. The document's folder is where the bare name
    // "Pic.png" is found.
    ASSERT_EQ(0, MakeFileSpec(&session_->documentFile, 0, 0, "D:\\Docs\\Cat.qxp"));
    ASSERT_EQ(0, MakeFileSpec(&descriptor_->setFolder, 0, 0, "D:\\Set"));
    ClearLog();
    EXPECT_EQ(1, Insert(U(c.value), Link("Body", LINK_FLAG_TAGGED)));
    // A box tag that fails costs no text: the characters around it still go in, and boxes made by
    // earlier tags of the same value stay.
    EXPECT_EQ(c.story, Story());
    EXPECT_EQ(c.errors, Logged(LOGLEVEL_ERROR));
    EXPECT_NE(std::string::npos, Utf8(HighestLine()).find(c.message)) << Utf8(HighestLine());
    // Stays null when no box is named "Shot", which is what the "-" case expects.
    vyhost::doc::Item* item = nullptr;
    for (HostItem id : vyhost::doc::FindDocument(doc_)->items)
      if (vyhost::doc::FindItem(id)->name == "Shot") item = vyhost::doc::FindItem(id);
    if (c.picture == "-") {
      EXPECT_EQ(nullptr, item);
      continue;
    }
    ASSERT_NE(nullptr, item);
    EXPECT_EQ(c.picture, item->picture.path);
    auto r = vyhost::doc::ItemRect(*item);
    // The rectangle is ordered top, left, bottom, right, so the width is r[3] - r[1] and the
    // height r[2] - r[0].
    EXPECT_EQ(c.width * kFixedOne, r[3] - r[1]);
    EXPECT_EQ(c.height * kFixedOne, r[2] - r[0]);
    if (!c.placing.empty()) {
      // Parsing and dumping again removes the white space, so the compact text in placing can be
      // found whatever the layout of the original JSON.
      std::string dump = nlohmann::json::parse(vyhost::doc::DumpDocumentJson(doc_)).dump();
      EXPECT_NE(std::string::npos, dump.find(c.placing)) << dump;
    }
  }
  EXPECT_TRUE(vyhost::Misuses().empty());
}

TEST_F(FieldText, ABoxAnchoredInTextTakesNoItemsFromItsTags) {
  Load("old");
  uint8_t* record = NewBoxRecord(BOXKIND_TEXT, 0, 1);
  ASSERT_NE(nullptr, record);
  HostItem inner = 0;
  OSErr err = HostCreateItem(doc_, record, 0, story_, 0, 0, 0, "Inner", "", nullptr, &inner);
  // Freed before the result is checked, since a failing ASSERT returns from the test at once and
  // would leak the record.
  HostFreeBoxRecord(record, 1);
  ASSERT_EQ(0, err);
  // From here Insert works inside the anchored box. Its tag asks for a further box, which is
  // refused with one error while "a" and "b" still go in.
  box_ = inner;
  story_ = vyhost::doc::FindItem(inner)->story;
  EXPECT_EQ(1, Insert(U("a<&nb(20,10,b,0,n,100,,n,100,0,\"Spot\")>b"), Link("Body", LINK_FLAG_TAGGED)));
  EXPECT_EQ("ab", Story());
  EXPECT_EQ(1, Logged(LOGLEVEL_ERROR));
  EXPECT_NE(std::string::npos, Utf8(HighestLine()).find("tag #1 in value")) << Utf8(HighestLine());
}

// In the second value the bad tag follows readable text. None of that text may be left in the
// story, and the old text keeps its attributes too.
TEST_F(FieldText, AMalformedTaggedValueLeavesTheLinkTextAsItWas) {
  for (const char* value : {"<Q", "some text and then <*Z99>"}) {
    SCOPED_TRACE(value);
    Load("{c face=4}old text");
    ClearLog();
    EXPECT_EQ(1, Insert(U(value), Link("Body", LINK_FLAG_TAGGED)));
    EXPECT_EQ("{c face=4}old text", Story());
    EXPECT_EQ(1, Logged(LOGLEVEL_ERROR));
    EXPECT_NE(std::string::npos, Utf8(HighestLine()).find("can’t be read")) << Utf8(HighestLine());
  }
}

TEST_F(FieldText, TaggedExtractionWritesTheFirstRunsTagsOnlyForTheExportOption) {
  Load("{c face=1}Bold{c} plain");
  // Extract returns a copy, so this text survives the next extraction into the same session value.
  std::string normal = Utf8Of(Extract(Link("Body", LINK_FLAG_TAGGED), 0, Length()));
  std::string exported = Utf8Of(Extract(Link("Export", LINK_FLAG_TAGGED), 0, Length()));
  EXPECT_NE(std::string::npos, normal.find("Bold")) << normal;
  EXPECT_NE(std::string::npos, normal.find(" plain")) << normal;
  EXPECT_NE(normal, exported);
  EXPECT_GT(exported.size(), normal.size()) << "0x880 writes the first run's own attributes";
  // What the writer wrote reads back into the same story.
  Load("x");
  ClearLog();
  EXPECT_EQ(1, Insert(U(exported), Link("Body", LINK_FLAG_TAGGED | LINK_FLAG_NOQUOTES)));
  // The story was a plain "x" before, so the bold of the first word can only come from the tags in
  // the exported text.
  EXPECT_EQ("{c face=1}Bold{c} plain", Story()) << exported << "\n" << normal << Utf8(HighestLine());
}

// The value read is normalised: grouping commas go, the fraction is filled up to two digits and a
// missing whole part becomes 0. Text without a number is no failure but reads as 0.00.
TEST_F(FieldText, PricesAreReadFromTheText) {
  struct Case {
    std::string story;
    const char* value;
  } cases[] = {
      {"Price: 1,234.5 EUR", "1234.50"},
      {"12", "12.00"},
      {"no digits", "0.00"},
      {".5", "0.50"},
      {"12{c size=6}50", "12.50"},  // a run of other attributes starts the fraction
      {"12{page}50", "1250.00"},    // page-number characters are not the price's
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.story);
    Load(c.story);
    EXPECT_EQ(c.value, Utf8Of(Extract(Link("Price", LINK_FLAG_PRICE), 0, Length())));
  }
}

// A second separator ends the number, so "7.25.3" gives 7 and 25, and "1.2,3" gives 1 and 20. A
// cent sign turns the digits before it into the fraction, filled up on the left: 5 and a cent sign
// give 0 and 05.
TEST_F(FieldText, ThePriceScannerFollowsTheNumberItMeets) {
  Load("x");
  struct Case {
    UString text;
    const char* whole;
    const char* fraction;
  } cases[] = {
      {U("1,234.5"), "1234", "50"},   {U("12"), "12", "00"},     {U("45") + (UChar)0xA2, "0", "45"},
      {U("5") + (UChar)0xA2, "0", "05"}, {U(".5"), "0", "50"},   {U("none"), "0", "00"},
      {U("7.25.3"), "7", "25"},       {U("1.2,3"), "1", "20"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(Utf8Of(c.text));
    PriceScanner scanner;
    // The scanner is an uninitialised local, so the reset must come before any character. The
    // fill-up to two digits and the 0 for a missing whole part can be relied on after the finish
    // step.
    StepPriceScanner(PRICESCAN_RESET, &scanner, session_, 0);
    for (UChar u : c.text) StepPriceScanner(PRICESCAN_CHAR, &scanner, session_, u);
    StepPriceScanner(PRICESCAN_FINISH, &scanner, session_, 0);
    // The conversion reads up to the zero terminator, so this also checks that the digits were
    // terminated.
    EXPECT_EQ(c.whole, Utf8Of(scanner.whole));
    EXPECT_EQ(c.fraction, Utf8Of(scanner.fraction));
  }
  // Digits beyond what the scanner holds are dropped, never written past it.
  PriceScanner scanner;
  StepPriceScanner(PRICESCAN_RESET, &scanner, session_, 0);
  for (int k = 0; k < 1000; k++) StepPriceScanner(PRICESCAN_CHAR, &scanner, session_, '9');
  // A space step after whole digits starts the fraction without any separator, so the digits that
  // follow fill the second buffer.
  StepPriceScanner(PRICESCAN_SPACE, &scanner, session_, 0);
  for (int k = 0; k < 1000; k++) StepPriceScanner(PRICESCAN_CHAR, &scanner, session_, '1');
  StepPriceScanner(PRICESCAN_FINISH, &scanner, session_, 0);
  EXPECT_EQ(std::string(kPriceDigitUnits - 1, '9'), Utf8Of(scanner.whole));
  EXPECT_EQ(std::string(kPriceDigitUnits - 1, '1'), Utf8Of(scanner.fraction));
}

TEST_F(FieldText, TagsFilesAreOnlyLeafNamesBesideTheDocument) {
  Load("x");
  drives_.Write("D:\\Docs\\Cat.qxp", "doc");
  drives_.Write("D:\\Docs\\Trans.txt", "translations");
  std::filesystem::create_directories(drives_.Real("D:\\Docs\\Folder"));
  // Exists one folder above the document, so "..\Secret.txt" and "D:\Secret.txt" name a real file.
  // They must be refused for their form, with the same answer as a missing file.
  drives_.Write("D:\\Secret.txt", "elsewhere");
  vyhost::doc::FindDocument(doc_)->file = "D:\\Docs\\Cat.qxp";
  FileSpec spec;
#if VY_HOST == 6
  // Host 6 knows a document's file only from the table its open event fills.
  ASSERT_EQ(0, MakeFileSpec(&spec, 0, 0, "D:\\Docs\\Cat.qxp"));
  uint8_t record[kFileSpecSize];
  FileSpecToHostRecord(&spec, record);
  AddDocFileEntry((int32_t)doc_, record);
#endif
  EXPECT_EQ(0, ResolveTagsFile(&spec, "Trans.txt", session_->reader));
  EXPECT_STREQ("Trans.txt", FileSpecName(&spec));
  // A folder with a matching leaf name is told apart from a missing file: it answers -37, not -43.
  EXPECT_EQ(-37, ResolveTagsFile(&spec, "Folder", session_->reader));
  for (const char* name : {"Missing.txt", "D:\\Secret.txt", "..\\Secret.txt", "\\\\server\\share\\Secret.txt",
                           "sub/Secret.txt", "D:Secret.txt", ""})
    EXPECT_EQ(-43, ResolveTagsFile(&spec, name, session_->reader)) << name;
#if VY_HOST == 6
  // Takes out the entry added above, so that it does not stay in the table after this test.
  DisposeDocFileTable();
#endif
}

TEST_F(FieldText, OutOfMemoryStopsWithAFatalMessageAndTheTextUnchanged) {
  struct Case {
    const char* field;
    uint8_t flags;
    const char* style;
    UString value;
  } cases[] = {
      {"Name", 0, "", UString(3000, (UChar)'v')},  // the value outgrows the session's buffer
      {"Body", LINK_FLAG_TAGGED, "", U("<B>bold<B> text")},
      {"Price", LINK_FLAG_PRICE, "", U("8.5")},
      {"Price", LINK_FLAG_PRICE, "Retail", U("8.5")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    int stops = 0;
    // Each round starts from a fresh document and makes a later allocation fail, until an
    // insertion gets through untouched. The limit keeps the loop finite if that never happens.
    for (int nth = 1; nth < 200; nth++) {
      Load("{c face=4}Price 12.95 old");
      ClearLog();
      std::string before = Story();
      // Set after Load, so that the counted allocations are those of the insertion and not of the
      // set-up. It is switched off again before the checks, which may need memory themselves.
      vyhost::FailAllocation(nth);
      int16_t answer = Insert(c.value, Link(c.field, c.flags, c.style));
      vyhost::FailAllocation(0);
      if (answer == 1 && Logged(LOGLEVEL_FATAL_ERROR) == 0 && Story() != before) break;  // it reached no allocation
      if (answer == 0) {
        stops++;
        EXPECT_EQ(1, Logged(LOGLEVEL_FATAL_ERROR)) << nth;
        EXPECT_EQ(before, Story()) << nth;
      } else {
        // A failed allocation need not stop the walk, but then nothing fatal may have been logged:
        // the answer 0 and a fatal message go together.
        EXPECT_EQ(0, Logged(LOGLEVEL_FATAL_ERROR)) << nth;
      }
    }
    // A stop is demanded only for the 3000-unit value, which is certain to outgrow its buffer. The
    // short values may get by without a fatal failure.
    if (c.value.size() > 1024) {
      EXPECT_LT(0, stops) << "growing the value's buffer failed somewhere";
    }
  }
}

TEST_F(FieldText, ExtractionWithoutMemoryIsFatal) {
  struct Case {
    const char* field;
    uint8_t flags;
  } cases[] = {{"Name", 0}, {"Body", LINK_FLAG_TAGGED}, {"Price", LINK_FLAG_PRICE}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.field);
    int stops = 0;
    for (int nth = 1; nth < 50; nth++) {
      Load(std::string(3000, '7'));  // more than the session's buffers hold at first
      ClearLog();
      vyhost::FailAllocation(nth);
      LinkRecord link = Link(c.field, c.flags);
      // Called directly and not through Extract, which expects one fixed answer and reads the
      // value afterwards, even though a failed extraction leaves none to rely on.
      int16_t answer = ExtractLinkedText(&link, box_, story_, 0, Length(), descriptor_,
                                         log_.get(), session_);
      vyhost::FailAllocation(0);
      EXPECT_EQ(answer == 0 ? 1 : 0, Logged(LOGLEVEL_FATAL_ERROR)) << nth;
      if (answer == 0) {
        stops++;
        EXPECT_NE(std::string::npos, Utf8(HighestLine()).find("can’t be extracted")) << Utf8(HighestLine());
      }
    }
    // Unlike the insertion test, this demands a fatal stop for every kind of field, since 3000
    // digits outgrow the first buffers whichever way they are read.
    EXPECT_LT(0, stops);
  }
}

TEST_F(FieldText, SelectionLinksKeepTheirSpacersAroundTheNewText) {
  const std::string sp = kSix ? "\x1D" : "{u 200B}";
  struct Case {
    int16_t enhanced;
    const char* field;
    std::string after;
    int32_t change;
  } cases[] = {
      {1, "Name", "x" + sp + "new" + sp + "y", SPACER_CHANGE_BOTH},
      {0, "Name", "xnewy", SPACER_CHANGE_REMOVED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.after);
    Load("x" + sp + "old" + sp + "y");
    gLinkSettings.enhancedTextLinks = c.enhanced;
    // The spacers stand at 1 and 5 around "old", so the range 1 to 6 includes both of them, and
    // the insertion must decide whether they come back.
    int32_t end = 6, change = 0;
    LinkRecord link = Link(c.field);
    UString value = U("new");
    // Insert does not fit here, as it replaces the whole story and passes 0 for a selection link.
    EXPECT_EQ(1, InsertFieldText(box_, story_, 1, &end, value.data(), 3, 0, &link, 1, &change, descriptor_, session_,
                                 log_.get()));
    EXPECT_EQ(c.after, Story());
    // The end lies just before the y: 6 of 7 characters with the spacers kept, 4 of 5 with them
    // removed.
    EXPECT_EQ(Length() - 1, end);
    EXPECT_EQ(c.change, change);
  }
}

}  // namespace
