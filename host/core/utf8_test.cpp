// The stand-in's UTF-8 pair: well-formed text both ways, and each byte of a
// sequence a strict reader refuses becoming U+FFFD.
#include "host/core/utf8.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf8Test, WellFormedTextRoundTrips) {
  const std::u16string texts[] = {u"", u"plain", u"caf\u00E9 \u20AC", u"\U0001F600 pair", u"\uFFFF"};
  for (const std::u16string& text : texts) EXPECT_EQ(text, vyhost::FromUtf8(vyhost::ToUtf8(text)));
  EXPECT_EQ("\xF0\x9F\x98\x80", vyhost::ToUtf8(u"\U0001F600"));
  EXPECT_EQ("\xE2\x82\xAC", vyhost::ToUtf8(u"\u20AC"));
}

TEST(Utf8Test, MalformedBytesAndLoneSurrogatesBecomeReplacements) {
  struct Case {
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {"\xC0\xAF", u"\uFFFD\uFFFD"},            // overlong '/'
      {"\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD"},  // overlong in three bytes
      {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},  // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},  // past U+10FFFF
      {"a\xE2\x82", u"a\uFFFD\uFFFD"},          // cut short at the end
      {"\x80z", u"\uFFFDz"},                    // a continuation byte alone
  };
  for (const Case& c : cases) EXPECT_EQ(c.text, vyhost::FromUtf8(c.bytes)) << testing::PrintToString(c.bytes);
  EXPECT_EQ("\xEF\xBF\xBD" "a", vyhost::ToUtf8(u"\xD800" u"a"));
  EXPECT_EQ("a\xEF\xBF\xBD", vyhost::ToUtf8(u"a\xDC00"));
}

}  // namespace
