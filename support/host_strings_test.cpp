// Copies of host strings into UStr and byte-string buffers with their cut
// rules, and the 8-bit conversion through the host with its error reports.
#include "support/host_strings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "host/core/errors.h"
#include "host/core/standin.h"
#include "host/testkit/plugin_test.h"
#include "support/host_interface.h"
#include "support/text_test_support.h"

using vytest::UString;
using vytest::UText;
using vytest::Utf8;

namespace {

class HostStringsTest : public PluginTest {
 protected:
#if VY_HOST == 6
  // Host 6 hands its texts over counted; nothing to release.
  struct Counted {
    // One length byte and up to 255 bytes of text.
    uint8_t bytes[256];
    // The pointer leads into this object, so the Counted must stay alive for as long as the callee
    // reads it.
    operator const uint8_t*() const { return bytes; }
  };
  // The length has to fit the single byte in front, so texts here may have 255 units at most;
  // "cde" becomes 3, 'c', 'd', 'e'.
  Counted Make(const UString& text) {
    Counted c{};
    c.bytes[0] = (uint8_t)text.size();
    std::memcpy(c.bytes + 1, text.data(), text.size());
    return c;
  }
  static void Release(const Counted&) {}
#else
  // A host string this test makes and releases.
  HostString Make(const UString& text) {
    std::u16string units;
    // One UTF-16 unit per UChar, so a surrogate pair stays two units and the host string is as
    // long as the text.
    for (UChar u : text) units += (char16_t)UCharCode(u);
    HostString s = 0;
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function must
    // return one.
    EXPECT_EQ(0, HostNewStringFromUnicode(units.data(), (int32_t)units.size(), &s));
    return s;
  }
  static void Release(HostString s) { HostDisposeString(s); }
#endif
};

TEST_F(HostStringsTest, UStrCopiesCutToTheCapacity) {
  struct Case {
    const char* what;
    UString dst;
    // Counts the terminator: capacity 10 takes nine of the ten digits and gives -1, capacity 11
    // takes them all and gives 0.
    int32_t capacity;
    UString text;
    int16_t result;
    UString expect;
  } cases[] = {
      {"ten units into capacity 10", UTEXT(""), 10, UTEXT("0123456789"), -1, UTEXT("012345678")},
      {"ten units into capacity 11", UTEXT(""), 11, UTEXT("0123456789"), 0, UTEXT("0123456789")},
      {"appends after the text", UTEXT("ab"), 6, UTEXT("cde"), 0, UTEXT("abcde")},
      {"room for the terminator only", UTEXT("ab"), 3, UTEXT("cde"), -1, UTEXT("ab")},
      {"an empty string", UTEXT("ab"), 6, UTEXT(""), 0, UTEXT("ab")},
      // (Host 6 holds one "?" for the pair, which fits.)
      {"a pair is copied by unit", UTEXT(""), 2, UText(u"\U0001F600"), kHostVersion == 6 ? 0 : -1,
       UText(u"\xD83D")},
  };
  for (const Case& c : cases) {
    UChar out[16];
    std::memcpy(out, c.dst.c_str(), (c.dst.size() + 1) * sizeof(UChar));
    // A sentinel just past the stated capacity; a copy that writes one unit too many would
    // overwrite it. The largest capacity here, 11, keeps it inside the 16 units.
    out[c.capacity] = u'#';
    // auto, since Make returns a Counted by value on host 6 and a HostString id elsewhere.
    auto s = Make(c.text);
    EXPECT_EQ(c.result, UStrAppendHostString(out, c.capacity, s)) << c.what;
    EXPECT_EQ(c.expect, UString(out)) << c.what;
    EXPECT_EQ(u'#', out[c.capacity]) << c.what;
    Release(s);
  }

  // Starts with text in the buffer to show that this copy replaces it where the other one appends.
  UChar out[8] = UTEXT("old");
  auto s = Make(UTEXT("new"));
  EXPECT_EQ(0, UStrFromHostString(out, 8, s));
  EXPECT_EQ(UTEXT("new"), UString(out));
  Release(s);
  EXPECT_EQ(0, vyhost::LiveStringCount());
}

// Host 6 has no string objects, hence neither their 8-bit conversion.
#if VY_HOST != 6

TEST_F(HostStringsTest, AStringWithoutALengthIsAFailure) {
  HostString s = Make(UTEXT("gone"));
  // Disposed of at once, so the id below no longer names a live string.
  HostDisposeString(s);
  UChar out[8] = UTEXT("ab");
  EXPECT_EQ(-1, UStrAppendHostString(out, 8, s));
  EXPECT_EQ(UTEXT("ab"), UString(out));
  // Unlike the append, which kept "ab", a failed plain copy leaves the buffer empty.
  EXPECT_EQ(-1, UStrFromHostString(out, 8, s));
  EXPECT_EQ(UTEXT(""), UString(out));
  char bytes[8] = "ab";
  EXPECT_EQ(-1, CStringAppendHostString(bytes, 8, s));
  EXPECT_STREQ("ab", bytes);
  // The stand-in saw the stale id; that was this test's doing.
  EXPECT_FALSE(vyhost::Misuses().empty());
  vyhost::ClearMisuses();
}

TEST_F(HostStringsTest, ByteCopiesGoThroughTheHostConverter) {
  struct Case {
    const char* what;
    const char* dst;
    int32_t capacity;
    UString text;
    int16_t result;
    // Windows Latin bytes: the euro sign becomes 0x80, and a surrogate pair gives a single "?", so
    // the three characters of the second case give three bytes. The backslash in its "?\?!" keeps
    // the compiler from reading a trigraph.
    const char* expect;
  } cases[] = {
      {"Windows Latin", "", 16, UText(u"caf\u00e9 \u20ac"), 0, "caf\xe9 \x80"},
      {"characters without a byte", "", 16, UText(u"\u4e2d\U0001F600!"), 0, "?\?!"},
      {"appends", "ab", 16, UTEXT("cd"), 0, "abcd"},
      {"cut to the room", "ab", 5, UTEXT("cdef"), -1, "abcd"},
      {"exactly the room", "ab", 5, UTEXT("cd"), 0, "abcd"},
      {"room for the terminator only", "ab", 3, UTEXT("cd"), -1, "ab"},
      {"an empty string makes no text", "ab", 16, UTEXT(""), -1, "ab"},
  };
  for (const Case& c : cases) {
    char out[20];
    std::strcpy(out, c.dst);
    out[c.capacity] = '#';
    HostString s = Make(c.text);
    EXPECT_EQ(c.result, CStringAppendHostString(out, c.capacity, s)) << c.what;
    EXPECT_STREQ(c.expect, out) << c.what;
    EXPECT_EQ('#', out[c.capacity]) << c.what;
    HostDisposeString(s);
  }
  EXPECT_EQ(0, vyhost::ErrorStateDepth());

  char out[8] = "old";
  HostString s = Make(UTEXT("new"));
  EXPECT_EQ(0, CStringFromHostString(out, 8, s));
  EXPECT_STREQ("new", out);
  HostDisposeString(s);
}

TEST_F(HostStringsTest, ConvertHostTextMakesTerminatedText) {
  const char16_t units[] = u"\u00e9t\u00e9";
  int32_t byteCount = 0;
  char* text = nullptr;
  bool converted = false;
  ConvertHostText(units, 3, &byteCount, &text, &converted);
  // ASSERT stops the test here, before a null text could be read as a string.
  ASSERT_TRUE(converted);
  ASSERT_NE(nullptr, text);
  EXPECT_EQ(4, byteCount);  // the terminator included
  EXPECT_STREQ("\xe9t\xe9", text);
  HostFreeConvertedText(text);
  EXPECT_EQ(0, vyhost::ErrorStateDepth());
  EXPECT_TRUE(vyhost::SignalledErrors().empty());
}

TEST_F(HostStringsTest, ConvertHostTextReportsTheFirstBadArgument) {
  const char16_t units[] = u"ab";
  int32_t byteCount = 0;
  char* text = nullptr;
  bool converted = true;
  struct Case {
    const char* what;
    const char16_t* units;
    int32_t count;
    int32_t* byteCount;
    char** text;
    bool* converted;
    int16_t code;
  } cases[] = {
      {"no flag slot", units, 2, &byteCount, &text, nullptr, 8},
      {"no flag slot comes before a bad count", nullptr, 0, nullptr, nullptr, nullptr, 8},
      {"count 0", units, 0, &byteCount, &text, &converted, 4},
      {"negative count", units, -1, &byteCount, &text, &converted, 4},
      {"no units", nullptr, 2, &byteCount, &text, &converted, 5},
      {"no byte count slot", units, 2, nullptr, &text, &converted, 6},
      {"no text slot", units, 2, &byteCount, nullptr, &converted, 7},
  };
  for (const Case& c : cases) {
    // Set to true before each call, so that finding false afterwards proves the call wrote the
    // flag.
    converted = true;
    // The list of reported errors grows from case to case; comparing its size shows that a call
    // reports exactly one error, even with several bad arguments.
    size_t before = vyhost::SignalledErrors().size();
    ConvertHostText(c.units, c.count, c.byteCount, c.text, c.converted);
    ASSERT_EQ(before + 1, vyhost::SignalledErrors().size()) << c.what;
    EXPECT_EQ(c.code, vyhost::SignalledErrors().back()) << c.what;
    // The first two cases pass no flag slot, so there is nothing to look at.
    if (c.converted) {
      EXPECT_FALSE(converted) << c.what;
    }
    EXPECT_EQ(0, vyhost::ErrorStateDepth()) << c.what;
  }
}

TEST_F(HostStringsTest, AFailedConversionLeavesNothingBehind) {
  HostString s = Make(UTEXT("text"));
  struct Fault {
    int nth;  // 1: the converter, 2: the converted text
  } faults[] = {{1}, {2}};
  for (Fault f : faults) {
    char out[8] = "ab";
    // Makes the chosen allocation fail: round 1 stops before there is a converter, round 2 when a
    // converter exists and has to be released on the way out.
    vyhost::FailAllocation(f.nth);
    EXPECT_EQ(-1, CStringAppendHostString(out, 8, s)) << f.nth;
    EXPECT_STREQ("ab", out);
    vyhost::FailAllocation(0);
  }
  HostDisposeString(s);
  EXPECT_EQ(0, vyhost::ErrorStateDepth());
  // TearDown checks that no converter or converted text is left alive.
}

#endif

}  // namespace
