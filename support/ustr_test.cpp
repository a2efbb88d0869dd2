// The string library: capacities and cut rules, surrogates, search and
// edit, comparisons and case folding, decimal integers, and measurement
// text through the stand-in.
#include "support/ustr.h"

#include "support/host_strings.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "host/core/standin.h"
#include "host/testkit/plugin_test.h"
#include "support/text_test_support.h"

using vytest::UString;
using vytest::UText;
using vytest::Utf8;

namespace {

using UStrTest = PluginTest;

// Reads up to the first zero unit, so the buffer must hold a terminator. Tests that expect no
// terminator look at single units instead.
UString Text(const UChar* s) { return UString(s); }

// A buffer filled with a sentinel, so writes past what an operation may touch
// show up, optionally holding a text first.
struct Buffer {
  // The checks read the unit at index capacity, so a case must keep its capacity below 64.
  UChar units[64];
  Buffer() {
    for (UChar& u : units) u = u'#';
  }
  // Runs the default constructor first, so the sentinel still stands behind the text. The copy
  // includes the terminator, which leaves room for at most 63 units of text. An empty text gives a
  // terminated buffer, unlike the default constructor, which leaves no zero unit at all.
  explicit Buffer(const UString& text) : Buffer() {
    std::memcpy(units, text.c_str(), (text.size() + 1) * sizeof(UChar));
  }
};

TEST_F(UStrTest, CopyAndCatKeepToTheCapacity) {
  struct Case {
    const char* what;
    UString dst;
    int32_t capacity;
    UString expect;
    UChar after;  // the unit just past the capacity stays untouched
  };
  // With capacity 4 the copy loop stops at index 3, puts the terminator there and leaves index 4
  // as "#". Capacity 1 leaves room for the terminator alone.
  const Case copies[] = {
      {"capacity 0 writes nothing", UTEXT(""), 0, UTEXT(""), u'#'},
      {"capacity 1 gives the empty string", UTEXT(""), 1, UTEXT(""), u'#'},
      {"cut to capacity - 1", UTEXT(""), 4, UTEXT("abc"), u'#'},
      {"all of it", UTEXT(""), 10, UTEXT("abcdef"), u'#'},
  };
  for (const Case& c : copies) {
    Buffer b;
    UStrCopy(b.units, c.capacity, UTEXT("abcdef"));
    // At capacity 0 no terminator is written, so Text would run past the array. The first unit is
    // checked instead.
    if (c.capacity == 0)
      EXPECT_EQ(u'#', b.units[0]) << c.what;
    else
      EXPECT_EQ(c.expect, Text(b.units)) << c.what;
    EXPECT_EQ(c.after, b.units[c.capacity]) << c.what;
  }

  // UStrCat hands the rest of the capacity to UStrCopy. "ab" in capacity 5 leaves 3, which is "cd"
  // and a terminator at index 4. "abcd" in capacity 5 leaves 1, so the terminator is just written
  // over itself.
  const Case cats[] = {
      {"appends within capacity", UTEXT("ab"), 5, UTEXT("abcd"), u'#'},
      {"whole source fits", UTEXT("ab"), 10, UTEXT("abcdef"), u'#'},
      {"a destination of capacity - 1 units takes nothing", UTEXT("abcd"), 5, UTEXT("abcd"), u'#'},
  };
  for (const Case& c : cats) {
    Buffer b(c.dst);
    UStrCat(b.units, c.capacity, UTEXT("cdef"));
    EXPECT_EQ(c.expect, Text(b.units)) << c.what;
    EXPECT_EQ(c.after, b.units[c.capacity]) << c.what;
  }

  // A destination as long as the capacity is not even re-terminated.
  Buffer full(UTEXT("abcd"));
  // Overwrites the terminator, so the text now fills all 4 units of the capacity. The length scan
  // stops at 4 without reading this unit, and the append returns before it writes. From here the
  // buffer has no terminator, hence the checks of single units.
  full.units[4] = u'x';
  UStrCat(full.units, 4, UTEXT("zz"));
  EXPECT_EQ(u'x', full.units[4]);
  EXPECT_EQ(u'a', full.units[0]);
}

// The host-8 operation and the bounded copy of the builds without it.
TEST_F(UStrTest, CopyRunTakesAtMostNUnitsOfAnUnterminatedSource) {
  // Reading a fifth unit would leave the array, so each call that takes raw must stop by count or
  // by capacity, not by a terminator.
  const UChar raw[4] = {u'w', u'x', u'y', u'z'};  // no terminator
  Buffer b;
  // In the builds without UStrCopyN the bound becomes n + 1 = 4. The copy loop tests its index
  // before the source, so raw[3] is not read.
  UStrCopyRun(b.units, 10, raw, 3);
  EXPECT_EQ(UTEXT("wxy"), Text(b.units));
  // Here the capacity is the tighter limit: 3 units hold "wx" and the terminator, although n would
  // allow all four.
  UStrCopyRun(b.units, 3, raw, 4);
  EXPECT_EQ(UTEXT("wx"), Text(b.units));
  UStrCopyRun(b.units, 10, UTEXT("ab"), 8);  // stops after the terminator
  EXPECT_EQ(UTEXT("ab"), Text(b.units));
  UStrCopyRun(b.units, 10, raw, 0);
  EXPECT_EQ(UTEXT(""), Text(b.units));
  // A negative n acts as 0. The builds without UStrCopyN clamp it first; unclamped, -1 would turn
  // into capacity 0 and the call would write nothing, not even the terminator.
  UStrCopyRun(b.units, 10, raw, -1);
  EXPECT_EQ(UTEXT(""), Text(b.units));
  // A fresh buffer is needed, because b already holds a zero in its first unit and could not show
  // whether capacity 0 wrote one.
  Buffer untouched;
  UStrCopyRun(untouched.units, 0, raw, 4);
  EXPECT_EQ(u'#', untouched.units[0]);
}

TEST_F(UStrTest, AppendNCountsZeroUnitsAndReportsCuts) {
  // UStrAppendN moves a counted block and does not look for a terminator in the source, so the
  // zero in the middle counts as one of the 3 units.
  const UChar withZero[3] = {u'a', 0, u'b'};
  Buffer b(UTEXT("x"));
  EXPECT_EQ(0, UStrAppendN(b.units, 10, withZero, 3));
  EXPECT_EQ(2, UStrLen(b.units));  // the zero unit was copied, so the text ends at it
  // The buffer now reads x, a, 0, b, 0: the unit after the embedded zero arrived, and the new
  // terminator follows the whole run.
  EXPECT_EQ(u'b', b.units[3]);
  EXPECT_EQ(0, b.units[4]);

  // With "ab" in capacity 5 the room is 5 - 1 - 2 = 2 units. Asking for 2 succeeds; asking for 3
  // still appends the 2 that fit and answers -1. In the full buffers the call returns before it
  // looks at n, whereas the empty text in capacity 3 has room, so n = 0 succeeds.
  struct Case {
    UString dst;
    int32_t capacity, n;
    int16_t result;
    UString expect;
  } cases[] = {
      {UTEXT("abc"), 4, 0, -1, UTEXT("abc")},     // full: -1 even for n = 0
      {UTEXT("abc"), 4, 2, -1, UTEXT("abc")},     // full
      {UTEXT("ab"), 5, 2, 0, UTEXT("ab12")},      // exactly the room
      {UTEXT("ab"), 5, 3, -1, UTEXT("ab12")},     // one over the room
      {UTEXT(""), 3, 0, 0, UTEXT("")},
  };
  for (const Case& c : cases) {
    Buffer buf(c.dst);
    EXPECT_EQ(c.result, UStrAppendN(buf.units, c.capacity, UTEXT("123"), c.n)) << c.capacity << " " << c.n;
    EXPECT_EQ(c.expect, Text(buf.units));
  }
}

TEST_F(UStrTest, AppendCharNeedsRoomForAPairAndTheTerminator) {
  // Host 6 writes every character as one byte ("?" for U+1F600).
  Buffer b(UTEXT("abc"));  // capacity 5: length 3 = capacity - 2
  // A pair needs 2 units, and 3 + 2 reaches the capacity of 5, so nothing is appended, not even
  // half of the pair. In host 6 one byte is needed, and 3 + 1 stays below 5.
  EXPECT_EQ(kHostVersion == 6 ? 0 : -1, UStrAppendChar(b.units, 5, 0x1F600));
  EXPECT_EQ(kHostVersion == 6 ? UTEXT("abc?") : UTEXT("abc"), Text(b.units));
  Buffer pair(UTEXT("abc"));
  EXPECT_EQ(0, UStrAppendChar(pair.units, 6, 0x1F600));  // length 3 = capacity - 3
  EXPECT_EQ(UText(u"abc\U0001F600"), Text(pair.units));
  Buffer bmp(UTEXT("abc"));
  // U+00E9 takes one unit in each build and brings the length to 4. The next character is then
  // refused, since 4 + 1 reaches the capacity and would leave no place for the terminator.
  EXPECT_EQ(0, UStrAppendChar(bmp.units, 5, 0xE9));
  EXPECT_EQ(-1, UStrAppendChar(bmp.units, 5, u'x'));
  EXPECT_EQ(UText(u"abc\u00e9"), Text(bmp.units));
}

TEST_F(UStrTest, PutCharWritesPairsAndNoTerminator) {
  // Hosts 8 and 7 write UTF-16 units; host 6 one Windows Latin byte, "?"
  // for a character it lacks.
  struct Case {
    // A "#" in second means that the second unit must stay unwritten. For U+1F600 the offset above
    // 0x10000 is 0xF600 = 61 * 1024 + 512, which gives 0xD800 + 61 = 0xD83D and 0xDC00 + 512 =
    // 0xDE00. U+10000 and U+10FFFF are the two ends of the pair range.
    int32_t codePoint;
    int32_t units;
    int32_t first, second;
    int32_t latin;
  } cases[] = {
      {0x41, 1, 0x41, '#', 0x41},
      {0xE9, 1, 0xE9, '#', 0xE9},
      {0x20AC, 1, 0x20AC, '#', 0x80},
      {0x81, 1, 0x81, '#', '?'},  // a byte Windows Latin leaves unmapped
      {0xFFFF, 1, 0xFFFF, '#', '?'},
      {0x10000, 2, 0xD800, 0xDC00, '?'},
      {0x1F600, 2, 0xD83D, 0xDE00, '?'},
      {0x10FFFF, 2, 0xDBFF, 0xDFFF, '?'},
  };
  for (const Case& c : cases) {
    Buffer b;
    bool latin = kHostVersion == 6;
    EXPECT_EQ(latin ? 1 : c.units, UStrPutChar(b.units, c.codePoint)) << std::hex << c.codePoint;
    // UCharCode is needed here: where char is signed, a host-6 byte such as 0xE9 would otherwise
    // compare as a negative number.
    EXPECT_EQ(latin ? c.latin : c.first, UCharCode(b.units[0]));
    EXPECT_EQ(latin ? '#' : c.second, UCharCode(b.units[1]));
    EXPECT_EQ(u'#', b.units[2]);
  }
}

TEST_F(UStrTest, BytesConvertFromWindowsLatin) {
  Buffer b(UTEXT("x"));
  EXPECT_EQ(-1, UStrAppendBytes(b.units, 4, "abc", 3));  // room for two units
  EXPECT_EQ(UTEXT("xab"), Text(b.units));
  // The buffer is full, so the call returns before it converts anything and the text stays as it
  // was.
  EXPECT_EQ(-1, UStrAppendBytes(b.units, 4, "d", 1));  // full
  EXPECT_EQ(UTEXT("xab"), Text(b.units));

  Buffer latin;
  // The byte 0x80 is the euro sign in Windows Latin, not U+0080, so a plain widening of bytes to
  // units would fail here.
  EXPECT_EQ(0, UStrFromCString(latin.units, 10, "\x80 caf\xe9"));
  EXPECT_EQ(UText(u"\u20ac caf\u00e9"), Text(latin.units));
  EXPECT_EQ(0, UStrAppendCString(latin.units, 10, "!"));
  EXPECT_EQ(UText(u"\u20ac caf\u00e9!"), Text(latin.units));
  // From always empties first.
  EXPECT_EQ(0, UStrFromCString(latin.units, 10, ""));
  EXPECT_EQ(UTEXT(""), Text(latin.units));
}

TEST_F(UStrTest, UStrConvertsToWindowsLatinBytes) {
  char out[8] = "ab";
  EXPECT_EQ(0, CStringAppendUStr(out, 8, UText(u"\u00e9\u20ac")));
  EXPECT_STREQ("ab\xe9\x80", out);
  // Characters without a byte become "?"; a pair is one character.
  char other[8] = "";
  // The source has four units but three characters, and the output has one byte for each
  // character.
  EXPECT_EQ(0, CStringAppendUStr(other, 8, UText(u"\u4e2d\U0001F600z")));
  EXPECT_STREQ("??z", other);
  char cut[4] = "a";
  // The room is 4 - 1 - 1 = 2 bytes, so "bc" is kept, "d" is lost and the cut is reported.
  EXPECT_EQ(-1, CStringAppendUStr(cut, 4, UTEXT("bcd")));
  EXPECT_STREQ("abc", cut);
  // CStringAppendChar takes no capacity, so the array must already have a spare byte: two old
  // ones, the new one and the terminator fill all four.
  char one[4] = "ab";
  CStringAppendChar(one, 'c');
  EXPECT_STREQ("abc", one);
}

TEST_F(UStrTest, TruncateMiddleKeepsHeadAndTail) {
  // The alphabet repeats every 26 units, so a head or tail taken from a wrong place shows up
  // unless it is off by a multiple of 26.
  UString src;
  for (int i = 0; i < 300; i++) src += (UChar)(u'A' + i % 26);
  // For capacity 32 the limit is 31 units: the head is 31 / 2 - 2 = 13, the mark 5 and the tail 31
  // - 5 - 13 = 13, starting at 300 - 13 = 287. For capacity 11 the limit is 10, which gives a head
  // of 3 and a tail of 2, so an even limit makes the tail one unit shorter than the head.
  struct Case {
    int32_t capacity, length;
    UString expect;
  } cases[] = {
      {32, 300, src.substr(0, 13) + UTEXT("[...]") + src.substr(287)},
      {256, 300, src.substr(0, 125) + UTEXT("[...]") + src.substr(175)},
      {6, 300, UTEXT("[...]")},             // head 0, tail 0
      {11, 11, src.substr(0, 3) + UTEXT("[...]") + src.substr(9, 2)},  // one unit too long
      {32, 31, src.substr(0, 31)},    // exactly fits: no mark
  };
  for (const Case& c : cases) {
    UChar out[300];
    UStrTruncateMiddle(out, c.capacity, src.c_str(), c.length);
    EXPECT_EQ(c.expect, Text(out)) << c.capacity << " " << c.length;
    EXPECT_LE(UStrLen(out), c.capacity - 1);
  }
  // In place: the tail is read after the head and the mark are written.
  UChar inPlace[301];
  // sizeof covers 301 units: the 300 of src and the terminator that c_str() supplies.
  std::memcpy(inPlace, src.c_str(), sizeof inPlace);
  // The mark lands on units 13 to 17, while the tail is read from unit 287 on, so source and
  // destination can be the same buffer.
  UStrTruncateMiddle(inPlace, 32, inPlace, 300);
  EXPECT_EQ(cases[0].expect, Text(inPlace));
}

#if VY_HOST != 6
TEST_F(UStrTest, SurrogatePairsAreOneCharacterAndLoneHalvesTheirOwn) {
  // The unit after the high surrogate is the terminator. It is not a low surrogate, so the half
  // counts as a character of its own and nothing behind the zero is read.
  const UChar loneHighAtEnd[] = {u'a', 0xD83D, 0};
  const UChar loneHighBeforeX[] = {0xD83D, u'x', 0};
  const UChar loneLow[] = {0xDE00, u'a', 0};
  const UChar reversedPair[] = {0xDE00, 0xD83D, 0};
  // The expected values are the character count, the characters at index 0 and 1, and the one that
  // index -1 gives.
  struct Case {
    const char* what;
    const UChar* s;
    int32_t count;
    int32_t at0, at1, last;
  } cases[] = {
      {"pair", UText(u"a\U0001F600b"), 3, u'a', 0x1F600, u'b'},
      {"lone high at the end", loneHighAtEnd, 2, u'a', 0xD83D, 0xD83D},
      {"lone high before x", loneHighBeforeX, 2, 0xD83D, u'x', u'x'},
      {"lone low", loneLow, 2, 0xDE00, u'a', u'a'},
      {"low then high", reversedPair, 2, 0xDE00, 0xD83D, 0xD83D},
      {"private use and specials are single", UText(u"\uf800\uffff"), 2, 0xF800, 0xFFFF, 0xFFFF},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.count, UStrCharCount(c.s)) << c.what;
    EXPECT_EQ(c.at0, UStrCharAt(c.s, 0)) << c.what;
    EXPECT_EQ(c.at1, UStrCharAt(c.s, 1)) << c.what;
    EXPECT_EQ(c.last, UStrCharAt(c.s, -1)) << c.what;
    // Index count steps over all the characters and lands on the terminator, which reads as 0. One
    // index further meets the terminator while still stepping and gives -1.
    EXPECT_EQ(0, UStrCharAt(c.s, c.count)) << c.what;
    EXPECT_EQ(-1, UStrCharAt(c.s, c.count + 1)) << c.what;
  }
  // An empty text has no last character, so -1 comes back as the answer here; index 0 is already
  // the terminator.
  EXPECT_EQ(-1, UStrCharAt(UTEXT(""), -1));
  EXPECT_EQ(0, UStrCharAt(UTEXT(""), 0));
  EXPECT_EQ(-1, UStrCharAt(UTEXT("ab"), -2));
}

#else
TEST_F(UStrTest, EveryByteIsOneCharacter) {
  const UChar* s = UText(u"a\u20ac\u00e9");  // "a", 0x80, 0xE9
  EXPECT_EQ(3, UStrCharCount(s));
  EXPECT_EQ(3, UStrLen(s));
  EXPECT_EQ(0x80, UStrCharAt(s, 1));
  // The result must be 0xE9 and not a negative number, which could be mistaken for the -1 that
  // marks an index out of range.
  EXPECT_EQ(0xE9, UStrCharAt(s, -1));
  EXPECT_EQ(0, UStrCharAt(s, 3));
  EXPECT_EQ(-1, UStrCharAt(s, 4));
  // Searches compare bytes.
  EXPECT_EQ(s + 1, UStrFindChar(s, 0x80));
  EXPECT_EQ(s + 2, UStrFindLastChar(s, 0xE9));
  // The search does not convert its argument: the euro sign is stored as the byte 0x80 and is
  // found by that number, not by its code point.
  EXPECT_EQ(nullptr, UStrFindChar(s, 0x20AC));
}
#endif

TEST_F(UStrTest, SearchesByCharacterAndByUnit) {
#if VY_HOST != 6
  // The unit positions are a at 0, the pairs at 1 and 4, b at 3 and c at 6. The searches compare
  // whole characters but answer unit positions.
  const UChar* s = UText(u"a\U0001F600b\U0001F600c");
  EXPECT_EQ(s + 1, UStrFindChar(s, 0x1F600));
  EXPECT_EQ(s + 4, UStrFindLastChar(s, 0x1F600));
  EXPECT_EQ(nullptr, UStrFindChar(s, 0xD83D));  // half of a pair is not a character
  // Unlike strchr, a search for 0 does not find the terminator, because the loop ends there before
  // comparing.
  EXPECT_EQ(nullptr, UStrFindChar(s, 0));
  EXPECT_EQ(nullptr, UStrFindLastChar(s, u'z'));
  EXPECT_EQ(s + 6, UStrFindLastChar(s, u'c'));
  const UChar lone[] = {u'a', 0xDE00, u'a', 0};
  EXPECT_EQ(lone + 1, UStrFindChar(lone, 0xDE00));
  EXPECT_EQ(lone + 2, UStrFindLastChar(lone, u'a'));
#endif

  const UChar* key = UTEXT("Cat[2]:x|y");
  // The position in the text decides, not the order of the set: "|" comes first in the set but
  // stands at 8, while "[" stands at 3.
  EXPECT_EQ(key + 3, UStrFindAnyOf(key, "|:[]"));
  EXPECT_EQ(key + 6, UStrFindAnyOf(key, ":"));
  EXPECT_EQ(nullptr, UStrFindAnyOf(UTEXT("plain"), "|:[]"));
  // The mutable overload answers into the same buffer.
  UChar buf[] = UTEXT("ab:c");
  UChar* hit = UStrFindAnyOf(buf, ":");
  // Asserts rather than expects, so that a failed search ends the test before the write through
  // hit.
  ASSERT_NE(nullptr, hit);
  *hit = u'-';
  EXPECT_EQ(UTEXT("ab-c"), Text(buf));
}

TEST_F(UStrTest, DeleteCharsCountsPairsOnce) {
  // Both i and n count characters. For the text that starts with a pair, i = 1 steps over two
  // units, and then "a" and "b" go. A count past the end stops at the terminator, so just the
  // terminator moves down. An index past the end returns before anything moves.
  struct Case {
    const char* what;
    UString s;
    int32_t i, n;
    UString expect;
  } cases[] = {
      {"middle", UTEXT("abcdef"), 1, 2, UTEXT("adef")},
      {"pair counts once", UText(u"a\U0001F600bc"), 1, 1, UTEXT("abc")},
      {"skips a pair before", UText(u"\U0001F600abc"), 1, 2, UText(u"\U0001F600c")},
      {"count past the end", UTEXT("abc"), 1, 10, UTEXT("a")},
      {"index at the end", UTEXT("abc"), 3, 1, UTEXT("abc")},
      {"index past the end", UTEXT("abc"), 5, 1, UTEXT("abc")},
      {"nothing to delete", UTEXT("abc"), 0, 0, UTEXT("abc")},
  };
  for (const Case& c : cases) {
    Buffer b(c.s);
    // The answer is the start of the buffer, also when nothing was deleted, and not the place of
    // the deletion.
    EXPECT_EQ(b.units, UStrDeleteChars(b.units, c.i, c.n));
    EXPECT_EQ(c.expect, Text(b.units)) << c.what;
  }
}

#if VY_HOST != 6
TEST_F(UStrTest, PrevCharStepsOverWholePairsOnly) {
  // The indexes in the cases refer to this array: a pair at 1 and 2, and lone low surrogates at 4
  // and 5.
  const UChar s[] = {u'a', 0xD83D, 0xDE00, u'b', 0xDE00, 0xDE00, 0};
  // From p = 3 the step back reaches the low surrogate at 2 and goes on to its high one at 1. With
  // start = 2 it must stay at 2, since the unit at 1 lies outside the range. A p at or before
  // start answers start.
  struct Case {
    const char* what;
    int32_t start, p, expect;
  } cases[] = {
      {"over a plain unit", 0, 1, 0},
      {"over a pair", 0, 3, 1},
      {"over a plain unit after a pair", 0, 4, 3},
      {"a lone low surrogate is one character", 0, 5, 4},
      {"two lone lows: one step", 0, 6, 5},
      {"the high surrogate is before start", 2, 3, 2},
      {"at start", 2, 2, 2},
      {"before start", 3, 1, 3},
  };
  for (const Case& c : cases)
    EXPECT_EQ(s + c.expect, UStrPrevChar(s + c.start, s + c.p)) << c.what;
}
#endif

TEST_F(UStrTest, ComparisonsOrderByCodePointWithPrefixFirst) {
  // The two arrays differ only behind their terminators, so a comparison that stopped at the zero
  // would call them equal.
  const UChar afterTerminatorA[] = {u'a', 0, u'x', 0};
  const UChar afterTerminatorB[] = {u'a', 0, u'y', 0};
  // Host 6 folds A-Z only, and its text has none of the Greek, Cyrillic
  // or paired characters ("?" each).
  struct Case {
    const char* what;
    const UChar *a, *b;
    int16_t compare, noCase;
    int16_t compare6, noCase6;
  } cases[] = {
      {"prefix first", UTEXT("ab"), UTEXT("abc"), -1, -1, -1, -1},
      {"longer last", UTEXT("abc"), UTEXT("ab"), 1, 1, 1, 1},
      {"equal", UTEXT("abc"), UTEXT("abc"), 0, 0, 0, 0},
      {"empty", UTEXT(""), UTEXT(""), 0, 0, 0, 0},
      {"case differs", UTEXT("ABC"), UTEXT("abc"), -1, 0, -1, 0},
      {"Latin-1 case", UText(u"\u00c9T\u00c9"), UText(u"\u00e9t\u00e9"), -1, 0, -1, -1},
      {"Greek case through the host", UText(u"\u03a3\u039f\u03a6"), UText(u"\u03c3\u03bf\u03c6"), -1, 0, 0, 0},
      {"Cyrillic case through the host", UText(u"\u0416"), UText(u"\u0436"), -1, 0, 0, 0},
      {"a pair sorts above U+FFFF", UText(u"\U0001F600"), UText(u"\uffff"), 1, 1, 0, 0},
      {"bytes from 0x80 sort above ASCII", UText(u"\u20ac"), UTEXT("z"), 1, 1, 1, 1},
      {"folding does not make letters equal to others", UTEXT("a"), UTEXT("b"), -1, -1, -1, -1},
  };
  for (const Case& c : cases) {
    bool latin = kHostVersion == 6;
    EXPECT_EQ(latin ? c.compare6 : c.compare, UStrCompare(c.a, c.b)) << c.what;
    EXPECT_EQ(latin ? c.noCase6 : c.noCase, UStrCompareNoCase(c.a, c.b)) << c.what;
  }

  // By unit: a pair's high surrogate sorts below U+FFFF.
  EXPECT_EQ(kHostVersion == 6 ? 0 : -1, UStrCompareN(UText(u"\U0001F600"), UText(u"\uffff"), 1));
  // The texts differ at index 2, which two units do not reach and three do.
  EXPECT_EQ(0, UStrCompareN(UTEXT("abc"), UTEXT("abd"), 2));
  EXPECT_EQ(-1, UStrCompareN(UTEXT("abc"), UTEXT("abd"), 3));
  EXPECT_EQ(0, UStrCompareN(UTEXT("x"), UTEXT("y"), 0));
  // Exactly n units: terminators do not stop the comparison.
  EXPECT_EQ(-1, UStrCompareN(afterTerminatorA, afterTerminatorB, 3));
  EXPECT_EQ(-1, UStrCompareNNoCase(afterTerminatorA, afterTerminatorB, 3));
  // U+00C9 folds through the host in builds 8 and 7, so the first two units match. In host 6 the
  // bytes 0xC9 and 0xE9 already differ.
  EXPECT_EQ(kHostVersion == 6 ? -1 : 0, UStrCompareNNoCase(UText(u"\u00c9Tx"), UText(u"\u00e9tY"), 2));
  // In hosts 8 and 7 the third unit decides: Y folds to y, so x sorts first, although the unfolded
  // Y (0x59) would sort below x (0x78).
  EXPECT_EQ(-1, UStrCompareNNoCase(UText(u"\u00c9Tx"), UText(u"\u00e9tY"), 3));
}

TEST_F(UStrTest, CompareWithKeywordsFoldsBothSides) {
  // The keyword "utf16" against "utf" compares "1" with the terminator's 0, which gives -1. The
  // accented letter is above 0x7F and matches no 7-bit keyword letter; it sorts after "e" by its
  // number.
  struct Case {
    const UChar* s;
    const char* keyword;
    int16_t expect;
  } cases[] = {
      {UTEXT("UTF-16"), "utf-16", 0},
      {UTEXT("utf-16"), "UTF-16", 0},
      {UTEXT(".TXT"), ".txt", 0},
      {UTEXT("Unicode"), "unicode", 0},
      {UTEXT("utf"), "utf16", -1},   // positions past the text compare as 0
      {UTEXT("utf16"), "utf", 1},    // positions past the keyword compare as 0
      {UTEXT("lrtb"), "LRTB", 0},
      {UText(u"\u00e9"), "e", 1},
      {UTEXT(""), "", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expect, UStrCompareCStringNoCase(c.s, c.keyword)) << c.keyword;
}

TEST_F(UStrTest, ToLowerFoldsAsciiAndAsksTheHostForOthers) {
  // Host 6 folds A-Z alone.
  struct Case {
    int32_t in, out, out6;
  } cases[] = {
      {u'A', u'a', u'a'},       {u'Z', u'z', u'z'},     {u'a', u'a', u'a'},
      {u'@', u'@', u'@'},       {u'[', u'[', u'['},     {0xC9, 0xE9, 0xC9},
      {0xDE, 0xFE, 0xDE},       {0xDF, 0xDF, 0xDF},     {0xE9, 0xE9, 0xE9},
      {0x3A3, 0x3C3, 0x3A3},    {0x416, 0x436, 0x416},  {0x4E2D, 0x4E2D, 0x4E2D},
      {0xD83D, 0xD83D, 0xD83D}, {0x10400, 0x10400, 0x10400},  // above U+FFFF: unchanged
      {0, 0, 0},                {-1, -1, -1},
  };
  for (const Case& c : cases)
    EXPECT_EQ(kHostVersion == 6 ? c.out6 : c.out, UCharToLower(c.in)) << std::hex << c.in;
}

TEST_F(UStrTest, ParseIntReadsBlanksSignAndDigits) {
  const UChar tabSeven[] = {u'\t', u'7', 0};
  // Blanks are skipped before the sign but not after it, so "- 5" has no digit where one is due
  // and fails. 4294967297 is 2^32 + 1 and wraps to 1, while 2147483648 keeps its bit pattern and
  // reads as the most negative value.
  struct Case {
    const UChar* s;
    int16_t result;
    int32_t value;
  } cases[] = {
      {UTEXT("  -42x"), 0, -42},
      {UTEXT("+"), -1, 0},
      {UTEXT("x"), -1, 0},
      {UTEXT(""), -1, 0},
      {tabSeven, 0, 7},
      {UTEXT("+15 rest"), 0, 15},
      {UTEXT("- 5"), -1, 0},
      {UTEXT("007"), 0, 7},
      {UTEXT("2147483647"), 0, INT32_MAX},
      {UTEXT("-2147483648"), 0, INT32_MIN},
      // Digits beyond 32 bits wrap as 32-bit arithmetic does.
      {UTEXT("4294967297"), 0, 1},
      {UTEXT("2147483648"), 0, INT32_MIN},
  };
  for (const Case& c : cases) {
    // Starts at a value that no case expects, so the failing cases prove that the output was set
    // to 0 and not just left alone.
    int32_t value = 99;
    EXPECT_EQ(c.result, UStrParseInt(c.s, &value)) << Text(c.s).size();
    EXPECT_EQ(c.value, value);
  }
}

TEST_F(UStrTest, FormatIntNeedsRoomForSignDigitsAndTerminator) {
  // The need is sign + digits + terminator: for INT32_MIN 1 + 10 + 1 = 12, so capacity 11 fails,
  // while INT32_MAX has no sign and fits in 11.
  struct Case {
    int32_t value, capacity;
    int16_t result;
    UString expect;
  } cases[] = {
      {-7, 3, 0, UTEXT("-7")},
      {-7, 2, -1, UTEXT("")},
      {0, 2, 0, UTEXT("0")},
      {0, 1, -1, UTEXT("")},
      {12345, 6, 0, UTEXT("12345")},
      {12345, 5, -1, UTEXT("")},
      {INT32_MAX, 11, 0, UTEXT("2147483647")},
      {INT32_MIN, 12, 0, UTEXT("-2147483648")},
      {INT32_MIN, 11, -1, UTEXT("")},
  };
  for (const Case& c : cases) {
    Buffer b;
    EXPECT_EQ(c.result, UStrFormatInt(c.value, b.units, c.capacity)) << c.value;
    if (c.result == 0) {
      EXPECT_EQ(c.expect, Text(b.units)) << c.value;
    }
    EXPECT_EQ(u'#', b.units[c.capacity]) << c.value;  // nothing past the capacity
  }
  // Every value formats back to itself.
  for (int32_t v : {INT32_MIN, INT32_MIN + 1, -1000000, -1, 0, 9, 10, 999999999, INT32_MAX}) {
    // 12 units hold the longest text, "-2147483648" with its terminator.
    UChar out[12];
    int32_t back = 0;
    ASSERT_EQ(0, UStrFormatInt(v, out, 12));
    ASSERT_EQ(0, UStrParseInt(out, &back));
    EXPECT_EQ(v, back);
  }
}

// The stand-in's unit codes: 4 lengths in points, 100 plain numbers, 101
// percentages; 10000 + unit formats without a unit mark.
TEST_F(UStrTest, MeasurementsParseInTheUnitsGiven) {
  // 25.4 mm and 2.54 cm are both one inch, which is 72 points. "1p6" is one pica of 12 points plus
  // 6 points, so 18. As a percentage, "50%" and "50" both give one half, but a plain number does
  // not accept "12pt".
  struct Case {
    const UChar* text;
    int16_t unit;
    int16_t result;
    Fixed value;
  } cases[] = {
      {UTEXT("12pt"), 4, 0, 12 * kFixedOne},
      {UTEXT("1in"), 4, 0, 72 * kFixedOne},
      {UTEXT("25.4mm"), 4, 0, 72 * kFixedOne},
      {UTEXT("2.54 cm"), 4, 0, 72 * kFixedOne},
      {UTEXT("1p6"), 4, 0, 18 * kFixedOne},
      {UTEXT("8"), 4, 0, 8 * kFixedOne},
      {UTEXT("1.5"), 100, 0, kFixedOne + kFixedOne / 2},
      {UTEXT("50%"), 101, 0, kFixedOne / 2},
      {UTEXT("50"), 101, 0, kFixedOne / 2},
      {UTEXT("abc"), 4, -1, 0},
      {UTEXT(""), 4, -1, 0},
      {UTEXT("12pt"), 100, -1, 0},
  };
  for (const Case& c : cases) {
    Fixed value = 0;
    EXPECT_EQ(c.result, ParseMeasurement(c.text, &value, c.unit)) << Text(c.text).size();
    if (c.result == 0) {
      EXPECT_EQ(c.value, value);
    }
  }
  // Counts the host strings still alive after all the cases, the failing ones included, so a
  // string kept on an error path would show here.
  EXPECT_EQ(0, vyhost::LiveStringCount());
}

TEST_F(UStrTest, MeasurementsFormatAndRoundTrip) {
  struct Case {
    Fixed value;
    int16_t unit;
    UString expect;
  } cases[] = {
      {72 * kFixedOne, 4, UTEXT("72 pt")},
      {72 * kFixedOne, 10004, UTEXT("72")},
      {kFixedOne / 2, 101, UTEXT("50%")},
      {kFixedOne + kFixedOne / 2, 100, UTEXT("1.5")},
      {-3 * kFixedOne, 4, UTEXT("-3 pt")},
  };
  for (const Case& c : cases) {
    UChar out[32];
    ASSERT_EQ(0, FormatMeasurement(c.value, c.unit, out, 32)) << c.unit;
    EXPECT_EQ(c.expect, Text(out));
    Fixed back = 0;
    // The remainder removes the 10000 that suppresses the unit mark: 10004 formats as "72", which
    // is read back with unit 4 as 72 points.
    ASSERT_EQ(0, ParseMeasurement(out, &back, (int16_t)(c.unit % 10000)));
    EXPECT_EQ(c.value, back) << c.unit;
  }
  // Cut to the capacity, an unknown unit, and no string leaked either way.
  UChar small[4];
  // "72 pt" has five units. Capacity 4 keeps "72 " and a terminator, and the result reports the
  // cut.
  EXPECT_EQ(-1, FormatMeasurement(72 * kFixedOne, 4, small, 4));
  EXPECT_EQ(UTEXT("72 "), Text(small));
  UChar out[32];
  EXPECT_EQ(-1, FormatMeasurement(kFixedOne, 7, out, 32));
  EXPECT_EQ(0, vyhost::LiveStringCount());
}

#if VY_HOST == 8
// Only host 8 makes a string object of the text.
TEST_F(UStrTest, MeasurementFailsWhenTheHostStringCannotBeMade) {
  vyhost::FailAllocation(1);
  // A failed host string leaves the caller's value alone, which the 5 shows; UStrParseInt, by
  // contrast, sets its output to 0 on failure.
  Fixed value = 5;
  EXPECT_EQ(-1, ParseMeasurement(UTEXT("12pt"), &value, 4));
  EXPECT_EQ(5, value);
  // Sets the allocation setting back to 0. The checks above are EXPECTs, so this line is reached
  // even when one of them fails.
  vyhost::FailAllocation(0);
}
#endif

}  // namespace
