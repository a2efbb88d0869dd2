// Price styles: the number split and its value classes, thousands grouping,
// template expansion with its room limits, and the style list.
#include "data/price_styles.h"

#include <string>

#include "host/testkit/plugin_test.h"

namespace {

struct Split {
  std::u16string whole, fraction;
  int16_t valueClass;
  bool thousands;
};

Split SplitOf(const std::u16string& value, int32_t decimals = 2, bool keepWhole = false,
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
  void TearDown() override {
    FreePriceStyles(&list);
    EXPECT_EQ(0u, list);
    PluginTest::TearDown();
  }
  HostHandle list = 0;
};

TEST_F(PriceNumberTest, ValueClasses) {
  struct Case {
    std::u16string value;
    int32_t decimals;
    bool keepWhole, keepFraction;
    Split want;
  } cases[] = {
      {u"12.50", 2, false, false, {u"12", u"50", PRICECLASS_WHOLE_AND_FRACTION, false}},
      {u"1,234.5", 3, false, false, {u"1234", u"500", PRICECLASS_WHOLE_AND_FRACTION, true}},
      {u"007", 2, false, false, {u"7", u"00", PRICECLASS_WHOLE_ONLY, false}},
      {u"007", 2, true, false, {u"007", u"00", PRICECLASS_WHOLE_ONLY, false}},
      {u"  0.05  ", 2, false, false, {u"0", u"5", PRICECLASS_FRACTION_ONLY, false}},
      {u"  0.05  ", 2, false, true, {u"0", u"05", PRICECLASS_FRACTION_ONLY, false}},
      {u".5", 2, false, false, {u"0", u"50", PRICECLASS_FRACTION_ONLY, false}},
      {u"0.00", 2, false, false, {u"0", u"00", PRICECLASS_ZERO, false}},
      {u"0", 0, false, false, {u"0", u"", PRICECLASS_ZERO, false}},
      {u"3.14159", 2, false, false, {u"3", u"14", PRICECLASS_WHOLE_AND_FRACTION, false}},
      {u"3.999", 0, false, false, {u"3", u"", PRICECLASS_WHOLE_ONLY, false}},
      {u"$ 45 each", 2, false, false, {u"45", u"00", PRICECLASS_WHOLE_ONLY, false}},
      {u"N/A", 2, false, false, {u"N/A", u"", PRICECLASS_NOT_A_NUMBER, false}},
      {u".", 2, false, false, {u".", u"", PRICECLASS_NOT_A_NUMBER, false}},
      {u"", 2, false, false, {u"0", u"00", PRICECLASS_EMPTY, false}},
      // The sign of a negative price stays with its whole part.
      {u"-12.50", 2, false, false, {u"-12", u"50", PRICECLASS_WHOLE_AND_FRACTION, false}},
      {u" - 007", 2, false, false, {u"-7", u"00", PRICECLASS_WHOLE_ONLY, false}},
      {u"-0.05", 2, false, false, {u"-0", u"5", PRICECLASS_FRACTION_ONLY, false}},
      {u"-0.00", 2, false, false, {u"0", u"00", PRICECLASS_ZERO, false}},
      {u"12-50", 2, false, false, {u"12", u"00", PRICECLASS_WHOLE_ONLY, false}},
      {u"-", 2, false, false, {u"-", u"", PRICECLASS_NOT_A_NUMBER, false}},
  };
  for (const Case& c : cases) {
    Split got = SplitOf(c.value, c.decimals, c.keepWhole, c.keepFraction);
    std::string label(c.value.begin(), c.value.end());
    EXPECT_EQ(c.want.whole, got.whole) << label;
    EXPECT_EQ(c.want.fraction, got.fraction) << label;
    EXPECT_EQ(c.want.valueClass, got.valueClass) << label;
    EXPECT_EQ(c.want.thousands, got.thousands) << label;
  }
}

TEST_F(PriceNumberTest, LocaleSeparatorsAndLongValues) {
  Split comma = SplitOf(u"1.234,5", 2, false, false, '.', ',');
  EXPECT_EQ(u"1234", comma.whole);
  EXPECT_EQ(u"50", comma.fraction);
  EXPECT_TRUE(comma.thousands);

  // Buffers hold 255 units; longer digit runs and texts are cut there.
  Split longWhole = SplitOf(std::u16string(400, u'9') + u".1" + std::u16string(400, u'1'), 300);
  EXPECT_EQ(255u, longWhole.whole.size());
  EXPECT_EQ(255u, longWhole.fraction.size());
  Split longText = SplitOf(std::u16string(300, u'x'));
  EXPECT_EQ(255u, longText.whole.size());
}

TEST_F(PriceNumberTest, GroupThousands) {
  struct Case {
    std::u16string in, out;
  } cases[] = {
      {u"1234567", u"1,234,567"}, {u"123", u"123"},        {u"1234", u"1,234"},
      {u"123456", u"123,456"},    {u"-1234567", u"-1,234,567"}, {u"-123", u"-123"},
      {u"", u""},
  };
  for (const Case& c : cases) {
    UChar digits[kPriceDigitsUnits];
    UStrCopy(digits, kPriceDigitsUnits, c.in.c_str());
    GroupThousands(digits, ',');
    EXPECT_EQ(c.out, digits);
  }
  // Never past 255 units: 200 digits gain only 55 separators.
  UChar digits[kPriceDigitsUnits];
  std::u16string many(200, u'1');
  UStrCopy(digits, kPriceDigitsUnits, many.c_str());
  GroupThousands(digits, '.');
  std::u16string grouped(digits);
  EXPECT_EQ(255u, grouped.size());
  EXPECT_EQ(u"1.111", grouped.substr(grouped.size() - 5));
  EXPECT_EQ(u"11.111", grouped.substr(grouped.size() - 6));  // groups counted from the right
}

TEST_F(PriceStylesTest, BuiltInStyleAndLookup) {
  ASSERT_EQ(0, NewPriceStyleList(&list));
  EXPECT_EQ(0, FindPriceStyle(list, u""));
  EXPECT_EQ(-1, FindPriceStyle(list, u"Retail"));
  EXPECT_EQ(-1, FindPriceStyle(0, u""));
  UChar name[256] = u"x";
  EXPECT_TRUE(GetPriceStyleNameAt(list, 0, name));
  EXPECT_EQ(0, name[0]);
  EXPECT_FALSE(GetPriceStyleNameAt(list, 1, name));

  UChar out[512];
  int32_t room = 512;
  ASSERT_EQ(PRICESTYLE_DONE, ApplyPriceStyle(list, u"", u"12.5", 4, ',', '.', out, &room));
  EXPECT_EQ(u"12.", std::u16string(out, room));  // the built-in style keeps no decimals
  room = 512;
  EXPECT_EQ(PRICESTYLE_NO_SUCH_STYLE, ApplyPriceStyle(list, u"Retail", u"1", 1, ',', '.', out, &room));
  EXPECT_EQ(PRICESTYLE_NO_SUCH_STYLE, ApplyPriceStyle(0, u"", u"1", 1, ',', '.', out, &room));
}

TEST_F(PriceStylesTest, AllocationFailureLeavesNoList) {
  for (int nth = 1; nth <= 2; nth++) {
    vyhost::FailAllocation(nth);
    EXPECT_EQ(kMemFullErr, NewPriceStyleList(&list));
    EXPECT_EQ(0u, list);
  }
  vyhost::FailAllocation(0);
}

}  // namespace
