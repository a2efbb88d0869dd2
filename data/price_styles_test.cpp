// Price styles: the number split and its value classes, thousands grouping,
// template expansion with its room limits, and the style list.
#include "data/price_styles.h"

#include <fstream>
#include <string>

#include "data/delimited_reader.h"
#include "host/files/files.h"
#include "host/testkit/plugin_test.h"
#include "support/files.h"
#include "support/text_test_support.h"

using vytest::UString;
using vytest::UText;
using vytest::Utf8;

namespace {

// Checks the number split, digit grouping, template expansion and style file reading against fixed
// results. SplitOf turns the split's output buffers into a comparable value. PriceStylesTest owns
// one list handle, which its teardown frees, and PriceStyleFileTest builds on it with two ways to
// read a styles file, from a mapped drive or from memory, plus a record of the problems reported.
// A test that applies or looks up styles must first fill the handle, by NewPriceStyleList or by a
// read, unless it means to test having no list.
struct Split {
  UString whole, fraction;
  int16_t valueClass;
  bool thousands;
};

// Both buffers need kPriceDigitsUnits units and come back zero-terminated, which the conversion to
// UString relies on.
Split SplitOf(const UString& value, int32_t decimals = 2, bool keepWhole = false,
              bool keepFraction = false, UChar thousandsSep = ',', UChar decimalSep = '.') {
  UChar whole[kPriceDigitsUnits], fraction[kPriceDigitsUnits];
  bool seen = false;
  int16_t c = SplitPriceNumber(value.data(), (int32_t)value.size(), thousandsSep, decimalSep,
                               decimals, keepWhole, keepFraction, whole, fraction, &seen);
  return {whole, fraction, c, seen};
}

class PriceNumberTest : public PluginTest {};

class PriceStylesTest : public PluginTest {
 protected:
  // Runs with list at 0 too, after a failed or discarded read, so freeing an empty handle has to
  // work. The list goes before the base class tears down.
  void TearDown() override {
    FreePriceStyles(&list);
    EXPECT_EQ(0u, list);
    PluginTest::TearDown();
  }
  HostHandle list = 0;
};

// Extra decimals are dropped, not rounded (3.999 with 0 decimals gives 3), and missing ones are
// filled with zeros (1,234.5 with 3 gives 500). Leading zeros go unless a keep flag is set, so
// 0.05 has the fraction 5, or 05 when kept. A minus counts only before the digits: 12-50 stops at
// 12.
TEST_F(PriceNumberTest, ValueClasses) {
  struct Case {
    UString value;
    int32_t decimals;
    bool keepWhole, keepFraction;
    Split want;
  } cases[] = {
      {UTEXT("12.50"), 2, false, false, {UTEXT("12"), UTEXT("50"), PRICECLASS_WHOLE_AND_FRACTION, false}},
      {UTEXT("1,234.5"), 3, false, false, {UTEXT("1234"), UTEXT("500"), PRICECLASS_WHOLE_AND_FRACTION, true}},
      {UTEXT("007"), 2, false, false, {UTEXT("7"), UTEXT("00"), PRICECLASS_WHOLE_ONLY, false}},
      {UTEXT("007"), 2, true, false, {UTEXT("007"), UTEXT("00"), PRICECLASS_WHOLE_ONLY, false}},
      {UTEXT("  0.05  "), 2, false, false, {UTEXT("0"), UTEXT("5"), PRICECLASS_FRACTION_ONLY, false}},
      {UTEXT("  0.05  "), 2, false, true, {UTEXT("0"), UTEXT("05"), PRICECLASS_FRACTION_ONLY, false}},
      {UTEXT(".5"), 2, false, false, {UTEXT("0"), UTEXT("50"), PRICECLASS_FRACTION_ONLY, false}},
      {UTEXT("0.00"), 2, false, false, {UTEXT("0"), UTEXT("00"), PRICECLASS_ZERO, false}},
      {UTEXT("0"), 0, false, false, {UTEXT("0"), UTEXT(""), PRICECLASS_ZERO, false}},
      {UTEXT("3.14159"), 2, false, false, {UTEXT("3"), UTEXT("14"), PRICECLASS_WHOLE_AND_FRACTION, false}},
      {UTEXT("3.999"), 0, false, false, {UTEXT("3"), UTEXT(""), PRICECLASS_WHOLE_ONLY, false}},
      {UTEXT("$ 45 each"), 2, false, false, {UTEXT("45"), UTEXT("00"), PRICECLASS_WHOLE_ONLY, false}},
      {UTEXT("N/A"), 2, false, false, {UTEXT("N/A"), UTEXT(""), PRICECLASS_NOT_A_NUMBER, false}},
      {UTEXT("."), 2, false, false, {UTEXT("."), UTEXT(""), PRICECLASS_NOT_A_NUMBER, false}},
      {UTEXT(""), 2, false, false, {UTEXT("0"), UTEXT("00"), PRICECLASS_EMPTY, false}},
      // The sign of a negative price stays with its whole part.
      {UTEXT("-12.50"), 2, false, false, {UTEXT("-12"), UTEXT("50"), PRICECLASS_WHOLE_AND_FRACTION, false}},
      {UTEXT(" - 007"), 2, false, false, {UTEXT("-7"), UTEXT("00"), PRICECLASS_WHOLE_ONLY, false}},
      {UTEXT("-0.05"), 2, false, false, {UTEXT("-0"), UTEXT("5"), PRICECLASS_FRACTION_ONLY, false}},
      {UTEXT("-0.00"), 2, false, false, {UTEXT("0"), UTEXT("00"), PRICECLASS_ZERO, false}},
      {UTEXT("12-50"), 2, false, false, {UTEXT("12"), UTEXT("00"), PRICECLASS_WHOLE_ONLY, false}},
      {UTEXT("-"), 2, false, false, {UTEXT("-"), UTEXT(""), PRICECLASS_NOT_A_NUMBER, false}},
  };
  for (const Case& c : cases) {
    Split got = SplitOf(c.value, c.decimals, c.keepWhole, c.keepFraction);
    // The values are plain ASCII, so narrowing each unit to a char loses nothing in the label.
    std::string label(c.value.begin(), c.value.end());
    EXPECT_EQ(c.want.whole, got.whole) << label;
    EXPECT_EQ(c.want.fraction, got.fraction) << label;
    EXPECT_EQ(c.want.valueClass, got.valueClass) << label;
    EXPECT_EQ(c.want.thousands, got.thousands) << label;
  }
}

TEST_F(PriceNumberTest, LocaleSeparatorsAndLongValues) {
  // With the separators swapped the dot groups and the comma divides, and the single decimal is
  // padded to 50.
  Split comma = SplitOf(UTEXT("1.234,5"), 2, false, false, '.', ',');
  EXPECT_EQ(UTEXT("1234"), comma.whole);
  EXPECT_EQ(UTEXT("50"), comma.fraction);
  EXPECT_TRUE(comma.thousands);

  // Buffers hold 255 units; longer digit runs and texts are cut there.
  Split longWhole = SplitOf(UString(400, u'9') + UTEXT(".1") + UString(400, u'1'), 300);
  EXPECT_EQ(255u, longWhole.whole.size());
  // The input has 401 decimals and 300 are asked for, so it is the buffer that sets the limit
  // here.
  EXPECT_EQ(255u, longWhole.fraction.size());
  Split longText = SplitOf(UString(300, u'x'));
  // Text that is not a number comes back as the whole part, under the same limit.
  EXPECT_EQ(255u, longText.whole.size());
}

// Grouping works in place. A leading minus is not counted as a digit: -123 stays as it is, where
// counting four units would give -,123.
TEST_F(PriceNumberTest, GroupThousands) {
  struct Case {
    UString in, out;
  } cases[] = {
      {UTEXT("1234567"), UTEXT("1,234,567")}, {UTEXT("123"), UTEXT("123")},        {UTEXT("1234"), UTEXT("1,234")},
      {UTEXT("123456"), UTEXT("123,456")},    {UTEXT("-1234567"), UTEXT("-1,234,567")}, {UTEXT("-123"), UTEXT("-123")},
      {UTEXT(""), UTEXT("")},
  };
  for (const Case& c : cases) {
    UChar digits[kPriceDigitsUnits];
    UStrCopy(digits, kPriceDigitsUnits, c.in.c_str());
    GroupThousands(digits, ',');
    EXPECT_EQ(c.out, digits);
  }
  // Never past 255 units: 200 digits gain only 55 separators.
  UChar digits[kPriceDigitsUnits];
  UString many(200, u'1');
  UStrCopy(digits, kPriceDigitsUnits, many.c_str());
  // Full grouping would take (200 - 1) / 3 = 66 separators, 266 units in all; the buffer has room
  // for 255 - 200 = 55.
  GroupThousands(digits, '.');
  UString grouped(digits);
  EXPECT_EQ(255u, grouped.size());
  EXPECT_EQ(UTEXT("1.111"), grouped.substr(grouped.size() - 5));
  EXPECT_EQ(UTEXT("11.111"), grouped.substr(grouped.size() - 6));  // groups counted from the right
}

TEST_F(PriceStylesTest, BuiltInStyleAndLookup) {
  ASSERT_EQ(0, NewPriceStyleList(&list));
  EXPECT_EQ(0, FindPriceStyle(list, UTEXT("")));
  EXPECT_EQ(-1, FindPriceStyle(list, UTEXT("Retail")));
  EXPECT_EQ(-1, FindPriceStyle(0, UTEXT("")));
  // Starts as "x" so that the empty name checked below must have been written by the call.
  UChar name[256] = UTEXT("x");
  EXPECT_TRUE(GetPriceStyleNameAt(list, 0, name));
  EXPECT_EQ(0, name[0]);
  EXPECT_FALSE(GetPriceStyleNameAt(list, 1, name));

  UChar out[512];
  // Room goes in as the capacity of out and comes back as the length written, so the result is
  // read by that length.
  int32_t room = 512;
  ASSERT_EQ(PRICESTYLE_DONE, ApplyPriceStyle(list, UTEXT(""), UTEXT("12.5"), 4, ',', '.', out, &room));
  EXPECT_EQ(UTEXT("12."), UString(out, room));  // the built-in style keeps no decimals
  // The call above left room at 3, the length of "12.", so it has to be made a capacity again.
  room = 512;
  EXPECT_EQ(PRICESTYLE_NO_SUCH_STYLE, ApplyPriceStyle(list, UTEXT("Retail"), UTEXT("1"), 1, ',', '.', out, &room));
  EXPECT_EQ(PRICESTYLE_NO_SUCH_STYLE, ApplyPriceStyle(0, UTEXT(""), UTEXT("1"), 1, ',', '.', out, &room));
}

// Making a list takes two allocations. Whichever fails, the handle must stay 0, so there is
// nothing for the caller to free.
TEST_F(PriceStylesTest, AllocationFailureLeavesNoList) {
  for (int nth = 1; nth <= 2; nth++) {
    vyhost::FailAllocation(nth);
    EXPECT_EQ(kMemFullErr, NewPriceStyleList(&list));
    EXPECT_EQ(0u, list);
  }
  vyhost::FailAllocation(0);
}

// The defaulted comparison lets whole vectors be compared, so the tests check the order and number
// of reports as well as their content.
struct Problem {
  int16_t problem;
  int32_t styleNumber;
  UString name;
  int32_t character;
  bool operator==(const Problem&) const = default;
};

// The context must be a vector of Problem. The name is copied by its length, so the record does
// not depend on the pointer after the callback returns; a null name is kept as empty text.
void CollectProblem(void* context, int16_t problem, int32_t styleNumber, const UChar* name,
                    int32_t nameLength, int32_t character) {
  static_cast<std::vector<Problem>*>(context)->push_back(
      {problem, styleNumber, name ? UString(name, nameLength) : UTEXT(""), character});
}

class PriceStyleFileTest : public PriceStylesTest {
 protected:
  // Reads a set's price styles from testdata/sets.
  int16_t ReadSet(const char* set, const char* file = "(Price Styles)") {
    // EXPECT is used because ASSERT returns without a value, which a function returning int16_t
    // does not allow.
    EXPECT_TRUE(vyhost::MapDrive('S', VY_SOURCE_DIR "/testdata/sets"));
    FileSpec folder;
    EXPECT_EQ(0, MakeFileSpec(&folder, 0, 0, (std::string("S:\\") + set).c_str()));
    return ReadPriceStylesInFolder(&folder, file, &list, CollectProblem, &problems);
  }
  // Reads the styles file's bytes from memory, where every allocation is the reader's.
  int16_t ReadBytes(std::string bytes) {
    DelimitedReader reader;
    InitTabTextFormat(&reader.format);
    reader.headerPending = 1;
    InitStream(&reader.stream);
    OpenStreamOnBlock(&reader.stream, bytes.data(), (int32_t)bytes.size());
    SetStreamEncoding(&reader.stream, TEXTENC_WINDOWS_LATIN, true);
    int16_t result = ReadPriceStyleFile(&reader, &list, CollectProblem, &problems);
    // Closed after a failed read as well, and while bytes, which the stream was opened on, still
    // exists.
    EXPECT_EQ(0, CloseStream(&reader.stream));
    return result;
  }
  UString Apply(const UChar* style, const UString& value, int32_t room = 512,
                       int16_t want = PRICESTYLE_DONE) {
    UChar out[512];
    int32_t n = room;
    EXPECT_EQ(want, ApplyPriceStyle(list, style, value.data(), (int32_t)value.size(), ',', '.',
                                    out, &n));
    // After any other result, out may hold nothing usable, so it is not read.
    return want == PRICESTYLE_DONE ? UString(out, n) : UTEXT("");
  }
  std::vector<Problem> problems;
};

TEST_F(PriceStyleFileTest, ReadsStylesAndReportsBadLines) {
  ASSERT_EQ(1, ReadSet("catalog"));
  UChar name[256];
  std::vector<UString> names;
  // The lookup returns false past the last style, which ends the loop without a count.
  for (int32_t i = 0; GetPriceStyleNameAt(list, i, name); i++) names.push_back(name);
  EXPECT_EQ((std::vector<UString>{UTEXT(""), UTEXT("Retail"), UTEXT("Odd"), UTEXT("Euro")}), names);
  EXPECT_EQ(1, FindPriceStyle(list, UTEXT("rETAIL")));
  // The line with the overlong name adds no style, while Odd is kept despite its two bad flags,
  // each reported separately. The style number is not the list index: Odd is reported as 4 but
  // stands at index 2.
  EXPECT_EQ((std::vector<Problem>{{PRICEPROBLEM_NAME_TOO_LONG, 3, UString(64, u'N'), 0},
                                  {PRICEPROBLEM_UNKNOWN_FLAG, 4, UTEXT("Odd"), 'x'},
                                  {PRICEPROBLEM_UNKNOWN_FLAG, 4, UTEXT("Odd"), '9'}}),
            problems);
}

// The value's class picks the template. Retail has three decimals, so 0.05 becomes 050, loses its
// leading zero and prints as 50 with the cent sign. Euro keeps leading zeros, and they are grouped
// too: 0001234 gives 0,001,234.
TEST_F(PriceStyleFileTest, TemplatesByValueClass) {
  ASSERT_EQ(1, ReadSet("catalog"));
  struct Case {
    const UChar* style;
    UString value, result;
  } cases[] = {
      {UTEXT("Retail"), UTEXT("1234.5"), UTEXT("$1,234.500")},
      {UTEXT("Retail"), UTEXT("-1234.5"), UTEXT("$-1,234.500")},
      {UTEXT("Retail"), UTEXT("1234"), UTEXT("$1,234")},
      {UTEXT("Retail"), UTEXT("0.05"), UText(u"50\u00a2")},
      {UTEXT("Retail"), UTEXT("0"), UTEXT("free")},
      {UTEXT("Retail"), UTEXT("N/A"), UTEXT("call")},
      {UTEXT("Retail"), UTEXT(""), UText(u"\u2014")},
      {UTEXT("odd"), UTEXT("12"), UTEXT("12^X12")},  // template 1 empty: template 0; ^X stays
      {UTEXT("odd"), UTEXT("x"), UTEXT("x^Xx")},     // not a number: ^W is the value itself
      {UTEXT("Euro"), UTEXT("0001234.5"), UText(u"0,001,234,50 \u20ac")},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.result, Apply(c.style, c.value)) << std::string(c.value.begin(), c.value.end());
  }
}

// Room must hold the template as well as the result: with 5 units "12." would fit, but the call
// still fails.
TEST_F(PriceStylesTest, RoomLimits) {
  ASSERT_EQ(0, NewPriceStyleList(&list));
  UChar out[16];
  struct Case {
    const UChar* value;
    int32_t room;
    int16_t result;
    int32_t length;
  } cases[] = {
      {UTEXT("12.5"), 6, PRICESTYLE_DONE, 3},       // "12."
      {UTEXT("12.5"), 5, PRICESTYLE_TOO_LONG, 0},   // "^W^.^F" itself is six units
      {UTEXT("12345"), 6, PRICESTYLE_DONE, 6},      // "12345." fills the room
      {UTEXT("123456"), 6, PRICESTYLE_TOO_LONG, 0}, // the template fits, its expansion does not
  };
  for (const Case& c : cases) {
    int32_t room = c.room;
    EXPECT_EQ(c.result, ApplyPriceStyle(list, UTEXT(""), c.value, UStrLen(c.value), ',', '.', out, &room))
        << c.room;
    // The length is compared only on success; the 0 in the failing rows says nothing about room.
    if (c.result == PRICESTYLE_DONE) {
      EXPECT_EQ(c.length, room);
    }
  }
}

// One line with too many columns discards the whole list, unlike a bad name or flag, which leaves
// the other styles in place.
TEST_F(PriceStyleFileTest, TooManyColumnsDiscardsTheList) {
  EXPECT_EQ(0, ReadSet("nine_columns"));
  EXPECT_EQ(0u, list);
  EXPECT_EQ((std::vector<Problem>{{PRICEPROBLEM_TOO_MANY_COLUMNS, 2, UTEXT(""), 0}}), problems);
  // With no list even the built-in style's empty name is not found.
  EXPECT_EQ(-1, FindPriceStyle(list, UTEXT("")));
}

TEST_F(PriceStyleFileTest, NoFileLeavesTheBuiltInStyle) {
  ASSERT_EQ(1, ReadSet("catalog", "(No Such Styles)"));
  EXPECT_EQ(0, FindPriceStyle(list, UTEXT("")));
  EXPECT_EQ(-1, FindPriceStyle(list, UTEXT("Retail")));
  // The next read puts a new list in the same handle, so the first one is freed here.
  FreePriceStyles(&list);
  // A folder of that name is no styles file.
  ASSERT_EQ(1, ReadSet(".", "catalog"));
  EXPECT_EQ(-1, FindPriceStyle(list, UTEXT("Retail")));
  // Covers both reads, since problems is not cleared between them.
  EXPECT_TRUE(problems.empty());
}

// A file that cannot be opened is reported, yet the read still returns 1 with a usable list. The
// style number is 0 because no line was reached.
TEST_F(PriceStyleFileTest, BusyFileLeavesTheBuiltInStyle) {
  vyhost::AnswerNextOpens(kFileBusyErr, 31);  // one more than the retries
  ASSERT_EQ(1, ReadSet("catalog"));
  vyhost::AnswerNextOpens(0, 0);
  EXPECT_EQ(-1, FindPriceStyle(list, UTEXT("Retail")));
  EXPECT_EQ((std::vector<Problem>{{PRICEPROBLEM_CANNOT_OPEN, 0, UTEXT("(Price Styles)"), kFileBusyErr}}),
            problems);
}

TEST_F(PriceStyleFileTest, MemoryFailuresDiscardTheList) {
  // The list, its pool, the line text, the list's first growth: each failure
  // discards the list and leaks nothing.
  std::ifstream in(VY_SOURCE_DIR "/testdata/sets/catalog/(Price Styles)", std::ios::binary);
  std::string catalog((std::istreambuf_iterator<char>(in)), {});
  // An empty text would never reach the later allocations, and the loop would test less than it
  // claims.
  ASSERT_FALSE(catalog.empty());
  for (int nth = 1; nth <= 4; nth++) {
    // Without this, back() could show a report from an earlier round.
    problems.clear();
    vyhost::FailAllocation(nth);
    int16_t result = ReadBytes(catalog);
    vyhost::FailAllocation(0);
    EXPECT_EQ(0, result) << nth;
    EXPECT_EQ(0u, list) << nth;
    ASSERT_FALSE(problems.empty()) << nth;
    // Reports about bad lines may come first, so only the last one tells why the list was
    // discarded.
    int16_t last = problems.back().problem;
    EXPECT_TRUE(last == PRICEPROBLEM_NO_MEMORY_LIST || last == PRICEPROBLEM_NO_MEMORY_LINE) << nth;
  }
}

}  // namespace
