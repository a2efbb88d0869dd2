// Link codes: the encoder's element forms and order, the decoder's reading
// of every element kind, and its refusal of cut-short and malformed codes.
#include "data/link_record.h"

#include <string>
#include <vector>

#include "host/testkit/plugin_test.h"
#include "support/text_test_support.h"

using vytest::UString;
using vytest::UText;
using vytest::Utf8;

namespace {

std::string CodeText(const uint8_t* bytes, int32_t n) { return std::string((const char*)bytes, (size_t)n); }

void SetText(UChar* field, int32_t capacity, const UString& text) {
  UStrCopyRun(field, capacity, text.data(), (int32_t)text.size());
}

class LinkRecordTest : public PluginTest {
 protected:
  std::string Encode(const LinkRecord& link, int32_t room = kMaxLinkCodeBytes, int16_t want = 1) {
    std::vector<uint8_t> out(room > 0 ? room : 1);
    int32_t length = -1;
    EXPECT_EQ(want, EncodeLinkRecord(&link, out.data(), room, &length));
    return CodeText(out.data(), length);
  }
  int16_t Decode(const std::string& code, LinkRecord* link) {
    return DecodeLinkRecord((const uint8_t*)code.data(), (int32_t)code.size(), link);
  }
};

TEST_F(LinkRecordTest, ClearedRecordAndEmptyCodeAreEachOther) {
  LinkRecord link;
  memset(&link, 0x5A, sizeof link);
  ClearLinkRecord(&link);
  EXPECT_EQ("", Encode(link));

  LinkRecord decoded;
  memset(&decoded, 0x5A, sizeof decoded);
  ASSERT_EQ(1, DecodeLinkRecord(nullptr, 0, &decoded));
  EXPECT_EQ(0, memcmp(&link, &decoded, sizeof link));
}

TEST_F(LinkRecordTest, EncodesElementsInFixedOrder) {
  LinkRecord link;
  ClearLinkRecord(&link);
  link.flags = LINK_FLAG_PRICE;
  link.fitMode = 5;
  SetText(link.dataDescriptorName, kLinkDescriptorNameUnits, UTEXT("Cat.dd"));
  SetText(link.key, kLinkKeyUnits, UTEXT("A1"));
  SetText(link.fieldName, kLinkFieldNameUnits, UTEXT("Price"));
  std::string code = Encode(link);
  EXPECT_EQ("BPDC5ZD6Cat.ddZK2A1ZF5Price", code);
  EXPECT_EQ(27u, code.size());

  link.keySource = KEY_FROM_CONTENTS;
  link.flags = LINK_FLAG_O | LINK_FLAG_NOQUOTES | LINK_FLAG_TAGGED | LINK_FLAG_PRICE;
  link.subFieldIndex = 2;
  SetText(link.priceStyleName, kLinkPriceStyleUnits, UTEXT("Retail"));
  EXPECT_EQ("DE4BPBTBUBODC5ZD6Cat.ddZK2A1ZF5PriceD#2ZS6Retail", Encode(link));
}

TEST_F(LinkRecordTest, NumberAndTextElementForms) {
  struct Case {
    int32_t subField;
    UString key;
    std::string code;
  } cases[] = {
      {12, UTEXT(""), "N#212"},
      {-3, UTEXT(""), "N#2-3"},
      {7, UTEXT(""), "D#7"},
      {-2147483647 - 1, UTEXT(""), "M#11-2147483648"},
      {1234567890, UTEXT(""), "M#101234567890"},
      {0, UTEXT("ABCDEFGHI"), "ZK9ABCDEFGHI"},
      {0, UTEXT("ABCDEFGHIJ"), "YK10ABCDEFGHIJ"},
      {0, UString(100, u'k'), "XK100" + std::string(100, 'k')},
      // Host 6 holds "?" for the character Windows Latin lacks.
      {0, UText(u"\u00e9\U0001F600"),
       kHostVersion == 6 ? "ZK3\xc3\xa9?" : "ZK6\xc3\xa9\xf0\x9f\x98\x80"},
  };
  for (const Case& c : cases) {
    LinkRecord link;
    ClearLinkRecord(&link);
    link.subFieldIndex = c.subField;
    SetText(link.key, kLinkKeyUnits, c.key);
    std::string code = Encode(link);
    EXPECT_EQ(c.code, code);
    LinkRecord back;
    ASSERT_EQ(1, Decode(code, &back)) << c.code;
    EXPECT_EQ(0, memcmp(&link, &back, sizeof link)) << c.code;
  }
}

TEST_F(LinkRecordTest, LongestTextsRoundTrip) {
  LinkRecord link;
  ClearLinkRecord(&link);
  // 200 and 255 characters of three UTF-8 bytes each, in every build's text.
  SetText(link.key, kLinkKeyUnits, UString(200, UText(u"\u20ac")[0]));
  SetText(link.dataDescriptorName, kLinkDescriptorNameUnits, UString(255, UText(u"\u2026")[0]));
  SetText(link.fieldName, kLinkFieldNameUnits, UString(63, u'f'));
  SetText(link.priceStyleName, kLinkPriceStyleUnits, UString(63, u's'));
  std::string code = Encode(link);
  EXPECT_EQ("XD765", code.substr(0, 5));
  EXPECT_EQ("XK600", code.substr(5 + 765, 5));
  LinkRecord back;
  ASSERT_EQ(1, Decode(code, &back));
  EXPECT_EQ(0, memcmp(&link, &back, sizeof link));
}

TEST_F(LinkRecordTest, EncodeFailsWhenAnElementDoesNotFit) {
  LinkRecord link;
  ClearLinkRecord(&link);
  SetText(link.dataDescriptorName, kLinkDescriptorNameUnits, UTEXT("Catalogue-2024.dd"));  // 17 bytes: YD17...
  Encode(link, 20, 0);
  EXPECT_EQ("YD17Catalogue-2024.dd", Encode(link, 21));

  // The element written before the one that fails does not count as a result.
  link.keySource = 2;
  int32_t length = -1;
  uint8_t out[8];
  EXPECT_EQ(0, EncodeLinkRecord(&link, out, sizeof out, &length));
  EXPECT_EQ(0, length);
}

#if VY_HOST != 6
// A lone surrogate exists only in UTF-16 text.
TEST_F(LinkRecordTest, EncodeRefusesAKeyItCouldNotReadBack) {
  // A surrogate without its partner, wherever it stands and of either half.
  for (const char16_t* key : {u"A\xd800", u"\xdc00" u"A", u"A\xd800" u"B", u"\xdbff\xdbff", u"\xdc00\xd800"}) {
    LinkRecord link;
    ClearLinkRecord(&link);
    SetText(link.key, kLinkKeyUnits, UText(key));
    Encode(link, kMaxLinkCodeBytes, 0);
  }
  LinkRecord paired;
  ClearLinkRecord(&paired);
  SetText(paired.key, kLinkKeyUnits, UText(u"A\U0001F600"));
  Encode(paired);
}
#endif

TEST_F(LinkRecordTest, DecodesEveryKindInAnyOrder) {
  LinkRecord link;
  ASSERT_EQ(1, Decode("ZS3RetBOBxN#3-12DC7TD3CatZK1aZK2bbM#10-123456789U" "F10\xe9quipement"
                      "S" "K003\x80\x81xDE3BT",
                      &link));
  EXPECT_EQ(UString(UTEXT("Ret")), link.priceStyleName);
  EXPECT_EQ(LINK_FLAG_O | LINK_FLAG_TAGGED, link.flags);  // Bx is ignored
  EXPECT_EQ(-123456789, link.subFieldIndex);               // the later '#' wins
  EXPECT_EQ(7, link.fitMode);
  EXPECT_EQ(UString(UTEXT("Cat")), link.dataDescriptorName);
  // Windows Latin: 0x81 is unmapped ("?"), but host 6 keeps the byte itself.
  const UString keptBytes = {(UChar)0x80, (UChar)0x81, (UChar)'x'};
  EXPECT_EQ(kHostVersion == 6 ? keptBytes : UString(UText(u"\u20ac?x")), link.key);
  EXPECT_EQ(UString(UText(u"\u00e9quipement")), link.fieldName);
  EXPECT_EQ(KEY_FROM_TEXT_AFTER, link.keySource);
}

TEST_F(LinkRecordTest, UnknownTagsAreSkipped) {
  LinkRecord link;
  ASSERT_EQ(1, Decode("ZQ3abcDQ9NQ212ZK1k", &link));
  EXPECT_EQ(UString(UTEXT("k")), link.key);
  EXPECT_EQ(0, link.subFieldIndex);
}

TEST_F(LinkRecordTest, MalformedCodesFail) {
  const std::string cases[] = {
      "Q",                           // a lone byte
      "QK1a",                        // unknown kind
      "ZK",                          // no length digit
      "ZK5abc",                      // content cut short
      "YK1",                         // two length digits cut short
      "XK10",                        // three length digits cut short
      "ZK:abcdefghij",               // ':' is no digit ("byte minus '0'" would give 10)
      "ZK/",                         // below '0'
      "D#",                          // number digit missing
      "D#x",                         // number digit not a digit
      "N#2a1",                       // decimal text with a letter
      "N#0",                         // empty decimal text
      "N#1-",                        // a sign without digits
      "M#16" "1234567890123456",     // decimal text over 15 bytes
      "DE5",                         // key source out of range
      "NE2-1",                       // key source negative
      "DC8",                         // fit mode out of range
      "NC212",                       // fit mode out of range
      "ZK2\xc3",                     // content cut short inside UTF-8
      "ZK1\xff",                     // invalid UTF-8
      "ZK3\xed\xa0\x80",             // an encoded surrogate
  };
  for (const std::string& code : cases) {
    LinkRecord link;
    EXPECT_EQ(0, Decode(code, &link)) << code;
  }
}

TEST_F(LinkRecordTest, FailureKeepsWhatCameBefore) {
  LinkRecord link;
  EXPECT_EQ(0, Decode("ZK3abcBPZK2x", &link));
  EXPECT_EQ(UString(UTEXT("abc")), link.key);
  EXPECT_EQ(LINK_FLAG_PRICE, link.flags);
}

TEST_F(LinkRecordTest, TextsMustFitTheirFields) {
  struct Case {
    std::string code;
    int16_t result;
  } cases[] = {
      {"YF63" + std::string(63, 'f'), 1},
      {"YF64" + std::string(64, 'f'), 0},
      {"UF64" + std::string(64, 'f'), 0},
      {"YS64" + std::string(64, 's'), 0},
      {"XK255" + std::string(255, 'k'), 1},
      {"XK256" + std::string(256, 'k'), 0},
      {"SD256" + std::string(256, 'd'), 0},
      // 63 characters, but the last needs two units (host 6: one "?").
      {"YF66" + std::string(62, 'f') + "\xf0\x9f\x98\x80", kHostVersion == 6 ? 1 : 0},
  };
  for (const Case& c : cases) {
    LinkRecord link;
    EXPECT_EQ(c.result, Decode(c.code, &link)) << c.code.substr(0, 5);
    EXPECT_EQ(0, link.fieldName[63]);
  }
}

TEST_F(LinkRecordTest, ReadsNoFurtherThanTheLongestCode) {
  // A valid element that starts inside the limit but ends past it is cut.
  std::string code;
  while (code.size() + 104 <= (size_t)kMaxLinkCodeBytes) code += "XK099" + std::string(99, 'k');
  ASSERT_EQ(1976u, code.size());
  std::string over = code + "XK099" + std::string(99, 'z');
  LinkRecord link;
  EXPECT_EQ(1, Decode(code, &link));
  EXPECT_EQ(0, Decode(over, &link));
  EXPECT_EQ(UString(99, u'k'), link.key);
}

// The coded form is one for all builds: these codes are what every build
// writes for the record, and every build reads each of them back as the
// same record. Texts are kept to characters all three builds hold.
TEST_F(LinkRecordTest, CodesMoveBetweenBuildsUnchanged) {
  const struct {
    std::u16string key, field, descriptor;
    int32_t subField;
    const char* code;
  } cases[] = {
      {u"A1", u"Price", u"Cat.dd", 0, "ZD6Cat.ddZK2A1ZF5Price"},
      {u"caf\u00e9 \u20ac", u"\u00c9tiquette", u"Sets", 3,
       "ZD4SetsZK9caf\xc3\xa9 \xe2\x82\xacYF10\xc3\x89tiquetteD#3"},
      {u"\u201cq\u201d \u2026", u"f", u"", -1, "YK11\xe2\x80\x9cq\xe2\x80\x9d \xe2\x80\xa6ZF1fN#2-1"},
  };
  for (const auto& c : cases) {
    LinkRecord link;
    ClearLinkRecord(&link);
    SetText(link.key, kLinkKeyUnits, UText(c.key));
    SetText(link.fieldName, kLinkFieldNameUnits, UText(c.field));
    SetText(link.dataDescriptorName, kLinkDescriptorNameUnits, UText(c.descriptor));
    link.subFieldIndex = c.subField;
    EXPECT_EQ(c.code, Encode(link));
    LinkRecord back;
    ASSERT_EQ(1, Decode(c.code, &back)) << c.code;
    EXPECT_EQ(0, memcmp(&link, &back, sizeof link)) << c.code;
  }
  // A host-8 code with a character Windows Latin lacks reads in host 6 with
  // "?" in its place, the rest unchanged.
  LinkRecord link;
  ASSERT_EQ(1, Decode("ZK5a\xf0\x9f\x98\x80ZF1f", &link));
  EXPECT_EQ(UString(UText(u"a\U0001F600")), link.key);
  EXPECT_EQ(UString(UTEXT("f")), link.fieldName);
}

}  // namespace
