// The writer's output forms: framing and combining, numbers, measurements,
// colours, strings with their escapes, story characters, private data.
#include <cstdint>
#include <vector>

#include "host/ui/interface.h"
#include "tags/tag_writer_test_support.h"

namespace {

using TagWriterOutputTest = TagWriterTest;

// Every byte but the style bits is zero, so the expected text in a test depends only on the units
// and the bits it passes.
CharAttributes RunWithStyle(uint16_t bits) {
  CharAttributes a{};
  RecPutU16(a.bytes, kCharStyleBitsOffset, bits);
  return a;
}

TEST_F(TagWriterOutputTest, ItemsJoinOneTagOnlyWhileCombining) {
  OpenTagItem(&writer_);
  WriteAscii(&writer_, "*C");
  CloseTagItem(&writer_);
  OpenTagItem(&writer_);
  WriteAscii(&writer_, "*kn0");
  CloseTagItem(&writer_);
  // Take gives back only what was written since the previous Take, so one writer can serve many
  // checks in a row.
  EXPECT_EQ("<*C><*kn0>", Take());

  // The second argument switches combining on. The story driver passes false for an expanded
  // export, where each attribute keeps its own angle brackets.
  BeginCombinedTags(&writer_, true);
  for (const char* item : {"*C", "*kn0"}) {
    OpenTagItem(&writer_);
    WriteAscii(&writer_, item);
    CloseTagItem(&writer_);
  }
  EndCombinedTags(&writer_);
  EXPECT_EQ("<*C*kn0>", Take());
  // A combining block with no item writes nothing.
  BeginCombinedTags(&writer_, true);
  EndCombinedTags(&writer_);
  EXPECT_EQ("", Take());
}

// NextTagArgument comes before each argument, the first included, and puts a comma only from the
// second on. Two calls with nothing written between them leave an empty place, as in 1,,-3.
TEST_F(TagWriterOutputTest, ArgumentsAreSeparatedByCommasAndMayBeEmpty) {
  OpenTagItem(&writer_);
  BeginTagArguments(&writer_, "*p");
  NextTagArgument(&writer_);
  WriteDecimal(&writer_, 1);
  NextTagArgument(&writer_);
  NextTagArgument(&writer_);
  WriteDecimal(&writer_, -3);
  EndTagArguments(&writer_);
  CloseTagItem(&writer_);
  EXPECT_EQ("<*p(1,,-3)>", Take());
}

TEST_F(TagWriterOutputTest, DecimalsIncludingTheExtremes) {
  // INT32_MIN has no positive counterpart in int32_t, so a conversion that simply negates the
  // value would overflow on it.
  for (auto [value, text] : std::vector<std::pair<int32_t, const char*>>{
           {0, "0"}, {7, "7"}, {-12, "-12"}, {INT32_MAX, "2147483647"}, {INT32_MIN, "-2147483648"}}) {
    WriteDecimal(&writer_, value);
    EXPECT_EQ(text, Take()) << value;
  }
}

TEST_F(TagWriterOutputTest, MeasuresAndPercentagesAreBareNumbers) {
  // Measures are 16.16 fixed point: 0x28000 / 0x10000 is 2.5. No unit and no trailing zeros are
  // written.
  WriteMeasure(&writer_, 0x28000, 100);
  EXPECT_EQ("2.5", Take());
  WriteMeasure(&writer_, -0x30000, 100);
  EXPECT_EQ("-3", Take());
  // Whole numbers at the ends of the range, and just off a whole number.
  WriteMeasure(&writer_, INT32_MIN, 100);
  EXPECT_EQ("-32768", Take());
  WriteMeasure(&writer_, 0x7FFF0000, 100);
  EXPECT_EQ("32767", Take());
  // 0x41 is 65/65536, about 0.00099, so the value is about -2.99901 and must keep its three
  // decimals instead of collapsing to -3.
  WriteMeasure(&writer_, -0x30000 + 0x41, 100);
  EXPECT_EQ("-2.999", Take());
  // The fraction is scaled by a hundred: 0x8000 is 0.5 and gives 50, with no percent sign.
  WritePercent(&writer_, 0x8000);
  EXPECT_EQ("50", Take());
  WritePercent(&writer_, 0x10000);
  EXPECT_EQ("100", Take());
}

TEST_F(TagWriterOutputTest, ColoursByLetterOrByName) {
  // The quotes inside this name must come out with backslashes, or they would end the quoted name
  // early. Colour 9 is not added here and is expected as a quoted question mark.
  vyhost::AddColor(1, 2, u"Red \"dark\"");
  vyhost::AddColor(1, 1, u"Black");
  struct Case {
    int16_t color;
    bool letters;
    const char* text;
  } cases[] = {{0, true, "W"},  {1, true, "K"},  {5, true, "C"},       {6, true, "M"},
               {7, true, "Y"},  {1, false, "\"Black\""},  // letters not allowed: by name
               {2, true, "\"Red \\\"dark\\\"\""},  // not a built-in letter
               {9, true, "\"?\""}};
  for (const Case& c : cases) {
    WriteColorRef(&writer_, c.color, c.letters);
    EXPECT_EQ(c.text, Take()) << c.color;
  }
}

TEST_F(TagWriterOutputTest, StringsWithQuotesAndEscapes) {
  struct Case {
    const char* text;
    // Quoting changes what needs an escape: a colon takes a backslash in bare text but not between
    // quotes, while a quote mark inside quotes does take one.
    bool quote, escape;
    const char* written;
  } cases[] = {
      {"A:B", false, true, "A\\:B"},         {"A:B", true, true, "\"A:B\""},
      {"say \"hi\"", true, true, "\"say \\\"hi\\\"\""},
      {"a\\b>c=d", false, true, "a\\\\b\\>c\\=d"},
      {"a\\b", false, false, "a\\b"},        {"x\x01\x1Fy", true, false, "\"xy\""},
      {"caf\xE9", false, false, "caf\xE9"},  {"\x81", false, false, "?"},  // unmapped byte
      {"\x93q\x94", true, true, "\"\\\x93q\\\x94\""},  // curly quotes would end the string
  };
  for (const Case& c : cases) {
    WriteCString(&writer_, c.text, c.quote, c.escape);
    EXPECT_EQ(c.written, Take()) << c.text;
  }
}

#if VY_HOST != 6
TEST_F(TagWriterOutputTest, UnicodeStringsPairSurrogatesAndEscapeInTheArgumentForm) {
  // Inside an argument the code escape has no angle brackets and six digits,
  // so a hexadecimal digit after it is not taken in.
  const UChar text[] = {u'a', 0xD83D, 0xDE00, u'B', 0x0100, 0};
  // The pair joins as 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The B after it is itself a
  // hexadecimal digit, which is why the fixed width matters.
  WriteUnicodeString(&writer_, text, true, true);
  EXPECT_EQ("\"a\\#U01F600B\\#U000100\"", Take());
  // A high surrogate at the end is a code point of its own; the terminator ends the text.
  const UChar lone[] = {u'x', 0xD800, 0, u'y', 0};
  WriteUnicodeString(&writer_, lone, false, false);
  EXPECT_EQ("x\\#U00D800", Take());

  Open(TEXTENC_UTF16LE);
  // U+0100 fits one UTF-16 unit and now goes out plain, but the pair is still escaped. Story text
  // differs: WriteRunUnits passes pairs through on such a stream.
  WriteUnicodeString(&writer_, text, false, false);
  EXPECT_EQ(u"a\\#U01F600B\u0100", TakeUnits());  // nothing above U+FFFF goes out plain
}
#endif

TEST_F(TagWriterOutputTest, WriteCharConvertsWindowsLatin) {
  Open(TEXTENC_UTF16LE);
  EXPECT_EQ('A', WriteChar(&stream_, 'A'));
  // The return value is the byte passed in, not what reached the stream: 0x80 goes out as U+20AC,
  // and 0x81, which has no mapping, as a question mark.
  EXPECT_EQ(0x80, WriteChar(&stream_, 0x80));
  EXPECT_EQ(0x81, WriteChar(&stream_, 0x81));
  EXPECT_EQ(u"A\u20AC?", TakeUnits());
}

struct UnitCase {
  std::u16string units;
  uint16_t style;
  const char* written;
};

TEST_F(TagWriterOutputTest, StoryCharactersAndTheirEscapes) {
#if VY_HOST != 6
  // The no-break bit selects the escape with an exclamation mark where there is one. Space and
  // hyphen are plain without the bit, and a tab becomes an escape only with it.
  const UnitCase cases[] = {
      {u"a<b", 0, "a<\\<>b"},
      {u"@\\>", 0, "<\\@><\\\\><\\>>"},
      {u"\t \x2D", 0, "\t -"},
      {u"\t \x2D", CHARSTYLE_NO_BREAK, "<\\t><\\!s><\\!->"},
      {u"\x0B", 0, "<\\c:\r>"},
      {u"\x0C", 0, "<\\b:\r>"},
      {u"\x07\x1D\x1E\r", 0, "<\\n><\\d><\\i>\r"},
      {u"\x0F\xAD\u2014\u2060", 0, "<\\f><\\h><\\_><\\j>"},
      {u"\x0F\xAD\u2014\u2060", CHARSTYLE_NO_BREAK, "<\\!f><\\!h><\\!_><\\!j>"},
      {u"\u2002\u2003\u2004\u2005\u2006\u2007\u2008\u2009\u200A\u200B", 0,
       "<\\e><\\m><\\5><\\$><\\^><\\8><\\p><\\[><\\{><\\z>"},
      {u"\u2003", CHARSTYLE_NO_BREAK, "<\\!m>"},
      {u"\x01\x02\x03\x04\x05\x06\n\x7F" u"z", 0, "z"},  // vanish
      {u"\u00E9\u0100", 0, "\xE9<\\#U0100>"},
      {u"\U0001F600", 0, "<\\#U1F600>"},  // the pair as one code point
  };
#else
  // Host 6 needs its own table because the same unit has another escape there: 0x0F gives q
  // instead of f, and U+2014 gives m instead of an underscore. 0x1D and 0x1E ignore the no-break
  // bit.
  const UnitCase cases[] = {
      {u"a<b", 0, "a<\\<>b"},
      {u"\x0F\x10\x1F\u2014\u00A0", 0, "<\\q><\\p><\\h><\\m><\\f>"},
      {u"\x0F\x1D\x1E", CHARSTYLE_NO_BREAK, "<\\!q><\\d><\\i>"},
      {u"\x01\x7F" u"z\u00E9", 0, "z\xE9"},
  };
#endif
  for (const UnitCase& c : cases) {
    CharAttributes run = RunWithStyle(c.style);
    WriteRunUnits(&writer_, c.units.data(), (int32_t)c.units.size(), &run);
    EXPECT_EQ(c.written, Take()) << (int)c.units[0];
  }
}

#if VY_HOST != 6
TEST_F(TagWriterOutputTest, AUtf16StreamCarriesPairsAsTheyAre) {
  Open(TEXTENC_UTF16LE);
  CharAttributes run = RunWithStyle(0);
  // These are four units, since the pair counts as two. The angle bracket is escaped even here, as
  // it would otherwise open a tag.
  std::u16string units = u"\U0001F600\u0100<";
  WriteRunUnits(&writer_, units.data(), (int32_t)units.size(), &run);
  EXPECT_EQ(u"\U0001F600\u0100<\\<>", TakeUnits());
}
#endif

TEST_F(TagWriterOutputTest, PrivateDataTagWithCodedBytesAndSum) {
  // Syntax characters and bytes outside printable ASCII become three-digit decimal codes. The
  // closing number sums the raw bytes, not the escaped text: 97+200+7+34+41+44+92+127+122 = 764.
  const uint8_t bytes[] = {'a', 200, 7, '"', ')', ',', '\\', 0x7F, 'z'};
  WritePrivateDataTag(&writer_, 0x41424344, bytes, sizeof bytes);
  EXPECT_EQ("<A(3,\"ABCD\",a\\#200\\#007\\#034\\#041\\#044\\#092\\#127z)[764]>", Take());
  // The type's four bytes are written high byte first and escaped like data: 0x22 becomes 034 and
  // 0x1E becomes 030. Null with a count of zero is valid input, and the story driver uses it for a
  // marker that has no data run.
  WritePrivateDataTag(&writer_, 0x4B221E20, nullptr, 0);
  EXPECT_EQ("<A(3,\"K\\#034\\#030 \",)[0]>", Take());
}

TEST_F(TagWriterOutputTest, PageNumberCharacters) {
  // Nine kinds go in and only three tags come out, so the rest must write nothing. The story
  // driver calls this for kinds 5, 6 and 7.
  for (int32_t kind = 0; kind <= 8; kind++) WritePageNumberChar(&writer_, kind);
  EXPECT_EQ("<\\2><\\3><\\4>", Take());
}

}  // namespace
