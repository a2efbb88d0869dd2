// Link codes: the encoder's element forms and order, the decoder's reading
// of every element kind, and its refusal of cut-short and malformed codes.
#include "data/link_record.h"

#include <string>
#include <vector>

#include "host/testkit/plugin_test.h"

namespace {

std::string CodeText(const uint8_t* bytes, int32_t n) { return std::string((const char*)bytes, (size_t)n); }

void SetText(UChar* field, int32_t capacity, const std::u16string& text) {
  UStrCopyN(field, capacity, text.data(), (int32_t)text.size());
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
  SetText(link.dataDescriptorName, kLinkDescriptorNameUnits, u"Cat.dd");
  SetText(link.key, kLinkKeyUnits, u"A1");
  SetText(link.fieldName, kLinkFieldNameUnits, u"Price");
  std::string code = Encode(link);
  EXPECT_EQ("BPDC5ZD6Cat.ddZK2A1ZF5Price", code);
  EXPECT_EQ(27u, code.size());

  link.keySource = KEY_FROM_CONTENTS;
  link.flags = LINK_FLAG_O | LINK_FLAG_NOQUOTES | LINK_FLAG_TAGGED | LINK_FLAG_PRICE;
  link.subFieldIndex = 2;
  SetText(link.priceStyleName, kLinkPriceStyleUnits, u"Retail");
  EXPECT_EQ("DE4BPBTBUBODC5ZD6Cat.ddZK2A1ZF5PriceD#2ZS6Retail", Encode(link));
}

TEST_F(LinkRecordTest, NumberAndTextElementForms) {
  struct Case {
    int32_t subField;
    std::u16string key;
    std::string code;
  } cases[] = {
      {12, u"", "N#212"},
      {-3, u"", "N#2-3"},
      {7, u"", "D#7"},
      {-2147483647 - 1, u"", "M#11-2147483648"},
      {1234567890, u"", "M#101234567890"},
      {0, u"ABCDEFGHI", "ZK9ABCDEFGHI"},
      {0, u"ABCDEFGHIJ", "YK10ABCDEFGHIJ"},
      {0, std::u16string(100, u'k'), "XK100" + std::string(100, 'k')},
      {0, u"\u00e9\U0001F600", "ZK6\xc3\xa9\xf0\x9f\x98\x80"},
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
  // 200 characters of three UTF-8 bytes each.
  SetText(link.key, kLinkKeyUnits, std::u16string(200, u'\u20ac'));
  SetText(link.dataDescriptorName, kLinkDescriptorNameUnits, std::u16string(255, u'\uffee'));
  SetText(link.fieldName, kLinkFieldNameUnits, std::u16string(63, u'f'));
  SetText(link.priceStyleName, kLinkPriceStyleUnits, std::u16string(63, u's'));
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
  SetText(link.dataDescriptorName, kLinkDescriptorNameUnits, u"Catalogue-2024.dd");  // 17 bytes: YD17...
  Encode(link, 20, 0);
  EXPECT_EQ("YD17Catalogue-2024.dd", Encode(link, 21));

  // The element written before the one that fails does not count as a result.
  link.keySource = 2;
  int32_t length = -1;
  uint8_t out[8];
  EXPECT_EQ(0, EncodeLinkRecord(&link, out, sizeof out, &length));
  EXPECT_EQ(0, length);
}

TEST_F(LinkRecordTest, EncodeRefusesAKeyItCouldNotReadBack) {
  // A surrogate without its partner, wherever it stands and of either half.
  for (const char16_t* key : {u"A\xd800", u"\xdc00" u"A", u"A\xd800" u"B", u"\xdbff\xdbff", u"\xdc00\xd800"}) {
    LinkRecord link;
    ClearLinkRecord(&link);
    SetText(link.key, kLinkKeyUnits, key);
    Encode(link, kMaxLinkCodeBytes, 0);
  }
  LinkRecord paired;
  ClearLinkRecord(&paired);
  SetText(paired.key, kLinkKeyUnits, u"A\U0001F600");
  Encode(paired);
}

TEST_F(LinkRecordTest, DecodesEveryKindInAnyOrder) {
  LinkRecord link;
  ASSERT_EQ(1, Decode("ZS3RetBOBxN#3-12DC7TD3CatZK1aZK2bbM#10-123456789U" "F10\xe9quipement"
                      "S" "K003\x80\x81xDE3BT",
                      &link));
  EXPECT_EQ(std::u16string(u"Ret"), link.priceStyleName);
  EXPECT_EQ(LINK_FLAG_O | LINK_FLAG_TAGGED, link.flags);  // Bx is ignored
  EXPECT_EQ(-123456789, link.subFieldIndex);               // the later '#' wins
  EXPECT_EQ(7, link.fitMode);
  EXPECT_EQ(std::u16string(u"Cat"), link.dataDescriptorName);
  EXPECT_EQ(std::u16string(u"\u20ac?x"), link.key);        // Windows Latin, 0x81 unmapped
  EXPECT_EQ(std::u16string(u"\u00e9quipement"), link.fieldName);
  EXPECT_EQ(KEY_FROM_TEXT_AFTER, link.keySource);
}

TEST_F(LinkRecordTest, UnknownTagsAreSkipped) {
  LinkRecord link;
  ASSERT_EQ(1, Decode("ZQ3abcDQ9NQ212ZK1k", &link));
  EXPECT_EQ(std::u16string(u"k"), link.key);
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
  EXPECT_EQ(std::u16string(u"abc"), link.key);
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
      // 63 characters, but the last needs two units.
      {"YF66" + std::string(62, 'f') + "\xf0\x9f\x98\x80", 0},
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
  EXPECT_EQ(std::u16string(99, u'k'), link.key);
}

}  // namespace
